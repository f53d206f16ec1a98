#include "kodynlib/dynload.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "koerr/ContextText.h"
#include "koerr/koerrStatusCodes.h"

namespace nKoDynLib_15_0 {
namespace {

constexpr const char* kSourceFile = "dynload";
constexpr DWORD kMessageFlags = 0x1300;     // allocate buffer, ignore inserts, from system
constexpr DWORD kMessageLanguage = 0x0400;  // neutral, default sublanguage

static_assert(sizeof(WCHAR) == sizeof(nKoTumo_15_0::tWideUnit));

using tSystemMessage = nKoTumo_15_0::tUniqueHandleTemplated<char*, nullptr, LocalFree>;

size_t sequenceLength(uint8_t lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

uint32_t codePointOf(const uint8_t* sequence, size_t length)
{
    static constexpr uint8_t kLeadMask[] = {0, 0xFF, 0x1F, 0x0F, 0x07};
    uint32_t codePoint = sequence[0] & kLeadMask[length];
    for (size_t i = 1; i < length; ++i) {
        codePoint = (codePoint << 6) | (sequence[i] & 0x3F);
    }
    return codePoint;
}

// Appends the unit; false when the buffer could not grow (status holds the error).
bool appendUnit(nKoTumo_15_0::tWideBuffer& buffer, uint16_t unit, koerr::ErrorStatus& status)
{
    nKoTumo_15_0::growWideBuffer(buffer, buffer.length + 1, status);
    if (buffer.capacity < buffer.length + 1) {
        return false;
    }
    buffer.pointer[buffer.length++] = unit;
    buffer.pointer[buffer.length] = 0;
    return true;
}

bool appendCodePoint(nKoTumo_15_0::tWideBuffer& buffer, uint32_t codePoint,
                     koerr::ErrorStatus& status)
{
    if (codePoint < 0x10000) {
        return appendUnit(buffer, static_cast<uint16_t>(codePoint), status);
    }
    return appendUnit(buffer, static_cast<uint16_t>((codePoint >> 10) + 0xD7C0), status) &&
           appendUnit(buffer, static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)), status);
}

// Records -52005 with the loader's context; `detailKey` names the path or symbol.
// Members that find no room are dropped (a null position passes down the chain).
void recordFailure(DWORD error, int line, const char* detailKey, const char* detail,
                   koerr::ErrorStatus& status)
{
    koerr::sContextCursor cursor = status.record(koerr::kotumoerr_invalidParameter,
                                                 "kotumoerr_invalidParameter", kSourceFile, line);
    const koerr::GrowthHook& hook = cursor.hook;
    char* p = koerr::addObject(cursor.position, "kodynlib_debug", hook);
    if (p != nullptr) {
        p = koerr::addString(p - 1, "debug", "failed to kodynlib_load library", hook);
    }
    p = koerr::addString(p, detailKey, detail, hook);
    if (p != nullptr) {
        p = koerr::addObject(p + 1, "internal_error", hook);
    }
    char* text = nullptr;
    FormatMessageA(kMessageFlags, nullptr, error, kMessageLanguage, reinterpret_cast<LPSTR>(&text),
                   0, nullptr);
    const tSystemMessage message(text);
    if (p != nullptr) {
        p = koerr::addString(p - 1, "api", "win32", hook);
    }
    p = koerr::addUInt(p, "code", error, hook);
    if (message) {
        koerr::addString(p, "string", message.get(), hook);
    }
}

HMODULE loadUnits(const nKoTumo_15_0::tWideUnit* path, DWORD flags, DWORD& error)
{
    const HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(path), nullptr, flags);
    if (module == nullptr) {
        error = GetLastError();
    }
    return module;
}

bool isSeparator(nKoTumo_15_0::tWideUnit unit)
{
    return unit == '\\' || unit == '/';
}

// A file name without folder or drive: the system would search it, the
// current directory included.
bool isBareName(const nKoTumo_15_0::tWideUnit* name)
{
    if (name[0] == 0) {
        return false;
    }
    for (; *name != 0; ++name) {
        if (isSeparator(*name) || *name == ':') {
            return false;
        }
    }
    return true;
}

