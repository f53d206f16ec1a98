#include "tools/vyrls/vyrlsConsole.h"

#include "kotumo/win32.h"

#include <cstdio>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

#ifdef _WIN32
// True when the handle is a console and the text went to it as UTF-16.
bool writeConsole(DWORD which, const std::string& text)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (text.empty() || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return false;
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}
#endif

void write(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void writeStandardOutput(const std::string& text)
{
#ifdef _WIN32
    if (writeConsole(STD_OUTPUT_HANDLE, text)) {
        return;
    }
#endif
    write(stdout, text);
}

void writeStandardError(const std::string& text)
{
#ifdef _WIN32
    if (writeConsole(STD_ERROR_HANDLE, text)) {
        return;
    }
#endif
    write(stderr, text);
}

}  // namespace nKoVyrLs_15_0
