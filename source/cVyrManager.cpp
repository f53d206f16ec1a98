#include "source/cVyrManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "koerr/Exception.h"
#include "kotumo/quarks/cReadSection.h"
#include "kotumo/tTumoStatus.h"
#include "pciBrdWrapper/cPciBrdWrapper_ex.h"
#include "source/cVyrPluginFinder.h"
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
    constexpr sManagerSlot() : manager() {}
    ~sManagerSlot() {}
    union {
        std::unique_ptr<cVyrManager> manager;
    };
};

// Created and destroyed under the global lock; published for the calls.
sManagerSlot managerSlot;
std::atomic<cVyrManager*> publishedManager{nullptr};
uint32_t referenceCount = 0;

// Before any export can run.
const bool globalLockCreated = [] {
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

using tStoredText = const std::string& (tVyrCache::*)(const sDeviceKey&, uint32_t) const;
using tMadeText = std::string (tVyrCache::*)(const sDeviceKey&, uint32_t) const;

// The nine string attributes and their cache forwarders: a stored value is read in place,
// a made one (it asks a plug-in) is made for the call.
struct sStringAttribute {
    uint32_t base;
    bool indexable;
    tStoredText stored;
    tMadeText made;
};

constexpr sStringAttribute kStringAttributes[] = {
    {kVyrManAttrUpstreamPortSlotPath, false, &tVyrCache::getUpstreamPortSlotPath, nullptr},
    {kVyrManAttrUpstreamPortName, false, &tVyrCache::getUpstreamPortName, nullptr},
    {kVyrManAttrDownstreamPortSlotPath, true, &tVyrCache::getDownstreamPortSlotPath, nullptr},
    {kVyrManAttrDownstreamPortName, true, &tVyrCache::getDownstreamPortName, nullptr},
    {kVyrManAttrDeviceName, false, nullptr, &tVyrCache::getDeviceName},
    {kVyrManAttrTerminalDeviceName, false, nullptr, &tVyrCache::getTerminalDeviceName},
    {kVyrManAttrTerminalPortName, false, &tVyrCache::getTerminalPortName, nullptr},
    {kVyrManAttrModelName, false, &tVyrCache::getModelName, nullptr},
    {kVyrManAttrChainName, false, nullptr, &tVyrCache::getChainName},
};

const sStringAttribute& findStringAttribute(uint32_t attribute)
{
    const uint32_t base = attribute & ~0xFFu;
    for (const sStringAttribute& each : kStringAttributes) {
        if (each.base != base) {
            continue;
        }
        if (!each.indexable && base != attribute) {
            KOERR_THROW_EXTRA(
                kVyrManErrInvalidParam,
                {{"Message", "Tried to specify an index on a non-indexable attribute."}});
        }
        return each;
    }
    KOERR_THROW(kVyrManErrInvalidParam);
}

// The attribute is checked before the device is looked up; then the no-value check, then
// `deliver` with the value.
template <class tDeliver>
void readStringAttribute(const tVyrCache& cache, uint32_t handle, uint32_t attribute,
                         tDeliver&& deliver)
{
    const sStringAttribute& known = findStringAttribute(attribute);
    const sDeviceKey key = sDeviceKey::fromHandle(handle);
    const uint32_t port = attribute & 0xFFu;
    const auto check = [&](const std::string& value) {
        if (nKoVyrPluginWrapper_15_0::isNoValue(value)) {
            KOERR_THROW(kVyrManErrAttributeNotSupported);
        }
        deliver(value);
    };
    if (known.stored != nullptr) {
        check((cache.*known.stored)(key, port));
        return;
    }
    check((cache.*known.made)(key, port));
}

// Where `identifier` is, or would go, in the ordered table.
tVyrSessionTable::const_iterator placeOf(const tVyrSessionTable& open, uint32_t identifier)
{
    return std::lower_bound(
        open.begin(), open.end(), identifier,
        [](const sVyrSession& session, uint32_t wanted) { return session.identifier < wanted; });
}

}  // namespace

bool holdsSession(const tVyrSessionTable& open, uint32_t identifier)
{
    const auto found = placeOf(open, identifier);
    return found != open.end() && found->identifier == identifier;
}

// A call's place in the read section, and the manager it found there.
class cVyrManager::cVisit {
public:
    cVisit() : guard(calls), manager(publishedManager.load())
    {
        if (manager == nullptr) {
            KOERR_THROW(kVyrManErrSoftwareFault);
        }
    }
    cVisit(const cVisit&) = delete;
    cVisit& operator=(const cVisit&) = delete;

    cVyrManager* operator->() const { return manager; }

private:
    cReadGuard guard;
    cVyrManager* manager;
};

int32_t cVyrManager::acquire(uint32_t flags)
{
    requireGlobalLock();
    requireOutsideCalls();
    cLock guard(globalLock);
    if (referenceCount == 0) {
        managerSlot.manager = std::make_unique<cVyrManager>();
        publishedManager.store(managerSlot.manager.get());
    }
    ++referenceCount;
    return (flags & kVyrManFlagNoWarning) != 0 ? 0 : koerr::kVyrManWarnFlagBit0Clear;
}

