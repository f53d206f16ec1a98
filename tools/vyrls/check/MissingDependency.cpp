/*
 * Names the DLL that keeps a library from loading, working from the import table in the file
 * because the loader reports no more than "module not found". findMissingDependency starts
 * missingBelow, which takes names from importedLibraries and tries them with the loader. A name
 * that fails with ERROR_MOD_NOT_FOUND is then looked for on disk by locateLibrary: without a file
 * it is the answer, with one its own imports are searched a level deeper. The set of names already
 * tried is shared by the whole recursion.
 */
#include "tools/vyrls/check/MissingDependency.h"

#include "kotumo/win32.h"
#include "tools/vyrls/check/LibrarySearch.h"
#include "tools/vyrls/Win32Access.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace nKoVyrLs_15_0 {
namespace {

// Deeper chains of imports than this are not followed.
constexpr int kMaxDepth = 8;

// Holds the whole file in memory. Offsets come from the file itself and may point anywhere, so the
// bounds are checked here and not by the table readers.
class cFileBytes {
public:
    // A file that cannot be opened leaves no bytes, so both magic tests in importedLibraries fail
    // and it has no imports.
    explicit cFileBytes(const std::string& path)
    {
        std::ifstream stream(std::filesystem::path(path), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    // Little-endian; 0 past the end, which every reader below takes as "no such table".
    uint64_t number(uint64_t at, unsigned size) const
    {
        uint64_t value = 0;
        // The first test keeps the subtraction from wrapping, and no sum of `at` and `size` is
        // formed that could. With 10 bytes, 4 bytes at 8 are refused because 4 > 2.
        if (at > bytes.size() || size > bytes.size() - at) {
            return 0;
        }
        // Starts at the highest byte: 34 12 gives 0x12, then 0x1234. The cast keeps bytes from
        // 0x80 up from being sign-extended.
        for (unsigned index = size; index > 0; --index) {
            value = value << 8 | static_cast<unsigned char>(bytes[at + index - 1]);
        }
        return value;
    }
    // The zero-terminated text at `at`; empty when it runs past the end.
    std::string text(uint64_t at) const
    {
        if (at >= bytes.size()) {
            return std::string();
        }
        const size_t end = bytes.find('\0', at);
        return end == std::string::npos ? std::string() : bytes.substr(at, end - at);
    }
    bool startsWith(const char* magic, size_t length) const
    {
        return bytes.compare(0, length, magic, length) == 0;
    }

private:
    std::string bytes;
};

// The file offset of a relative virtual address, through the section table; 0 when no
// section holds it.
uint64_t peOffset(const cFileBytes& file, uint64_t sections, unsigned count, uint64_t rva)
{
    for (unsigned index = 0; index < count; ++index) {
        const uint64_t section = sections + index * 40;
        const uint64_t address = file.number(section + 12, 4);
        // Takes the larger of the section's sizes in memory and in the file, as either may exceed
        // the other. With address 0x2000 and file position 0x800, rva 0x2010 becomes 0x810.
        const uint64_t size = std::max(file.number(section + 8, 4), file.number(section + 16, 4));
        if (rva >= address && rva < address + size) {
            return rva - address + file.number(section + 20, 4);
        }
    }
    return 0;
}

std::vector<std::string> peImports(const cFileBytes& file)
{
    std::vector<std::string> names;
    const uint64_t header = file.number(0x3C, 4);
    if (file.number(header, 4) != 0x00004550) {  // "PE\0\0"
        return names;
    }
    const unsigned sectionCount = unsigned(file.number(header + 6, 2));
    const uint64_t optional = header + 24;
    const uint64_t sections = optional + file.number(header + 20, 2);
    // The data directories start at offset 112 in PE32+ alone, so a 32-bit file yields no names.
    if (file.number(optional, 2) != 0x20B) {  // PE32+
        return names;
    }
    const uint64_t importRva = file.number(optional + 112 + 8, 4);  // data directory 1
    uint64_t descriptor = importRva == 0 ? 0 : peOffset(file, sections, sectionCount, importRva);
    // Ends at the first descriptor whose name address is 0 or lies in no section. Past the end of
    // the file number() gives 0, so a table without its closing entry ends too.
    for (; descriptor != 0; descriptor += 20) {
        const uint64_t nameRva = file.number(descriptor + 12, 4);
        const uint64_t name = nameRva == 0 ? 0 : peOffset(file, sections, sectionCount, nameRva);
        if (name == 0) {
            break;
        }
        names.push_back(file.text(name));
    }
    return names;
}

// 64-bit little-endian ELF: the DT_NEEDED entries of the section of type SHT_DYNAMIC, their
// names in the string table that its link names.
std::vector<std::string> elfImports(const cFileBytes& file)
{
    std::vector<std::string> names;
    if (file.number(4, 1) != 2 || file.number(5, 1) != 1) {
        return names;
    }
    const uint64_t sections = file.number(0x28, 8);
    const uint64_t entrySize = file.number(0x3A, 2);
    const uint64_t count = file.number(0x3C, 2);
    for (uint64_t index = 0; index < count; ++index) {
        const uint64_t section = sections + index * entrySize;
        if (file.number(section + 4, 4) != 6) {
            continue;
        }
        // The section's link is an index into the section table; the field at 24 of that entry is
        // where the string table starts in the file.
        const uint64_t strings =
            file.number(sections + file.number(section + 40, 4) * entrySize + 24, 8);
        const uint64_t begin = file.number(section + 24, 8);
        const uint64_t end = begin + file.number(section + 32, 8);
        // A zero tag closes the table, and reads past the end of the file give 0 as well, so a
        // size that is too large does not keep the loop running.
        for (uint64_t entry = begin; entry + 16 <= end && file.number(entry, 8) != 0; entry += 16) {
            if (file.number(entry, 8) != 1) {
                continue;
            }
            std::string name = file.text(strings + file.number(entry + 8, 8));
            // "libb.so" becomes "libb.dll", while "libb.so.6" stays as it is.
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
                name.replace(name.size() - 3, 3, ".dll");
            }
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<std::filesystem::path> pathFolders()
{
    std::vector<std::filesystem::path> folders;
    const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    std::string path(size, '\0');
    const DWORD length = size == 0 ? 0 : GetEnvironmentVariableA("PATH", path.data(), size);
    // The first call counts the terminator, the second does not. If PATH grew in between, the
    // length is not below the size and the list comes out empty.
    path.resize(length < size ? length : 0);
    for (size_t start = 0; start < path.size();) {
        const size_t end = std::min(path.find(';', start), path.size());
        const std::filesystem::path folder(path.substr(start, end - start));
        start = end + 1;
        // A relative folder moves with the current directory; the search never takes one.
        if (folder.is_absolute()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

std::filesystem::path applicationFolder()
{
    char executable[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, executable, MAX_PATH);
    return std::filesystem::path(std::string(executable, length)).parent_path();
}

// The file of `name` in `folder`; the host's stand-in loader spells ".dll" as ".so".
std::optional<std::string> fileIn(const std::filesystem::path& folder, const std::string& name)
{
    std::vector<std::string> spellings = {name};
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) {
        spellings.push_back(name.substr(0, name.size() - 4) + ".so");
    }
    for (const std::string& spelling : spellings) {
        // With an error code, a folder that cannot be read counts as not holding the file; the
        // other overload would throw.
        std::error_code error;
        const std::filesystem::path candidate = folder / spelling;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

bool loadsByName(const std::string& name, bool defaultDirectories, DWORD& error)
{
    const tWideText wide(name.begin(), name.end());
    SetLastError(ERROR_SUCCESS);
    const tModuleHandle module(LoadLibraryExW(
        wide.c_str(), nullptr, defaultDirectories ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0));
    error = module ? ERROR_SUCCESS : GetLastError();
    return static_cast<bool>(module);
}

std::optional<std::string> missingBelow(const std::string& path, bool defaultDirectories, int depth,
                                        std::set<std::string>& seen)
{
    // The library asked about has depth 0, so imports are read down to depth 8.
    if (depth > kMaxDepth) {
        return std::nullopt;
    }
    for (const std::string& name : importedLibraries(path)) {
        DWORD error = ERROR_SUCCESS;
        // Inserting before loading means a name is tried once, which also ends circular imports. A
        // failure with another error is no missing file and is passed over.
        if (!seen.insert(name).second || loadsByName(name, defaultDirectories, error) ||
            error != ERROR_MOD_NOT_FOUND) {
            continue;
        }
        // Its own imports are searched as it was: with the flags of the library that needs it.
        bool foundBeside = defaultDirectories;
        const std::optional<std::string> file = locateLibrary(name, foundBeside);
        if (!file) {
            return name;
        }
        if (auto deeper = missingBelow(*file, defaultDirectories, depth + 1, seen)) {
            // If liba.dll lacks libb.dll, the inner call returns "libb.dll" and this adds ", which
            // liba.dll needs". Levels further up find ", which " and pass the text on, so the
            // direct user is the one named.
            return *deeper + (deeper->find(", which ") == std::string::npos
                                  ? ", which " + name + " needs"
                                  : std::string());
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> importedLibraries(const std::string& path)
{
    const cFileBytes file(path);
    if (file.startsWith("MZ", 2)) {
        return peImports(file);
    }
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    if (file.startsWith("\x7f"
                        "ELF",
                        4)) {
        return elfImports(file);
    }
    return {};
}

std::optional<std::string> locateLibrary(const std::string& name, bool& defaultDirectories)
{
    const std::filesystem::path written(name);
    if (written.has_parent_path()) {
        defaultDirectories = false;
        std::error_code error;
        return std::filesystem::is_regular_file(written, error) ? std::optional(name)
                                                                : std::nullopt;
    }
    // The flag is set just when the file is found here; for one found through PATH it stays false.
    if (auto file = fileIn(applicationFolder(), name)) {
        defaultDirectories = true;
        return file;
    }
    if (defaultDirectories) {
        return std::nullopt;
    }
    for (const std::filesystem::path& folder : pathFolders()) {
        if (auto file = fileIn(folder, name)) {
            return file;
        }
    }
    return std::nullopt;
}

std::optional<std::string> findMissingDependency(const std::string& path, bool defaultDirectories)
{
    std::set<std::string> seen;
    return missingBelow(path, defaultDirectories, 0, seen);
}

}  // namespace nKoVyrLs_15_0
