#include "tools/vyrls/check/LibrarySearch.h"

#include <algorithm>
#include <vector>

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

// A search that found no file; any other error ends the search.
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

// A text that a call writes into a buffer: the length it wrote, or the size it needs
// (terminator included) when that is not less than the size it was given.
template <typename tRead>
tWideText readWide(tRead read)
{
    tWideText text(MAX_PATH, 0);
    for (;;) {
        const DWORD size = static_cast<DWORD>(text.size());
        const DWORD result = read(text.data(), size);
        if (result < size) {
            text.resize(result);
            return text;
        }
        text.resize(std::max<size_t>(result, text.size() * 2));
    }
}

tWideText searchPath()
{
    static constexpr WCHAR kName[] = {'P', 'A', 'T', 'H', 0};
    return readWide([](LPWSTR buffer, DWORD size) -> DWORD {
        return GetEnvironmentVariableW(kName, buffer, size);
    });
}

tWideText applicationFolder()
{
    // A name that may have been cut off fills the buffer: ask for a larger one.
    tWideText file = readWide([](LPWSTR buffer, DWORD size) -> DWORD {
        const DWORD length = GetModuleFileNameW(nullptr, buffer, size);
        return length + 1 < size ? length : size;
    });
    const size_t separator = file.find_last_of(tWideText{'\\', '/'});
    return separator == tWideText::npos ? tWideText() : file.substr(0, separator);
}

tWideText systemFolder()
{
    return readWide([](LPWSTR buffer, DWORD size) -> DWORD {
        return GetSystemDirectoryW(buffer, static_cast<UINT>(size));
    });
}

// `folder`\`name` as the system names the file, ".dll" added to a name without extension.
tWideText fileIn(tWideText folder, const tWideText& name)
{
    if (!isSeparator(folder.back())) {
        folder += '\\';
    }
    folder += name;
    if (name.find('.') == tWideText::npos) {
        folder += tWideText{'.', 'd', 'l', 'l'};
    }
    return folder;
}

bool isFile(const tWideText& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folders where the file of a bare name is looked for when the safe search fails.
std::vector<tWideText> searchFolders()
{
    std::vector<tWideText> folders = {applicationFolder(), systemFolder()};
    const tWideText path = searchPath();
    for (size_t start = 0; start < path.size();) {
        const size_t end = std::min(path.find(';', start), path.size());
        tWideText folder = path.substr(start, end - start);
        start = end + 1;
        if (isAbsoluteFolder(folder)) {
            folders.push_back(folder);
        }
    }
    return folders;
}

HMODULE loadBareName(const tWideText& name, DWORD& error)
{
    const HMODULE module = load(name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, error);
    if (module != nullptr || !isNotFound(error)) {
        return module;
    }
    const DWORD safeSearchError = error;
    for (const tWideText& folder : searchFolders()) {
        if (folder.empty()) {
            continue;
        }
        const tWideText file = fileIn(folder, name);
        if (isFile(file)) {
            return load(file, 0, error);
        }
    }
    error = safeSearchError;
    return nullptr;
}

}  // namespace

HMODULE loadLibraryAsKovyrmgr(const tWideText& path, DWORD& error)
{
    return isBareName(path) ? loadBareName(path, error) : load(path, 0, error);
}

}  // namespace nKoVyrLs_15_0