// "C:\..." or "\\server\...": a folder that the current directory does not move.
bool isAbsoluteFolder(const nKoTumo_15_0::tWideUnit* entry, size_t length)
{
    const bool driveLetter = length >= 3 && ((entry[0] >= 'A' && entry[0] <= 'Z') ||
                                             (entry[0] >= 'a' && entry[0] <= 'z'));
    if (driveLetter && entry[1] == ':' && isSeparator(entry[2])) {
        return true;
    }
    return length >= 2 && isSeparator(entry[0]) && isSeparator(entry[1]);
}

// The errors of a search that found no file; any other ends the search.
bool isNotFound(DWORD error)
{
    return error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_PATHNAME;
}

bool appendUnits(nKoTumo_15_0::tWideBuffer& buffer, const nKoTumo_15_0::tWideUnit* units,
                 size_t count, koerr::ErrorStatus& status)
{
    nKoTumo_15_0::growWideBuffer(buffer, buffer.length + count, status);
    if (buffer.pointer == nullptr || buffer.capacity < buffer.length + count) {
        return false;
    }
    std::memcpy(buffer.pointer + buffer.length, units, count * sizeof(nKoTumo_15_0::tWideUnit));
    buffer.length += count;
    buffer.pointer[buffer.length] = 0;
    return true;
}

// Fills `buffer` through a call that answers the length it wrote, or the size it needs
// (terminator included) when that is not less than the size it was given; a call that
// fails gives an empty text. False when the buffer cannot grow.
template <typename tRead>
bool readWide(nKoTumo_15_0::tWideBuffer& buffer, koerr::ErrorStatus& status, tRead read)
{
    size_t wanted = 0;
    for (;;) {
        nKoTumo_15_0::growWideBuffer(buffer, wanted, status);
        if (buffer.pointer == nullptr || buffer.capacity < wanted) {
            return false;
        }
        const DWORD size = static_cast<DWORD>(std::min<size_t>(buffer.capacity + 1, 0xFFFFFFFFu));
        const size_t result = read(reinterpret_cast<LPWSTR>(buffer.pointer), size);
        if (result < size) {
            buffer.length = result;
            buffer.pointer[result] = 0;
            return true;
        }
        wanted = std::max<size_t>(result, buffer.capacity + 1);
    }
}

// The PATH variable, empty when there is none; false when it could not be copied.
bool readSearchPath(nKoTumo_15_0::tWideBuffer& path, koerr::ErrorStatus& status)
{
    static constexpr WCHAR kName[] = {'P', 'A', 'T', 'H', 0};
    return readWide(path, status, [](LPWSTR buffer, DWORD size) -> size_t {
        return GetEnvironmentVariableW(kName, buffer, size);
    });
}

// The folder of the application's file; empty when it cannot be read.
bool readApplicationFolder(nKoTumo_15_0::tWideBuffer& folder, koerr::ErrorStatus& status)
{
    // A name that may have been cut off fills the buffer: ask for a larger one.
    if (!readWide(folder, status, [](LPWSTR buffer, DWORD size) -> size_t {
            const DWORD length = GetModuleFileNameW(nullptr, buffer, size);
            return length + 1 < size ? length : size;
        })) {
        return false;
    }
    while (folder.length > 0 && !isSeparator(folder.pointer[folder.length - 1])) {
        --folder.length;
    }
    if (folder.length > 0) {
        folder.pointer[--folder.length] = 0;
    }
    return true;
}

bool readSystemFolder(nKoTumo_15_0::tWideBuffer& folder, koerr::ErrorStatus& status)
{
    return readWide(folder, status, [](LPWSTR buffer, DWORD size) -> size_t {
        return GetSystemDirectoryW(buffer, size);
    });
}

bool hasExtension(const nKoTumo_15_0::tWideBuffer& name)
{
    return std::find(name.pointer, name.pointer + name.length, '.') != name.pointer + name.length;
}

// The search for a file of one bare name, folder by folder: the first folder that holds
// the file ends it, with what loading the file by its full path gave.
class cFolderSearch {
public:
    cFolderSearch(const nKoTumo_15_0::tWideBuffer& name, DWORD& error, koerr::ErrorStatus& status)
        : name(name), error(error), status(status)
    {
    }

    bool isOver() const { return found || status.code < 0; }
    HMODULE result() const { return module; }

