#pragma once
// The prefix of a trace line: "[", component (10 wide), "|", source file (32 wide),
// "|", line (4 digits), "] ", each written by one field writer of the layout.

#include <cstddef>
#include <cstdint>

namespace nKoTumo_15_0 {

struct sTraceSite {
    const char* component;
    const char* file;
    uint32_t line;
};

// Writes into at most `space` bytes at `out`, always NUL-terminated when space is
// not 0, and returns the position of that NUL.
using tTraceFieldWriter = char* (*)(char* out, size_t space, const sTraceSite& site);

struct tTraceLineLayout {
    static constexpr size_t kFieldCount = 7;
    tTraceFieldWriter fields[kFieldCount];
    void (*output)(const char* format, ...);
    const char* (*format)(char* buffer, size_t size, const char* format, ...);
};

extern const tTraceLineLayout kTraceLineLayout;

// Runs the layout's field writers; returns the end of the prefix.
char* writeTracePrefix(char* out, size_t space, const sTraceSite& site);

// printf into `buffer` of `size` bytes, cut at its end; returns `buffer`.
const char* formatTruncated(char* buffer, size_t size, const char* format, ...);

}  // namespace nKoTumo_15_0
