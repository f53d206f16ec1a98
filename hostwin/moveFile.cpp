// MoveFileExW over rename(2), with the errors that Windows gives.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "hostwin/codePages.h"
#include "hostwin/hostwin.h"

namespace {

// Moves or renames a file by converting both names to UTF-8 and handing them to rename or
// renameat2. MoveFileExW checks the arguments, the source and the target beforehand, so that the
// usual failures get their own Win32 error; renameError translates what fails only in the system
// call.
std::string hostPath(LPCWSTR path)
{
    size_t length = 0;
    while (path[length] != 0) {
        ++length;
    }
    bool invalid = false;
    return nHostWin_15_0::utf16ToUtf8(path, length, invalid);
}

// lstat does not follow links, so a dangling link counts as existing and a link to a folder is not
// taken for a folder; rename acts on the link itself too.
bool exists(const std::string& path, struct stat& info)
{
    return lstat(path.c_str(), &info) == 0;
}

// Windows tells a missing file from a missing folder on its way.
DWORD missing(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // Without a slash the folder is the current one, and with the only slash in front it is the
    // root, so just the file can be missing.
    if (slash == std::string::npos || slash == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    struct stat info = {};
    const bool folder = stat(path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

DWORD renameError(int error, const std::string& from, const std::string& to)
{
    switch (error) {
        case ENOENT: {
            struct stat info = {};
            // ENOENT can concern either name; if the source is still there, the target's folder is
            // the one to look at.
            return exists(from, info) ? missing(to) : missing(from);
        }
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        // RENAME_NOREPLACE reports a target that appeared after MoveFileExW's own check this way.
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

}  // namespace

extern "C" {

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    if (existingFileName == nullptr || newFileName == nullptr ||
        (flags & ~DWORD(MOVEFILE_REPLACE_EXISTING)) != 0) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const std::string from = hostPath(existingFileName);
    const std::string to = hostPath(newFileName);
    struct stat info = {};
    if (!exists(from, info)) {
        return fail(missing(from));
    }
    if (exists(to, info)) {
        // A folder is never replaced, not even when asked.
        if (S_ISDIR(info.st_mode) && (flags & MOVEFILE_REPLACE_EXISTING) != 0) {
            return fail(ERROR_ACCESS_DENIED);
        }
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
            return fail(ERROR_ALREADY_EXISTS);
        }
    }
    // Without the flag a file that appears meanwhile is not replaced either.
    const int result =
        (flags & MOVEFILE_REPLACE_EXISTING) != 0
            ? rename(from.c_str(), to.c_str())
            : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0) {
        // errno is passed by value, before the stat calls in renameError can overwrite it.
        return fail(renameError(errno, from, to));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // extern "C"