    // Flags 0: the file's dependencies are searched in the system's standard order.
    void lookIn(const nKoTumo_15_0::tWideUnit* folder, size_t length)
    {
        static constexpr nKoTumo_15_0::tWideUnit kSeparator = '\\';
        static constexpr nKoTumo_15_0::tWideUnit kDll[] = {'.', 'd', 'l', 'l'};
        nKoTumo_15_0::tWideBuffer candidate;
        if (isOver() || length == 0 || !appendUnits(candidate, folder, length, status) ||
            (!isSeparator(folder[length - 1]) && !appendUnits(candidate, &kSeparator, 1, status)) ||
            !appendUnits(candidate, name.pointer, name.length, status) ||
            (!hasExtension(name) && !appendUnits(candidate, kDll, 4, status))) {
            return;
        }
        const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(candidate.pointer));
        found =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (found) {
            module = loadUnits(candidate.pointer, 0, error);
        }
    }

    // The absolute folders of PATH in order; a relative one moves with the current directory.
    void lookInSearchPath()
    {
        nKoTumo_15_0::tWideBuffer path;
        if (isOver() || !readSearchPath(path, status)) {
            return;
        }
        for (size_t start = 0; start < path.length && !isOver();) {
            size_t end = start;
            while (end < path.length && path.pointer[end] != ';') {
                ++end;
            }
            if (isAbsoluteFolder(path.pointer + start, end - start)) {
                lookIn(path.pointer + start, end - start);
            }
            start = end + 1;
        }
    }

private:
    const nKoTumo_15_0::tWideBuffer& name;
    DWORD& error;
    koerr::ErrorStatus& status;
    bool found = false;
    HMODULE module = nullptr;
};

// A bare name is never taken from the current directory or a folder relative to it,
// where anyone could have left a library of that name. The system's safe search looks
// beside the application and in the system folders, but it searches the library's
// dependencies there alone: when it fails, the file is looked for in those two folders
// and then in the absolute folders of PATH, and the first one found is loaded by its full
// path. The first file found ends the search, loaded or not, as in the system's own search.
HMODULE loadBareName(const nKoTumo_15_0::tWideBuffer& name, DWORD& error,
                     koerr::ErrorStatus& status)
{
    const HMODULE module = loadUnits(name.pointer, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, error);
    if (module != nullptr || !isNotFound(error)) {
        return module;
    }
    cFolderSearch search(name, error, status);
    nKoTumo_15_0::tWideBuffer folder;
    if (readApplicationFolder(folder, status)) {
        search.lookIn(folder.pointer, folder.length);
    }
    folder.length = 0;
    if (!search.isOver() && readSystemFolder(folder, status)) {
        search.lookIn(folder.pointer, folder.length);
    }
    search.lookInSearchPath();
    return search.result();
}

}  // namespace

void kodynlib_decodeUtf8(const char* text, nKoTumo_15_0::tWideBuffer& buffer,
                         koerr::ErrorStatus& status)
{
    nKoTumo_15_0::growWideBuffer(buffer, buffer.length, status);
    if (buffer.pointer == nullptr) {
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (bytes[i] != 0) {
        size_t length = sequenceLength(bytes[i]);
        size_t available = 1;
        while (available < length && bytes[i + available] != 0) {
            ++available;
        }
        // Never read past the terminating NUL: a cut-off lead byte stands alone.
        if (available < length) {
            length = 1;
        }
        if (!appendCodePoint(buffer, codePointOf(bytes + i, length), status)) {
            return;
        }
        i += length;
    }
}

HMODULE kodynlib_load(const char* utf8Path, koerr::ErrorStatus& status)
{
    if (status.code < 0) {
        return nullptr;
    }
    nKoTumo_15_0::tWideBuffer path;
    kodynlib_decodeUtf8(utf8Path, path, status);
    if (status.code < 0) {
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    const HMODULE module = isBareName(path.pointer) ? loadBareName(path, error, status)
                                                    : loadUnits(path.pointer, 0, error);
    if (module == nullptr) {
        recordFailure(error, __LINE__, "path", utf8Path, status);
    }
    return module;
}

void* kodynlib_findSymbol(HMODULE module, const char* name, koerr::ErrorStatus& status)
{
    if (status.code < 0) {
        return nullptr;
    }
    const FARPROC symbol = GetProcAddress(module, name);
    if (symbol != nullptr) {
        return reinterpret_cast<void*>(symbol);
    }
    const DWORD error = GetLastError();
    recordFailure(error, __LINE__, "kodynlib_symbol", name, status);
    return nullptr;
}

}  // namespace nKoDynLib_15_0
