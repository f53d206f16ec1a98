// The module loader over dlopen: LoadLibraryExW, GetProcAddress, FreeLibrary,
// GetModuleFileNameA/W, GetModuleHandleA, and the two calls that say where the
// loader would find a file: GetSystemDirectoryW and GetFileAttributesW.

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hostwin/codePages.h"
#include "hostwin/environment.h"
#include "hostwin/hostwin.h"
#include "hostwin/tImmortal.h"

namespace {

// Modules that LoadLibrary handed out, with how often; dlopen gives one handle
// per library, so FreeLibrary can tell a live handle from a stale one.
struct sLoaderState {
    std::mutex mutex;
    std::unordered_map<void*, unsigned> loaded;
    std::unordered_set<void*> known;  // also found by GetModuleHandleA
};

sLoaderState& state()
{
    static nHostWin_15_0::tImmortal<sLoaderState> holder;
    return holder.get();
}

std::string executablePath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    return std::string(path, static_cast<size_t>(length));
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string currentDirectory()
{
    char directory[PATH_MAX];
    return getcwd(directory, sizeof directory) != nullptr ? std::string(directory)
                                                          : std::string(".");
}

// "Z:name" names a file in the current directory of drive Z:, which is the
// host's current directory.
bool isDriveRelativeOnZ(const std::string& name)
{
    return name.size() > 2 && (name[0] == 'Z' || name[0] == 'z') && name[1] == ':' &&
           name[2] != '\\' && name[2] != '/';
}

// A file name written for Windows, as the host spells it: backslashes become
// slashes, drive Z: is the host's root, and a library's ".dll" is the host's ".so".
std::string hostFileName(const std::string& windowsName)
{
    const std::string name =
        isDriveRelativeOnZ(windowsName)
            ? currentDirectory() + "/" + nHostWin_15_0::hostFolder(windowsName.substr(2))
            : nHostWin_15_0::hostFolder(windowsName);
    if (endsWithNoCase(name, ".dll")) {
        return name.substr(0, name.size() - 4) + ".so";
    }
    return name;
}

// A library's name as the loader takes it: the file name, and a bare name
// without extension gets ".so" as Windows gives it ".dll".
std::string hostName(const std::string& windowsName, bool& bare)
{
    std::string name = hostFileName(windowsName);
    bare = name.find('/') == std::string::npos && name.find(':') == std::string::npos;
    if (bare && name.find('.') == std::string::npos) {
        return name + ".so";
    }
    if (bare && !name.empty() && name.back() == '.') {
        name.pop_back();  // "name." means no extension
    }
    return name;
}

// The Win32 error for a library that exists but would not load.
DWORD loadError()
{
    const char* reason = dlerror();
    if (reason != nullptr && (std::strstr(reason, "invalid ELF header") != nullptr ||
                              std::strstr(reason, "wrong ELF class") != nullptr ||
                              std::strstr(reason, "file too short") != nullptr)) {
        return ERROR_BAD_EXE_FORMAT;
    }
    return ERROR_MOD_NOT_FOUND;  // a missing dependency, as Windows reports it
}

// The folders the search takes in turn, as Windows orders them: the
// application's, the system's (dlopen's own search, for a bare name), then for
// the standard search (flags 0) the current one and those of PATH.
enum class eStep { kFolder, kSystem };
struct sSearchStep {
    eStep kind;
    std::string folder;
};

std::vector<sSearchStep> searchSteps(bool bare, DWORD flags)
{
    std::vector<sSearchStep> steps = {{eStep::kFolder, directoryOf(executablePath())}};
    if (bare) {
        steps.push_back({eStep::kSystem, std::string()});
    }
    if ((flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != 0) {
        return steps;
    }
    const std::string current = currentDirectory();
    steps.push_back({eStep::kFolder, current});
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "";
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string entry = list.substr(start, end - start);
        if (!entry.empty()) {
            steps.push_back({eStep::kFolder, entry[0] == '/' ? entry : current + "/" + entry});
        }
        start = end + 1;
    }
    return steps;
}

// The first library the search meets: loaded, or refused (the search stops at
// the first file it finds, as Windows' does).
void* searchLibrary(const std::string& name, bool bare, DWORD flags)
{
    for (const sSearchStep& step : searchSteps(bare, flags)) {
        if (step.kind == eStep::kSystem) {
            void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr) {
                return handle;
            }
            continue;
        }
        const std::string candidate = step.folder + "/" + name;
        if (!fileExists(candidate)) {
            continue;
        }
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(loadError());
        }
        return handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

void* openLibrary(const std::string& windowsName, DWORD flags)
{
    bool bare = false;
    const std::string name = hostName(windowsName, bare);
    if (name.empty() || name.find(':') != std::string::npos) {  // nothing, or another drive than Z:
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (name[0] != '/') {
        return searchLibrary(name, bare, flags);
    }
    if (!fileExists(name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(loadError());
    }
    return handle;
}

bool isKnown(void* handle)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().loaded.count(handle) != 0 || state().known.count(handle) != 0;
}

void* mainProgram()
{
    static void* handle = dlopen(nullptr, RTLD_NOW);
    return handle;
}

// The module a caller names (a null module is the main program); null, with the
// last error set, when this loader neither handed it out nor found it.
void* moduleHandle(HMODULE module)
{
    void* handle = module == nullptr ? mainProgram() : static_cast<void*>(module);
    if (handle == mainProgram() || isKnown(handle)) {
        return handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

link_map* linkMapOf(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) {
        return nullptr;
    }
    return map;
}

std::string modulePath(void* handle)
{
    if (handle == mainProgram()) {
        return executablePath();
    }
    const link_map* map = linkMapOf(handle);
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == 0) {
        return executablePath();
    }
    std::string path = map->l_name;
    if (path[0] == '/') {
        return path;
    }
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr) {
        return path;
    }
    return std::string(directory) + "/" + path;
}

// A module's file name into the caller's buffer; a short buffer gets the path
// cut, terminated, its size and the error.
template <typename tText>
DWORD copyOut(const tText& path, typename tText::value_type* buffer, DWORD size)
{
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), (size - 1) * sizeof(typename tText::value_type));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(typename tText::value_type));
    return static_cast<DWORD>(path.size());
}

}  // namespace

