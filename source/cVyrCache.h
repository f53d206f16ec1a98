#pragma once
// A session's snapshot of the devices: built once from the plug-in manager, read-only after.
// Devices are found by handle through an open-addressing index beside the sorted list; the
// model names that devices share are kept once. Each index slot also carries what the
// commonest queries read (the model name, the port count, port 0's slot path), so that those
// queries reach their value from the slot without loading the device record.
//
// What the plug-in manager type must offer: refreshDevices(), getDeviceKeys(std::vector<sDeviceKey>&),
// and whatever the device type needs of it.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "koerr/Exception.h"
#include "source/cVyrSharedTexts.h"
#include "source/iVyrPlugin.h"
#include "source/sDeviceKey.h"
#include "source/vyrThreadExit.h"
#include "source/vyrTrace.h"

namespace nKoVyrManager_15_0 {

template <class tPluginManager, class tDevice>
class cVyrCacheTemplated {
public:
    // Handles keep bits 24 to 31 clear.
    static constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

    explicit cVyrCacheTemplated(tPluginManager* pluginManager);
    cVyrCacheTemplated(const cVyrCacheTemplated&) = delete;
    cVyrCacheTemplated& operator=(const cVyrCacheTemplated&) = delete;

    // An index slot: a handle and its device, or kNoHandle, with the device's values that the
    // commonest queries read, copied when the index is built. A text is kept as a view of the
    // device's own (its NUL after it) when its length fits a byte; a null view says to ask the
    // device. 32 bytes, so that slots do not straddle cache lines.
    struct sIndexedDevice {
        uint32_t handle = kNoHandle;
        uint16_t downstreamPortCount = 0;
        uint8_t modelNameLength = 0;
        uint8_t firstPortSlotPathLength = 0;
        const char* modelName = nullptr;
        const char* firstPortSlotPath = nullptr;  // null too when the device has no port
        const tDevice* device = nullptr;
    };
    // Where the index is; a session keeps it beside the cache, one load nearer its queries.
    struct sIndex {
        const sIndexedDevice* slots = nullptr;
        uint32_t mask = 0;
    };
    sIndex getIndex() const { return sIndex{index.data(), indexMask}; }
    // Raises kVyrManErrInvalidParam for a handle that the snapshot does not hold.
    static const sIndexedDevice& findIndexed(const sIndex& index, const sDeviceKey& key);
    // The slot of `key`, or null.
    [[gnu::always_inline]] static const sIndexedDevice* search(const sIndex& index,
                                                               const sDeviceKey& key);

    const tDevice& findDevice(const sDeviceKey& key) const;
    bool holdsDevice(const sDeviceKey& key) const { return lookUp(key) != nullptr; }
    // Replaces the contents of `keys` with every device key in ascending order.
    void getDeviceKeys(std::vector<sDeviceKey>& keys) const;
    size_t deviceCount() const { return devices.size(); }
    // deviceCount() handles, ascending.
    void writeDeviceHandles(uint32_t* handles) const;

    // The string forwarders. Stored values are handed out in place, each followed by its NUL,
    // for as long as the cache lives; the others (they ask a plug-in) are made for the call.
    // The port index of the ones that take none is ignored, so that one table can name all
    // nine.
    std::string_view getModelName(const sDeviceKey& key, uint32_t = 0) const
    {
        return findDevice(key).getModelName();
    }
    std::string getChainName(const sDeviceKey& key, uint32_t = 0) const
    {
        return findDevice(key).getChainName();
    }
    std::string getDeviceName(const sDeviceKey& key, uint32_t = 0) const
    {
        return findDevice(key).getDeviceName();
    }
    std::string_view getTerminalPortName(const sDeviceKey& key, uint32_t = 0) const
    {
        return findDevice(key).getTerminalPortName();
    }
    std::string getTerminalDeviceName(const sDeviceKey& key, uint32_t = 0) const
    {
        return findDevice(key).getTerminalDeviceName();
    }
    std::string_view getDownstreamPortName(const sDeviceKey& key, uint32_t index) const
    {
        return findDevice(key).getDownstreamPortName(index);
    }
    std::string_view getDownstreamPortSlotPath(const sDeviceKey& key, uint32_t index) const
    {
        return findDevice(key).getDownstreamPortSlotPath(index);
    }
    std::string_view getUpstreamPortName(const sDeviceKey& key, uint32_t = 0) const
    {
        return findDevice(key).getUpstreamPortName();
    }
    std::string_view getUpstreamPortSlotPath(const sDeviceKey& key, uint32_t = 0) const
    {
        return findDevice(key).getUpstreamPortSlotPath();
    }

private:
    static constexpr const char* kSourceFile = "cVyrCache";

    using tNameTable = std::map<std::string, sDeviceKey>;

    // Ordered by handle, so ascending handles are ascending keys.
    struct sEntry {
        uint32_t handle;
        std::unique_ptr<tDevice> device;
    };

