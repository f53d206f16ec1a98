// The version resource of a file: GetFileVersionInfoSizeW, GetFileVersionInfoW and
// VerQueryValueW. A shared object has no resources; what stands for the VERSIONINFO
// resource of a DLL is an ELF note named "Kovyr" of type 1 whose four words are the
// file version and the product version, most significant half first, as the build of
// kovyrmgr.so writes it. The block holds the fixed part alone (VS_FIXEDFILEINFO).

#include <cstring>
#include <elf.h>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hostwin/codePages.h"
#include "hostwin/hostwin.h"

namespace {

constexpr char kNoteName[] = "Kovyr";
constexpr uint32_t kNoteType = 1;
constexpr DWORD kSignature = 0xFEEF04BD;

size_t padded(size_t size)
{
    return (size + 3) & ~size_t{3};
}

std::optional<VS_FIXEDFILEINFO> versionInNotes(const std::vector<char>& notes)
{
    for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();) {
        Elf64_Nhdr header{};
        std::memcpy(&header, notes.data() + at, sizeof header);
        const size_t name = at + sizeof header;
        const size_t description = name + padded(header.n_namesz);
        if (description + header.n_descsz > notes.size()) {
            return std::nullopt;
        }
        if (header.n_type == kNoteType && header.n_namesz == sizeof kNoteName &&
            std::memcmp(notes.data() + name, kNoteName, sizeof kNoteName) == 0 &&
            header.n_descsz == 4 * sizeof(uint32_t)) {
            uint32_t words[4];
            std::memcpy(words, notes.data() + description, sizeof words);
            VS_FIXEDFILEINFO info{};
            info.dwSignature = kSignature;
            info.dwStrucVersion = 0x00010000;
            info.dwFileVersionMS = words[0];
            info.dwFileVersionLS = words[1];
            info.dwProductVersionMS = words[2];
            info.dwProductVersionLS = words[3];
            info.dwFileFlagsMask = 0x3F;
            info.dwFileType = VFT_DLL;
            return info;
        }
        at = description + padded(header.n_descsz);
    }
    return std::nullopt;
}

// The note of a 64-bit ELF file, read from its note segments; the last error otherwise.
std::optional<VS_FIXEDFILEINFO> readVersion(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    size_t length = 0;
    while (fileName[length] != 0) {
        ++length;
    }
    bool invalid = false;
    std::ifstream file(nHostWin_15_0::utf16ToUtf8(fileName, length, invalid), std::ios::binary);
    if (!file) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    Elf64_Ehdr elf{};
    file.read(reinterpret_cast<char*>(&elf), sizeof elf);
    const bool isElf64 = file && std::memcmp(elf.e_ident, ELFMAG, SELFMAG) == 0 &&
                         elf.e_ident[EI_CLASS] == ELFCLASS64 &&
                         elf.e_phentsize == sizeof(Elf64_Phdr);
    for (uint16_t index = 0; isElf64 && index < elf.e_phnum; ++index) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(elf.e_phoff + index * sizeof segment));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (!file || segment.p_type != PT_NOTE || segment.p_filesz > (1u << 20)) {
            continue;
        }
        std::vector<char> notes(segment.p_filesz);
        file.seekg(static_cast<std::streamoff>(segment.p_offset));
        file.read(notes.data(), static_cast<std::streamsize>(notes.size()));
        if (const auto info = file ? versionInNotes(notes) : std::nullopt) {
            return info;
        }
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return std::nullopt;
}

}  // namespace

extern "C" {

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    if (handle != nullptr) {
        *handle = 0;
    }
    return readVersion(fileName) ? sizeof(VS_FIXEDFILEINFO) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD /*handle*/, DWORD size, LPVOID data)
{
    const std::optional<VS_FIXEDFILEINFO> info = readVersion(fileName);
    if (!info) {
        return FALSE;
    }
    if (data == nullptr || size < sizeof *info) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, &*info, sizeof *info);
    return TRUE;
}

// Only the root block "\" is there.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length)
{
    const bool root = subBlock != nullptr && subBlock[0] == '\\' && subBlock[1] == 0;
    if (block == nullptr || !root || buffer == nullptr || length == nullptr) {
        return FALSE;
    }
    *buffer = const_cast<LPVOID>(block);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // extern "C"
