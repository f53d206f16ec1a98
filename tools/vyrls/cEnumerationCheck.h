#pragma once
// What one traced session says about the enumeration: per plug-in its start and every
// device it announced that did not make it into the snapshot, with the reason.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

struct sLeftOutDevice {
    std::string device;  // "device 0a:00.1", "device index 3", "device node 2"
    std::string reason;
};

struct sPluginEnumeration {
    std::string name;
    std::optional<uint32_t> announced;  // none when the plug-in did not start
    std::vector<std::string> problems;  // a start that failed
    std::vector<sLeftOutDevice> leftOut;
};

struct sEnumerationReport {
    std::optional<std::string> sessionProblem;  // vyrManager_initialize failed
    std::optional<int32_t> bridgeSessionStatus;
    std::vector<sPluginEnumeration> plugins;
    std::string summary;

    size_t leftOutCount() const;
    // Left-out devices, plug-ins that failed, a failed session or bridge session.
    int problems() const;
};

// Reads the messages of a traced session (without their prefixes).
sEnumerationReport parseEnumerationTrace(const std::vector<std::string>& messages);

// Opens one session with the trace captured, reads it and closes it again.
sEnumerationReport checkEnumeration(uint32_t flags);

}  // namespace nKoVyrLs_15_0
