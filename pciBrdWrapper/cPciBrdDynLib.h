#pragma once
// Run-time binding to the PCI bridge driver library kopcibrd.dll: loads it by
// file name, looks up its 18 entry points and forwards one operation to each.

#include <cstdint>
#include <string>

#include "kodynlib/dynload.h"
#include "koerr/ErrorStatus.h"
#include "pciBrdWrapper/kopcibrd.h"

namespace nKoPlatform_15_0 {
class cSlotPath;
}

namespace nKoPciBrdWrapper_15_0 {

class cPciBrdDynLib {
public:
    // Failures are recorded in `status` (the first missing entry point, -52005),
    // never raised; the entries stay null from the first one that failed.
    explicit cPciBrdDynLib(koerr::ErrorStatus& status);
    cPciBrdDynLib(const cPciBrdDynLib&) = delete;
    cPciBrdDynLib& operator=(const cPciBrdDynLib&) = delete;
    virtual ~cPciBrdDynLib();

    // Each returns the entry point's status, or -313008 when the entry is
    // missing; closeSession and closeBridge then return 0.
    virtual int32_t openSession(uint32_t session, uint32_t value, uint32_t* newSession);
    virtual int32_t closeSession(uint32_t session);
    virtual int32_t findBridgesByPciIds(uint32_t session, uint32_t vendorId, uint32_t deviceId,
                                        uint32_t subsystemVendorId, uint32_t subsystemId,
                                        uint32_t* bridges, uint32_t* count);
    virtual int32_t findBridgeByAddress(uint32_t session, uint8_t bus, uint8_t device,
                                        uint8_t function, uint32_t* bridge);
    // Passes the path's text form; a path that cannot be formatted returns the
    // slot path status without asking the library.
    virtual int32_t findBridgeBySlotPath(uint32_t session, const nKoPlatform_15_0::cSlotPath& path,
                                         uint32_t* bridge);
    virtual int32_t findParentBridgeForBus(uint32_t session, uint8_t bus, uint32_t* bridge);
    virtual int32_t getBridgeParent(uint32_t session, uint32_t bridge, uint32_t* parent);
    virtual int32_t getBridgeChildren(uint32_t session, uint32_t bridge, uint32_t* children,
                                      uint32_t* count);
    virtual int32_t getBusChildren(uint32_t session, uint8_t bus, uint32_t* children,
                                   uint32_t* count);
    virtual int32_t getRootBuses(uint32_t session, uint8_t* buses, uint32_t* count);
    virtual int32_t getBridgeAddress(uint32_t session, uint32_t bridge, uint8_t* bus,
                                     uint8_t* device, uint8_t* function);
    // Asks for the size, fetches the text and parses it into `path`. A library
    // that reports no text (size query answers success) leaves `path` as it was.
    virtual int32_t getBridgeSlotPath(uint32_t session, uint32_t bridge,
                                      nKoPlatform_15_0::cSlotPath& path);
    // The same fetch, giving what cSlotPath::toString writes of the path that getBridgeSlotPath
    // gives a new cSlotPath; a text already in that form is passed on without being parsed.
    // A copy that could not be allocated sets `copyFailed` and returns 0.
    virtual int32_t getBridgeSlotPathText(uint32_t session, uint32_t bridge, std::string& text,
                                          bool& copyFailed);
    virtual int32_t getBridgeIds(uint32_t session, uint32_t bridge, uint32_t* vendorId,
                                 uint32_t* deviceId, uint32_t* subsystemVendorId,
                                 uint32_t* subsystemId);
    virtual int32_t setAttributeU32(uint32_t session, uint32_t bridge, uint32_t attribute,
                                    uint32_t value);
    virtual int32_t getAttributeU32(uint32_t session, uint32_t bridge, uint32_t attribute,
                                    uint32_t* value);
    virtual int32_t openBridge(uint32_t session, uint32_t bridge);
    virtual int32_t closeBridge(uint32_t session, uint32_t bridge);
    virtual int32_t eepromUpdate(uint32_t session, uint32_t bridge, uint16_t vendorId,
                                 uint16_t deviceId, uint32_t offset, uint32_t length,
                                 uint32_t flags, const void* data);

private:
    // The entry members in the order of kKoPciBrdEntryPointNames.
    static constexpr auto entries();

    nKoTumo_15_0::tModuleHandle library;
    decltype(&KoPciBrd_OpenSession) openSessionEntry = nullptr;
    decltype(&KoPciBrd_CloseSession) closeSessionEntry = nullptr;
    decltype(&KoPciBrd_FindBridgesByPciIds) findBridgesByPciIdsEntry = nullptr;
    decltype(&KoPciBrd_FindBridgeByAddress) findBridgeByAddressEntry = nullptr;
    decltype(&KoPciBrd_FindBridgeBySlotPath) findBridgeBySlotPathEntry = nullptr;
    decltype(&KoPciBrd_FindParentBridgeForBus) findParentBridgeForBusEntry = nullptr;
    decltype(&KoPciBrd_GetBridgeParent) getBridgeParentEntry = nullptr;
    decltype(&KoPciBrd_GetBridgeChildren) getBridgeChildrenEntry = nullptr;
    decltype(&KoPciBrd_GetBusChildren) getBusChildrenEntry = nullptr;
    decltype(&KoPciBrd_GetRootBuses) getRootBusesEntry = nullptr;
    decltype(&KoPciBrd_GetBridgeAddress) getBridgeAddressEntry = nullptr;
    decltype(&KoPciBrd_GetBridgeSlotPath) getBridgeSlotPathEntry = nullptr;
    decltype(&KoPciBrd_GetBridgeIds) getBridgeIdsEntry = nullptr;
    decltype(&KoPciBrd_SetAttributeU32) setAttributeU32Entry = nullptr;
    decltype(&KoPciBrd_GetAttributeU32) getAttributeU32Entry = nullptr;
    decltype(&KoPciBrd_OpenBridge) openBridgeEntry = nullptr;
    decltype(&KoPciBrd_CloseBridge) closeBridgeEntry = nullptr;
    decltype(&KoPciBrd_EepromUpdate) eepromUpdateEntry = nullptr;
};

}  // namespace nKoPciBrdWrapper_15_0
