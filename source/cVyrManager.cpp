#include "source/cVyrManager.h"

#include <utility>
#include <vector>

#include "koerr/Exception.h"
#include "kotumo/tTumoStatus.h"
#include "pciBrdWrapper/cPciBrdWrapper_ex.h"
#include "source/cVyrPluginFinder.h"

namespace nKoVyrManager_15_0 {
namespace {

constexpr const char* kSourceFile = "cVyrManager";

using nKoTumo_15_0::cCriticalSection;
using nKoTumo_15_0::cLock;
using nKoTumo_15_0::tTumoStatus;

// Holds the manager pointer without destroying it at unload: a manager that still has
// sessions then is left alone.
struct sManagerSlot {
    constexpr sManagerSlot() : manager() {}
    ~sManagerSlot() {}
    union {
        std::shared_ptr<cVyrManager> manager;
    };
};

tTumoStatus globalLockStatus;
cCriticalSection globalLock;
sManagerSlot managerSlot;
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

// Whichever thread drops the last reference destroys the manager under the global lock.
struct sManagerHolder {
    std::unique_ptr<cVyrManager> manager;
    ~sManagerHolder()
    {
        cLock guard(globalLock);
        manager.reset();
    }
};

std::shared_ptr<cVyrManager> createManager()
{
    auto holder = std::make_shared<sManagerHolder>();
    holder->manager = std::make_unique<cVyrManager>();
    cVyrManager* const manager = holder->manager.get();
    return std::shared_ptr<cVyrManager>(std::move(holder), manager);
}

using tStringReader = std::string (*)(const tVyrCache&, const sDeviceKey&, uint32_t port);

struct sStringAttribute {
    uint32_t base;
    bool indexable;
    tStringReader read;
};

constexpr sStringAttribute kStringAttributes[] = {
    {kVyrManAttrUpstreamPortSlotPath, false,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t) {
         return cache.getUpstreamPortSlotPath(key);
     }},
    {kVyrManAttrUpstreamPortName, false,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t) {
         return cache.getUpstreamPortName(key);
     }},
    {kVyrManAttrDownstreamPortSlotPath, true,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t port) {
         return cache.getDownstreamPortSlotPath(key, port);
     }},
    {kVyrManAttrDownstreamPortName, true,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t port) {
         return cache.getDownstreamPortName(key, port);
     }},
    {kVyrManAttrDeviceName, false,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t) {
         return cache.getDeviceName(key);
     }},
    {kVyrManAttrTerminalDeviceName, false,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t) {
         return cache.getTerminalDeviceName(key);
     }},
    {kVyrManAttrTerminalPortName, false,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t) {
         return cache.getTerminalPortName(key);
     }},
    {kVyrManAttrModelName, false,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t) {
         return cache.getModelName(key);
     }},
    {kVyrManAttrChainName, false,
     [](const tVyrCache& cache, const sDeviceKey& key, uint32_t) {
         return cache.getChainName(key);
     }},
};

const sStringAttribute& findStringAttribute(uint32_t attribute)
{
    const uint32_t base = attribute & ~0xFFu;
    for (const sStringAttribute& each : kStringAttributes) {
        if (each.base != base) {
            continue;
        }
        if (!each.indexable && base != attribute) {
            KOERR_THROW_EXTRA(kVyrManErrInvalidParam,
                              {{"Message", "Tried to specify an index on a non-indexable attribute."}});
        }
        return each;
    }
    KOERR_THROW(kVyrManErrInvalidParam);
}

}  // namespace

int32_t cVyrManager::acquire(uint32_t flags)
{
    requireGlobalLock();
    cLock guard(globalLock);
    if (referenceCount == 0) {
        managerSlot.manager = createManager();
    }
    ++referenceCount;
    return (flags & kVyrManFlagNoWarning) != 0 ? 0 : koerr::kVyrManWarnFlagBit0Clear;
}

std::shared_ptr<cVyrManager> cVyrManager::getManager()
{
    requireGlobalLock();
    cLock guard(globalLock);
    if (!managerSlot.manager) {
        KOERR_THROW(kVyrManErrSoftwareFault);
    }
    return managerSlot.manager;
}

void cVyrManager::release()
{
    requireGlobalLock();
    cLock guard(globalLock);
    if (referenceCount == 0) {
        return;
    }
    --referenceCount;
    if (referenceCount == 0) {
        managerSlot.manager.reset();
    }
}

cVyrManager::cVyrManager()
{
    tTumoStatus status;
    managerLock.create(status);
    status.throwIfError();
    auto finder = std::make_shared<cVyrPluginFinder>();
    auto bridge = std::make_shared<nKoPciBrdWrapper_15_0::cPciBrdWrapper_ex>();
    pluginManager = std::make_shared<cVyrPluginManager>(std::move(finder), std::move(bridge));
}

cVyrManager::~cVyrManager() = default;

uint32_t cVyrManager::openSession()
{
    cLock guard(managerLock);
    auto cache = std::make_shared<tVyrCache>(pluginManager.get());
    lastSession = nextSessionIdentifier(lastSession, sessions);
    sessions.emplace(lastSession, std::move(cache));
    return lastSession;
}

size_t cVyrManager::closeSession(uint32_t session) { return sessions.erase(session); }

std::shared_ptr<const tVyrCache> cVyrManager::getSessionCache(uint32_t session)
{
    std::shared_ptr<const tVyrCache> cache;
    {
        cLock guard(managerLock);
        const auto found = sessions.find(session);
        if (found != sessions.end()) {
            cache = found->second;
        }
    }
    if (!cache) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return cache;
}

uint32_t cVyrManager::getDeviceHandle(uint32_t session, const sDeviceKey& key)
{
    const auto cache = getSessionCache(session);
    if (!cache->holdsDevice(key)) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
    return key.toHandle();
}

void cVyrManager::getDeviceHandles(uint32_t session, uint32_t* handles, uint64_t& count)
{
    const auto cache = getSessionCache(session);
    std::vector<sDeviceKey> keys;
    cache->getDeviceKeys(keys);
    if (handles == nullptr || keys.size() > count) {
        count = keys.size();
        KOERR_THROW(kVyrManErrInsufficientBufferSize);
    }
    for (const sDeviceKey& key : keys) {
        *handles++ = key.toHandle();
    }
}

void cVyrManager::waitForNotification() { KOERR_THROW(kVyrManErrNotificationsNotAvailable); }

void cVyrManager::queryAttributeI32(uint32_t session, uint32_t handle, uint32_t attribute,
                                    int32_t& value)
{
    const auto cache = getSessionCache(session);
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
        result = cache->findDevice(key).getHopsFromTerminal();
        break;
    case kVyrManAttrDownstreamPortCount:
        result = cache->findDevice(key).getDownstreamPortCount();
        break;
    case kVyrManAttrDeviceCategory:
        result = cache->findDevice(key).getDeviceCategory();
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
    const auto cache = getSessionCache(session);
    const sStringAttribute& known = findStringAttribute(attribute);
    std::string value = known.read(*cache, sDeviceKey::fromHandle(handle), attribute & 0xFFu);
    if (value == nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText) {
        KOERR_THROW(kVyrManErrAttributeNotSupported);
    }
    result = std::move(value);
}

}  // namespace nKoVyrManager_15_0
