#pragma once
// Several destinations as one: every text goes to each, in the order they were added.
// The list does not own them; they outlive it.

#include <cstdint>
#include <vector>

#include "kotumo/trace/iTraceDestination.h"

namespace nKoTumo_15_0 {

class tTraceDestinationList : public iTraceDestination {
public:
    void add(iTraceDestination* destination) { destinations.push_back(destination); }
    bool empty() const { return destinations.empty(); }

    void writeCounted(const char* text, uint32_t length) override;
    void writeString(const char* text) override;
    void flush() override;
    char* getDestinationOption(char* buffer, int32_t size, int32_t* needed) override;
    // True when any of them is.
    bool isAvailable() const override;
    void release() override;
    const char* getName() const override { return "list"; }

private:
    std::vector<iTraceDestination*> destinations;
};

}  // namespace nKoTumo_15_0
