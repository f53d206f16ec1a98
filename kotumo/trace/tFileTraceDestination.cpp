#include "kotumo/trace/tFileTraceDestination.h"

#include <cstring>
#include <vector>

#include "kotumo/trace/tConsoleTraceDestination.h"

namespace nKoTumo_15_0 {
namespace {

// UTF-8 to the NUL-terminated UTF-16 that CreateFileW takes; empty when it is not UTF-8.
std::vector<WCHAR> widePath(const std::string& path)
{
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    std::vector<WCHAR> wide(length > 0 ? static_cast<size_t>(length) : 0);
    if (length <= 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1,
                                           wide.data(), length) != length) {
        wide.clear();
    }
    return wide;
}

const char* kindOf(DWORD type)
{
    switch (type) {
        case FILE_TYPE_PIPE:
            return "it is a pipe, not a regular file";
        case FILE_TYPE_CHAR:
            return "it is a device, not a regular file";
        default:
            return "it is not a regular file";
    }
}

}  // namespace

tFileTraceDestination::tFileTraceDestination(const std::string& path)
{
    const std::vector<WCHAR> name = widePath(path);
    if (name.empty()) {
        refusalText = "the name is not UTF-8";
        return;
    }
    // Append-only access: every write lands at the end, also beside other writers.
    file.reset(
        CreateFileW(name.data(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    // A pipe's server must not act as this process before it is refused.
                    FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.data());
        refusalText =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? "it is a folder"
                : "it cannot be opened for appending: Win32 error " + std::to_string(error);
        return;
    }
    // A pipe or a device may block a write for as long as its other end likes, or for ever.
    const DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_DISK) {
        file.reset();
        refusalText = kindOf(type);
    }
}

void tFileTraceDestination::write(const char* text, size_t length)
{
    DWORD written = 0;
    // A line that cannot be written is lost; the trace never fails its host.
    WriteFile(file.get(), text, static_cast<DWORD>(length), &written, nullptr);
}

void tFileTraceDestination::writeCounted(const char* text, uint32_t length)
{
    if (isOpen() && text != nullptr) {
        write(text, strnlen(text, length));
    }
}

void tFileTraceDestination::writeString(const char* text)
{
    if (isOpen() && text != nullptr) {
        write(text, std::strlen(text));
    }
}

char* tFileTraceDestination::getDestinationOption(char* buffer, int32_t size, int32_t* needed)
{
    return copyDestinationOption(" --destination file", buffer, size, needed);
}

}  // namespace nKoTumo_15_0
