/*
 * Appends trace text to a file that the constructor opens in binary append mode, so earlier
 * contents stay and line feeds are not translated. Each write is flushed at once. A failed open or
 * a release leaves the handle null, and writes and flushes then do nothing.
 */
#include "kotumo/trace/tFileTraceDestination.h"

#include <algorithm>
#include <cstring>

namespace nKoTumo_15_0 {

tFileTraceDestination::tFileTraceDestination(const std::string& path)
    : file(std::fopen(path.c_str(), "ab"))
{
}

void tFileTraceDestination::writeCounted(const char* text, uint32_t length)
{
    if (!file || text == nullptr) {
        return;
    }
    // strnlen stops at `length`, so a text with that many readable characters needs no NUL.
    std::fwrite(text, 1, strnlen(text, length), file.get());
    flush();
}

void tFileTraceDestination::writeString(const char* text)
{
    if (!file || text == nullptr) {
        return;
    }
    std::fputs(text, file.get());
    // Each line reaches the file at once, so a crash keeps what led to it.
    flush();
}

void tFileTraceDestination::flush()
{
    if (file) {
        std::fflush(file.get());
    }
}

char* tFileTraceDestination::getDestinationOption(char* buffer, int32_t size, int32_t* needed)
{
    constexpr const char* kOption = " --destination file";
    const size_t length = std::strlen(kOption);
    if (needed != nullptr) {
        *needed = static_cast<int32_t>(length + 1);
    }
    if (buffer == nullptr || size <= 0) {
        return buffer;
    }
    const size_t space = static_cast<size_t>(size);
    std::memcpy(buffer, kOption, std::min(length + 1, space));
    buffer[space - 1] = '\0';
    return buffer + std::min(length, space);
}

}  // namespace nKoTumo_15_0
