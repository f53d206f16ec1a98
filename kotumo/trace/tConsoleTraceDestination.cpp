/*
 * Trace text is formatted into a 512-byte line on the caller's stack and passed to
 * OutputDebugStringA, so no state is shared between calls. Both write methods go through
 * debugPrintf, while the option query is a separate path that the file destination also uses.
 */
#include "kotumo/trace/tConsoleTraceDestination.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kotumo/win32.h"

namespace nKoTumo_15_0 {
namespace {

constexpr const char* kDestinationOption = " --destination tumo";

void formatInto(char (&line)[kDebugLineSize], const char* format, va_list arguments)
{
    std::vsnprintf(line, kDebugLineSize, format, arguments);
    line[kDebugLineSize - 1] = '\0';
}

}  // namespace

const char* formatDebugLine(char (&line)[kDebugLineSize], const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    formatInto(line, format, arguments);
    va_end(arguments);
    return line;
}

void debugPrintf(const char* format, ...)
{
    char line[kDebugLineSize];
    va_list arguments;
    va_start(arguments, format);
    formatInto(line, format, arguments);
    va_end(arguments);
    OutputDebugStringA(line);
}

void tConsoleTraceDestination::writeCounted(const char* text, uint32_t length)
{
    // The line holds 511 characters anyway; a larger precision would not fit an int.
    const int precision = static_cast<int>(std::min<uint32_t>(length, kDebugLineSize - 1));
    // The precision also bounds the read, so `text` needs no NUL within its first `length`
    // characters.
    debugPrintf("%.*s", precision, text);
}

void tConsoleTraceDestination::writeString(const char* text)
{
    // Passing the text as an argument keeps any percent signs in it from being read as
    // conversions.
    debugPrintf("%s", text);
}

char* copyDestinationOption(const char* option, char* buffer, int32_t size, int32_t* needed)
{
    const size_t length = std::strlen(option);
    // Stored before the buffer is checked, so a null buffer or zero size still learns the size.
    if (needed != nullptr) {
        *needed = static_cast<int32_t>(length + 1);
    }
    if (buffer == nullptr || size <= 0) {
        return buffer;
    }
    const size_t space = static_cast<size_t>(size);
    const size_t copied = std::min(length + 1, space);
    std::memcpy(buffer, option, copied);
    buffer[space - 1] = '\0';
    // For 19 characters, size 32 returns buffer + 19, the NUL; size 8 keeps 7 characters and
    // returns buffer + 8, one past the end.
    return buffer + std::min(length, space);
}

char* tConsoleTraceDestination::getDestinationOption(char* buffer, int32_t size, int32_t* needed)
{
    return copyDestinationOption(kDestinationOption, buffer, size, needed);
}

}  // namespace nKoTumo_15_0
