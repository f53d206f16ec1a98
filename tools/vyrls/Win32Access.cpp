#include "tools/vyrls/Win32Access.h"

#include "tools/vyrls/LibrarySearch.h"

namespace nKoVyrLs_15_0 {

tKey openKey(HKEY parent, const std::string& path)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return tKey();
    }
    return tKey(opened);
}

std::optional<sRegistryValue> readValue(HKEY key, const char* name)
{
    sRegistryValue value;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    if (RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    return value;
}

std::vector<std::string> subkeyNames(HKEY key)
{
    std::vector<std::string> names;
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0; index < count; ++index) {
        std::vector<char> name(longest + 1, '\0');
        DWORD length = longest + 1;
        if (RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            names.emplace_back(name.data(), length);
        }
    }
    return names;
}

tModule loadLibrary(const std::string& ansiPath)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, nullptr, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(length > 0 ? length : 1), 0);
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, wide.data(), length);
    }
    DWORD error = ERROR_SUCCESS;
    return tModule(loadLibraryAsKovyrmgr(wide.data(), error));
}

}  // namespace nKoVyrLs_15_0
