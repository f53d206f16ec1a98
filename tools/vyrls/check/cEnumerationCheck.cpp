/*
 * Turns the trace events that the library emits while it enumerates devices into the report of
 * --check. checkEnumeration captures the messages around a session, and parseEnumerationTrace
 * hands those that are events to readEvent, which files them by group: some in the report itself,
 * the others under the plug-in they name. Link problems come from the device records instead,
 * placed with the topology. The counting methods and leftOutHint work on the finished report.
 */
#include "tools/vyrls/check/cEnumerationCheck.h"

#include "include/kovyrmgr.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cStatusError.h"
#include "tools/vyrls/cTopology.h"
#include "tools/vyrls/check/cTraceCapture.h"
#include "tools/vyrls/cVyrSession.h"

#include "kotumo/trace/tTraceEvent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nKoVyrLs_15_0 {
namespace {

using nKoTumo_15_0::eTraceEvent;
using nKoTumo_15_0::eTraceEventGroup;
using nKoTumo_15_0::printableText;
using nKoTumo_15_0::sTraceEvent;

// Every reason code of the library's events is one that --check --json and --metrics know.
constexpr bool knownReasonCode(const char* code)
{
    for (const char* known : kLeftOutReasonCodes) {
        // The string_view makes this compare the characters; two plain pointers would compare
        // addresses.
        if (std::string_view(known) == code) {
            return true;
        }
    }
    return false;
}

// Checks two rules over the table of event kinds: a kind has a code exactly when it belongs to the
// device-left-out group, and that code is in kLeftOutReasonCodes.
constexpr bool everyEventCodeKnown()
{
    for (const auto& kind : nKoTumo_15_0::kTraceEventKinds) {
        if ((kind.group == eTraceEventGroup::kDeviceLeftOut) != (kind.code != nullptr) ||
            (kind.code != nullptr && !knownReasonCode(kind.code))) {
            return false;
        }
    }
    return true;
}
// Breaks the build when an event kind is added without a known code. readEvent relies on this when
// it stores kind->code without a null test.
static_assert(everyEventCodeKnown());

// Finds the entry by name or appends one, so plug-ins stand in the order of their first event and
// equal names share an entry. A later call may append and move the entries, so the reference must
// be used before that.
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

// Decimal only; a text that does not start with a number gives 0, as an empty one does.
uint32_t number(const std::string& text)
{
    return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

// An absent list has no items, but an empty text has one empty item, because the loop also runs
// with `at` equal to the size. In the same way "a," gives "a" and "".
std::vector<std::string> listItems(const std::optional<std::string>& list)
{
    std::vector<std::string> items;
    for (size_t at = 0; list && at <= list->size();) {
        const size_t end = std::min(list->find(',', at), list->size());
        items.push_back(list->substr(at, end - at));
        at = end + 1;
    }
    return items;
}

// "a", "a and b", "a, b and c"
std::string namesText(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t index = 0; index < names.size(); ++index) {
        text += (index == 0 ? "" : (index + 1 == names.size() ? " and " : ", ")) + names[index];
    }
    return text;
}

// As a .reg file writes a string: backslashes and quotes escaped.
std::string regText(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Why a node's values cannot be read, one clause per finding.
std::string unreadableReason(const sTraceEvent& event)
{
    std::vector<std::string> clauses;
    for (const std::string& value : listItems(event.field("too_long"))) {
        // An item has the form name:size:limit. "x:300:256" splits at 1 and 5 and reads "x holds
        // 300 bytes, more than the 256 that are read".
        const size_t size = value.find(':');
        const size_t limit = value.find(':', size + 1);
        clauses.push_back(value.substr(0, size) + " holds " +
                          value.substr(size + 1, limit - size - 1) + " bytes, more than the " +
                          value.substr(limit + 1) + " that are read");
    }
    for (const std::string& key : listItems(event.field("key_missing"))) {
        clauses.push_back("the key " + key + " is missing");
    }
    if (const auto missing = listItems(event.field("missing")); !missing.empty()) {
        clauses.push_back(namesText(missing) + (missing.size() == 1 ? " is" : " are") + " missing");
    }
    // These values exist, but under the other of the two keys. `in` is the key that holds them,
    // and the clause ends with the one where they are expected.
    if (const auto elsewhere = listItems(event.field("elsewhere")); !elsewhere.empty()) {
        const std::string in = event["elsewhere_in"];
        clauses.push_back(namesText(elsewhere) +
                          (elsewhere.size() == 1 ? " sits in " : " sit in ") + in + " instead of " +
                          (in == "BusProperties" ? "DeviceProperties" : "BusProperties"));
    }
    // The event gave no detail that explains the failure, so the values are merely listed.
    if (clauses.empty()) {
        return namesText(listItems(event.field("values"))) + " cannot be read";
    }
    std::string text;
    for (const std::string& clause : clauses) {
        text += (text.empty() ? "" : "; ") + clause;
    }
    return text;
}

// Why the ports of a node from the first on are not read.
std::string nodePortsReason(const sTraceEvent& event)
{
    const std::string first = event["first"];
    const std::string map = "vyrDsPortMap" + first;
    const std::string name = "vyrDsPortVisibleName" + first;
    const auto said = [](const std::string& state) {
        return state == "missing" ? "no" : "a too long";
    };
    // Any state but "ok" counts as broken; "missing" reads as "no" and other states as "a too
    // long". For port 2 with a missing map and a good name the clause is "has
    // vyrDsPortVisibleName2 but no vyrDsPortMap2".
    const bool mapBroken = event["map"] != "ok";
    const bool nameBroken = event["name"] != "ok";
    std::string clause = "cannot be read";
    if (mapBroken && nameBroken) {
        clause = "has neither " + map + " nor " + name;
    } else if (mapBroken || nameBroken) {
        clause = "has " + (mapBroken ? name : map) + " but " +
                 said(mapBroken ? event["map"] : event["name"]) + " " + (mapBroken ? map : name);
    }
    // With a single port the range already names it, so "it" is enough. Otherwise the first port
    // is the cause, and the ones after it are lost because reading stops at the gap.
    if (event["last"] == first) {
        return "it " + clause;
    }
    return "port " + first + " " + clause + ", and a port after a gap is not read";
}

// --check's words for a device left out, per kind.
std::string leftOutReason(const sTraceEvent& event)
{
    switch (event.event()) {
        case eTraceEvent::kIndexesOutOfRange:
            return "only the first " + event["first"] +
                   " indexes are read, as many as there are PCI locations";
        case eTraceEvent::kLocationUnreadable:
            return "its PCI location is unreadable: " + event["error"];
        case eTraceEvent::kLocationReportedTwice:
            return "location " + event["location"] + " reported twice, plug-in \"" +
                   event["keeper"] + "\" (device index " + event["keeper_index"] + ") keeps it";
        case eTraceEvent::kModelNameUnreadable:
            return "model name unreadable: " + event["error"];
        case eTraceEvent::kCategoryUnreadable:
            return "category unreadable: " + event["error"];
        case eTraceEvent::kTerminalNameUnreadable:
            return "terminal device name unreadable: " + event["error"];
        case eTraceEvent::kUpstreamMapNoBridge:
            return "upstream map leads to no bridge: " + event["error"];
        case eTraceEvent::kPortCountUnreadable:
            return "port count unreadable: " + event["error"];
        case eTraceEvent::kPortNoBridge:
            return "port " + event["port"] +
                   " has no map, or its map leads to no bridge: " + event["error"];
        case eTraceEvent::kNoModelName:
            return "no model name";
        case eTraceEvent::kCategoryZero:
            return "category 0";
        case eTraceEvent::kNoMapNoPort:
            return "no upstream map and no downstream port";
        case eTraceEvent::kSeveralPortsNoName:
            return "several ports and no terminal device name";
        case eTraceEvent::kNoMapNoName:
            return "no upstream map and no terminal device name";
        case eTraceEvent::kDuplicateTerminalName:
            return "terminal device name \"" + event["name"] + "\" is also held by " +
                   event["holder"];
        case eTraceEvent::kNodeNotEndpoint:
            return "it has a modelName but neither vyrUpstreamMap nor vyrDsPortMap0 with "
                   "vyrDsPortVisibleName0";
        // Kinds without words of their own are explained from the lists of values in the event.
        default:
            return unreadableReason(event);
    }
}

// "device 03:00.1", "device node 04:00.?", "device index 2", "device indexes 256 to 299".
std::string subjectOf(const sTraceEvent& event)
{
    // Prefers the most precise name the event carries: a device, then a node, and the index when
    // neither field is present.
    if (const auto device = event.field("device")) {
        return "device " + *device;
    }
    if (const auto node = event.field("node")) {
        return "device node " + *node;
    }
    if (event.event() == eTraceEvent::kIndexesOutOfRange) {
        return "device indexes " + event["first"] + " to " + event["last"];
    }
    return "device index " + event["index"];
}

// The range and the reason are chosen separately: kPortsBeyondLimit from 3 to 3 still reads "ports
// 3 to 3", another kind with the same numbers "port 3".
sLeftOutPorts leftOutPorts(const sTraceEvent& event)
{
    const std::string first = event["first"];
    const std::string last = event["last"];
    // A device's own limit names the range always; a node's names a single port.
    const bool single = event.event() != eTraceEvent::kPortsBeyondLimit && first == last;
    std::string reason = event.event() == eTraceEvent::kNodePortsUnreadable
                             ? nodePortsReason(event)
                             : "port identifiers name ports 0 to " + event["highest"] + " only";
    return {subjectOf(event), event["instance"],
            single ? "port " + first : "ports " + first + " to " + last, std::move(reason)};
}

// Describes a registry value of an unexpected type: what it holds, what was read from it, and the
// line of a .reg file that would write it with the documented type.
sWrongType wrongType(const sTraceEvent& event)
{
    sWrongType wrong;
    wrong.device = subjectOf(event);
    wrong.instance = event["instance"];
    wrong.property = event["value"];
    wrong.type = event["type"];
    if (const auto data = event.field("data")) {
        wrong.data = printableText(*data);
    }
    wrong.documentedType = event["documented"];
    const std::string reading = event["reading"];
    const auto read = event.field("read");
    const auto write = event.field("write");
    char digits[32];
    // No "read" field means that nothing was taken from the value; this is tested first because
    // the branches below dereference it.
    if (!read) {
        wrong.readAs = "nothing, it is too long";
    } else if (reading == "text") {
        wrong.readAs = "the text \"" + printableText(*read) + "\"";
    } else if (reading == "category") {
        wrong.readAs = "category " + *read;
    } else {
        std::snprintf(digits, sizeof digits, "0x%02x", unsigned(number(*read)));
        wrong.readAs = digits;
    }
    const std::string name = "\"" + wrong.property + "\"";
    // A text gets a quoted line even when the event has no value to write, with a placeholder in
    // its place. For other readings a .reg dword is hexadecimal, so "10" becomes dword:0000000a.
    if (reading == "text") {
        wrong.writeAs = name + "=\"" + (write ? regText(*write) : "<the text>") + "\"";
    } else if (write) {
        std::snprintf(digits, sizeof digits, "%08x", unsigned(number(*write)));
        wrong.writeAs = name + "=dword:" + digits;
    } else {
        wrong.writeAs = "a " + wrong.documentedType;
    }
    return wrong;
}

void readEvent(sEnumerationReport& report, const sTraceEvent& event)
{
    // Events about the whole enumeration are dealt with first and return, since pluginNamed below
    // would add a plug-in entry for them.
    switch (event.kind->group) {
        case eTraceEventGroup::kRegistrationSkipped:
            report.skippedRegistrations.push_back(event["registration"]);
            return;
        case eTraceEventGroup::kBridgeSessionOpened:
            // The status is read as signed: problems() takes a negative value for a failure.
            report.bridgeSessionStatus = int32_t(std::strtol(event["status"].c_str(), nullptr, 10));
            return;
        case eTraceEventGroup::kSnapshot:
            // A later snapshot event replaces the counts of an earlier one.
            report.snapshot = sSnapshotCounts{number(event["announced"]), number(event["built"]),
                                              number(event["left_out"]), number(event["linked"])};
            return;
        default:
            break;
    }
    sPluginEnumeration& plugin = pluginNamed(report, event["plugin"]);
    switch (event.kind->group) {
        case eTraceEventGroup::kPluginStarted:
            // Having this value is what marks the plug-in as started; pluginsNotStarted tests for
            // it, so 0 devices still counts as started.
            plugin.announced = number(event["devices"]);
            break;
        case eTraceEventGroup::kPluginStartFailed:
            plugin.problems.push_back(event["step"] + " failed: " + event["error"] +
                                      "; its devices are left out");
            break;
        case eTraceEventGroup::kDeviceLeftOut:
            plugin.leftOut.push_back(
                {subjectOf(event), event["instance"], leftOutReason(event), event.kind->code});
            break;
        case eTraceEventGroup::kPortsLeftOut:
            plugin.leftOutPorts.push_back(leftOutPorts(event));
            break;
        case eTraceEventGroup::kWrongType:
            plugin.wrongTypes.push_back(wrongType(event));
            break;
        default:
            break;
    }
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

// Counts plug-ins with a recorded problem and no announced number. One that has neither, known
// just from other events, is not counted.
size_t sEnumerationReport::pluginsNotStarted() const
{
    size_t count = 0;
    for (const sPluginEnumeration& plugin : plugins) {
        count += plugin.announced || plugin.problems.empty() ? 0u : 1u;
    }
    return count;
}

// Adds up the findings: devices and ports left out, wrong types, start failures, degraded links, a
// session that did not open and a negative bridge session status. Skipped registrations are not
// part of the sum, though leftOutHint mentions them.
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

namespace {

// "HostPortADev2 [05:00.1]"
std::string deviceLabel(const sDeviceRecord& device)
{
    return join({device.deviceName.present() ? sanitizeUtf8(device.deviceName.value) : kAbsent,
                 " [", formatLocation(device.handle), "]"});
}

}  // namespace

// Lists the devices whose link is degraded, in the order of the records. The topology is built
// from the same vector, so its positions serve as indexes into `devices`.
std::vector<sLinkProblem> linkProblems(const std::vector<sDeviceRecord>& devices)
{
    const cTopology topology(devices);
    std::vector<sLinkProblem> problems;
    for (size_t d = 0; d < devices.size(); ++d) {
        const sDeviceRecord& device = devices[d];
        if (!device.link.degraded()) {
            continue;
        }
        // `below` stays empty for a device that the topology places under no port.
        sLinkProblem problem{deviceLabel(device), "", device.link};
        if (const auto place = topology.placement(d)) {
            const sDeviceRecord& parent = devices[place->device];
            const sTextValue& port = parent.ports[place->port].name;
            // A port without a name is shown by its position, counted from 0: the first one is
            // "#0".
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

// Messages that are no trace events are skipped, and the rest are taken in the order given, which
// sets the order within the report.
sEnumerationReport parseEnumerationTrace(const std::vector<std::string>& messages)
{
    sEnumerationReport report;
    for (const std::string& message : messages) {
        if (const auto event = nKoTumo_15_0::readTraceEvent(message)) {
            readEvent(report, *event);
        }
    }
    return report;
}

sEnumerationReport checkEnumeration(uint32_t flags)
{
    // Must exist before the session, as the events to be read are emitted while it opens.
    const cTraceCapture capture;
    std::vector<sDeviceRecord> devices;
    int32_t status = kVyrManSuccess;
    try {
        const cVyrSession session(flags);
        // A failure to list the devices is caught here and leaves `status` alone, so it is not
        // reported as a failed initialization. The outer handler sees the errors of opening the
        // session.
        try {
            devices = session.readDevices();
        } catch (const cStatusError&) {
            // The devices cannot be listed: their links stay unknown.
        }
    } catch (const cStatusError& error) {
        status = error.code();
    }
    // The session has been destroyed by now, as its scope has ended. The events are read even when
    // it failed to open, since they may tell why.
    sEnumerationReport report = parseEnumerationTrace(capture.messages());
    report.links = linkProblems(devices);
    if (status < 0) {
        report.sessionProblem = "vyrManager_initialize failed: " + statusText(status);
    }
    return report;
}

// One line for commands that show an incomplete list; empty when nothing was skipped, failed to
// start or was left out.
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
        // The std::string is needed because the choice before it is a plain pointer, and two
        // pointers cannot be added.
        leftOut += (leftOut.empty() ? "" : " and ") + std::string("ports of ") +
                   std::to_string(ports) + (ports == 1 ? " device" : " devices");
    }
    if (!leftOut.empty()) {
        // The singular fits one device and no ports; "ports of 1 device" is itself a plural.
        parts.push_back(leftOut +
                        (devices == 1 && ports == 0 ? " was left out" : " were left out"));
    }
    if (parts.empty()) {
        return std::string();
    }
    std::string text;
    for (size_t index = 0; index < parts.size(); ++index) {
        // Joins as namesText does: three parts become "a, b and c", two become "a and b".
        text += (index == 0 ? "" : (index + 1 == parts.size() ? " and " : ", ")) + parts[index];
    }
    return text + "; `vyrls --check` says why\n";
}

}  // namespace nKoVyrLs_15_0
