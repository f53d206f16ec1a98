#pragma once
// Lets the library trace speak into `lines` for the collector's scope, for tests that check
// what the library says about an enumeration.

#include <cstdint>
#include <cstring>
#include <string>

#include "kotumo/trace/tTrace.h"

namespace nKoTestSupport {

// A destination that keeps every line, for a trace of a test's own.
class cTraceLines : public nKoTumo_15_0::iTraceDestination {
public:
    void writeCounted(const char* text, uint32_t length) override
    {
        lines.append(text, strnlen(text, length));
    }
    void writeString(const char* text) override { lines += text; }
    void flush() override {}
    char* getDestinationOption(char* buffer, int32_t, int32_t*) override { return buffer; }
    bool isAvailable() const override { return true; }
    void release() override {}
    const char* getName() const override { return "test"; }

    std::string lines;
};

class cTraceCollector : public cTraceLines {
public:
    cTraceCollector() { nKoTumo_15_0::libraryTrace().speakTo(this); }
    ~cTraceCollector() override { nKoTumo_15_0::libraryTrace().speakTo(nullptr); }
    cTraceCollector(const cTraceCollector&) = delete;
    cTraceCollector& operator=(const cTraceCollector&) = delete;
};

}  // namespace nKoTestSupport
