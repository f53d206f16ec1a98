#pragma once
// The process-wide manager: its sessions, each with its snapshot of the devices, and the
// public attribute queries. At most one exists; it lives while a session is open.
//
// Locks: the global lock guards the manager pointer and its reference count; the manager
// lock guards the sessions and the identifier counter. The two are never held together.
// Managers and snapshots are handed out as shared references, so a call that races with
// the close of its session, or of the last session, still reads live memory; the manager
// is destroyed under the global lock by whichever thread lets go of it last.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kotumo/quarks/cCriticalSection.h"
#include "source/cVyrCache.h"
#include "source/cVyrDevice.h"
#include "source/cVyrPluginManager.h"
#include "source/sDeviceKey.h"

namespace nKoVyrManager_15_0 {

using tVyrDevice = cVyrDeviceTemplated<cVyrPluginManager>;
using tVyrCache = cVyrCacheTemplated<cVyrPluginManager, tVyrDevice>;

// Instantiated once, in cVyrDevice.cpp and cVyrCache.cpp.
extern template class cVyrDeviceTemplated<cVyrPluginManager>;
extern template class cVyrCacheTemplated<cVyrPluginManager, tVyrDevice>;

// Public attribute identifiers: type in bits 24..31, number in bits 8..23, port index in
// bits 0..7 for the two indexable ones.
inline constexpr uint32_t kVyrManAttrHopsFromTerminal = 0x01006500u;
inline constexpr uint32_t kVyrManAttrDownstreamPortCount = 0x01006600u;
inline constexpr uint32_t kVyrManAttrDeviceCategory = 0x01006700u;
inline constexpr uint32_t kVyrManAttrPciBusNumber = 0x01006800u;
inline constexpr uint32_t kVyrManAttrPciDeviceNumber = 0x01006900u;
inline constexpr uint32_t kVyrManAttrPciFunctionNumber = 0x01006A00u;
inline constexpr uint32_t kVyrManAttrUpstreamPortSlotPath = 0x02006500u;
inline constexpr uint32_t kVyrManAttrUpstreamPortName = 0x02006600u;
inline constexpr uint32_t kVyrManAttrDownstreamPortSlotPath = 0x02006700u;
inline constexpr uint32_t kVyrManAttrDownstreamPortName = 0x02006800u;
inline constexpr uint32_t kVyrManAttrDeviceName = 0x02006900u;
inline constexpr uint32_t kVyrManAttrTerminalDeviceName = 0x02006A00u;
inline constexpr uint32_t kVyrManAttrTerminalPortName = 0x02006B00u;
inline constexpr uint32_t kVyrManAttrModelName = 0x02006C00u;
inline constexpr uint32_t kVyrManAttrChainName = 0x02006D00u;

// Bit 0 of the initialise flags: success is 0 rather than the warning.
inline constexpr uint32_t kVyrManFlagNoWarning = 0x1u;

// The identifier after `last` that no open session holds; u32 arithmetic, so 0xFFFFFFFF is
// followed by 0.
template <class tSessionMap>
uint32_t nextSessionIdentifier(uint32_t last, const tSessionMap& open)
{
    uint32_t next = last + 1;
    while (open.count(next) != 0) {
        ++next;
    }
    return next;
}

class cVyrManager {
public:
    // Process-wide operations, each under the global lock.
    // Creates the manager with the first reference; 0 or the warning by bit 0 of `flags`.
    static int32_t acquire(uint32_t flags);
    // Raises kVyrManErrSoftwareFault when there is none.
    static std::shared_ptr<cVyrManager> getManager();
    // The last reference gives up the manager.
    static void release();

    // Finds the plug-ins and loads the bridge library.
    cVyrManager();
    cVyrManager(const cVyrManager&) = delete;
    cVyrManager& operator=(const cVyrManager&) = delete;
    ~cVyrManager();

    // The manager lock, which closeSession expects its caller to hold.
    void lock() { managerLock.lock(); }
    void unlock() { managerLock.unlock(); }

    // Builds a new snapshot and returns the new session's identifier.
    uint32_t openSession();
    // The number of sessions removed, 0 or 1.
    size_t closeSession(uint32_t session);
    // Raises kVyrManErrInvalidParam for an identifier that names no open session.
    std::shared_ptr<const tVyrCache> getSessionCache(uint32_t session);
    uint32_t getDeviceHandle(uint32_t session, const sDeviceKey& key);
    // Fills `handles` when it holds `count` elements or more, else stores the number of
    // devices in `count` and raises kVyrManErrInsufficientBufferSize.
    void getDeviceHandles(uint32_t session, uint32_t* handles, uint64_t& count);
    [[noreturn]] void waitForNotification();
    // `value` / `result` are written only on success.
    void queryAttributeI32(uint32_t session, uint32_t handle, uint32_t attribute, int32_t& value);
    void queryAttributeUTF8(uint32_t session, uint32_t handle, uint32_t attribute,
                            std::string& result);

private:
    // Destroyed in reverse: the lock, the snapshots, then the plug-in manager they read from.
    std::shared_ptr<cVyrPluginManager> pluginManager;
    uint32_t lastSession = 0;
    std::map<uint32_t, std::shared_ptr<const tVyrCache>> sessions;
    nKoTumo_15_0::cCriticalSection managerLock;
};

}  // namespace nKoVyrManager_15_0
