/*
 * Loads a library by path or by bare name and reports the Win32 error when that fails. A path goes
 * straight to the loader, while a bare name is tried in the default folders and then in the
 * absolute folders of PATH, in their order. Only errors that mean no file was found let the search
 * go on.
 */
#include "tools/vyrls/LibrarySearch.h"

#include <algorithm>

namespace nKoVyrLs_15_0 {
namespace {

bool isSeparator(WCHAR unit)
{
    return unit == '\\' || unit == '/';
}

bool isBareName(const tWideText& name)
{
    return !name.empty() && std::none_of(name.begin(), name.end(), [](WCHAR unit) {
        return isSeparator(unit) || unit == ':';
    });
}

// "C:\..." or "\\server\...": a folder that the current directory does not move.
bool isAbsoluteFolder(const tWideText& folder)
{
    const bool drive = folder.size() >= 3 && ((folder[0] >= 'A' && folder[0] <= 'Z') ||
                                              (folder[0] >= 'a' && folder[0] <= 'z'));
    return (drive && folder[1] == ':' && isSeparator(folder[2])) ||
           (folder.size() >= 2 && isSeparator(folder[0]) && isSeparator(folder[1]));
}

// A search step that found no file; any other error ends the search.
bool isNotFound(DWORD error)
{
    return error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_PATHNAME;
}

HMODULE load(const tWideText& path, DWORD flags, DWORD& error)
{
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags);
    error = module != nullptr ? ERROR_SUCCESS : GetLastError();
    return module;
}

tWideText searchPath()
{
    static constexpr WCHAR kName[] = {'P', 'A', 'T', 'H', 0};
    // The first call returns the size with the ending null, or 0 without the variable; the second
    // returns the length without it. A PATH of 20 characters gives 21 and then 20.
    const DWORD size = GetEnvironmentVariableW(kName, nullptr, 0);
    tWideText value(size, 0);
    const DWORD length = size == 0 ? 0 : GetEnvironmentVariableW(kName, value.data(), size);
    value.resize(length < size ? length : 0);  // grown meanwhile: searched as empty
    return value;
}

HMODULE loadBareName(const tWideText& name, DWORD& error)
{
    HMODULE module = load(name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, error);
    if (module != nullptr || !isNotFound(error)) {
        return module;
    }
    const tWideText path = searchPath();
    for (size_t start = 0; start < path.size();) {
        // Without a further semicolon find returns npos and the end becomes the length; start then
        // passes it and the loop ends.
        const size_t end = std::min(path.find(';', start), path.size());
        tWideText folder = path.substr(start, end - start);
        start = end + 1;
        // An empty entry is refused here, so back() below has a character to read.
        if (!isAbsoluteFolder(folder)) {
            continue;
        }
        if (!isSeparator(folder.back())) {
            folder += '\\';
        }
        DWORD stepError = ERROR_SUCCESS;
        module = load(folder + name, 0, stepError);
        if (module != nullptr || !isNotFound(stepError)) {
            error = stepError;
            return module;
        }
    }
    // Here error still holds the result of the first step, since the misses in PATH stay in
    // stepError.
    return nullptr;
}

}  // namespace

HMODULE loadLibraryAsKovyrmgr(const tWideText& path, DWORD& error)
{
    return isBareName(path) ? loadBareName(path, error) : load(path, 0, error);
}

}  // namespace nKoVyrLs_15_0
