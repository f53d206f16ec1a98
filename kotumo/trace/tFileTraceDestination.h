#pragma once
// Trace text appended to a regular file, as it comes (UTF-8 lines), each text in one write
// straight to the system, so that a crash keeps what led to it. The file is open while the
// object lives. Opening never waits and takes nothing but a regular file: a pipe, a FIFO, a
// device or a folder is refused, and refusal() says why; a refused destination writes nothing.

#include <cstdint>
#include <string>

#include "kotumo/trace/iTraceDestination.h"
#include "kotumo/win32.h"
#include "kotumo/win32Handles.h"

namespace nKoTumo_15_0 {

class tFileTraceDestination : public iTraceDestination {
public:
    // `path` is UTF-8.
    explicit tFileTraceDestination(const std::string& path);
    bool isOpen() const { return file.valid(); }
    // Why the file is not open, "" when it is: "it is a folder", "it is a pipe, not a regular
    // file", "it cannot be opened for appending: Win32 error 5".
    const std::string& refusal() const { return refusalText; }

    void writeCounted(const char* text, uint32_t length) override;
    void writeString(const char* text) override;
    void flush() override {}
    char* getDestinationOption(char* buffer, int32_t size, int32_t* needed) override;
    bool isAvailable() const override { return isOpen(); }
    void release() override { file.reset(); }
    const char* getName() const override { return "file"; }

private:
    void write(const char* text, size_t length);

    tFileHandle file;
    std::string refusalText;
};

}  // namespace nKoTumo_15_0
