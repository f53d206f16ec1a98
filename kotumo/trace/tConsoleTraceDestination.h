#pragma once
// Trace text to the debugger output of the process.

#include <cstddef>
#include <cstdint>

#include "kotumo/trace/iTraceDestination.h"

namespace nKoTumo_15_0 {

inline constexpr size_t kDebugLineSize = 512;

// printf into `line`, cut after 511 characters; returns `line`.
const char* formatDebugLine(char (&line)[kDebugLineSize], const char* format, ...);
// formatDebugLine, then OutputDebugStringA.
void debugPrintf(const char* format, ...);
// getDestinationOption for `option`: every destination answers with the same protocol.
char* copyDestinationOption(const char* option, char* buffer, int32_t size, int32_t* needed);

class tConsoleTraceDestination : public iTraceDestination {
public:
    constexpr tConsoleTraceDestination() = default;
    void writeCounted(const char* text, uint32_t length) override;
    void writeString(const char* text) override;
    void flush() override {}
    char* getDestinationOption(char* buffer, int32_t size, int32_t* needed) override;
    bool isAvailable() const override { return true; }
    void release() override {}
    const char* getName() const override { return "kosdbg_printf"; }
};

}  // namespace nKoTumo_15_0