extern "C" {

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE /*reserved*/, DWORD flags)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t length = 0;
    while (fileName[length] != 0) {
        ++length;
    }
    bool invalid = false;
    void* handle = openLibrary(nHostWin_15_0::utf16ToUtf8(fileName, length, invalid), flags);
    if (handle == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().loaded[handle];
    return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool invalid = false;
    const std::u16string wide =
        nHostWin_15_0::utf8ToUtf16(fileName, std::strlen(fileName), invalid);
    return LoadLibraryExW(wide.c_str(), nullptr, 0);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    void* handle = moduleHandle(module);
    if (handle == nullptr) {
        return nullptr;
    }
    // Lookups by ordinal pass a number below 0x10000; shared objects have none.
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    // dlsym also searches the module's dependencies; GetProcAddress sees only
    // the module's own exports.
    Dl_info info{};
    link_map* owner = nullptr;
    const bool own =
        symbol != nullptr &&
        dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 &&
        (handle == mainProgram() || owner == linkMapOf(handle));
    if (!own) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    void* handle = module;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        const auto found = state().loaded.find(handle);
        if (found == state().loaded.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        if (--found->second == 0) {
            state().loaded.erase(found);
        }
    }
    dlclose(handle);
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    void* handle = moduleHandle(module);
    if (handle == nullptr) {
        return 0;
    }
    return copyOut(modulePath(handle), fileName, size);
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    if (moduleName == nullptr) {
        return static_cast<HMODULE>(mainProgram());
    }
    bool bare = false;
    const std::string mapped = hostName(moduleName, bare);
    const std::string beside = directoryOf(executablePath()) + "/" + mapped;
    void* handle = bare ? dlopen(beside.c_str(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
    if (handle == nullptr) {
        handle = dlopen(mapped.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(handle);  // GetModuleHandle takes no reference
    std::lock_guard<std::mutex> lock(state().mutex);
    state().known.insert(handle);
    return static_cast<HMODULE>(handle);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    void* handle = moduleHandle(module);
    if (handle == nullptr) {
        return 0;
    }
    const std::string path = modulePath(handle);
    bool invalid = false;
    return copyOut(nHostWin_15_0::utf8ToUtf16(path.data(), path.size(), invalid), fileName, size);
}

// The folder of the host's C library: the system's own libraries lie there, and
// the dlopen search ends there.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) == 0 ||
        info.dli_fname == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const std::string folder = directoryOf(info.dli_fname);
    bool invalid = false;
    const std::u16string wide = nHostWin_15_0::utf8ToUtf16(folder.data(), folder.size(), invalid);
    // Too small a buffer gets the size needed, terminator included.
    if (buffer == nullptr || wide.size() + 1 > size) {
        return static_cast<UINT>(wide.size() + 1);
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return static_cast<UINT>(wide.size());
}

// Files as the loader names them: "x.dll" is the host's "x.so".
DWORD GetFileAttributesW(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    size_t length = 0;
    while (fileName[length] != 0) {
        ++length;
    }
    bool invalid = false;
    const std::string name = hostFileName(nHostWin_15_0::utf16ToUtf8(fileName, length, invalid));
    if (name.empty() || name.find(':') != std::string::npos) {  // nothing, or another drive
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
        // As on Windows, a missing folder is told apart from a missing file.
        struct stat folder {};
        const bool inFolder =
            stat(directoryOf(name).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
        SetLastError(inFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

// The host delivers no thread notifications in the first place.
BOOL DisableThreadLibraryCalls(HMODULE /*module*/)
{
    return TRUE;
}

}  // extern "C"
