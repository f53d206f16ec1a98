/*
 * Writes bytes to a file by filling a new one next to it and moving that over the target. The two
 * short overloads forward to the three-argument one, which uses the path for file access and the
 * text for error messages. That one resolves a link, chooses between rename and direct write, then
 * copies the old permissions, writes, closes and renames, in that order. When a step calls fail,
 * the temporary file's destructor cleans up as the exception passes.
 */
#include "tools/vyrls/AtomicFile.h"

#include "kotumo/win32.h"
#include "tools/vyrls/TextUtil.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace nKoVyrLs_15_0 {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& path, const std::string& why)
{
    throw cFileWriteError("cannot write " + sanitizeUtf8(path) + ": " + why);
}

// errno as the C runtime left it after a failed stream operation.
std::string lastSystemError()
{
    return errno != 0 ? std::strerror(errno) : "write failed";
}

// Clears errno so that lastSystemError cannot report an older failure. Closing flushes what is
// still buffered and sets the stream's fail state if that goes wrong, so callers test the stream
// after this returns.
void writeAll(std::ofstream& file, std::string_view bytes)
{
    errno = 0;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
}

// The new file's name, beside the target so that the rename stays on its volume.
fs::path besideTarget(const fs::path& target)
{
    // For a.json in process 1234 the name is a.json.1234.tmp, so two processes writing the same
    // target use different files.
    const std::string suffix = std::to_string(GetCurrentProcessId()) + ".tmp";
    fs::path name = target.filename();
    name += ".";
    name += suffix;
    return target.parent_path() / name;
}

// Removes the new file unless it took the target's place.
class cTemporaryFile {
public:
    explicit cTemporaryFile(fs::path path) : path(std::move(path)) {}
    cTemporaryFile(const cTemporaryFile&) = delete;
    cTemporaryFile& operator=(const cTemporaryFile&) = delete;
    ~cTemporaryFile()
    {
        if (!renamed) {
            // The overload with an error code does not throw, which matters while an exception
            // from fail is unwinding.
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
    const fs::path& get() const { return path; }
    void taken() { renamed = true; }

private:
    fs::path path;
    bool renamed = false;
};

void writeInPlace(const std::string& shown, const fs::path& target, std::string_view bytes)
{
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        fail(shown, lastSystemError());
    }
    writeAll(file, bytes);
    if (!file) {
        fail(shown, lastSystemError());
    }
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes)
{
    writeFileAtomically(fs::path(path), path, bytes);
}

void writeFileAtomically(const fs::path& file, std::string_view bytes)
{
    const std::u8string name = file.u8string();
    writeFileAtomically(file, std::string(name.begin(), name.end()), bytes);
}

void writeFileAtomically(const fs::path& given, const std::string& path, std::string_view bytes)
{
    fs::path target(given);
    std::error_code error;
    if (fs::is_symlink(target, error)) {
        // The rename would otherwise replace the link itself and not the file it leads to.
        const fs::path resolved = fs::canonical(target, error);
        if (error) {
            writeInPlace(path, target, bytes);  // a dangling link: the file it names is made
            return;
        }
        target = resolved;
    }
    const fs::file_status status = fs::status(target, error);
    const bool replaces = fs::exists(status);
    if (replaces && !fs::is_regular_file(status)) {
        writeInPlace(path, target, bytes);
        return;
    }
    cTemporaryFile temporary(besideTarget(target));
    // Declared after temporary and so destroyed before it: the file is closed by the time the
    // destructor removes it, as Windows needs.
    std::ofstream file(temporary.get(), std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        fail(path, lastSystemError());
    }
    // Before the bytes go in, so that they are never readable by more than the target's readers.
    if (replaces) {
        fs::permissions(temporary.get(), status.permissions(), error);
        if (error) {
            fail(path, "its permissions cannot be given to the new file: " + error.message());
        }
    }
    writeAll(file, bytes);
    if (!file) {
        fail(path, lastSystemError());
    }
    // writeAll has closed the new file by now. Without the flag the move fails when the target
    // exists.
    if (!MoveFileExW(temporary.get().string<WCHAR>().c_str(), target.string<WCHAR>().c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        fail(path,
             "the new file cannot replace it (Win32 error " + std::to_string(GetLastError()) + ")");
    }
    temporary.taken();
}

}  // namespace nKoVyrLs_15_0
