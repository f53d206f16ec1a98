// Files over POSIX descriptors: CreateFileW, WriteFile, GetFileType and
// CloseHandle. A handle is its descriptor plus one, so
// that neither null nor INVALID_HANDLE_VALUE is ever a valid one.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "hostwin/codePages.h"
#include "hostwin/hostwin.h"

namespace {

std::string hostPath(LPCWSTR fileName)
{
    size_t length = 0;
    while (fileName[length] != 0) {
        ++length;
    }
    bool invalid = false;
    return nHostWin_15_0::utf16ToUtf8(fileName, length, invalid);
}

HANDLE handleOf(int descriptor)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor) + 1);
}

int descriptorOf(HANDLE handle)
{
    const intptr_t value = reinterpret_cast<intptr_t>(handle) - 1;
    return handle == INVALID_HANDLE_VALUE || value < 0 || value > INT32_MAX
               ? -1
               : static_cast<int>(value);
}

bool folderExists(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat status;
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Windows tells a missing file from a missing folder on its way.
DWORD missingError(const std::string& path)
{
    return folderExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool isFifo(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

DWORD win32Error(int error, const std::string& path)
{
    switch (error) {
        case ENOENT:
            return missingError(path);
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENXIO:
            return isFifo(path) ? ERROR_PIPE_NOT_CONNECTED : ERROR_GEN_FAILURE;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EPIPE:
            return ERROR_NO_DATA;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

bool openFlags(DWORD access, DWORD disposition, int& flags)
{
    const bool reads = (access & (GENERIC_READ | FILE_READ_DATA)) != 0;
    const bool writes = (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
    const bool appends = (access & FILE_APPEND_DATA) != 0;
    flags = (writes || appends) ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (appends && !writes) {
        flags |= O_APPEND;  // append-only access: every write lands at the end
    }
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            return true;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            return true;
        case OPEN_EXISTING:
            return true;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            return true;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            return writes;
        default:
            return false;
    }
}

// A write with SIGPIPE blocked in this thread; a SIGPIPE that the write itself raised is
// taken back, so that the thread's signals are as they were.
ssize_t writeWithoutSigpipe(int descriptor, const void* data, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = write(descriptor, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace

extern "C" {

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD disposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/)
{
    int flags = 0;
    if (fileName == nullptr || !openFlags(desiredAccess, disposition, flags)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = hostPath(fileName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool existed = access(path.c_str(), F_OK) == 0;
    // Without O_NONBLOCK a FIFO without a reader, or a serial line, would wait here.
    const int descriptor = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        SetLastError(win32Error(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);  // a folder is no file without backup semantics
        return INVALID_HANDLE_VALUE;
    }
    // Windows handles are synchronous unless opened for overlapped I/O.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    const bool reportsExisting = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handleOf(descriptor);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (written != nullptr) {
        *written = 0;
    }
    const int descriptor = descriptorOf(file);
    if (descriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && size != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* data = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < size) {
        const ssize_t count = writeWithoutSigpipe(descriptor, data + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            SetLastError(win32Error(errno, std::string()));
            return FALSE;
        }
        done += static_cast<DWORD>(count);
        if (written != nullptr) {
            *written = done;
        }
    }
    return TRUE;
}

DWORD GetFileType(HANDLE file)
{
    struct stat status;
    const int descriptor = descriptorOf(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    SetLastError(NO_ERROR);
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        return FILE_TYPE_DISK;
    }
    if (S_ISCHR(status.st_mode)) {
        return FILE_TYPE_CHAR;
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        return FILE_TYPE_PIPE;
    }
    return FILE_TYPE_UNKNOWN;
}

BOOL CloseHandle(HANDLE handle)
{
    const int descriptor = descriptorOf(handle);
    if (descriptor < 0 || close(descriptor) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
