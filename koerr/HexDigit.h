#pragma once
// The value of one hexadecimal digit, either case; -1 for any other character. The one
// definition for the whole tree above hostwin (which has its own, being below every layer):
// self-contained, so that the stand-ins, the tools, the fuzzers and the benchmarks may use it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace koerr {

// One table look-up per character: slot path texts are read for every derivation of an open.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (size_t i = 0; i < 10; ++i) {
        values['0' + i] = static_cast<int8_t>(i);
    }
    for (size_t i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<int8_t>(10 + i);
        values['a' + i] = static_cast<int8_t>(10 + i);
    }
    return values;
}();

constexpr int hexDigit(char c) noexcept
{
    return kHexDigitValues[static_cast<unsigned char>(c)];
}

}  // namespace koerr
