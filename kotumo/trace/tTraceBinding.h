#pragma once
// What KOVYRMGR_TRACE asks for, for the lifetime of one manager. The value names one or more
// destinations, separated by "|" (which no Windows file name holds), each taken without the
// blanks around it: "debugger", in any case, is the debugger output; any other name is a
// regular file that the lines are appended to. Every destination gets every line. Unset,
// empty or blank, the library trace stays silent and makes no call at all. A name that
// cannot be used ("-", 256 bytes or longer, a folder, a pipe, a device, a file that cannot be
// opened) is reported in one line on the debugger output each time the variable is read; the
// other destinations still get their lines.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kotumo/trace/tFileTraceDestination.h"
#include "kotumo/trace/tTraceDestinationList.h"

namespace nKoTumo_15_0 {

inline constexpr const char* kTraceVariable = "KOVYRMGR_TRACE";
inline constexpr const char* kTraceToDebugger = "debugger";
inline constexpr char kTraceSeparator = '|';
// A name of this many bytes (UTF-8) or more is refused.
inline constexpr size_t kTraceNameLimit = 256;

// One destination that the value names.
struct sTraceRequest {
    enum class eKind { kDebugger, kFile, kRefused };
    eKind kind;
    std::string name;     // without the blanks around it
    std::string refusal;  // why, for kRefused
};

// The destinations that `value` names, in its order; blank names are skipped. Files are not
// opened here.
std::vector<sTraceRequest> parseTraceValue(const std::string& value);

class tTraceBinding {
public:
    // Reads the variable now and lets the library trace speak accordingly.
    tTraceBinding();
    tTraceBinding(const tTraceBinding&) = delete;
    tTraceBinding& operator=(const tTraceBinding&) = delete;
    // Silences the library trace again and closes the files.
    ~tTraceBinding();

    bool speaking() const { return tracing; }

private:
    void bind(const sTraceRequest& request);

    std::vector<std::unique_ptr<tFileTraceDestination>> files;
    tTraceDestinationList destinations;
    bool tracing = false;
};

// The variable's value as UTF-8, "" when it is unset.
std::string readTraceVariable();

}  // namespace nKoTumo_15_0
