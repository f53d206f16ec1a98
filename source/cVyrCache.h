#pragma once
// A session's snapshot of the devices: built once from the plug-in manager, read-only after.
//
// What the plug-in manager type must offer: refreshDevices(), getDeviceKeys(std::vector<sDeviceKey>&),
// and whatever the device type needs of it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "koerr/Exception.h"
#include "source/sDeviceKey.h"

namespace nKoVyrManager_15_0 {

template <class tPluginManager, class tDevice>
class cVyrCacheTemplated {
public:
    explicit cVyrCacheTemplated(tPluginManager* pluginManager);
    cVyrCacheTemplated(const cVyrCacheTemplated&) = delete;
    cVyrCacheTemplated& operator=(const cVyrCacheTemplated&) = delete;

    const tDevice& findDevice(const sDeviceKey& key) const;
    bool holdsDevice(const sDeviceKey& key) const { return devices.count(key) != 0; }
    // Replaces the contents of `keys` with every device key in ascending order.
    void getDeviceKeys(std::vector<sDeviceKey>& keys) const;

    std::string getModelName(const sDeviceKey& key) const { return findDevice(key).getModelName(); }
    std::string getChainName(const sDeviceKey& key) const { return findDevice(key).getChainName(); }
    std::string getDeviceName(const sDeviceKey& key) const { return findDevice(key).getDeviceName(); }
    std::string getTerminalPortName(const sDeviceKey& key) const
    {
        return findDevice(key).getTerminalPortName();
    }
    std::string getTerminalDeviceName(const sDeviceKey& key) const
    {
        return findDevice(key).getTerminalDeviceName();
    }
    std::string getDownstreamPortName(const sDeviceKey& key, uint32_t index) const
    {
        return findDevice(key).getDownstreamPortName(index);
    }
    std::string getDownstreamPortSlotPath(const sDeviceKey& key, uint32_t index) const
    {
        return findDevice(key).getDownstreamPortSlotPath(index);
    }
    std::string getUpstreamPortName(const sDeviceKey& key) const
    {
        return findDevice(key).getUpstreamPortName();
    }
    std::string getUpstreamPortSlotPath(const sDeviceKey& key) const
    {
        return findDevice(key).getUpstreamPortSlotPath();
    }

private:
    static constexpr const char* kSourceFile = "cVyrCache";

    using tNameTable = std::map<std::string, sDeviceKey>;

    void addDevice(tPluginManager* pluginManager, const sDeviceKey& key, tNameTable& names);
    void linkDevices();

    std::map<sDeviceKey, std::shared_ptr<tDevice>> devices;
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
            // A device that cannot be described is simply not part of the snapshot.
        }
    }
    linkDevices();
}

// A terminal device name must single out one device: every holder of a shared name is left
// out, the one added earlier as well.
template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::addDevice(tPluginManager* pluginManager,
                                                            const sDeviceKey& key,
                                                            tNameTable& names)
{
    auto device = std::make_shared<tDevice>(pluginManager, key);
    const std::string name = device->getTerminalDeviceName();
    if (!tDevice::isNoValue(name)) {
        const auto [claim, first] = names.emplace(name, key);
        if (!first) {
            devices.erase(claim->second);
            KOERR_THROW(kVyrManErrSoftwareFault);
        }
    }
    devices.emplace(key, std::move(device));
}

// A device hangs below the device with the lowest key, other than itself, that has a port
// on the device's upstream link. Indexing each link's two lowest owners keeps this linear.
template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::linkDevices()
{
    struct sOwners {
        tDevice* lowest = nullptr;
        tDevice* second = nullptr;
    };
    std::unordered_map<uint32_t, sOwners> owners;
    for (const auto& [key, device] : devices) {
        for (const auto& port : device->downstreamPorts) {
            if (port->linkId == kVyrLinkIdNone) {
                continue;
            }
            sOwners& link = owners[port->linkId];
            if (link.lowest == nullptr) {
                link.lowest = device.get();
            } else if (link.second == nullptr && link.lowest != device.get()) {
                link.second = device.get();
            }
        }
    }
    for (const auto& [key, device] : devices) {
        const auto link = owners.find(device->upstreamLinkId);
        if (device->upstreamLinkId == kVyrLinkIdNone || link == owners.end()) {
            continue;
        }
        const sOwners& candidates = link->second;
        device->upstreamDevice =
            candidates.lowest != device.get() ? candidates.lowest : candidates.second;
    }
}

template <class tPluginManager, class tDevice>
const tDevice& cVyrCacheTemplated<tPluginManager, tDevice>::findDevice(const sDeviceKey& key) const
{
    const auto found = devices.find(key);
    if (found == devices.end()) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return *found->second;
}

template <class tPluginManager, class tDevice>
void cVyrCacheTemplated<tPluginManager, tDevice>::getDeviceKeys(std::vector<sDeviceKey>& keys) const
{
    collectDeviceKeys(devices, keys);
}

}  // namespace nKoVyrManager_15_0
