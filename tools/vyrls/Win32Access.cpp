#include "tools/vyrls/Win32Access.h"

#include "tools/vyrls/check/LibrarySearch.h"

namespace nKoVyrLs_15_0 {
namespace {

// The registry's limits on a key name and a value name, in characters.
constexpr std::size_t kLongestKeyName = 255;
constexpr std::size_t kLongestValueName = 16383;

}  // namespace

tRegistryKeyHandle openKey(HKEY parent, const std::string& path)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return tRegistryKeyHandle();
    }
    return tRegistryKeyHandle(opened);
}

std::optional<sRegistryValue> readValue(HKEY key, const char* name, LSTATUS& error)
{
    sRegistryValue value;
    DWORD size = 0;
    // Without a buffer this call only reports the size in bytes.
    error = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
    if (error != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    // If the value grew since the first call, this one fails, and the caller gets nothing rather
    // than a part.
    error = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size);
    if (error != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The value may also have shrunk: with 8 bytes announced and 5 read, the 3 spare ones are cut
    // off.
    value.data.resize(size);
    return value;
}

std::optional<sRegistryValue> readValue(HKEY key, const char* name)
{
    LSTATUS error = ERROR_SUCCESS;
    return readValue(key, name, error);
}

std::vector<std::string> subkeyNames(HKEY key)
{
    std::vector<std::string> names;
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    // The longest name is counted in UTF-16 units, the names come in ANSI bytes: up to three
    // a unit (UTF-8), and the key name limit when a longer name took an index meanwhile.
    std::vector<char> name(std::size_t(longest) * 3 + 1, '\0');
    for (DWORD index = 0; index < count; ++index) {
        // The call replaces the buffer size in `length` with the length of the name, so it is set
        // anew each round.
        DWORD length = static_cast<DWORD>(name.size());
        LSTATUS error =
            RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_MORE_DATA) {
            name.resize(kLongestKeyName * 3 + 1);
            length = static_cast<DWORD>(name.size());
            error =
                RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        }
        // A name that still cannot be read is left out, and the enumeration goes on.
        if (error == ERROR_SUCCESS) {
            names.emplace_back(name.data(), length);
        }
    }
    return names;
}

std::vector<std::string> valueNames(HKEY key)
{
    std::vector<std::string> names;
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    // Counted in UTF-16 units as for subkeys; a value name has at most 16,383 of them.
    std::vector<char> name(std::size_t(longest) * 3 + 1, '\0');
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        LSTATUS error =
            RegEnumValueA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_MORE_DATA) {
            name.resize(kLongestValueName * 3 + 1);
            length = static_cast<DWORD>(name.size());
            error =
                RegEnumValueA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        }
        if (error == ERROR_SUCCESS) {
            names.emplace_back(name.data(), length);
        }
    }
    return names;
}

tModuleHandle loadLibrary(const std::string& ansiPath, DWORD& error)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, nullptr, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(length > 0 ? length : 1), 0);
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, wide.data(), length);
    }
    return tModuleHandle(loadLibraryAsKovyrmgr(wide.data(), error));
}

tModuleHandle loadLibrary(const std::string& ansiPath)
{
    DWORD error = ERROR_SUCCESS;
    return loadLibrary(ansiPath, error);
}

}  // namespace nKoVyrLs_15_0
