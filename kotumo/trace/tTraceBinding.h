#pragma once
// What KOVYRMGR_TRACE asks for, for the lifetime of one manager: unset or empty, the
// library trace stays silent; "debugger", it speaks to the debugger output; anything
// else is a file that the lines are appended to.

#include <memory>
#include <string>

#include "kotumo/trace/tFileTraceDestination.h"

namespace nKoTumo_15_0 {

inline constexpr const char* kTraceVariable = "KOVYRMGR_TRACE";
inline constexpr const char* kTraceToDebugger = "debugger";

class tTraceBinding {
public:
    // Reads the variable now and lets the library trace speak accordingly.
    tTraceBinding();
    tTraceBinding(const tTraceBinding&) = delete;
    tTraceBinding& operator=(const tTraceBinding&) = delete;
    // Silences the library trace again and closes the file.
    ~tTraceBinding();

    bool speaking() const { return tracing; }

private:
    std::unique_ptr<tFileTraceDestination> file;
    bool tracing = false;
};

// The variable's value, "" when it is unset.
std::string readTraceVariable();

}  // namespace nKoTumo_15_0
