/*
 * Finds the loaded kovyrmgr.dll, asks for its path and reads the fixed version block of that file
 * into one line of text. Both failure cases return a sentence with a Win32 error code in place of
 * the version. Once the module is found, its path is appended whether or not a version could be
 * read.
 */
#include "tools/vyrls/LibraryVersion.h"

#include <vector>

#include "kotumo/win32.h"

namespace nKoVyrLs_15_0 {
namespace {

using tWide = std::basic_string<WCHAR>;

std::string utf8Of(const tWide& text)
{
    if (text.empty()) {
        return std::string();
    }
    const int length = static_cast<int>(text.size());
    // The first call measures and the second fills; with an explicit length no terminator is
    // counted.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

tWide moduleFile(HMODULE module)
{
    tWide file(MAX_PATH, 0);
    for (;;) {
        const DWORD size = static_cast<DWORD>(file.size());
        const DWORD length = GetModuleFileNameW(module, file.data(), size);
        // A cut-off path returns the full buffer size, so the buffer doubles, from 260 to 520, and
        // the call is repeated. A failed call returns 0 and gives an empty path.
        if (length + 1 < size) {
            file.resize(length);
            return file;
        }
        file.resize(file.size() * 2);
    }
}

std::string versionText(const VS_FIXEDFILEINFO& info)
{
    // Each DWORD packs two 16-bit parts, the high one first: 0x000F0001 gives 15.1.
    return std::to_string(info.dwFileVersionMS >> 16) + '.' +
           std::to_string(info.dwFileVersionMS & 0xFFFF) + '.' +
           std::to_string(info.dwFileVersionLS >> 16) + '.' +
           std::to_string(info.dwFileVersionLS & 0xFFFF);
}

}  // namespace

std::string loadedLibraryVersion()
{
    const HMODULE module = GetModuleHandleA("kovyrmgr.dll");
    if (module == nullptr) {
        return "kovyrmgr: not loaded (Win32 error " + std::to_string(GetLastError()) + ")";
    }
    const tWide file = moduleFile(module);
    const std::string where = " (file version of " + utf8Of(file) + ")";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    std::vector<BYTE> block(size);
    LPVOID fixed = nullptr;
    UINT length = 0;
    // fixed points into block, so block has to live until versionText has read it; the length test
    // guards the cast.
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), handle, size, block.data()) ||
        !VerQueryValueW(block.data(), tWide{'\\', 0}.c_str(), &fixed, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return "kovyrmgr: no version (Win32 error " + std::to_string(GetLastError()) + ")" + where;
    }
    return "kovyrmgr " + versionText(*static_cast<const VS_FIXEDFILEINFO*>(fixed)) + where;
}

}  // namespace nKoVyrLs_15_0
