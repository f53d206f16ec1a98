#pragma once
// Reads a fuzz input as a stream of small decisions. Past the end every read
// answers zero or empty, so any input decodes to something. Callers take one
// decision per statement, so that every compiler decodes an input alike.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace nKoFuzz {

class cFuzzInput {
public:
    cFuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool empty() const { return position >= size; }
    size_t remaining() const { return empty() ? 0 : size - position; }

    uint8_t byte() { return empty() ? 0 : data[position++]; }
    bool flag() { return (byte() & 1) != 0; }
    // A value from 0 to count - 1.
    uint32_t pick(uint32_t count) { return count == 0 ? 0 : word32() % count; }
    uint32_t pickSmall(uint32_t count) { return count == 0 ? 0 : byte() % count; }
    // Little-endian. The reads are separate statements: the operands of one
    // expression may be evaluated in any order, and compilers differ.
    uint16_t word16()
    {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t word32()
    {
        const uint32_t low = word16();
        return low | (static_cast<uint32_t>(word16()) << 16);
    }

    // A length byte, then that many bytes (fewer at the end of the input).
    std::string bytes(size_t longest = 255)
    {
        size_t length = byte();
        if (length > longest) {
            length = longest;
        }
        return take(length);
    }
    // The same, cut at the first zero byte: a C text.
    std::string text(size_t longest = 255)
    {
        std::string result = bytes(longest);
        const size_t nul = result.find('\0');
        if (nul != std::string::npos) {
            result.resize(nul);
        }
        return result;
    }
    std::string take(size_t length)
    {
        if (length > remaining()) {
            length = remaining();
        }
        std::string result(reinterpret_cast<const char*>(data + position), length);
        position += length;
        return result;
    }
    std::string rest() { return take(remaining()); }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// A broken property is a crash, so that libFuzzer keeps the input and the
// replay test fails on it.
[[noreturn]] inline void fuzzFailure(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace nKoFuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::nKoFuzz::fuzzFailure(#condition, __FILE__, __LINE__))
