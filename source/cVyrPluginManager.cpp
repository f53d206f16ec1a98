#include "source/cVyrPluginManager.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "include/kovyrplugin.h"
#include "koerr/Exception.h"
#include "kotumo/tTumoStatus.h"
#include "platform/slotpath/cSlotPath.h"
#include "source/vyrThreadExit.h"
#include "source/vyrTrace.h"

// The plug-in SDK states the bound to plug-in authors and to vyrls --capture.
static_assert(nKoVyrManager_15_0::kVyrMaxDeviceIndexesPerPlugin == VYRPLUGIN_MAX_DEVICE_INDEXES);

namespace nKoVyrManager_15_0 {
namespace {

constexpr const char* kSourceFile = "cVyrPluginManager";

using namespace nKoVyrPluginWrapper_15_0;
using nKoPlatform_15_0::cSlotPath;
using nKoTumo_15_0::cLock;
using nKoTumo_15_0::tTumoStatus;

// The -1 presets survive when a plug-in writes nothing, which is how an unset part is recognised.
struct sPciLocation {
    int32_t bus = -1;
    int32_t device = -1;
    int32_t function = -1;
};

// A location with any part missing counts as missing as a whole.
sPciLocation readLocation(iVyrPlugin& plugin, uint32_t index)
{
    sPciLocation location;
    plugin.getDeviceAttributeI32(index, kVyrPluginAttrPciBusNumber, location.bus);
    plugin.getDeviceAttributeI32(index, kVyrPluginAttrPciDeviceNumber, location.device);
    plugin.getDeviceAttributeI32(index, kVyrPluginAttrPciFunctionNumber, location.function);
    // Bus 3 and device 0 without a function come back as -1, -1, -1, so addDevice keys the device
    // as FF:FF.FF and not as 03:00.FF.
    if (location.bus == -1 || location.device == -1 || location.function == -1) {
        location = sPciLocation{};
    }
    return location;
}

// For the handler of a plug-in's failed start.
void traceStartFailed(iVyrPlugin& plugin, const char* step)
{
    KOVYR_TRACE_EVENT(
        formatTraceEvent(
            eTraceEvent::kPluginStartFailed,
            {{"plugin", plugin.getName()}, {"step", step}, {"error", traceCurrentStatus()}}),
        "plug-in \"%s\": %s failed: %s; its devices are left out", plugin.getName().c_str(), step,
        traceCurrentError().c_str());
}

void traceIndexesLeftOut(iVyrPlugin& plugin, uint32_t readable, uint32_t count)
{
    KOVYR_TRACE_EVENT(
        formatTraceEvent(eTraceEvent::kIndexesOutOfRange, {{"plugin", plugin.getName()},
                                                           {"first", std::to_string(readable)},
                                                           {"last", std::to_string(count - 1)}}),
        "plug-in \"%s\": device indexes %u to %u left out: only the first %u indexes are read, "
        "as many as there are PCI locations",
        plugin.getName().c_str(), unsigned(readable), unsigned(count - 1), unsigned(readable));
}

}  // namespace

cVyrPluginManager::cVyrPluginManager(
    std::shared_ptr<iVyrPluginFinder> finder,
    std::shared_ptr<nKoPciBrdWrapper_15_0::iPciBrdWrapper_ex> bridge)
{
    tTumoStatus status;
    criticalSection.create(status);
    status.throwIfError();
    this->bridge = std::move(bridge);
    this->finder = std::move(finder);
    // The parameter of the same name is empty after the move, so the member must be used.
    this->finder->findPlugins(plugins);
}

// Members go in reverse order: the table with its raw plug-in pointers first, then the plug-ins it
// points to.
cVyrPluginManager::~cVyrPluginManager() = default;

void cVyrPluginManager::refreshDevices()
{
    cLock guard(criticalSection);
    devices.clear();
    lastFound = nullptr;
    if (refreshed) {
        bridge->closeSession();
    }
    bridge->openSession(0);
    // Counted from here, as plug-ins are about to start: a refresh that ends early (a
    // plug-in ending its thread) still has the next one close this session and finalise.
    const bool restart = std::exchange(refreshed, true);
    for (const auto& plugin : plugins) {
        enumerate(*plugin, restart);
    }
}

// A plug-in that fails to start contributes nothing to this enumeration.
void cVyrPluginManager::enumerate(iVyrPlugin& plugin, bool restart)
{
    uint32_t count = 0;
    const char* step = "finalize";
    try {
        if (restart) {
            plugin.finalize();
        }
        step = "initialize";
        plugin.initialize();
        step = "getDeviceCount";
        plugin.getDeviceCount(count);
    } catch (...) {
        passThreadExit();
        traceStartFailed(plugin, step);
        return;
    }
    KOVYR_TRACE_EVENT(
        formatTraceEvent(eTraceEvent::kPluginStarted,
                         {{"plugin", plugin.getName()}, {"devices", std::to_string(count)}}),
        "plug-in \"%s\": initialize and getDeviceCount succeeded, %u %s", plugin.getName().c_str(),
        unsigned(count), count == 1 ? "device" : "devices");
    const uint32_t readable = std::min(count, kVyrMaxDeviceIndexesPerPlugin);
    if (readable < count) {
        traceIndexesLeftOut(plugin, readable, count);
    }
    for (uint32_t index = 0; index < readable; ++index) {
        try {
            addDevice(plugin, index);
        } catch (...) {
            passThreadExit();
            // Only a raising plug-in lands here; a location it leaves unset keys the device
            // as FF:FF.FF, which enters the table.
            KOVYR_TRACE_EVENT(
                formatTraceEvent(eTraceEvent::kLocationUnreadable,
                                 {{"plugin", plugin.getName()},
                                  {"index", std::to_string(index)},
                                  {"error", traceCurrentStatus()}}),
                "plug-in \"%s\": device index %u left out: its PCI location is unreadable: %s",
                plugin.getName().c_str(), unsigned(index), traceCurrentError().c_str());
        }
    }
}

void cVyrPluginManager::addDevice(iVyrPlugin& plugin, uint32_t index)
{
    const sPciLocation location = readLocation(plugin, index);
    const sDeviceKey key{uint8_t(location.bus), uint8_t(location.device),
                         uint8_t(location.function)};
    const auto [kept, added] = devices.emplace(key, sPluginDeviceEntry{&plugin, index});
    if (!added) {
        KOVYR_TRACE_EVENT(
            formatTraceEvent(eTraceEvent::kLocationReportedTwice,
                             {{"plugin", plugin.getName()},
                              {"index", std::to_string(index)},
                              {"location", traceLocation(key)},
                              {"keeper", kept->second.plugin->getName()},
                              {"keeper_index", std::to_string(kept->second.deviceIndex)}}),
            "plug-in \"%s\": device index %u left out: location %s reported twice, plug-in \"%s\" "
            "(device index %u) keeps it",
            plugin.getName().c_str(), unsigned(index), traceLocation(key).c_str(),
            kept->second.plugin->getName().c_str(), unsigned(kept->second.deviceIndex));
    }
}

void cVyrPluginManager::getDeviceKeys(std::vector<sDeviceKey>& keys)
{
    cLock guard(criticalSection);
    collectDeviceKeys(devices, keys);
}

const sPluginDeviceEntry& cVyrPluginManager::findEntry(const sDeviceKey& key)
{
    if (lastFound != nullptr && lastFoundKey == key) {
        return *lastFound;
    }
    const auto found = devices.find(key);
    if (found == devices.end()) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    lastFound = &found->second;
    lastFoundKey = key;
    return found->second;
}

cLockedEntry cVyrPluginManager::lockEntry(const sDeviceKey& key)
{
    return cLockedEntry(criticalSection,
                        // Runs once cLockedEntry holds the lock, which clang cannot follow.
                        [&]() KOTUMO_NO_THREAD_SAFETY_ANALYSIS -> const sPluginDeviceEntry& {
                            return findEntry(key);
                        });
}

// The bridge that a relative map leads to from the device's own PCI function.
uint32_t cVyrPluginManager::findBridgeOfDevice(const sPluginDeviceEntry& entry,
                                               const std::string& relativePath)
{
    const sPciLocation location = readLocation(*entry.plugin, entry.deviceIndex);
    uint32_t parent = nKoPciBrdWrapper_15_0::kNoBridge;
    bridge->findParentBridgeForBus(uint8_t(location.bus), parent);
    cSlotPath path;
    bridge->getBridgeSlotPath(parent, path);
    // A record only for a failure: a derivation runs for every port of every device.
    if (const int32_t code =
            path.descend(uint8_t(location.device), uint8_t(location.function), relativePath);
        code != 0) {
        tTumoStatus status;
        cSlotPath::recordFailure(code, status);
        status.throwIfError();
    }
    uint32_t found = 0;
    bridge->findBridgeBySlotPath(path, found);
    return found;
}

void cVyrPluginManager::writeSlotPathOf(uint32_t bridgeHandle, std::string& slotPath)
{
    bridge->getBridgeSlotPathText(bridgeHandle, slotPath);
}

void cVyrPluginManager::getUpstreamLinkId(const sDeviceKey& key, uint32_t& linkId)
{
    cLock guard(criticalSection);
    const sPluginDeviceEntry& entry = findEntry(key);
    int32_t given = -1;
    entry.plugin->getDeviceAttributeI32(entry.deviceIndex, kVyrPluginAttrUpstreamLinkId, given);
    if (given != -1) {
        linkId = uint32_t(given);
        return;
    }
    std::string map(std::string_view{kVyrPluginNoValueText});
    entry.plugin->getDeviceAttributeUTF8(entry.deviceIndex, kVyrPluginAttrUpstreamMap, map);
    if (isNoValue(map)) {
        linkId = kVyrLinkIdNone;
        return;
    }
    if (map.empty()) {
        linkId = key.bus;
        return;
    }
    const uint32_t upstreamBridge = findBridgeOfDevice(entry, map);
    uint8_t bus = 0;
    bridge->getBridgeAddress(upstreamBridge, &bus, nullptr, nullptr);
    linkId = bus;
}

void cVyrPluginManager::getDownstreamPortInfo(const sDeviceKey& key, uint32_t port,
                                              std::string& visibleName, uint32_t& linkId,
                                              std::string& slotPath)
{
    cLock guard(criticalSection);
    const sPluginDeviceEntry& entry = findEntry(key);
    entry.plugin->getDeviceAttributeUTF8(
        entry.deviceIndex, kVyrPluginAttrDownstreamPortVisibleName + port, visibleName);
    int32_t given = int32_t(linkId);
    entry.plugin->getDeviceAttributeI32(entry.deviceIndex,
                                        kVyrPluginAttrDownstreamPortLinkId + port, given);
    linkId = uint32_t(given);
    if (linkId != kVyrLinkIdNone) {
        // The port's bridge is the one whose secondary bus the link is.
        uint32_t portBridge = nKoPciBrdWrapper_15_0::kNoBridge;
        bridge->findParentBridgeForBus(uint8_t(linkId), portBridge);
        writeSlotPathOf(portBridge, slotPath);
        return;
    }
    std::string map(std::string_view{kVyrPluginNoValueText});
    entry.plugin->getDeviceAttributeUTF8(entry.deviceIndex, kVyrPluginAttrDownstreamPortMap + port,
                                         map);
    if (isNoValue(map)) {
        KOERR_THROW(kVyrManErrSoftwareFault);
    }
    const uint32_t portBridge = findBridgeOfDevice(entry, map);
    uint32_t secondaryBus = 0;
    bridge->getAttributeU32(portBridge, nKoPciBrdWrapper_15_0::kAttrSecondaryBus, secondaryBus);
    linkId = secondaryBus;
    writeSlotPathOf(portBridge, slotPath);
}

}  // namespace nKoVyrManager_15_0
