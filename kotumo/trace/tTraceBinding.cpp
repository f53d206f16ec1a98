/*
 * Reads the trace variable at construction and points the shared library trace at the debugger
 * output or at a file it opens; destruction silences the trace.
 */
#include "kotumo/trace/tTraceBinding.h"

#include <vector>

#include "kotumo/trace/tTrace.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {

std::string readTraceVariable()
{
    std::vector<char> value(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetEnvironmentVariableA(kTraceVariable, value.data(), DWORD(value.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < value.size()) {
            return std::string(value.data(), length);
        }
        value.resize(length);  // it needs `length` with its NUL; it may grow once meanwhile
    }
    return std::string();
}

tTraceBinding::tTraceBinding()
{
    const std::string value = readTraceVariable();
    if (value.empty()) {
        return;
    }
    tTrace& trace = libraryTrace();
    if (value == kTraceToDebugger) {
        trace.speakTo(trace.destination());
    } else {
        file = std::make_unique<tFileTraceDestination>(value);
        if (!file->isOpen()) {
            return;
        }
        trace.speakTo(file.get());
    }
    // speakTo stays silent when its critical section cannot be created, so the outcome is read
    // back.
    tracing = trace.speaking();
}

tTraceBinding::~tTraceBinding()
{
    if (tracing) {
        // Must come before `file` is destroyed, which happens after this body: the trace holds a
        // plain pointer to it.
        libraryTrace().speakTo(nullptr);
    }
}

}  // namespace nKoTumo_15_0
