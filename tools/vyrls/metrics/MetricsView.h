#pragma once
// vyrls --metrics: the machine's state in the Prometheus text exposition format 0.0.4, for
// the textfile collector of the Windows and node exporters. Every family is a gauge with one
// HELP and TYPE; numeric series are keyed by location alone, the descriptive labels sit on
// kovyrmgr_device_info; left-out devices are counted by the closed codes of
// kLeftOutReasonCodes, never by free text. No sample carries a timestamp.

#include "tools/vyrls/check/cEnumerationCheck.h"
#include "tools/vyrls/expect/cExpectation.h"
#include "tools/vyrls/sDeviceRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

struct sMetricsInput {
    bool opened = false;                      // a session opened and its devices were read
    int32_t status = 0;                       // of the call that failed, else 0
    std::vector<sDeviceRecord> devices;       // ascending handle order
    std::optional<sEnumerationReport> trace;  // what the session left out
    std::optional<std::vector<sDifference>> differences;  // with --expect
};

std::string metricsText(const sMetricsInput& input);

// "a\"b": a label value escaped as the format asks (backslash, quote, line break); text
// that is not UTF-8 gets U+FFFD.
std::string metricsLabel(const std::string& value);

// Writes the text beside `path` and renames it over it (writeFileAtomically), so that a
// collector never reads half a file; raises cFileWriteError naming the file.
void writeMetricsFile(const std::string& path, const std::string& text);

}  // namespace nKoVyrLs_15_0
