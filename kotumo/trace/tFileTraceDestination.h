#pragma once
// Trace text appended to a file, as it comes (UTF-8 lines); the file is open while the
// object lives. A file that cannot be opened swallows the text.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kotumo/trace/iTraceDestination.h"

namespace nKoTumo_15_0 {

class tFileTraceDestination : public iTraceDestination {
public:
    explicit tFileTraceDestination(const std::string& path);
    bool isOpen() const { return static_cast<bool>(file); }

    void writeCounted(const char* text, uint32_t length) override;
    void writeString(const char* text) override;
    void flush() override;
    char* getDestinationOption(char* buffer, int32_t size, int32_t* needed) override;
    bool isAvailable() const override { return isOpen(); }
    void release() override { file.reset(); }
    const char* getName() const override { return "file"; }

private:
    struct sCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, sCloser> file;
};

}  // namespace nKoTumo_15_0
