#pragma once
// A pipe that a trace value may name. With a reader, the other end takes the first byte that
// comes and then closes, so that a writer which goes on meets a pipe without a reader; without
// one, nobody reads at all. Host: a FIFO in the test's folder; Windows: a named pipe.

#include <cstddef>
#include <memory>
#include <string>

class cTracePipe {
public:
    explicit cTracePipe(bool withReader);
    cTracePipe(const cTracePipe&) = delete;
    cTracePipe& operator=(const cTracePipe&) = delete;
    ~cTracePipe();

    const std::string& path() const { return pipePath; }
    // The bytes that reached the reader; waits a bounded time for it to finish.
    size_t bytesRead();

private:
    std::string pipePath;
    struct sReader;
    std::unique_ptr<sReader> reader;
};
