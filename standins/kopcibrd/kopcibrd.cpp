// The stand-in bridge driver library: the 18 entry points over a topology read
// from the registry at each session opening. Contract: docs/bridge-standin.md.
//
// A build may leave entry points out (KOPCIBRD_OMIT_<entry point>) so that the
// loader's handling of an incomplete library can be tested.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "koerr/koerrStatusCodes.h"
#include "pciBrdWrapper/kopcibrd.h"
#include "standins/callBackExports.h"
#include "standins/kopcibrd/cBridgeTopology.h"
#include "standins/kopcibrd/cSimRegistryKey.h"

#if defined(_WIN32)
#define KOPCIBRD_EXPORT
#else
// Keeps the entry points exported even when the library is built with hidden symbols.
#define KOPCIBRD_EXPORT __attribute__((visibility("default")))
#endif

namespace nKoPciBrdSim_15_0 {
namespace {

// The library's own statuses.
constexpr int32_t kErrInvalidArgument = koerr::kPciBrdErrInvalidArgument;
constexpr int32_t kErrInvalidBridge = koerr::kPciBrdErrInvalidBridge;
constexpr int32_t kErrInvalidSession = koerr::kPciBrdErrInvalidSession;
constexpr int32_t kErrBadTopology = koerr::kPciBrdErrBadTopology;
constexpr int32_t kErrNotSupported = koerr::kPciBrdErrNotSupported;
constexpr int32_t kErrBridgeNotOpen = koerr::kPciBrdErrBridgeNotOpen;

// The values index kEntryNames and the arrays kept per entry point, so their order must be that of
// kKoPciBrdEntryPointNames. The assertion below compares only the counts; two swapped entries
// would still compile.
enum eEntry : size_t {
    kOpenSession,
    kCloseSession,
    kFindBridgesByPciIds,
    kFindBridgeByAddress,
    kFindBridgeBySlotPath,
    kFindParentBridgeForBus,
    kGetBridgeParent,
    kGetBridgeChildren,
    kGetBusChildren,
    kGetRootBuses,
    kGetBridgeAddress,
    kGetBridgeSlotPath,
    kGetBridgeIds,
    kSetAttributeU32,
    kGetAttributeU32,
    kOpenBridge,
    kCloseBridge,
    kEepromUpdate,
    kEntryCount
};

constexpr const auto& kEntryNames = kKoPciBrdEntryPointNames;
static_assert(kEntryNames.size() == kEntryCount);

// What the registry asks of each entry point in a session.
struct sInjection {
    // A negative status is returned in place of the work, a positive one replaces a result of 0,
    // and 0 changes nothing. The drift is added to the number of elements that a sized output
    // claims to have.
    std::array<int32_t, kEntryCount> status = {};
    std::array<int32_t, kEntryCount> sizeDrift = {};
    std::array<bool, kEntryCount> callBack = {};
};

// Everything that lasts as long as one session. Attributes and open flags vanish when it is closed
// or replaced by a new one.
struct sSession {
    uint32_t handle = 0;
    cBridgeTopology topology;
    sInjection injection;
    // Keyed by bridge index and attribute number; holds just the values that were set in this
    // session.
    std::map<std::pair<size_t, uint32_t>, uint32_t> attributes;
    std::vector<bool> open;
};

// Kept outside the session, so the counts go on across openings until they are reset.
struct sCallCount {
    uint32_t calls = 0;
    uint32_t lastSession = 0;
};

// An EEPROM update as the library received it: the arguments in their order (session,
// bridge, vendor, device, offset, length, flags) and the first bytes of its data.
struct sEepromUpdate {
    std::array<uint32_t, 7> arguments = {};
    std::vector<uint8_t> data;
};
// Bounds the copy of the caller's data, however long the update says it is.
constexpr size_t kRecordedEepromBytes = 64;

// Guards the variables below. It is not recursive, so code that holds it must not enter one of the
// entry points again.
std::mutex gMutex;
// At most one session exists; opening another replaces it.
std::optional<sSession> gSession;
uint32_t gLastSessionHandle = 0;
std::array<sCallCount, kEntryCount> gCalls = {};
std::optional<sEepromUpdate> gLastEepromUpdate;

// An absent value or one of another type counts as 0, which means nothing is injected. Negative
// numbers are stored as their 32-bit pattern: 0xFFFFFFFF reads as -1.
int32_t readSigned(const cSimRegistryKey& key, const std::string& name)
{
    uint32_t value = 0;
    if (key.readDword(name.c_str(), value) != cSimRegistryKey::eRead::kOk) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

// Read once for each opening, so a test must write these values before it opens the session they
// are meant for.
sInjection readInjection()
{
    const cSimRegistryKey key(HKEY_LOCAL_MACHINE, kSimulatorKey);
    sInjection injection;
    for (size_t entry = 0; entry < kEntryCount; ++entry) {
        injection.status[entry] = readSigned(key, std::string("Status.") + kEntryNames[entry]);
        injection.sizeDrift[entry] =
            readSigned(key, std::string("SizeDrift.") + kEntryNames[entry]);
        injection.callBack[entry] =
            readSigned(key, std::string("CallBack.") + kEntryNames[entry]) != 0;
    }
    return injection;
}

// Appends to "CallBacks" when the test created it.
void recordCallBack(const std::string& record)
{
    std::string calls;
    if (cSimRegistryKey(HKEY_LOCAL_MACHINE, kSimulatorKey).readString("CallBacks", calls) !=
        cSimRegistryKey::eRead::kOk) {
        return;
    }
    calls += record;
    // cSimRegistryKey only reads, so the write needs a key opened with KEY_SET_VALUE. A failure to
    // open or write it is dropped without a report.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSimulatorKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return;
    }
    // The size of a REG_SZ includes its NUL, hence the extra byte.
    RegSetValueExA(key, "CallBacks", 0, REG_SZ, reinterpret_cast<const BYTE*>(calls.c_str()),
                   static_cast<DWORD>(calls.size() + 1));
    RegCloseKey(key);
}

// One call back at a time: a host that lets it through must not make us recurse.
thread_local bool tCallingBack = false;

// Calls kovyrmgr back from the code named `where`, outside the library's lock so that a host
// that lets the call through shows it rather than deadlocking.
void callBack(const char* where, bool wanted)
{
    // The flag belongs to the thread, so a nested call back on the same thread returns here while
    // other threads can still make theirs.
    if (!wanted || tCallingBack) {
        return;
    }
    tCallingBack = true;
    const cSimRegistryKey key(HKEY_LOCAL_MACHINE, kSimulatorKey);
    uint32_t session = 1;
    uint32_t handle = 0;
    key.readDword("CallBackSession", session);
    key.readDword("CallBackHandle", handle);
    // Six statuses of at most 11 characters and five commas take 71 characters, which fits with
    // the NUL.
    char statuses[128];
    kovyrCallBackExports(session, handle, statuses, sizeof statuses);
    // One record looks like "Load:0,0,0,0,0,0;", and the semicolon separates it from the next one
    // appended.
    recordCallBack(std::string(where) + ":" + statuses + ";");
    tCallingBack = false;
}

// Reads the registry directly, for the places where no session's injection can be relied on:
// loading, unloading and opening a session.
bool callBackAsked(const char* name)
{
    return readSigned(cSimRegistryKey(HKEY_LOCAL_MACHINE, kSimulatorKey),
                      std::string("CallBack.") + name) != 0;
}

// Asked once per session, at its opening.
void callBackFrom(eEntry entry)
{
    bool wanted = false;
    {
        // The lock covers only the look at the session. It must be released before callBack, or a
        // call that comes back into this library would wait for it forever.
        const std::lock_guard<std::mutex> lock(gMutex);
        wanted = gSession && gSession->injection.callBack[entry];
    }
    callBack(kEntryNames[entry], wanted);
}

// Session handles run from 1 to 0xFFFFFE, so that a bridge handle, the session
// shifted left by 8 plus the bridge's index, is never 0xFFFFFFFF.
uint32_t nextSessionHandle()
{
    // The caller holds gMutex. The first handle is 1, and after 0xFFFFFE the remainder is 0, so 1
    // follows again and 0 is never given out.
    gLastSessionHandle = gLastSessionHandle % 0xFFFFFE + 1;
    return gLastSessionHandle;
}

// Session 2 and index 5 give 0x205. The index fits in the low eight bits because link refuses a
// repeated secondary bus, which limits a topology to 256 bridges.
uint32_t bridgeHandle(const sSession& session, size_t index)
{
    return (session.handle << 8) | static_cast<uint32_t>(index);
}

// A handle from an earlier session fails on its upper bits. The index is written even when the
// result is false, so callers must test the result first.
bool bridgeIndex(const sSession& session, uint32_t handle, size_t& index)
{
    index = handle & 0xFF;
    return (handle >> 8) == session.handle && index < session.topology.bridges().size();
}

// Runs `work` for an entry point in the current session, after the session
// check and the injected status. `work` returns the entry point's status.
template <class tWork>
int32_t serve(eEntry entry, uint32_t session, tWork&& work)
{
    // Has to come before the lock below, since it takes the same mutex itself.
    callBackFrom(entry);
    const std::lock_guard<std::mutex> lock(gMutex);
    // Counted before the session check, so calls that are refused are counted as well.
    gCalls[entry].calls++;
    gCalls[entry].lastSession = session;
    if (!gSession || gSession->handle != session) {
        return kErrInvalidSession;
    }
    const int32_t injected = gSession->injection.status[entry];
    // The work is skipped entirely, so an injected error leaves the session as it was.
    if (injected < 0) {
        return injected;
    }
    const int32_t result = work(*gSession);
    // A positive status takes the place of success only. With 5 injected, a result of 0 becomes 5,
    // while an error or a buffer that is too small is reported as it is.
    return (result == 0 && injected > 0) ? injected : result;
}

// As serve, for an entry point about one bridge.
template <class tWork>
int32_t serveBridge(eEntry entry, uint32_t session, uint32_t bridge, tWork&& work)
{
    // The bridge is checked inside serve, so a wrong session or an injected error is reported
    // before a wrong bridge handle. The work runs with gMutex held.
    return serve(entry, session, [&](sSession& s) {
        size_t index = 0;
        if (!bridgeIndex(s, bridge, index)) {
            return kErrInvalidBridge;
        }
        return work(s, index);
    });
}

// The sized-output convention, with the injected drift applied to a call that
// brings an array. Elements beyond the real ones are `pad`.
template <class tElement>
int32_t writeSized(const std::vector<tElement>& items, tElement* array, uint32_t* count,
                   int32_t drift, tElement pad)
{
    if (count == nullptr) {
        return kErrInvalidArgument;
    }
    const uint32_t needed = static_cast<uint32_t>(items.size());
    // A size query gets the real count without the drift. A caller that sizes its array from this
    // answer then meets the drifted count in its second call.
    if (array == nullptr) {
        *count = needed;
        return needed == 0 ? 0 : kKoPciBrdBufferTooSmall;
    }
    // Added in 64 bits and clamped, so that the sum cannot wrap: 2 elements with a drift of -3
    // give 0.
    const int64_t drifted = std::clamp<int64_t>(int64_t{needed} + drift, 0, 0xFFFFFFFF);
    const uint32_t wanted = static_cast<uint32_t>(drifted);
    // With 3 elements and a drift of 2, an array of 3 is refused here and 5 is reported as the
    // needed size.
    if (*count < wanted) {
        *count = wanted;
        return kKoPciBrdBufferTooSmall;
    }
    // A negative drift leaves out the last elements; a positive one fills the places after the
    // real ones with pad.
    for (uint32_t i = 0; i < wanted; ++i) {
        array[i] = i < needed ? items[i] : pad;
    }
    *count = wanted;
    return 0;
}

std::vector<uint32_t> handlesOf(const sSession& session, const std::vector<size_t>& indices)
{
    std::vector<uint32_t> handles;
    for (const size_t index : indices) {
        handles.push_back(bridgeHandle(session, index));
    }
    return handles;
}

// The output pointer is checked first, so a null one is an invalid argument even when nothing was
// found. Without a bridge the output is left untouched.
int32_t answerFind(const sSession& session, size_t index, uint32_t* bridge)
{
    if (bridge == nullptr) {
        return kErrInvalidArgument;
    }
    if (index == kNoIndex) {
        return kKoPciBrdNoBridge;
    }
    *bridge = bridgeHandle(session, index);
    return 0;
}

}  // namespace
}  // namespace nKoPciBrdSim_15_0

