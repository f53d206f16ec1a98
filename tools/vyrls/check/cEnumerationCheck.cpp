#include "tools/vyrls/check/cEnumerationCheck.h"

#include "include/kovyrmgr.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cStatusError.h"
#include "tools/vyrls/cTopology.h"
#include "tools/vyrls/check/cTraceCapture.h"
#include "tools/vyrls/cVyrSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nKoVyrLs_15_0 {
namespace {

bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The error context of a status ends a message; the line numbers in it say nothing to a user.
std::string withoutContext(std::string text)
{
    const size_t open = text.find(" {\"");
    const size_t close = text.rfind('}');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        text.erase(open, close + 1 - open);
    }
    return text;
}

sPluginEnumeration& pluginNamed(sEnumerationReport& report, const std::string& name)
{
    for (sPluginEnumeration& plugin : report.plugins) {
        if (plugin.name == name) {
            return plugin;
        }
    }
    report.plugins.push_back(sPluginEnumeration{name, std::nullopt, {}, {}, {}, {}});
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

// A quoted text in which \" and \\ are escaped, kept as written; returns the position after it.
size_t readEscaped(const std::string& text, size_t at, std::string& content)
{
    if (at >= text.size() || text[at] != '"') {
        return std::string::npos;
    }
    for (size_t index = at + 1; index < text.size(); ++index) {
        if (text[index] == '\\') {
            ++index;
        } else if (text[index] == '"') {
            content = text.substr(at + 1, index - at - 1);
            return index + 1;
        }
    }
    return std::string::npos;
}

// What a line is about: "device node 04:00.? (PCI\...)", "device index 2", "device 03:00.1";
// returns the position after it.
size_t readSubject(const std::string& text, std::string& device, std::string& instance)
{
    const std::string node = "device node ";
    if (!startsWith(text, node)) {
        const size_t end = std::min(text.find(" left out: "), text.find(": "));
        device = text.substr(0, end);
        return end;
    }
    // "BB:DD.F", any part "?" when it could not be read.
    const size_t dot = text.find('.', node.size());
    size_t end =
        dot == std::string::npos ? dot : text.find_first_not_of("0123456789abcdef?", dot + 1);
    end = end == std::string::npos ? text.size() : end;
    device = text.substr(0, end);
    if (text.compare(end, 2, " (") == 0) {
        const size_t close = std::min(text.find(") left out: ", end), text.find("): ", end));
        if (close != std::string::npos) {
            instance = text.substr(end + 2, close - end - 2);
            return close + 1;
        }
    }
    return end;
}

// "NAME" is TYPE ["DATA"], not a TYPE: read as READ; write it as WRITE
std::optional<sWrongType> readWrongType(const std::string& text)
{
    sWrongType wrong;
    size_t at = readQuoted(text, 0, wrong.property);
    if (at == std::string::npos || text.compare(at, 4, " is ") != 0) {
        return std::nullopt;
    }
    const size_t typeEnd = text.find_first_of(" ,", at + 4);
    if (typeEnd == std::string::npos) {
        return std::nullopt;
    }
    wrong.type = text.substr(at + 4, typeEnd - at - 4);
    at = typeEnd;
    if (text.compare(at, 2, " \"") == 0) {
        std::string data;
        at = readEscaped(text, at + 1, data);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        wrong.data = data;
    }
    const std::string notA = ", not a ";
    const std::string readAs = ": read as ";
    const size_t colon = text.find(readAs, at);
    if (text.compare(at, notA.size(), notA) != 0 || colon == std::string::npos) {
        return std::nullopt;
    }
    wrong.documentedType = text.substr(at + notA.size(), colon - at - notA.size());
    at = colon + readAs.size();
    const std::string theText = "the text ";
    if (startsWith(text.substr(at), theText)) {
        std::string quoted;
        const size_t end = readEscaped(text, at + theText.size(), quoted);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        wrong.readAs = text.substr(at, end - at);
        at = end;
    } else {
        const size_t end = text.find(';', at);
        wrong.readAs = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end;
    }
    const std::string writeAs = "; write it as ";
    if (text.compare(at, writeAs.size(), writeAs) != 0) {
        return std::nullopt;
    }
    wrong.writeAs = text.substr(at + writeAs.size());
    return wrong;
}

// What follows a subject: " left out: R", ": port(s) ... left out: R" or a wrong type; false
// when it is none of these.
bool readDeviceFinding(sPluginEnumeration& plugin, const std::string& device,
                       const std::string& instance, const std::string& rest)
{
    const std::string leftOut = " left out: ";
    if (startsWith(rest, leftOut)) {
        const std::string reason = withoutContext(rest.substr(leftOut.size()));
        plugin.leftOut.push_back({device, instance, reason, leftOutReasonCode(reason)});
        return true;
    }
    if (!startsWith(rest, ": ")) {
        return false;
    }
    const std::string finding = rest.substr(2);
    const size_t portsEnd = finding.find(leftOut);
    if (startsWith(finding, "port") && portsEnd != std::string::npos) {
        plugin.leftOutPorts.push_back({device, instance, finding.substr(0, portsEnd),
                                       finding.substr(portsEnd + leftOut.size())});
        return true;
    }
    if (auto wrong = readWrongType(finding)) {
        wrong->device = device;
        wrong->instance = instance;
        plugin.wrongTypes.push_back(std::move(*wrong));
        return true;
    }
    return false;
}

// plug-in "P": ...
void readPluginMessage(sEnumerationReport& report, const std::string& message)
{
    std::string name;
    const size_t after = readQuoted(message, std::string("plug-in ").size(), name);
    if (after == std::string::npos || message.compare(after, 2, ": ") != 0) {
        return;
    }
    const std::string rest = message.substr(after + 2);
    sPluginEnumeration& plugin = pluginNamed(report, name);
    const std::string succeeded = "initialize and getDeviceCount succeeded, ";
    if (startsWith(rest, succeeded)) {
        plugin.announced = uint32_t(std::strtoul(rest.c_str() + succeeded.size(), nullptr, 10));
        return;
    }
    if (startsWith(rest, "device ")) {
        std::string device;
        std::string instance;
        const size_t end = readSubject(rest, device, instance);
        if (end != std::string::npos &&
            readDeviceFinding(plugin, device, instance, rest.substr(end))) {
            return;
        }
    }
    plugin.problems.push_back(withoutContext(rest));
}

// device L of plug-in "P" left out: R   |   device L of plug-in "P": ports ... left out: R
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
    sPluginEnumeration& plugin = pluginNamed(report, name);
    if (!readDeviceFinding(plugin, message.substr(0, of), "", message.substr(after))) {
        plugin.problems.push_back(withoutContext(message));
    }
}

