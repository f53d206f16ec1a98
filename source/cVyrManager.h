#pragma once
// The process-wide manager: its sessions, each with its snapshot of the devices, and the
// public attribute queries. At most one exists; it lives while a session is open.
//
// Locks: the global lock guards the manager's creation and destruction and its reference
// count; the manager lock serialises changes to the sessions. Queries take neither: the
// manager and its table of sessions are published for them, and a call that reads them does
// so inside the library's read section (kotumo/quarks/cReadSection.h), tagged with its session.
// An open changes the table in place and waits for nobody. A close takes its session out of
// the table under the manager lock, then, without the lock, waits for the calls on that
// session that are still inside and destroys its snapshot; other sessions' opens and closes go
// on meanwhile. The last release waits for every call inside, under the global lock, before it
// destroys the manager, so the next manager is created only after the previous one is gone.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/kovyrmgr.h"
#include "kotumo/quarks/cCriticalSection.h"
#include "kotumo/trace/tTraceBinding.h"
#include "pciBrdWrapper/cPciBrdWrapper_ex.h"
#include "source/cVyrCache.h"
#include "source/cVyrDevice.h"
#include "source/cVyrPluginManager.h"
#include "source/cVyrSessionTable.h"
#include "source/sDeviceKey.h"

namespace nKoVyrManager_15_0 {

using tVyrDevice = cVyrDeviceTemplated<cVyrPluginManager>;
using tVyrCache = cVyrCacheTemplated<cVyrPluginManager, tVyrDevice>;

// Instantiated once, in cVyrDevice.cpp and cVyrCache.cpp.
extern template class cVyrDeviceTemplated<cVyrPluginManager>;
extern template class cVyrCacheTemplated<cVyrPluginManager, tVyrDevice>;

// Bit 0 of the initialise flags: success is 0 rather than the warning.
inline constexpr uint32_t kVyrManFlagNoWarning = 0x1u;
// The caller's buffer of a string attribute, its NUL included.
inline constexpr size_t kVyrManTextBufferSize = 256;

// What a call finds of an open session: its snapshot, and the snapshot's index beside it.
struct sVyrSession {
    const tVyrCache* cache = nullptr;
    tVyrCache::sIndex index;
};
// The open sessions by identifier.
using tVyrSessionTable = cVyrSessionTableTemplated<sVyrSession>;

// The identifier after `last` that no open (or closing) session holds; u32 arithmetic, so
// 0xFFFFFFFF is followed by 0.
template <class tOpen>
uint32_t nextSessionIdentifier(uint32_t last, const tOpen& open)
{
    uint32_t next = last + 1;
    while (open.holds(next)) {
        ++next;
    }
    return next;
}

class cVyrManager {
public:
    // Process-wide operations. A thread inside a call of the library (a plug-in calling
    // back from a query) is refused with kVyrManErrSoftwareFault where it would wait for
    // itself.

    // Creates the manager with the first reference; 0 or the warning by bit 0 of `flags`.
    static int32_t acquire(uint32_t flags);
    // The last reference destroys the manager once no call reads it any more.
    static void release();
    // Opens a session on the manager that the caller holds a reference to.
    static uint32_t openSession();
    // Closes an open session and gives up its reference; anything else changes nothing.
    static void finalize(uint32_t session);
    // For tests, which cannot open four billion sessions to reach the wrap: the manager
    // that the caller holds a reference to issues the identifiers after `last` next.
    static void seedLastSession(uint32_t last);

    // Through the published manager; kVyrManErrSoftwareFault when there is none.
    [[noreturn]] static void waitForNotification();
    static uint32_t getDeviceHandle(uint32_t session, const sDeviceKey& key);
    // Fills `handles` when it holds `count` elements or more, else stores the number of
    // devices in `count` and raises kVyrManErrInsufficientBufferSize.
    static void getDeviceHandles(uint32_t session, uint32_t* handles, uint64_t& count);
    // `value`, `result` and `buffer` are written only on success. `buffer` holds
    // kVyrManTextBufferSize bytes; a longer value raises kVyrManErrInsufficientBufferSize.
    static void queryAttributeI32(uint32_t session, uint32_t handle, uint32_t attribute,
                                  int32_t& value);
    static void queryAttributeUTF8(uint32_t session, uint32_t handle, uint32_t attribute,
                                   std::string& result);
    static void queryAttributeUTF8(uint32_t session, uint32_t handle, uint32_t attribute,
                                   char* buffer);

    // Finds the plug-ins and loads the bridge library.
    cVyrManager();
    cVyrManager(const cVyrManager&) = delete;
    cVyrManager& operator=(const cVyrManager&) = delete;
    ~cVyrManager();

    // The number of sessions removed, 0 or 1; the snapshot is destroyed before it returns.
    // Waits for the calls on this session that are still running, outside the manager lock.
    size_t closeSession(uint32_t session);

private:
    class cVisit;

    uint32_t open();
    // Raises kVyrManErrInvalidParam for an identifier that names no open session of the
    // published manager.
    static const sVyrSession& getSession(uint32_t session);

    // Raises when the bridge library or one of its entry points is missing.
    static cVyrManager& publishedOrFault();
    static std::shared_ptr<nKoPciBrdWrapper_15_0::cPciBrdWrapper_ex> makeBridge();

    // Destroyed in reverse: the lock, the snapshots and the table that calls found them in,
    // then the plug-in manager they read from, then the trace, which hears the plug-in
    // manager go.
    nKoTumo_15_0::tTraceBinding traceBinding;
    std::shared_ptr<cVyrPluginManager> pluginManager;
    uint32_t lastSession KOTUMO_GUARDED_BY(managerLock) = 0;
    // Searched by calls without a lock, through a word of its own beside the published manager;
    // changed in place under the manager lock.
    tVyrSessionTable sessions;
    // The open sessions' snapshots, under the manager lock.
    std::map<uint32_t, std::unique_ptr<const tVyrCache>> snapshots KOTUMO_GUARDED_BY(managerLock);
    nKoTumo_15_0::cCriticalSection managerLock;
};

}  // namespace nKoVyrManager_15_0
