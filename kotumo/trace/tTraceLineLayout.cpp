/*
 * Builds the fixed-width prefix of a trace line by running a table of field writers in order. Each
 * writer gets the space still left and returns the position of its NUL, where the next one starts,
 * so a short buffer cuts the prefix instead of being overrun.
 */
#include "kotumo/trace/tTraceLineLayout.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kotumo/trace/tConsoleTraceDestination.h"

namespace nKoTumo_15_0 {
namespace {

constexpr size_t kComponentWidth = 10;
constexpr size_t kFileWidth = 32;
constexpr uint32_t kLineModulus = 10000;  // four digits

char* writeBytes(char* out, size_t space, const char* text, size_t length)
{
    if (space == 0) {
        return out;
    }
    // One byte is kept for the NUL: with space 4 and length 10, three bytes are copied and out + 3
    // is returned.
    const size_t kept = length < space ? length : space - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
    return out + kept;
}

// Right-aligned in `width`; a longer text keeps its end.
char* writeRightAligned(char* out, size_t space, const char* text, size_t width)
{
    // Sized for the widest field, so `width` must not exceed kFileWidth. It gets no NUL;
    // writeBytes is told the length.
    char field[kFileWidth + 1];
    size_t length = std::strlen(text);
    if (length > width) {
        text += length - width;
        length = width;
    }
    // A 13-character file name gets 19 blanks in front to fill 32.
    std::memset(field, ' ', width - length);
    std::memcpy(field + width - length, text, length);
    return writeBytes(out, space, field, width);
}

char* writeOpen(char* out, size_t space, const sTraceSite&)
{
    return writeBytes(out, space, "[", 1);
}

char* writeSeparator(char* out, size_t space, const sTraceSite&)
{
    return writeBytes(out, space, "|", 1);
}

char* writeClose(char* out, size_t space, const sTraceSite&)
{
    return writeBytes(out, space, "] ", 2);
}

char* writeComponent(char* out, size_t space, const sTraceSite& site)
{
    return writeRightAligned(out, space, site.component, kComponentWidth);
}

char* writeFile(char* out, size_t space, const sTraceSite& site)
{
    return writeRightAligned(out, space, site.file, kFileWidth);
}

char* writeLine(char* out, size_t space, const sTraceSite& site)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(site.line % kLineModulus));
    return writeBytes(out, space, digits, 4);
}

}  // namespace

// The order of the writers is the order of the fields in the line.
const tTraceLineLayout kTraceLineLayout = {
    {&writeOpen, &writeComponent, &writeSeparator, &writeFile, &writeSeparator, &writeLine,
     &writeClose},
    &debugPrintf,
    &formatTruncated,
};

char* writeTracePrefix(char* out, size_t space, const sTraceSite& site)
{
    for (const tTraceFieldWriter field : kTraceLineLayout.fields) {
        char* end = field(out, space, site);
        space -= static_cast<size_t>(end - out);
        out = end;
    }
    return out;
}

const char* formatTruncated(char* buffer, size_t size, const char* format, ...)
{
    if (size == 0) {
        return buffer;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    buffer[size - 1] = '\0';
    return buffer;
}

}  // namespace nKoTumo_15_0