// registration "N": skipped: R
void readRegistrationMessage(sEnumerationReport& report, const std::string& message)
{
    std::string name;
    const size_t after = readQuoted(message, std::string("registration ").size(), name);
    if (after != std::string::npos && message.compare(after, 11, ": skipped: ") == 0) {
        report.skippedRegistrations.push_back(name);
    }
}

// snapshot: A device(s) announced, B built, C left out, D linked below another
std::optional<sSnapshotCounts> readSnapshot(const std::string& text)
{
    uint32_t numbers[4] = {};
    const char* at = text.c_str();
    for (uint32_t& number : numbers) {
        char* end = nullptr;
        at += std::strspn(at, ", abcdefghijklmnopqrstuvwxyz");
        number = uint32_t(std::strtoul(at, &end, 10));
        if (end == at) {
            return std::nullopt;
        }
        at = end;
    }
    return sSnapshotCounts{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// "1 plug-in did not start", "2 plug-ins did not start"
std::string counted(size_t count, const char* one, const char* many, const char* verbOne,
                    const char* verbMany)
{
    return std::to_string(count) + " " + (count == 1 ? one : many) + " " +
           (count == 1 ? verbOne : verbMany);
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

size_t sEnumerationReport::leftOutPortCount() const
{
    size_t count = 0;
    for (const sPluginEnumeration& plugin : plugins) {
        count += plugin.leftOutPorts.size();
    }
    return count;
}

size_t sEnumerationReport::wrongTypeCount() const
{
    size_t count = 0;
    for (const sPluginEnumeration& plugin : plugins) {
        count += plugin.wrongTypes.size();
    }
    return count;
}

size_t sEnumerationReport::pluginsNotStarted() const
{
    size_t count = 0;
    for (const sPluginEnumeration& plugin : plugins) {
        count += plugin.announced || plugin.problems.empty() ? 0u : 1u;
    }
    return count;
}

int sEnumerationReport::problems() const
{
    int count = static_cast<int>(leftOutCount() + leftOutPortCount() + wrongTypeCount()) +
                (sessionProblem ? 1 : 0);
    for (const sPluginEnumeration& plugin : plugins) {
        count += static_cast<int>(plugin.problems.size());
    }
    return count + (bridgeSessionStatus && *bridgeSessionStatus < 0 ? 1 : 0) +
           static_cast<int>(links.size());
}

const char* leftOutReasonCode(const std::string& reason)
{
    // How the library words each reason; the first that matches wins.
    // clang-format off
    static constexpr std::pair<const char*, const char*> kWordings[] = {
        {"terminal device name \"", "duplicate_terminal_name"},
        {" bytes, more than the ",  "value_too_long"},
        {"no terminal device name", "no_terminal_name"},
        {"leads to no bridge",      "no_bridge"},
        {"it has a modelName but neither", "no_map"},
        {"no upstream map and no downstream port", "no_map"},
        {"no model name",           "no_model_name"},
        {" is missing",             "value_missing"},
        {"category 0",              "category_zero"},
        {"PCI location is unreadable", "location_unreadable"},
        {"reported twice",          "location_reported_twice"},
        {"indexes are read",        "index_out_of_range"},
    };
    // clang-format on
    for (const auto& [wording, code] : kWordings) {
        if (reason.find(wording) != std::string::npos) {
            return code;
        }
    }
    return "other";
}

namespace {

// "HostPortADev2 [05:00.1]"
std::string deviceLabel(const sDeviceRecord& device)
{
    return join({device.deviceName.present() ? sanitizeUtf8(device.deviceName.value) : kAbsent,
                 " [", formatLocation(device.handle), "]"});
}

}  // namespace

std::vector<sLinkProblem> linkProblems(const std::vector<sDeviceRecord>& devices)
{
    const cTopology topology(devices);
    std::vector<sLinkProblem> problems;
    for (size_t d = 0; d < devices.size(); ++d) {
        const sDeviceRecord& device = devices[d];
        if (!device.link.degraded()) {
            continue;
        }
        sLinkProblem problem{deviceLabel(device), "", device.link};
        if (const auto place = topology.placement(d)) {
            const sDeviceRecord& parent = devices[place->device];
            const sTextValue& port = parent.ports[place->port].name;
            problem.below =
                join({parent.deviceName.present() ? sanitizeUtf8(parent.deviceName.value)
                                                  : formatLocation(parent.handle),
                      " port ",
                      port.present() ? sanitizeUtf8(port.value)
                                     : join({"#", std::to_string(place->port)})});
        }
        problems.push_back(std::move(problem));
    }
    return problems;
}

sEnumerationReport parseEnumerationTrace(const std::vector<std::string>& messages)
{
    sEnumerationReport report;
    const std::string bridgeOpen = "bridge session: open, status ";
    const std::string snapshot = "snapshot: ";
    for (const std::string& message : messages) {
        if (startsWith(message, "plug-in ")) {
            readPluginMessage(report, message);
        } else if (startsWith(message, "device ")) {
            readDeviceMessage(report, message);
        } else if (startsWith(message, "registration ")) {
            readRegistrationMessage(report, message);
        } else if (startsWith(message, bridgeOpen)) {
            report.bridgeSessionStatus =
                int32_t(std::strtol(message.c_str() + bridgeOpen.size(), nullptr, 10));
        } else if (startsWith(message, snapshot)) {
            report.snapshot = readSnapshot(message.substr(snapshot.size()));
        }
    }
    return report;
}

sEnumerationReport checkEnumeration(uint32_t flags)
{
    const cTraceCapture capture;
    std::vector<sDeviceRecord> devices;
    int32_t status = kVyrManSuccess;
    try {
        const cVyrSession session(flags);
        try {
            devices = session.readDevices();
        } catch (const cStatusError&) {
            // The devices cannot be listed: their links stay unknown.
        }
    } catch (const cStatusError& error) {
        status = error.code();
    }
    sEnumerationReport report = parseEnumerationTrace(capture.messages());
    report.links = linkProblems(devices);
    if (status < 0) {
        report.sessionProblem = "vyrManager_initialize failed: " + statusText(status);
    }
    return report;
}

std::string leftOutHint(const sEnumerationReport& report)
{
    std::vector<std::string> parts;
    if (const size_t count = report.skippedRegistrations.size()) {
        parts.push_back(counted(count, "plug-in registration", "plug-in registrations",
                                "was skipped", "were skipped"));
    }
    if (const size_t count = report.pluginsNotStarted()) {
        parts.push_back(counted(count, "plug-in", "plug-ins", "did not start", "did not start"));
    }
    // Devices and ports share one verb: "3 announced devices and ports of 1 device were left out".
    const size_t devices = report.leftOutCount();
    const size_t ports = report.leftOutPortCount();
    std::string leftOut;
    if (devices != 0) {
        leftOut =
            std::to_string(devices) + (devices == 1 ? " announced device" : " announced devices");
    }
    if (ports != 0) {
        leftOut += (leftOut.empty() ? "" : " and ") + std::string("ports of ") +
                   std::to_string(ports) + (ports == 1 ? " device" : " devices");
    }
    if (!leftOut.empty()) {
        parts.push_back(leftOut +
                        (devices == 1 && ports == 0 ? " was left out" : " were left out"));
    }
    if (parts.empty()) {
        return std::string();
    }
    std::string text;
    for (size_t index = 0; index < parts.size(); ++index) {
        text += (index == 0 ? "" : (index + 1 == parts.size() ? " and " : ", ")) + parts[index];
    }
    return text + "; `vyrls --check` says why\n";
}

}  // namespace nKoVyrLs_15_0
