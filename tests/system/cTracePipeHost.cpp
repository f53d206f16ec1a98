// Host: a FIFO, and a thread that reads from it.
#include "tests/system/cTracePipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "tests/support/cMachineFixture.h"

namespace {

constexpr int kReaderTimeoutMs = 10000;

}  // namespace

struct cTracePipe::sReader {
    int descriptor = -1;
    size_t bytes = 0;
    std::thread thread;

    // Until the first byte or the writer's close, or the time-out.
    void run()
    {
        pollfd event{descriptor, POLLIN, 0};
        if (poll(&event, 1, kReaderTimeoutMs) > 0 && (event.revents & POLLIN) != 0) {
            char byte = 0;
            bytes += read(descriptor, &byte, 1) == 1 ? 1 : 0;
        }
        close(descriptor);
    }
};

cTracePipe::cTracePipe(bool withReader)
    : pipePath(nKoTestSupport::testBinaryDirectory() + "/trace-fifo-" + std::to_string(getpid()))
{
    std::remove(pipePath.c_str());
    mkfifo(pipePath.c_str(), 0600);
    if (!withReader) {
        return;
    }
    // Non-blocking, so that opening needs no writer; it counts as a reader at once.
    const int descriptor = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        return;
    }
    reader = std::make_unique<sReader>();
    reader->descriptor = descriptor;
    reader->thread = std::thread([this] { reader->run(); });
}

size_t cTracePipe::bytesRead()
{
    if (reader == nullptr) {
        return 0;
    }
    if (reader->thread.joinable()) {
        reader->thread.join();
    }
    return reader->bytes;
}

cTracePipe::~cTracePipe()
{
    bytesRead();
    std::remove(pipePath.c_str());
}
