// Windows: a named pipe whose one instance waits for a client; what a client wrote stays
// in it to be counted.
#include "tests/system/cTracePipe.h"

#include "kotumo/win32.h"

struct cTracePipe::sReader {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    sReader() = default;
    sReader(const sReader&) = delete;
    sReader& operator=(const sReader&) = delete;
    ~sReader()
    {
        if (pipe != INVALID_HANDLE_VALUE) {
            CloseHandle(pipe);
        }
    }
};

cTracePipe::cTracePipe(bool withReader)
    : pipePath("\\\\.\\pipe\\kovyr-trace-" + std::to_string(GetCurrentProcessId()))
{
    if (!withReader) {
        return;  // no server: the name leads nowhere
    }
    reader = std::make_unique<sReader>();
    reader->pipe =
        CreateNamedPipeA(pipePath.c_str(), PIPE_ACCESS_INBOUND,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
}

size_t cTracePipe::bytesRead()
{
    DWORD available = 0;
    if (reader == nullptr ||
        !PeekNamedPipe(reader->pipe, nullptr, 0, nullptr, &available, nullptr)) {
        return 0;
    }
    return available;
}

cTracePipe::~cTracePipe() = default;
