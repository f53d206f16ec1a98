#pragma once
// What one traced session says about the enumeration: the registrations skipped, per plug-in
// its start and every device it announced that did not make it into the snapshot, with the
// reason, the ports left out and the device properties of another registry type than the
// documented one. It reads the events of the trace's lines (kotumo/trace/tTraceEvent.h), never
// their sentences, and words every finding itself.

#include "tools/vyrls/sDeviceRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

// The name the library gives its built-in plug-in, which reads the Windows device tree.
constexpr const char* kBuiltInPlugin = "TUMO Plugin";

// Why a device was left out, as a short code of a closed list: --check --json carries it beside
// the text, and --metrics counts by it (a label must not take free text). Each kind of event of
// a device left out (kotumo/trace/tTraceEvent.h) carries one of these.
// clang-format off
inline constexpr const char* kLeftOutReasonCodes[] = {
    "value_missing",           // a value the device needs is missing
    "value_too_long",          // a value holds more bytes than are read
    "no_map",                  // neither an upstream map nor a port
    "no_model_name",           // the plug-in answered no model name
    "category_zero",           // category 0
    "no_terminal_name",        // several ports, or no upstream map, and no terminal device name
    "no_bridge",               // a map leads to no bridge
    "duplicate_terminal_name", // another device holds the same terminal device name
    "location_unreadable",     // a plug-in's device whose PCI location cannot be read
    "location_reported_twice", // another plug-in reported the location first
    "index_out_of_range",      // beyond the device indexes that are read
    "other",                   // any other reason; the text says which
};
// clang-format on

struct sLeftOutDevice {
    std::string device;    // "device 0a:00.1", "device index 3", "device node 0a:00.?"
    std::string instance;  // a device node's instance ID, "PCI\VEN_...\..."; empty for others
    std::string reason;
    std::string code;  // of kLeftOutReasonCodes
};

struct sLeftOutPorts {
    std::string device;
    std::string instance;
    std::string ports;  // "port 1", "ports 1 to 3"
    std::string reason;
};

// A value that the library reads whatever its type, named because its type is not the
// documented one.
struct sWrongType {
    std::string device;
    std::string instance;
    std::string property;             // "vyrDeviceCategory"
    std::string type;                 // "REG_SZ"
    std::optional<std::string> data;  // a number written as text, escaped as between quotes
    std::string documentedType;       // "REG_DWORD"
    std::string readAs;               // "category 50", "0x31", "the text \"...\""
    std::string writeAs;              // "\"vyrDeviceCategory\"=dword:00000002"
};

struct sPluginEnumeration {
    std::string name;
    std::optional<uint32_t> announced;  // none when the plug-in did not start
    std::vector<std::string> problems;  // a start that failed
    std::vector<sLeftOutDevice> leftOut;
    std::vector<sLeftOutPorts> leftOutPorts;
    std::vector<sWrongType> wrongTypes;

    bool builtIn() const { return name == kBuiltInPlugin; }
};

struct sSnapshotCounts {
    uint32_t announced = 0;
    uint32_t built = 0;
    uint32_t leftOut = 0;
    uint32_t linked = 0;
};

// A link that runs below its maximum speed or width.
struct sLinkProblem {
    std::string device;  // "HostPortADev2 [05:00.1]"
    std::string below;   // "HostPortADev1 port Out"; empty for a device below none
    sLinkState link;
};

// The links of a session's devices that run below their maxima, in handle order.
std::vector<sLinkProblem> linkProblems(const std::vector<sDeviceRecord>& devices);

struct sEnumerationReport {
    std::optional<std::string> sessionProblem;  // vyrManager_initialize failed
    std::optional<int32_t> bridgeSessionStatus;
    std::vector<std::string> skippedRegistrations;  // their names; --check reads the registry
    std::vector<sPluginEnumeration> plugins;
    std::optional<sSnapshotCounts> snapshot;
    std::vector<sLinkProblem> links;  // of the devices of the session's snapshot

    size_t leftOutCount() const;
    size_t leftOutPortCount() const;  // devices that lost ports
    size_t wrongTypeCount() const;
    size_t pluginsNotStarted() const;  // announced nothing, and said why
    // Left-out devices and ports, values of the wrong type, plug-ins that failed, a failed
    // session or bridge session, degraded links. Skipped registrations are cPluginCheck's to
    // count.
    int problems() const;
};

// Reads the events of the messages of a traced session (without their prefixes); a message
// without a whole event says nothing.
sEnumerationReport parseEnumerationTrace(const std::vector<std::string>& messages);

// Opens one session with the trace captured, reads it and closes it again.
sEnumerationReport checkEnumeration(uint32_t flags);

// The line for standard error that says what a plain session left out, so that it does not
// go unnoticed ("1 plug-in did not start and 3 announced devices were left out; `vyrls --check`
// says why"); empty when nothing was left out.
std::string leftOutHint(const sEnumerationReport& report);

}  // namespace nKoVyrLs_15_0
