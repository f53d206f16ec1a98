// The process environment as Windows shows it: GetEnvironmentVariableW and
// SetEnvironmentVariableW over getenv and setenv. PATH is a list of Windows
// folders, so it is spelled as Wine spells the host's: the root of the host is
// drive Z:, entries are separated by ';' and folders by '\'.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostwin/codePages.h"
#include "hostwin/hostwin.h"
#include "hostwin/environment.h"

namespace nHostWin_15_0 {
namespace {

// Works byte by byte, which suits UTF-8 text: the ASCII separators passed here never occur inside
// a multi-byte sequence.
std::string replaced(std::string text, char from, char to)
{
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return text;
}

// Ignores case, so a variable named "Path" has its value converted as well.
bool isPathVariable(const std::string& name)
{
    return strcasecmp(name.c_str(), "PATH") == 0;
}

template <typename tConvert>
std::string convertList(const std::string& list, char separator, char joiner, tConvert convert)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(separator, start);
        out +=
            convert(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return out;
        }
        out += joiner;
        start = end + 1;
    }
}

}  // namespace

std::string windowsFolder(const std::string& hostFolder)
{
    if (!hostFolder.empty() && hostFolder[0] == '/') {
        return "Z:" + replaced(hostFolder, '/', '\\');
    }
    return replaced(hostFolder, '/', '\\');
}

std::string hostFolder(const std::string& windowsFolder)
{
    std::string folder = replaced(windowsFolder, '\\', '/');
    if (folder.size() >= 2 && std::tolower(static_cast<unsigned char>(folder[0])) == 'z' &&
        folder[1] == ':') {
        folder.erase(0, 2);
        // What followed the drive may lack a leading slash; "Z:" alone becomes "/" and "Z:tools"
        // becomes "/tools", so a path on Z: is always absolute.
        if (folder.empty() || folder[0] != '/') {
            folder.insert(0, "/");
        }
    }
    return folder;
}

}  // namespace nHostWin_15_0

extern "C" {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t nameLength = 0;
    while (name[nameLength] != 0) {
        ++nameLength;
    }
    bool invalid = false;
    const std::string hostName = nHostWin_15_0::utf16ToUtf8(name, nameLength, invalid);
    const char* value = std::getenv(hostName.c_str());
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Works on a copy, because the string getenv returns belongs to the environment and must not
    // be changed.
    std::string text = value;
    if (nHostWin_15_0::isPathVariable(hostName)) {
        text = nHostWin_15_0::convertList(text, ':', ';', nHostWin_15_0::windowsFolder);
    }
    // `invalid` is ignored here: ill-formed bytes in the host's value show up as U+FFFD instead of
    // failing the call.
    const std::u16string wide = nHostWin_15_0::utf8ToUtf16(text.data(), text.size(), invalid);
    // Too small a buffer gets the size needed, terminator included.
    if (buffer == nullptr || wide.size() + 1 > size) {
        return static_cast<DWORD>(wide.size() + 1);
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    // On success the terminator is not counted. "abc" returns 3 when `size` is 4 or more, but 4
    // when `size` is 3, so a result larger than `size` tells the caller to retry.
    return static_cast<DWORD>(wide.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    if (name == nullptr || name[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t nameLength = 0;
    while (name[nameLength] != 0) {
        ++nameLength;
    }
    bool invalid = false;
    const std::string hostName = nHostWin_15_0::utf16ToUtf8(name, nameLength, invalid);
    // A null value removes the variable, whereas an empty string is stored as an empty value.
    if (value == nullptr) {
        return unsetenv(hostName.c_str()) == 0 ? TRUE : FALSE;
    }
    size_t valueLength = 0;
    while (value[valueLength] != 0) {
        ++valueLength;
    }
    std::string text = nHostWin_15_0::utf16ToUtf8(value, valueLength, invalid);
    if (nHostWin_15_0::isPathVariable(hostName)) {
        text = nHostWin_15_0::convertList(text, ';', ':', nHostWin_15_0::hostFolder);
    }
    // The last argument makes setenv replace an existing value; with 0 it would keep the old one
    // and still report success.
    return setenv(hostName.c_str(), text.c_str(), 1) == 0 ? TRUE : FALSE;
}

}  // extern "C"