void cVyrManager::release()
{
    requireGlobalLock();
    cLock guard(globalLock);
    if (referenceCount == 0) {
        return;
    }
    --referenceCount;
    if (referenceCount != 0) {
        return;
    }
    publishedManager.store(nullptr);
    calls.synchronize();
    managerSlot.manager.reset();
}

uint32_t cVyrManager::openSession()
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
    return manager->open();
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
        if (manager == nullptr) {
            return;
        }
        ++referenceCount;
    }
    size_t removed = 0;
    try {
        removed = manager->closeSession(session);
    } catch (...) {
        release();
        throw;
    }
    release();
    if (removed != 0) {
        release();
    }
}

void cVyrManager::seedLastSession(uint32_t last)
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
    cLock guard(manager->managerLock);
    manager->lastSession = last;
}

cVyrManager::cVyrManager()
{
    tTumoStatus status;
    managerLock.create(status);
    status.throwIfError();
    ownedSessions = std::make_unique<tVyrSessionTable>();
    spareSessions = std::make_unique<tVyrSessionTable>();
    sessions.store(ownedSessions.get());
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
        KOVYR_TRACE("bridge library: not usable: %s", traceCurrentError().c_str());
        throw;
    }
}

cVyrManager::~cVyrManager() = default;

// The old table is emptied, and the snapshot it alone held destroyed, once no call reads it.
void cVyrManager::publish(std::unique_ptr<tVyrSessionTable> table)
{
    sessions.store(table.get());
    std::unique_ptr<tVyrSessionTable> old = std::exchange(ownedSessions, std::move(table));
    calls.synchronize();
    old->clear();
    if (!spareSessions || spareSessions->capacity() < old->capacity()) {
        spareSessions = std::move(old);
    }
}

uint32_t cVyrManager::open()
{
    cLock guard(managerLock);
    auto cache = std::make_shared<const tVyrCache>(pluginManager.get());
    const uint32_t identifier = nextSessionIdentifier(lastSession, *ownedSessions);
    auto table = std::make_unique<tVyrSessionTable>();
    table->reserve(ownedSessions->size() + 1);
    spareSessions->reserve(ownedSessions->size() + 1);
    *table = *ownedSessions;
    table->insert(placeOf(*table, identifier), sVyrSession{identifier, std::move(cache)});
    lastSession = identifier;
    publish(std::move(table));
    KOVYR_TRACE("session %u: opened", unsigned(identifier));
    return identifier;
}

// Fills the spare table, which has room for every open session: closing allocates nothing.
size_t cVyrManager::closeSession(uint32_t session)
{
    cLock guard(managerLock);
    if (!holdsSession(*ownedSessions, session)) {
        return 0;
    }
    std::unique_ptr<tVyrSessionTable> table = std::move(spareSessions);
    for (const sVyrSession& each : *ownedSessions) {
        if (each.identifier != session) {
            table->push_back(each);
        }
    }
    publish(std::move(table));
    return 1;
}

const tVyrCache& cVyrManager::getSessionCache(uint32_t session) const
{
    const tVyrSessionTable& open = *sessions.load();
    const auto found = placeOf(open, session);
    if (found == open.end() || found->identifier != session) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return *found->cache;
}

void cVyrManager::waitForNotification()
{
    const cVisit manager;
    KOERR_THROW(kVyrManErrNotificationsNotAvailable);
}

uint32_t cVyrManager::getDeviceHandle(uint32_t session, const sDeviceKey& key)
{
    const cVisit manager;
    if (!manager->getSessionCache(session).holdsDevice(key)) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return key.toHandle();
}

void cVyrManager::getDeviceHandles(uint32_t session, uint32_t* handles, uint64_t& count)
{
    const cVisit manager;
    const tVyrCache& cache = manager->getSessionCache(session);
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
    const cVisit manager;
    const tVyrCache& cache = manager->getSessionCache(session);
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
            result = cache.findDevice(key).getDownstreamPortCount();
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
    const cVisit manager;
    readStringAttribute(manager->getSessionCache(session), handle, attribute,
                        [&](const std::string& value) { result = value; });
}

// Names composed along a chain can outgrow the caller's fixed buffer.
void cVyrManager::queryAttributeUTF8(uint32_t session, uint32_t handle, uint32_t attribute,
                                     char* buffer)
{
    const cVisit manager;
    readStringAttribute(manager->getSessionCache(session), handle, attribute,
                        [&](const std::string& value) {
                            if (value.size() >= kVyrManTextBufferSize) {
                                KOERR_THROW(kVyrManErrInsufficientBufferSize);
                            }
                            std::memcpy(buffer, value.c_str(), value.size() + 1);
                        });
}

}  // namespace nKoVyrManager_15_0
