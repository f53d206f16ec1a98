#pragma once
// Where trace text goes. The slot order is fixed; slots 3 and 6 have no use in
// this system.

#include <cstdint>

namespace nKoTumo_15_0 {

class iTraceDestination {
public:
    virtual ~iTraceDestination() = default;
    // The first `length` characters of `text` (fewer if it ends earlier).
    virtual void writeCounted(const char* text, uint32_t length) = 0;
    virtual void writeString(const char* text) = 0;
    virtual void flush() = 0;
    // Copies the command-line option that selects this destination into `buffer`
    // (cut at its end, which then holds a NUL), stores the size it needs with its
    // NUL into `needed` (may be null) and returns where copying stopped.
    virtual char* getDestinationOption(char* buffer, int32_t size, int32_t* needed) = 0;
    virtual bool isAvailable() const = 0;
    virtual void release() = 0;
    virtual const char* getName() const = 0;
};

}  // namespace nKoTumo_15_0
