#include "source/cVyrManager.h"

#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "koerr/Exception.h"
#include "kotumo/quarks/cReadSection.h"
#include "kotumo/tTumoStatus.h"
#include "pciBrdWrapper/cPciBrdWrapper_ex.h"
#include "source/cVyrPluginFinder.h"
#include "source/vyrThreadExit.h"
#include "source/vyrTrace.h"

namespace nKoVyrManager_15_0 {
namespace {

constexpr const char* kSourceFile = "cVyrManager";

using nKoTumo_15_0::cCriticalSection;
using nKoTumo_15_0::cLock;
using nKoTumo_15_0::cReadGuard;
using nKoTumo_15_0::cReadSection;
using nKoTumo_15_0::tTumoStatus;

tTumoStatus globalLockStatus;
cCriticalSection globalLock;
// Every call that reads the published manager, or a table of sessions, is inside it.
cReadSection calls;
// Owns the manager without destroying it at unload: a manager that still has sessions
// then is left alone.
struct sManagerSlot {
    // Being constexpr, this sets the slot to a null manager before any dynamic initialiser runs.
    constexpr sManagerSlot() : manager() {}
    // A union member is not destroyed implicitly, so the empty body leaves the unique_ptr and its
    // manager untouched.
    ~sManagerSlot() {}
    union {
        std::unique_ptr<cVyrManager> manager;
    };
};

// Created and destroyed under the global lock; published for the calls.
sManagerSlot managerSlot KOTUMO_GUARDED_BY(globalLock);
std::atomic<cVyrManager*> publishedManager{nullptr};
// The published manager's table of sessions, stored before the manager is published.
tVyrSessionTable::tPublishedWord publishedSessions{0};
uint32_t referenceCount KOTUMO_GUARDED_BY(globalLock) = 0;

// Before any export can run.
const bool globalLockCreated = [] {
    // The outcome is kept as a flag, which requireGlobalLock turns into an error for the caller
    // that needs the lock.
    globalLock.create(globalLockStatus);
    return globalLock.created();
}();

void requireGlobalLock()
{
    if (!globalLockCreated) {
        KOERR_THROW(kVyrManErrSoftwareFault);
    }
}

// A call from inside a call of the library would wait for itself.
void requireOutsideCalls()
{
    if (cReadSection::threadIsReading()) {
        KOERR_THROW(kVyrManErrSoftwareFault);
    }
}

// Two overlapping moves of one width cover `size` bytes, from sizeof(tWord) to twice that.
template <class tWord>
[[gnu::always_inline]] inline void copyOverlapping(char* to, const char* from, size_t size)
{
    tWord head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// `size` bytes, 1 to kVyrManTextBufferSize, and not one more: the caller's bytes after the NUL
// stay as they were. Short texts, the common case, are copied inline with two overlapping
// moves of one width, instead of through the C library's memcpy behind the PLT or the import
// table, which costs more than the rest of the copy.
[[gnu::always_inline]] inline void copyText(char* to, const char* from, size_t size)
{
    struct s16Bytes {
        uint64_t low, high;
    };
    if (size > 2 * sizeof(s16Bytes)) {
        std::memcpy(to, from, size);
    } else if (size >= sizeof(s16Bytes)) {
        copyOverlapping<s16Bytes>(to, from, size);
    } else if (size >= sizeof(uint64_t)) {
        copyOverlapping<uint64_t>(to, from, size);
    } else if (size >= sizeof(uint32_t)) {
        copyOverlapping<uint32_t>(to, from, size);
    } else {
        // 1 to 3 bytes.
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
}

// The nine string attributes in the order of their numbers; the device operation that answers
// each, the one its cache forwarder calls, is chosen in readStringAttribute.
struct sStringAttribute {
    bool indexable;
};

constexpr uint32_t kFirstStringAttribute = kVyrManAttrUpstreamPortSlotPath;
constexpr sStringAttribute kStringAttributes[] = {
    {false},  // 0x02006500 upstream port slot path
    {false},  // 0x02006600 upstream port name
    {true},   // 0x02006700 downstream port slot path
    {true},   // 0x02006800 downstream port name
    {false},  // 0x02006900 device name
    {false},  // 0x02006A00 terminal device name
    {false},  // 0x02006B00 terminal port name
    {false},  // 0x02006C00 model name
    {false},  // 0x02006D00 chain name
};
static_assert(kFirstStringAttribute + 8 * 0x100 == kVyrManAttrChainName);

// The attribute's row, computed from its number.
uint32_t findStringAttribute(uint32_t attribute)
{
    const uint32_t row = ((attribute & ~0xFFu) - kFirstStringAttribute) >> 8;
    if (row >= std::size(kStringAttributes)) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    if (!kStringAttributes[row].indexable && (attribute & 0xFFu) != 0) {
        KOERR_THROW_EXTRA(kVyrManErrInvalidParam,
                          {{"Message", "Tried to specify an index on a non-indexable attribute."}});
    }
    return row;
}

// The no-value check, then `deliver` with the value, which has its NUL after it.
template <class tDeliver>
[[gnu::always_inline]] inline void deliverChecked(std::string_view value, tDeliver& deliver)
{
    if (value == nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText) {
        KOERR_THROW(kVyrManErrAttributeNotSupported);
    }
    deliver(value);
}

// The values that ask a plug-in, made for the call: out of the stored values' way.
template <class tDeliver>
[[gnu::noinline]] void deliverMade(const tVyrDevice& device, uint32_t attribute, tDeliver& deliver)
{
    std::string made;
    switch (attribute) {
        case kVyrManAttrDeviceName:
            made = device.getDeviceName();
            break;
        case kVyrManAttrTerminalDeviceName:
            made = device.getTerminalDeviceName();
            break;
        default:
            made = device.getChainName();
            break;
    }
    deliverChecked(made, deliver);
}

// The attribute is checked before the device is looked up; the device is looked up once, as
// each of the cache's string forwarders does, and a stored value is read in place. The model
// name and port 0's slot path are read from the index slot, without the device record.
template <class tDeliver>
void readStringAttribute(const sVyrSession& session, uint32_t handle, uint32_t attribute,
                         tDeliver&& deliver)
{
    const uint32_t row = findStringAttribute(attribute);
    const tVyrCache::sIndexedDevice& indexed =
        tVyrCache::findIndexed(session.index, sDeviceKey::fromHandle(handle));
    const uint32_t port = attribute & 0xFFu;
    const uint32_t chosen = kFirstStringAttribute + (row << 8);
    if (chosen == kVyrManAttrModelName && indexed.modelName != nullptr) {
        return deliverChecked({indexed.modelName, indexed.modelNameLength}, deliver);
    }
    if (chosen == kVyrManAttrDownstreamPortSlotPath && port == 0 &&
        indexed.firstPortSlotPath != nullptr) {
        return deliverChecked({indexed.firstPortSlotPath, indexed.firstPortSlotPathLength},
                              deliver);
    }
    const tVyrDevice& device = *indexed.device;
    std::string_view value;
    switch (chosen) {
        case kVyrManAttrUpstreamPortSlotPath:
            value = device.getUpstreamPortSlotPath();
            break;
        case kVyrManAttrUpstreamPortName:
            value = device.getUpstreamPortName();
            break;
        case kVyrManAttrDownstreamPortSlotPath:
            value = device.getDownstreamPortSlotPath(port);
            break;
        case kVyrManAttrDownstreamPortName:
            value = device.getDownstreamPortName(port);
            break;
        case kVyrManAttrTerminalPortName:
            value = device.getTerminalPortName();
            break;
        case kVyrManAttrModelName:
            value = device.getModelName();
            break;
        default:
            return deliverMade(device, chosen, deliver);
    }
    deliverChecked(value, deliver);
}

}  // namespace

// A call's place in the read section, where a manager must be published; the call then finds
// its session through the published table, whose word it loads beside the manager's.
class cVyrManager::cVisit {
public:
    // A call that reads no session.
    [[gnu::always_inline]] cVisit() : guard(calls) { requireManager(); }
    // A call on one session: only that session's close waits for it.
    [[gnu::always_inline]] explicit cVisit(uint32_t session) : guard(calls, session)
    {
        requireManager();
    }
    cVisit(const cVisit&) = delete;
    cVisit& operator=(const cVisit&) = delete;

private:
    [[gnu::always_inline]] static void requireManager()
    {
        if (publishedManager.load() == nullptr) {
            KOERR_THROW(kVyrManErrSoftwareFault);
        }
    }

    cReadGuard guard;
};

inline const sVyrSession& cVyrManager::getSession(uint32_t session)
{
    const sVyrSession* found = tVyrSessionTable::find(publishedSessions, session);
    if (found == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return *found;
}

int32_t cVyrManager::acquire(uint32_t flags)
{
    requireGlobalLock();
    requireOutsideCalls();
    cLock guard(globalLock);
    // If the constructor throws, nothing has been published or counted, so the next acquire starts
    // afresh.
    if (referenceCount == 0) {
        managerSlot.manager = std::make_unique<cVyrManager>();
        publishedManager.store(managerSlot.manager.get());
    }
    ++referenceCount;
    // The reference is taken either way; without the flag the caller gets a warning status, not an
    // exception.
    return (flags & kVyrManFlagNoWarning) != 0 ? 0 : koerr::kVyrManWarnFlagBit0Clear;
}

void cVyrManager::release()
{
    requireGlobalLock();
    cLock guard(globalLock);
    // A surplus release is ignored; decrementing would wrap the unsigned count round to its
    // maximum.
    if (referenceCount == 0) {
        return;
    }
    --referenceCount;
    if (referenceCount != 0) {
        return;
    }
    // The order matters: once the pointer is null no new call can find the manager, synchronize
    // waits for those that already did, and only then is it destroyed. globalLock is held
    // throughout, so no acquire can create a successor in between.
    publishedManager.store(nullptr);
    calls.synchronize();
    managerSlot.manager.reset();
}

// The manager that an earlier initialize made; a call without one is a software fault.
cVyrManager& cVyrManager::publishedOrFault()
{
    requireGlobalLock();
    cVyrManager* manager = nullptr;
    {
        cLock guard(globalLock);
        manager = publishedManager.load();
    }
    if (manager == nullptr) {
        KOERR_THROW(kVyrManErrSoftwareFault);
    }
    return *manager;
}

uint32_t cVyrManager::openSession()
{
    return publishedOrFault().open();
}

// The reference taken here keeps the manager while the session is closed, whatever other
// threads close meanwhile.
void cVyrManager::finalize(uint32_t session)
{
    requireGlobalLock();
    requireOutsideCalls();
    cVyrManager* manager = nullptr;
    {
        cLock guard(globalLock);
        manager = publishedManager.load();
        // Without a manager there is no session to close, so this is not an error.
        if (manager == nullptr) {
            return;
        }
        ++referenceCount;
    }
    size_t removed = 0;
    try {
        removed = manager->closeSession(session);
    } catch (...) {
        // Rethrown, so a thread's exit passes too, its reference given back.
        release();
        throw;
    }
    release();
    // Closing a session also gives up the reference that acquire took for it. With one acquire and
    // one session the count goes 1, 2, 1, 0, and the last step destroys the manager. An unknown
    // session removes nothing and costs only the temporary reference.
    if (removed != 0) {
        release();
    }
}

void cVyrManager::seedLastSession(uint32_t last)
{
    cVyrManager& manager = publishedOrFault();
    cLock guard(manager.managerLock);
    manager.lastSession = last;
}

cVyrManager::cVyrManager() : sessions(publishedSessions)
{
    tTumoStatus status;
    managerLock.create(status);
    status.throwIfError();
    auto finder = std::make_shared<cVyrPluginFinder>();
    auto bridge = makeBridge();
    pluginManager = std::make_shared<cVyrPluginManager>(std::move(finder), std::move(bridge));
}

std::shared_ptr<nKoPciBrdWrapper_15_0::cPciBrdWrapper_ex> cVyrManager::makeBridge()
{
    try {
        auto bridge = std::make_shared<nKoPciBrdWrapper_15_0::cPciBrdWrapper_ex>();
        KOVYR_TRACE("bridge library: loaded, every entry point bound");
        return bridge;
    } catch (...) {
        passThreadExit();
        KOVYR_TRACE("bridge library: not usable: %s", traceCurrentError().c_str());
        throw;
    }
}

cVyrManager::~cVyrManager() = default;

uint32_t cVyrManager::open()
{
    cLock guard(managerLock);
    auto cache = std::make_unique<const tVyrCache>(pluginManager.get());
    const uint32_t identifier = nextSessionIdentifier(lastSession, sessions);
    const sVyrSession published{cache.get(), cache->getIndex()};
    const auto kept = snapshots.emplace(identifier, std::move(cache)).first;
    try {
        sessions.insert(identifier, published);
    } catch (...) {
        snapshots.erase(kept);
        throw;
    }
    lastSession = identifier;
    KOVYR_TRACE("session %u: opened", unsigned(identifier));
    return identifier;
}

// The wait is for this session's calls only, and outside the manager lock: every other open
// and close goes on meanwhile. A call that starts after the session left the table does not
// find it, so only calls that were already running on it, which callers must not have, are
// waited for.
size_t cVyrManager::closeSession(uint32_t session)
{
    std::unique_ptr<const tVyrCache> closing;
    {
        cLock guard(managerLock);
        const auto found = snapshots.find(session);
        if (found == snapshots.end()) {
            return 0;
        }
        sessions.unpublish(session);
        closing = std::move(found->second);
        snapshots.erase(found);
    }
    calls.synchronize(session);
    closing.reset();
    cLock guard(managerLock);
    sessions.release(session);
    return 1;
}

void cVyrManager::waitForNotification()
{
    const cVisit visit;
    KOERR_THROW(kVyrManErrNotificationsNotAvailable);
}

uint32_t cVyrManager::getDeviceHandle(uint32_t session, const sDeviceKey& key)
{
    const cVisit visit(session);
    if (tVyrCache::search(getSession(session).index, key) == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return key.toHandle();
}

void cVyrManager::getDeviceHandles(uint32_t session, uint32_t* handles, uint64_t& count)
{
    const cVisit visit(session);
    const tVyrCache& cache = *getSession(session).cache;
    const size_t devices = cache.deviceCount();
    if (handles == nullptr || devices > count) {
        count = devices;
        KOERR_THROW(kVyrManErrInsufficientBufferSize);
    }
    cache.writeDeviceHandles(handles);
}

void cVyrManager::queryAttributeI32(uint32_t session, uint32_t handle, uint32_t attribute,
                                    int32_t& value)
{
    const cVisit visit(session);
    const sVyrSession& found = getSession(session);
    const tVyrCache& cache = *found.cache;
    const sDeviceKey key = sDeviceKey::fromHandle(handle);
    int32_t result = 0;
    switch (attribute) {
        case kVyrManAttrPciBusNumber:
            result = key.bus;
            break;
        case kVyrManAttrPciDeviceNumber:
            result = key.device;
            break;
        case kVyrManAttrPciFunctionNumber:
            result = key.function;
            break;
        case kVyrManAttrHopsFromTerminal:
            result = cache.findDevice(key).getHopsFromTerminal();
            break;
        case kVyrManAttrDownstreamPortCount:
            result = tVyrCache::findIndexed(found.index, key).downstreamPortCount;
            break;
        case kVyrManAttrDeviceCategory:
            result = cache.findDevice(key).getDeviceCategory();
            break;
        default:
            KOERR_THROW(kVyrManErrInvalidParam);
    }
    if (result == -1 || (attribute == kVyrManAttrDeviceCategory && result == 0)) {
        KOERR_THROW(kVyrManErrAttributeNotSupported);
    }
    value = result;
}

void cVyrManager::queryAttributeUTF8(uint32_t session, uint32_t handle, uint32_t attribute,
                                     std::string& result)
{
    const cVisit visit(session);
    readStringAttribute(getSession(session), handle, attribute,
                        [&](std::string_view value) { result = value; });
}

// Names composed along a chain can outgrow the caller's fixed buffer.
void cVyrManager::queryAttributeUTF8(uint32_t session, uint32_t handle, uint32_t attribute,
                                     char* buffer)
{
    const cVisit visit(session);
    readStringAttribute(
        getSession(session), handle,
        attribute, [buffer](std::string_view value) __attribute__((always_inline)) {
            if (value.size() >= kVyrManTextBufferSize) {
                KOERR_THROW(kVyrManErrInsufficientBufferSize);
            }
            copyText(buffer, value.data(), value.size() + 1);
        });
}

}  // namespace nKoVyrManager_15_0
