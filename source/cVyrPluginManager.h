#pragma once
// Owns the plug-ins, keeps the table of the devices they report keyed by PCI location, and
// derives the link above a device and the link behind each of its ports from the plug-ins'
// maps and the bridge topology.
//
// Its lock serialises every operation and every call into a plug-in or the bridge library;
// every operation takes it itself, and lockEntry hands a device's entry out with it held.
// The lock and what it guards are spelled for clang's thread-safety analysis.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kotumo/quarks/cCriticalSection.h"
#include "pciBrdWrapper/iPciBrdWrapper_ex.h"
#include "source/iVyrPlugin.h"
#include "source/iVyrPluginFinder.h"
#include "source/sDeviceKey.h"

namespace nKoVyrManager_15_0 {

// The device table is keyed by the three bytes of a PCI location, 2^24 keys, so a plug-in whose
// devices each have a location of their own has no more devices than this; an absurd count is
// read no further, which bounds an enumeration's time.
inline constexpr uint32_t kVyrMaxDeviceIndexesPerPlugin = 1u << 24;

struct sPluginDeviceEntry {
    nKoVyrPluginWrapper_15_0::iVyrPlugin* plugin = nullptr;  // owned by the plug-in list
    uint32_t deviceIndex = 0;                                // as of the last refresh
};

// A device's entry, with the plug-in manager's lock held for as long as this lives.
class cLockedEntry {
public:
    // The lock is taken before `find` looks the entry up, and given back if it raises.
    template <class tFind>
    cLockedEntry(nKoTumo_15_0::cCriticalSection& section, tFind&& find)
        : guard(section), entry(find())
    {
    }
    cLockedEntry(const cLockedEntry&) = delete;
    cLockedEntry& operator=(const cLockedEntry&) = delete;

    const sPluginDeviceEntry& operator*() const { return entry; }
    const sPluginDeviceEntry* operator->() const { return &entry; }

private:
    nKoTumo_15_0::cLock guard;
    const sPluginDeviceEntry& entry;
};

class cVyrPluginManager {
public:
    // Asks the finder for the plug-ins; external ones come back loaded, not initialised.
    cVyrPluginManager(std::shared_ptr<iVyrPluginFinder> finder,
                      std::shared_ptr<nKoPciBrdWrapper_15_0::iPciBrdWrapper_ex> bridge);
    cVyrPluginManager(const cVyrPluginManager&) = delete;
    cVyrPluginManager& operator=(const cVyrPluginManager&) = delete;
    ~cVyrPluginManager();

    // Opens a new bridge session and re-initialises every plug-in into a new device table;
    // the first report of a location wins.
    void refreshDevices();
    void getDeviceKeys(std::vector<sDeviceKey>& keys);
    // Raises kVyrManErrInvalidParam for a key that is not in the table. The analysis cannot
    // follow the lock into the entry it returns: the manager's own operations take the lock
    // and look the entry up (findEntry) instead.
    cLockedEntry lockEntry(const sDeviceKey& key) KOTUMO_NO_THREAD_SAFETY_ANALYSIS;
    // kVyrLinkIdNone when the device hangs below nothing.
    void getUpstreamLinkId(const sDeviceKey& key, uint32_t& linkId);
    // The caller presets visibleName and slotPath to "_" and linkId to kVyrLinkIdNone.
    void getDownstreamPortInfo(const sDeviceKey& key, uint32_t port, std::string& visibleName,
                               uint32_t& linkId, std::string& slotPath);

private:
    // `restart`: finalise the plug-in before it is initialised again.
    void enumerate(nKoVyrPluginWrapper_15_0::iVyrPlugin& plugin, bool restart)
        KOTUMO_REQUIRES(criticalSection);
    void addDevice(nKoVyrPluginWrapper_15_0::iVyrPlugin& plugin, uint32_t index)
        KOTUMO_REQUIRES(criticalSection);
    // Raises kVyrManErrInvalidParam for a key that is not in the table.
    const sPluginDeviceEntry& findEntry(const sDeviceKey& key) KOTUMO_REQUIRES(criticalSection);
    uint32_t findBridgeOfDevice(const sPluginDeviceEntry& entry, const std::string& relativePath)
        KOTUMO_REQUIRES(criticalSection);
    void writeSlotPathOf(uint32_t bridgeHandle, std::string& slotPath)
        KOTUMO_REQUIRES(criticalSection);

    nKoTumo_15_0::cCriticalSection criticalSection;
    std::shared_ptr<nKoPciBrdWrapper_15_0::iPciBrdWrapper_ex> bridge
        KOTUMO_GUARDED_BY(criticalSection);
    std::shared_ptr<iVyrPluginFinder> finder;
    // Filled by the constructor, then read under the lock only.
    tVyrPluginList plugins KOTUMO_GUARDED_BY(criticalSection);
    std::map<sDeviceKey, sPluginDeviceEntry> devices KOTUMO_GUARDED_BY(criticalSection);
    // The entry found last: a device's construction asks for its own some twenty times in a
    // row. Map entries stay where they are until the table is emptied.
    const sPluginDeviceEntry* lastFound KOTUMO_GUARDED_BY(criticalSection) = nullptr;
    sDeviceKey lastFoundKey KOTUMO_GUARDED_BY(criticalSection);
    bool refreshed KOTUMO_GUARDED_BY(criticalSection) = false;
};

}  // namespace nKoVyrManager_15_0