using namespace nKoPciBrdSim_15_0;

extern "C" {

#ifndef KOPCIBRD_OMIT_KoPciBrd_OpenSession
KOPCIBRD_EXPORT int32_t KoPciBrd_OpenSession(uint32_t session, uint32_t value, uint32_t* newSession)
{
    (void)value;
    // Called before the lock is taken, as in serve. This entry point cannot use serve because it
    // needs no current session.
    callBack(kEntryNames[kOpenSession], callBackAsked(kEntryNames[kOpenSession]));
    const std::lock_guard<std::mutex> lock(gMutex);
    gCalls[kOpenSession].calls++;
    gCalls[kOpenSession].lastSession = session;
    // Built aside and moved into gSession at the end, so a refused opening leaves the current
    // session working.
    sSession opened;
    opened.injection = readInjection();
    const int32_t injected = opened.injection.status[kOpenSession];
    if (injected < 0) {
        return injected;
    }
    if (newSession == nullptr) {
        return kErrInvalidArgument;
    }
    std::string reason;
    if (!opened.topology.load(reason)) {
        std::fprintf(stderr, "kopcibrd stand-in: topology refused: %s\n", reason.c_str());
        return kErrBadTopology;
    }
    // One flag per bridge; the entry points index this without a check of their own after
    // bridgeIndex has accepted the handle.
    opened.open.assign(opened.topology.bridges().size(), false);
    opened.handle = nextSessionHandle();
    // Ends the previous session, if there is one; its session and bridge handles are refused from
    // here on.
    gSession = std::move(opened);
    *newSession = gSession->handle;
    // Zero or positive at this point, so a positive injected status comes with a session that is
    // really open.
    return injected;
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_CloseSession
KOPCIBRD_EXPORT int32_t KoPciBrd_CloseSession(uint32_t session)
{
    return serve(kCloseSession, session, [](sSession&) {
        // Destroys the session that serve passed in. After this, serve may use only its local copy
        // of the injected status, not the session.
        gSession.reset();
        return 0;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_FindBridgesByPciIds
KOPCIBRD_EXPORT int32_t KoPciBrd_FindBridgesByPciIds(uint32_t session, uint32_t vendorId,
                                                     uint32_t deviceId, uint32_t subsystemVendorId,
                                                     uint32_t subsystemId, uint32_t* bridges,
                                                     uint32_t* count)
{
    const uint32_t ids[4] = {vendorId, deviceId, subsystemVendorId, subsystemId};
    return serve(kFindBridgesByPciIds, session, [&](sSession& s) {
        // The pad cannot be mistaken for a real handle, because session handles stop at 0xFFFFFE.
        return writeSized(handlesOf(s, s.topology.findByIds(ids)), bridges, count,
                          s.injection.sizeDrift[kFindBridgesByPciIds], uint32_t{0xFFFFFFFF});
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_FindBridgeByAddress
KOPCIBRD_EXPORT int32_t KoPciBrd_FindBridgeByAddress(uint32_t session, uint8_t bus, uint8_t device,
                                                     uint8_t function, uint32_t* bridge)
{
    return serve(kFindBridgeByAddress, session, [&](sSession& s) {
        return answerFind(s, s.topology.findByAddress(bus, device, function), bridge);
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_FindBridgeBySlotPath
KOPCIBRD_EXPORT int32_t KoPciBrd_FindBridgeBySlotPath(uint32_t session, const char* slotPath,
                                                      uint32_t* bridge)
{
    return serve(kFindBridgeBySlotPath, session, [&](sSession& s) {
        // Under the library's lock: one path whose capacity every call reuses.
        static sSimPath path;
        // Text that does not parse is an invalid argument. A bare root such as "MR00:" does parse
        // but belongs to no bridge, so it is answered with kKoPciBrdNoBridge.
        if (!parseSlotPath(slotPath, path)) {
            return kErrInvalidArgument;
        }
        return answerFind(s, s.topology.findByPath(path), bridge);
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_FindParentBridgeForBus
KOPCIBRD_EXPORT int32_t KoPciBrd_FindParentBridgeForBus(uint32_t session, uint8_t bus,
                                                        uint32_t* bridge)
{
    return serve(kFindParentBridgeForBus, session, [&](sSession& s) {
        // A root bus gets kKoPciBrdNoBridge, since link refuses a topology in which it is also a
        // secondary bus.
        return answerFind(s, s.topology.findBySecondaryBus(bus), bridge);
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetBridgeParent
KOPCIBRD_EXPORT int32_t KoPciBrd_GetBridgeParent(uint32_t session, uint32_t bridge,
                                                 uint32_t* parent)
{
    return serveBridge(kGetBridgeParent, session, bridge, [&](sSession& s, size_t index) {
        // A bridge on a root bus has kNoIndex here, which answerFind turns into kKoPciBrdNoBridge.
        return answerFind(s, s.topology.bridges()[index].parent, parent);
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetBridgeChildren
KOPCIBRD_EXPORT int32_t KoPciBrd_GetBridgeChildren(uint32_t session, uint32_t bridge,
                                                   uint32_t* children, uint32_t* count)
{
    return serveBridge(kGetBridgeChildren, session, bridge, [&](sSession& s, size_t index) {
        return writeSized(handlesOf(s, s.topology.children(index)), children, count,
                          s.injection.sizeDrift[kGetBridgeChildren], uint32_t{0xFFFFFFFF});
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetBusChildren
KOPCIBRD_EXPORT int32_t KoPciBrd_GetBusChildren(uint32_t session, uint8_t bus, uint32_t* children,
                                                uint32_t* count)
{
    return serve(kGetBusChildren, session, [&](sSession& s) {
        // A bus without bridges is not an error; it gives an empty list.
        return writeSized(handlesOf(s, s.topology.busChildren(bus)), children, count,
                          s.injection.sizeDrift[kGetBusChildren], uint32_t{0xFFFFFFFF});
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetRootBuses
KOPCIBRD_EXPORT int32_t KoPciBrd_GetRootBuses(uint32_t session, uint8_t* buses, uint32_t* count)
{
    return serve(kGetRootBuses, session, [&](sSession& s) {
        // Unlike the pad for handles, 0xFF can also be a real bus number.
        return writeSized(s.topology.rootBuses(), buses, count,
                          s.injection.sizeDrift[kGetRootBuses], uint8_t{0xFF});
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetBridgeAddress
KOPCIBRD_EXPORT int32_t KoPciBrd_GetBridgeAddress(uint32_t session, uint32_t bridge, uint8_t* bus,
                                                  uint8_t* device, uint8_t* function)
{
    return serveBridge(kGetBridgeAddress, session, bridge, [&](sSession& s, size_t index) {
        const sSimBridge& b = s.topology.bridges()[index];
        // Each output is optional, so a caller can ask for the bus alone.
        if (bus != nullptr) {
            *bus = b.bus;
        }
        if (device != nullptr) {
            *device = b.device;
        }
        if (function != nullptr) {
            *function = b.function;
        }
        return 0;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetBridgeSlotPath
KOPCIBRD_EXPORT int32_t KoPciBrd_GetBridgeSlotPath(uint32_t session, uint32_t bridge, char* text,
                                                   uint32_t* size)
{
    return serveBridge(kGetBridgeSlotPath, session, bridge, [&](sSession& s, size_t index) {
        const sSimBridge& b = s.topology.bridges()[index];
        const std::vector<char>& bytes = b.slotPathBytes;
        // The bytes normally include the NUL, and so does the size: "MR00:08" needs 8.
        const int32_t result =
            writeSized(bytes, text, size, s.injection.sizeDrift[kGetBridgeSlotPath], '\0');
        // A text cut short by the drift stays terminated unless it never was.
        if (result == 0 && text != nullptr && *size > 0 && *size < bytes.size() &&
            !b.unterminatedSlotPath) {
            // With "MR00:08" and a drift of -2, six bytes are written and the last becomes the
            // NUL, leaving "MR00:". The size pointer can be read here because writeSized refuses a
            // null one.
            text[*size - 1] = '\0';
        }
        return result;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetBridgeIds
KOPCIBRD_EXPORT int32_t KoPciBrd_GetBridgeIds(uint32_t session, uint32_t bridge, uint32_t* vendorId,
                                              uint32_t* deviceId, uint32_t* subsystemVendorId,
                                              uint32_t* subsystemId)
{
    return serveBridge(kGetBridgeIds, session, bridge, [&](sSession& s, size_t index) {
        // Must keep the order of sSimBridge::ids: vendor, device, subsystem vendor, subsystem.
        uint32_t* const outputs[4] = {vendorId, deviceId, subsystemVendorId, subsystemId};
        for (int i = 0; i < 4; ++i) {
            if (outputs[i] != nullptr) {
                *outputs[i] = s.topology.bridges()[index].ids[i];
            }
        }
        return 0;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_SetAttributeU32
KOPCIBRD_EXPORT int32_t KoPciBrd_SetAttributeU32(uint32_t session, uint32_t bridge,
                                                 uint32_t attribute, uint32_t value)
{
    return serveBridge(kSetAttributeU32, session, bridge, [&](sSession& s, size_t index) {
        // The secondary bus comes from the topology and cannot be changed; the getter reads it
        // from there too.
        if (attribute == kKoPciBrdAttrSecondaryBus) {
            return kErrNotSupported;
        }
        // Any other attribute number is accepted, and a later value replaces the earlier one.
        s.attributes[{index, attribute}] = value;
        return 0;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_GetAttributeU32
KOPCIBRD_EXPORT int32_t KoPciBrd_GetAttributeU32(uint32_t session, uint32_t bridge,
                                                 uint32_t attribute, uint32_t* value)
{
    return serveBridge(kGetAttributeU32, session, bridge, [&](sSession& s, size_t index) {
        if (value == nullptr) {
            return kErrInvalidArgument;
        }
        if (attribute == kKoPciBrdAttrSecondaryBus) {
            *value = s.topology.bridges()[index].secondaryBus;
            return 0;
        }
        const auto found = s.attributes.find({index, attribute});
        // There are no default values: an attribute must be set in this session before it can be
        // read.
        if (found == s.attributes.end()) {
            return kErrNotSupported;
        }
        *value = found->second;
        return 0;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_OpenBridge
KOPCIBRD_EXPORT int32_t KoPciBrd_OpenBridge(uint32_t session, uint32_t bridge)
{
    return serveBridge(kOpenBridge, session, bridge, [&](sSession& s, size_t index) {
        // A flag and not a count: after two openings a single close is enough, and a second close
        // gets kErrBridgeNotOpen.
        s.open[index] = true;
        return 0;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_CloseBridge
KOPCIBRD_EXPORT int32_t KoPciBrd_CloseBridge(uint32_t session, uint32_t bridge)
{
    return serveBridge(kCloseBridge, session, bridge, [&](sSession& s, size_t index) {
        if (!s.open[index]) {
            return kErrBridgeNotOpen;
        }
        s.open[index] = false;
        return 0;
    });
}
#endif

#ifndef KOPCIBRD_OMIT_KoPciBrd_EepromUpdate
KOPCIBRD_EXPORT int32_t KoPciBrd_EepromUpdate(uint32_t session, uint32_t bridge, uint16_t vendorId,
                                              uint16_t deviceId, uint32_t offset, uint32_t length,
                                              uint32_t flags, const void* data)
{
    {
        // Recorded before any check, so a test can see updates that are refused as well. The block
        // releases the lock before serveBridge takes it again.
        const std::lock_guard<std::mutex> lock(gMutex);
        sEepromUpdate update;
        update.arguments = {session, bridge, vendorId, deviceId, offset, length, flags};
        if (data != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            // A length of 4096 copies 64 bytes and a length of 10 copies 10, so the caller's data
            // must have at least that many.
            update.data.assign(bytes, bytes + std::min<size_t>(length, kRecordedEepromBytes));
        }
        gLastEepromUpdate = std::move(update);
    }
    return serveBridge(kEepromUpdate, session, bridge, [&](sSession& s, size_t index) {
        // Checked before the data, so a closed bridge is what gets reported when both are wrong.
        // Nothing is written to a device; the record above is the only effect of the data.
        if (!s.open[index]) {
            return kErrBridgeNotOpen;
        }
        return (length > 0 && data == nullptr) ? kErrInvalidArgument : 0;
    });
}
#endif

// Not part of the bridge contract: what tests may ask of the stand-in.
KOPCIBRD_EXPORT uint32_t KoPciBrdSim_GetCallCount(const char* entryPoint, uint32_t* lastSession)
{
    const std::lock_guard<std::mutex> lock(gMutex);
    for (size_t entry = 0; entry < kEntryCount; ++entry) {
        // A null or unknown name matches nothing: the result is 0 and lastSession keeps its value.
        if (entryPoint != nullptr && std::strcmp(entryPoint, kEntryNames[entry]) == 0) {
            if (lastSession != nullptr) {
                *lastSession = gCalls[entry].lastSession;
            }
            return gCalls[entry].calls;
        }
    }
    return 0;
}

// Clears the counts and the recorded update but leaves the session open.
KOPCIBRD_EXPORT void KoPciBrdSim_ResetCallCounts(void)
{
    const std::lock_guard<std::mutex> lock(gMutex);
    gCalls = {};
    gLastEepromUpdate.reset();
}

// The arguments array needs room for seven values. The number of data bytes copied is not
// returned; it is the smallest of size, the update's length and 64, or 0 if the update had no
// data.
KOPCIBRD_EXPORT uint32_t KoPciBrdSim_GetLastEepromUpdate(uint32_t* arguments, uint8_t* data,
                                                         uint32_t size)
{
    const std::lock_guard<std::mutex> lock(gMutex);
    if (!gLastEepromUpdate || arguments == nullptr) {
        return 0;
    }
    std::copy(gLastEepromUpdate->arguments.begin(), gLastEepromUpdate->arguments.end(), arguments);
    const size_t copied = std::min<size_t>(size, gLastEepromUpdate->data.size());
    if (data != nullptr) {
        std::copy_n(gLastEepromUpdate->data.begin(), copied, data);
    }
    return 1;
}

}  // extern "C"

// Load-time and unload-time code that calls back when "CallBack.Load" / "CallBack.Unload" ask.
#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        callBack("Load", callBackAsked("Load"));
    }
    // Not while the process ends: the library may be gone by then.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        callBack("Unload", callBackAsked("Unload"));
    }
    // The load succeeds whatever the call back reported; its statuses go only into the record.
    return TRUE;
}
#else
// Run by the loader as the library comes in, the counterpart of DLL_PROCESS_ATTACH above.
__attribute__((constructor)) static void onLoad()
{
    callBack("Load", callBackAsked("Load"));
}
__attribute__((destructor)) static void onUnload()
{
    callBack("Unload", callBackAsked("Unload"));
}
#endif