    // Where the device of `handle` is, or would go.
    auto placeOf(uint32_t handle) const
    {
        return std::lower_bound(
            devices.begin(), devices.end(), handle,
            [](const sEntry& entry, uint32_t wanted) { return entry.handle < wanted; });
    }
    static uint32_t slotOf(uint32_t handle, uint32_t mask)
    {
        return (handle * 0x9E3779B1u) >> 8 & mask;
    }
    [[gnu::always_inline]] const tDevice* lookUp(const sDeviceKey& key) const;
    const tDevice* lookUpDuringBuild(uint32_t handle) const;
    void addDevice(tPluginManager* pluginManager, const sDeviceKey& key, tNameTable& names);
    void insert(const sDeviceKey& key, std::unique_ptr<tDevice> device);
    void erase(const sDeviceKey& key);
    // Returns how many devices hang below another.
    size_t linkDevices();
    void buildIndex();
    static sIndexedDevice indexed(const sEntry& entry);

    cVyrSharedTexts sharedTexts;
    std::vector<sEntry> devices;
    std::vector<sIndexedDevice> index;
    uint32_t indexMask = 0;
};

template <class tPluginManager, class tDevice>
cVyrCacheTemplated<tPluginManager, tDevice>::cVyrCacheTemplated(tPluginManager* pluginManager)
{
    if (pluginManager == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    pluginManager->refreshDevices();
    std::vector<sDeviceKey> keys;
    pluginManager->getDeviceKeys(keys);
    tNameTable names;
    for (const sDeviceKey& key : keys) {
        try {
            addDevice(pluginManager, key, names);
        } catch (...) {
            passThreadExit();
            // A device that cannot be described is simply not part of the snapshot.
        }
    }
    const size_t linked = linkDevices();
    buildIndex();
    KOVYR_TRACE_EVENT(formatTraceEvent(eTraceEvent::kSnapshot,
                                       {{"announced", std::to_string(keys.size())},
                                        {"built", std::to_string(devices.size())},
                                        {"left_out", std::to_string(keys.size() - devices.size())},
                                        {"linked", std::to_string(linked)}}),
                      "snapshot: %u %s announced, %u built, %u left out, %u linked below another",
                      unsigned(keys.size()), keys.size() == 1 ? "device" : "devices",
                      unsigned(devices.size()), unsigned(keys.size() - devices.size()),
                      unsigned(linked));
}

// A terminal device name must single out one device: every holder of a shared name is left
// out, the one added earlier as well.
template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::addDevice(tPluginManager* pluginManager,
                                                            const sDeviceKey& key,
                                                            tNameTable& names)
{
    auto device = std::make_unique<tDevice>(pluginManager, key, &sharedTexts);
    const std::string name = device->getTerminalDeviceName();
    if (!nKoVyrPluginWrapper_15_0::isNoValue(name)) {
        const auto [claim, first] = names.emplace(name, key);
        if (!first) {
            if (const tDevice* earlier = lookUp(claim->second)) {
                KOVYR_TRACE_EVENT(
                    formatTraceEvent(eTraceEvent::kDuplicateTerminalName,
                                     {{"plugin", earlier->tracePluginName()},
                                      {"device", traceLocation(claim->second)},
                                      {"name", name},
                                      {"holder", traceLocation(key)}}),
                    "device %s of plug-in \"%s\" left out: terminal device name \"%s\" is also held by %s",
                    traceLocation(claim->second).c_str(), earlier->tracePluginName().c_str(),
                    name.c_str(), traceLocation(key).c_str());
            }
            erase(claim->second);
            KOVYR_TRACE_EVENT(
                formatTraceEvent(eTraceEvent::kDuplicateTerminalName,
                                 {{"plugin", device->tracePluginName()},
                                  {"device", traceLocation(key)},
                                  {"name", name},
                                  {"holder", traceLocation(claim->second)}}),
                "device %s of plug-in \"%s\" left out: terminal device name \"%s\" is also held by %s",
                traceLocation(key).c_str(), device->tracePluginName().c_str(), name.c_str(),
                traceLocation(claim->second).c_str());
            KOERR_THROW(kVyrManErrSoftwareFault);
        }
    }
    insert(key, std::move(device));
}

template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::insert(const sDeviceKey& key,
                                                         std::unique_ptr<tDevice> device)
{
    const uint32_t handle = key.toHandle();
    const auto at = placeOf(handle);
    if (at != devices.end() && at->handle == handle) {
        return;
    }
    devices.insert(at, sEntry{handle, std::move(device)});
}

template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::erase(const sDeviceKey& key)
{
    const uint32_t handle = key.toHandle();
    const auto at = placeOf(handle);
    if (at != devices.end() && at->handle == handle) {
        devices.erase(at);
    }
}

// A device hangs below the device with the lowest key, other than itself, that has a port
// on the device's upstream link. Indexing each link's two lowest owners keeps this linear.
template <class tPluginManager, class tDevice>
size_t cVyrCacheTemplated<tPluginManager, tDevice>::linkDevices()
{
    struct sOwners {
        tDevice* lowest = nullptr;
        tDevice* second = nullptr;
    };
    std::unordered_map<uint32_t, sOwners> owners;
    for (const auto& [handle, device] : devices) {
        for (const auto& port : device->downstreamPorts) {
            if (port.linkId == kVyrLinkIdNone) {
                continue;
            }
            sOwners& link = owners[port.linkId];
            if (link.lowest == nullptr) {
                link.lowest = device.get();
            } else if (link.second == nullptr && link.lowest != device.get()) {
                link.second = device.get();
            }
        }
    }
    size_t linked = 0;
    for (const auto& [handle, device] : devices) {
        const auto link = owners.find(device->upstreamLinkId);
        if (device->upstreamLinkId == kVyrLinkIdNone || link == owners.end()) {
            continue;
        }
        const sOwners& candidates = link->second;
        device->upstreamDevice =
            candidates.lowest != device.get() ? candidates.lowest : candidates.second;
        linked += device->upstreamDevice != nullptr ? 1u : 0u;
    }
    return linked;
}

// At most half the slots are taken, so a search ends at a free one soon.
template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::buildIndex()
{
    uint32_t size = 2;
    while (size < devices.size() * 2) {
        size *= 2;
    }
    index.assign(size, sIndexedDevice{});
    indexMask = size - 1;
    for (const sEntry& entry : devices) {
        uint32_t at = slotOf(entry.handle, indexMask);
        while (index[at].handle != kNoHandle) {
            at = (at + 1) & indexMask;
        }
        index[at] = indexed(entry);
    }
}

template <class tPluginManager, class tDevice>
auto cVyrCacheTemplated<tPluginManager, tDevice>::indexed(const sEntry& entry) -> sIndexedDevice
{
    static_assert(sizeof(sIndexedDevice) == 32 || sizeof(void*) != 8);
    static_assert(tDevice::kMaxDownstreamPorts <= UINT16_MAX);
    constexpr size_t kLongestKept = UINT8_MAX;
    const tDevice& device = *entry.device;
    sIndexedDevice slot;
    slot.handle = entry.handle;
    slot.device = &device;
    slot.downstreamPortCount = uint16_t(device.getDownstreamPortCount());
    if (const std::string_view model = device.getModelName(); model.size() <= kLongestKept) {
        slot.modelName = model.data();
        slot.modelNameLength = uint8_t(model.size());
    }
    if (slot.downstreamPortCount == 0) {
        return slot;
    }
    if (const std::string_view path = device.getDownstreamPortSlotPath(0);
        path.size() <= kLongestKept) {
        slot.firstPortSlotPath = path.data();
        slot.firstPortSlotPathLength = uint8_t(path.size());
    }
    return slot;
}

// During the build, before the index exists, the sorted list answers.
template <class tPluginManager, class tDevice>
const tDevice* cVyrCacheTemplated<tPluginManager, tDevice>::lookUpDuringBuild(uint32_t handle) const
{
    const auto at = placeOf(handle);
    return at != devices.end() && at->handle == handle ? at->device.get() : nullptr;
}

template <class tPluginManager, class tDevice>
inline auto cVyrCacheTemplated<tPluginManager, tDevice>::search(const sIndex& index,
                                                                const sDeviceKey& key)
    -> const sIndexedDevice*
{
    const uint32_t handle = key.toHandle();
    for (uint32_t at = slotOf(handle, index.mask);; at = (at + 1) & index.mask) {
        const sIndexedDevice& slot = index.slots[at];
        if (slot.handle == handle) {
            return &slot;
        }
        if (slot.handle == kNoHandle) {
            return nullptr;
        }
    }
}

template <class tPluginManager, class tDevice>
inline const tDevice* cVyrCacheTemplated<tPluginManager, tDevice>::lookUp(
    const sDeviceKey& key) const
{
    if (index.empty()) {
        return lookUpDuringBuild(key.toHandle());
    }
    const sIndexedDevice* slot = search(getIndex(), key);
    return slot != nullptr ? slot->device : nullptr;
}

// Inline: the commonest queries look their device up here.
template <class tPluginManager, class tDevice>
inline auto cVyrCacheTemplated<tPluginManager, tDevice>::findIndexed(const sIndex& index,
                                                                     const sDeviceKey& key)
    -> const sIndexedDevice&
{
    const sIndexedDevice* slot = search(index, key);
    if (slot == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return *slot;
}

// Inline: every query looks its device up.
template <class tPluginManager, class tDevice>
inline const tDevice& cVyrCacheTemplated<tPluginManager, tDevice>::findDevice(
    const sDeviceKey& key) const
{
    const tDevice* device = lookUp(key);
    if (device == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return *device;
}

template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::getDeviceKeys(std::vector<sDeviceKey>& keys) const
{
    std::vector<sDeviceKey> collected;
    collected.reserve(devices.size());
    for (const sEntry& entry : devices) {
        collected.push_back(sDeviceKey::fromHandle(entry.handle));
    }
    keys.swap(collected);
}

template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::writeDeviceHandles(uint32_t* handles) const
{
    for (const sEntry& entry : devices) {
        *handles++ = entry.handle;
    }
}

}  // namespace nKoVyrManager_15_0
