#include "pciBrdWrapper/cPciBrdWrapper_ex.h"

#include "koerr/Exception.h"
#include "koerr/koerrStatusCodes.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/trace/tTrace.h"
#include "platform/slotpath/cSlotPath.h"
#include "kotumo/trace/tTraceEvent.h"

#include <string>

namespace nKoPciBrdWrapper_15_0 {

namespace {

constexpr const char* kSourceFile = "cPciBrdWrapper_ex";

// Warnings are success; each use is a raise site of its own.
#define KOPCIBRD_RAISE_IF_ERROR(status)   \
    do {                                  \
        const int32_t raised_ = (status); \
        if (raised_ < 0) {                \
            KOERR_THROW_STATUS(raised_);  \
        }                                 \
    } while (false)

// A find whose library found nothing answers kNoBridge instead of failing.
int32_t noBridgeIsNoError(int32_t status, uint32_t& bridge)
{
    // Other statuses pass through unchanged, so a real failure is still raised and a warning is
    // still ignored.
    if (status != koerr::kPciBrdErrNoBridge) {
        return status;
    }
    bridge = kNoBridge;
    return 0;
}

// The sized-output protocol: a size query, then a fetch into exactly as many
// elements. Returns the status to raise, or 0; `out` is replaced only after a
// successful fetch and keeps the length that the size query reported.
template <class tElement, class tCall>
int32_t fetchSized(std::vector<tElement>& out, tCall call)
{
    uint32_t count = 0;
    int32_t status = call(nullptr, &count);
    // A query with a null array normally ends in this status. Success instead means there is
    // nothing to report, and `out` keeps its old content, so a caller that reuses a vector clears
    // it first.
    if (status != koerr::kPciBrdErrBufferTooSmall) {
        return status;
    }
    std::vector<tElement> fetched(count, tElement{0});
    // A separate counter, because the library writes back into it while the vector's length is
    // already fixed. With 3 announced the vector has 3 elements, and any the fetch does not fill
    // stay 0.
    uint32_t written = count;
    status = call(fetched.data(), &written);
    // If more elements appeared between the two calls, the library's refusal ends up here and is
    // raised; there is no retry.
    if (status < 0) {
        return status;
    }
    out.swap(fetched);
    return 0;
}

}  // namespace

cPciBrdWrapper_ex::cPciBrdWrapper_ex() : cPciBrdWrapper_ex(koerr::ErrorStatus()) {}

// The raise belongs here and not in the delegating constructor: until this body has finished the
// object does not count as constructed, so a throw destroys the members without running
// ~cPciBrdWrapper_ex.
cPciBrdWrapper_ex::cPciBrdWrapper_ex(koerr::ErrorStatus&& status) : library(status)
{
    // Moves the load's context into the exception; the library member unloads.
    status.throwIfError();
}

cPciBrdWrapper_ex::~cPciBrdWrapper_ex()
{
    // The destructor body runs before the members are destroyed, so the library is still loaded
    // for this call.
    if (sessionOpen) {
        closeSession();
    }
}

void cPciBrdWrapper_ex::openSession(uint32_t value)
{
    if (sessionOpen) {
        closeSession();
    }
    const int32_t status = library.openSession(session, value, &session);
    KOVYR_TRACE_EVENT(
        nKoTumo_15_0::formatTraceEvent(nKoTumo_15_0::eTraceEvent::kBridgeSessionOpened,
                                       {{"status", std::to_string(status)}}),
        "bridge session: open, status %ld", long(status));
    KOPCIBRD_RAISE_IF_ERROR(status);
    sessionOpen = true;
}

void cPciBrdWrapper_ex::closeSession()
{
    // The status is only traced, because the destructor relies on this call not raising. Handle
    // and flag are reset even when the library reports an error.
    const int32_t status = library.closeSession(session);
    KOVYR_TRACE("bridge session: close, status %ld", long(status));
    session = kNoSession;
    sessionOpen = false;
}

void cPciBrdWrapper_ex::findBridgesByPciIds(uint32_t vendorId, uint32_t deviceId,
                                            uint32_t subsystemVendorId, uint32_t subsystemId,
                                            std::vector<uint32_t>& bridges)
{
    KOPCIBRD_RAISE_IF_ERROR(fetchSized(bridges, [&](uint32_t* array, uint32_t* count) {
        return library.findBridgesByPciIds(session, vendorId, deviceId, subsystemVendorId,
                                           subsystemId, array, count);
    }));
}

void cPciBrdWrapper_ex::findBridgeByAddress(uint8_t bus, uint8_t device, uint8_t function,
                                            uint32_t& bridge)
{
    KOPCIBRD_RAISE_IF_ERROR(noBridgeIsNoError(
        library.findBridgeByAddress(session, bus, device, function, &bridge), bridge));
}

void cPciBrdWrapper_ex::findBridgeBySlotPath(const nKoPlatform_15_0::cSlotPath& path,
                                             uint32_t& bridge)
{
    KOPCIBRD_RAISE_IF_ERROR(
        noBridgeIsNoError(library.findBridgeBySlotPath(session, path, &bridge), bridge));
}

void cPciBrdWrapper_ex::findParentBridgeForBus(uint8_t bus, uint32_t& bridge)
{
    // The reverse of reading kAttrSecondaryBus: if that attribute of a bridge is 5, bus 5 leads
    // back to that bridge.
    KOPCIBRD_RAISE_IF_ERROR(
        noBridgeIsNoError(library.findParentBridgeForBus(session, bus, &bridge), bridge));
}

void cPciBrdWrapper_ex::getBridgeParent(uint32_t bridge, uint32_t& parent)
{
    KOPCIBRD_RAISE_IF_ERROR(
        noBridgeIsNoError(library.getBridgeParent(session, bridge, &parent), parent));
}

void cPciBrdWrapper_ex::getBridgeChildren(uint32_t bridge, std::vector<uint32_t>& children)
{
    KOPCIBRD_RAISE_IF_ERROR(fetchSized(children, [&](uint32_t* array, uint32_t* count) {
        return library.getBridgeChildren(session, bridge, array, count);
    }));
}

void cPciBrdWrapper_ex::getBusChildren(uint8_t bus, std::vector<uint32_t>& children)
{
    KOPCIBRD_RAISE_IF_ERROR(fetchSized(children, [&](uint32_t* array, uint32_t* count) {
        return library.getBusChildren(session, bus, array, count);
    }));
}

void cPciBrdWrapper_ex::getRootBuses(std::vector<uint8_t>& buses)
{
    KOPCIBRD_RAISE_IF_ERROR(fetchSized(buses, [&](uint8_t* array, uint32_t* count) {
        return library.getRootBuses(session, array, count);
    }));
}

void cPciBrdWrapper_ex::getBridgeAddress(uint32_t bridge, uint8_t* bus, uint8_t* device,
                                         uint8_t* function)
{
    KOPCIBRD_RAISE_IF_ERROR(library.getBridgeAddress(session, bridge, bus, device, function));
}

void cPciBrdWrapper_ex::getBridgeSlotPath(uint32_t bridge, nKoPlatform_15_0::cSlotPath& path)
{
    KOPCIBRD_RAISE_IF_ERROR(library.getBridgeSlotPath(session, bridge, path));
}

void cPciBrdWrapper_ex::getBridgeSlotPathText(uint32_t bridge, std::string& text)
{
    bool copyFailed = false;
    KOPCIBRD_RAISE_IF_ERROR(library.getBridgeSlotPathText(session, bridge, text, copyFailed));
    if (copyFailed) {
        nKoTumo_15_0::tTumoStatus status;
        nKoPlatform_15_0::cSlotPath::recordCopyFailure(status);
        status.throwIfError();
    }
}

void cPciBrdWrapper_ex::getBridgeIds(uint32_t bridge, uint32_t* vendorId, uint32_t* deviceId,
                                     uint32_t* subsystemVendorId, uint32_t* subsystemId)
{
    KOPCIBRD_RAISE_IF_ERROR(
        library.getBridgeIds(session, bridge, vendorId, deviceId, subsystemVendorId, subsystemId));
}

void cPciBrdWrapper_ex::setAttributeU32(uint32_t bridge, uint32_t attribute, uint32_t value)
{
    KOPCIBRD_RAISE_IF_ERROR(library.setAttributeU32(session, bridge, attribute, value));
}

void cPciBrdWrapper_ex::getAttributeU32(uint32_t bridge, uint32_t attribute, uint32_t& value)
{
    KOPCIBRD_RAISE_IF_ERROR(library.getAttributeU32(session, bridge, attribute, &value));
}

void cPciBrdWrapper_ex::openBridge(uint32_t bridge)
{
    KOPCIBRD_RAISE_IF_ERROR(library.openBridge(session, bridge));
}

void cPciBrdWrapper_ex::closeBridge(uint32_t bridge)
{
    // The status is discarded, which is how this call keeps its promise not to raise.
    library.closeBridge(session, bridge);
}

void cPciBrdWrapper_ex::eepromUpdate(uint32_t bridge, uint16_t vendorId, uint16_t deviceId,
                                     uint32_t offset, uint32_t length, uint32_t flags,
                                     const void* data)
{
    KOPCIBRD_RAISE_IF_ERROR(
        library.eepromUpdate(session, bridge, vendorId, deviceId, offset, length, flags, data));
}

}  // namespace nKoPciBrdWrapper_15_0
