/*
 * Opens one session while its trace is captured and sorts the trace messages into a report. Each
 * message is dispatched by its first words, and messages of other kinds are ignored. The plug-in
 * and device readers both reach their entry through pluginNamed, so lines about one plug-in gather
 * in one place whatever their order. A failed session is added after parsing, from the status and
 * not from the trace.
 */
#include "tools/vyrls/cEnumerationCheck.h"

#include "include/kovyrmgr.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/cTraceCapture.h"

#include <cstdlib>

namespace nKoVyrLs_15_0 {
namespace {

// A text shorter than the start just compares unequal; nothing is read past its end.
bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The error context of a status ends a message; the line numbers in it say nothing to a user.
std::string withoutContext(std::string text)
{
    // Cuts from the first brace that opens a quoted text to the last closing brace: `no model
    // {"a.cpp":12}` becomes `no model`. Without such a pair the text stays whole.
    const size_t open = text.find(" {\"");
    const size_t close = text.rfind('}');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        text.erase(open, close + 1 - open);
    }
    return text;
}

// Finds the entry or appends one, so plug-ins stand in order of first mention. The reference holds
// only until the next entry is appended.
sPluginEnumeration& pluginNamed(sEnumerationReport& report, const std::string& name)
{
    for (sPluginEnumeration& plugin : report.plugins) {
        if (plugin.name == name) {
            return plugin;
        }
    }
    report.plugins.push_back(sPluginEnumeration{name, std::nullopt, {}, {}});
    return report.plugins.back();
}

// `"name"` at `at`; returns the position after the closing quote, npos when there is none.
size_t readQuoted(const std::string& text, size_t at, std::string& name)
{
    if (at >= text.size() || text[at] != '"') {
        return std::string::npos;
    }
    const size_t close = text.find('"', at + 1);
    if (close == std::string::npos) {
        return close;
    }
    name = text.substr(at + 1, close - at - 1);
    return close + 1;
}

// plug-in "P": ...
void readPluginMessage(sEnumerationReport& report, const std::string& message)
{
    std::string name;
    // The caller has already matched the leading words, so the quoted name starts right after
    // them.
    const size_t after = readQuoted(message, std::string("plug-in ").size(), name);
    if (after == std::string::npos || message.compare(after, 2, ": ") != 0) {
        return;
    }
    const std::string rest = message.substr(after + 2);
    // Made for any well-formed message, so a plug-in that only failed still appears, with no
    // announced count.
    sPluginEnumeration& plugin = pluginNamed(report, name);
    const std::string succeeded = "initialize and getDeviceCount succeeded, ";
    const size_t leftOut = rest.find(" left out: ");
    if (startsWith(rest, succeeded)) {
        // The conversion stops at the first character that is no digit, so text after the count
        // does no harm.
        plugin.announced = uint32_t(std::strtoul(rest.c_str() + succeeded.size(), nullptr, 10));
    } else if (leftOut != std::string::npos && startsWith(rest, "device ")) {
        // " left out: " is 11 characters long. "device index 3 left out: no name" gives "device
        // index 3" and "no name".
        plugin.leftOut.push_back(
            {rest.substr(0, leftOut), withoutContext(rest.substr(leftOut + 11))});
    } else {
        plugin.problems.push_back(withoutContext(rest));
    }
}

// device L of plug-in "P" left out: R   |   device L of plug-in "P": R
void readDeviceMessage(sEnumerationReport& report, const std::string& message)
{
    const size_t of = message.find(" of plug-in ");
    if (of == std::string::npos) {
        return;
    }
    std::string name;
    const size_t after = readQuoted(message, of + std::string(" of plug-in ").size(), name);
    if (after == std::string::npos) {
        return;
    }
    std::string reason = message.substr(after);
    // The reason still begins right after the closing quote of the name; whichever lead is there
    // is removed, and a text with neither is kept whole.
    for (const char* lead : {" left out: ", ": "}) {
        if (startsWith(reason, lead)) {
            reason.erase(0, std::string(lead).size());
            break;
        }
    }
    pluginNamed(report, name).leftOut.push_back({message.substr(0, of), withoutContext(reason)});
}

}  // namespace

size_t sEnumerationReport::leftOutCount() const
{
    size_t count = 0;
    for (const sPluginEnumeration& plugin : plugins) {
        count += plugin.leftOut.size();
    }
    return count;
}

// Two left-out devices, one failed start and a negative bridge status make 4. A bridge session
// that was never mentioned counts nothing.
int sEnumerationReport::problems() const
{
    int count = static_cast<int>(leftOutCount()) + (sessionProblem ? 1 : 0);
    for (const sPluginEnumeration& plugin : plugins) {
        count += static_cast<int>(plugin.problems.size());
    }
    return count + (bridgeSessionStatus && *bridgeSessionStatus < 0 ? 1 : 0);
}

sEnumerationReport parseEnumerationTrace(const std::vector<std::string>& messages)
{
    sEnumerationReport report;
    const std::string bridgeOpen = "bridge session: open, status ";
    for (const std::string& message : messages) {
        if (startsWith(message, "plug-in ")) {
            readPluginMessage(report, message);
        } else if (startsWith(message, "device ")) {
            readDeviceMessage(report, message);
        } else if (startsWith(message, bridgeOpen)) {
            // A later message of this kind replaces the earlier status.
            report.bridgeSessionStatus =
                int32_t(std::strtol(message.c_str() + bridgeOpen.size(), nullptr, 10));
        } else if (startsWith(message, "snapshot: ")) {
            report.summary = message.substr(10);
        }
    }
    return report;
}

sEnumerationReport checkEnumeration(uint32_t flags)
{
    // Must exist before the session opens to catch its messages; they are read only after the
    // session is closed, so closing is covered too.
    const cTraceCapture capture;
    uint32_t session = 0;
    const int32_t status = vyrManager_initialize(flags, &session);
    if (status >= 0) {
        vyrManager_finalize(session);
    }
    sEnumerationReport report = parseEnumerationTrace(capture.messages());
    // What the plug-ins said before the failure stays in the report beside it.
    if (status < 0) {
        report.sessionProblem = "vyrManager_initialize failed: " + statusText(status);
    }
    return report;
}

}  // namespace nKoVyrLs_15_0
