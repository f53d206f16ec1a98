#pragma once
// The bridge wrapper over the loaded bridge driver library: the one library
// session of the process, and the library's statuses turned into exceptions.

#include <cstdint>
#include <vector>

#include "pciBrdWrapper/cPciBrdDynLib.h"
#include "pciBrdWrapper/iPciBrdWrapper_ex.h"

namespace nKoPciBrdWrapper_15_0 {

class cPciBrdWrapper_ex : public iPciBrdWrapper_ex {
public:
    // Loads the library; raises the loader's status (-52005 with its context)
    // when it cannot be bound.
    cPciBrdWrapper_ex();
    cPciBrdWrapper_ex(const cPciBrdWrapper_ex&) = delete;
    cPciBrdWrapper_ex& operator=(const cPciBrdWrapper_ex&) = delete;
    // Closes a session still open, then unloads the library.
    ~cPciBrdWrapper_ex() override;

    void openSession(uint32_t value) override;
    void closeSession() override;
    bool isSessionOpen() const override { return sessionOpen; }
    void findBridgesByPciIds(uint32_t vendorId, uint32_t deviceId, uint32_t subsystemVendorId,
                             uint32_t subsystemId, std::vector<uint32_t>& bridges) override;
    void findBridgeByAddress(uint8_t bus, uint8_t device, uint8_t function,
                             uint32_t& bridge) override;
    void findBridgeBySlotPath(const nKoPlatform_15_0::cSlotPath& path, uint32_t& bridge) override;
    void findParentBridgeForBus(uint8_t bus, uint32_t& bridge) override;
    void getBridgeParent(uint32_t bridge, uint32_t& parent) override;
    void getBridgeChildren(uint32_t bridge, std::vector<uint32_t>& children) override;
    void getBusChildren(uint8_t bus, std::vector<uint32_t>& children) override;
    void getRootBuses(std::vector<uint8_t>& buses) override;
    void getBridgeAddress(uint32_t bridge, uint8_t* bus, uint8_t* device,
                          uint8_t* function) override;
    void getBridgeSlotPath(uint32_t bridge, nKoPlatform_15_0::cSlotPath& path) override;
    void getBridgeSlotPathText(uint32_t bridge, std::string& text) override;
    void getBridgeIds(uint32_t bridge, uint32_t* vendorId, uint32_t* deviceId,
                      uint32_t* subsystemVendorId, uint32_t* subsystemId) override;
    void setAttributeU32(uint32_t bridge, uint32_t attribute, uint32_t value) override;
    void getAttributeU32(uint32_t bridge, uint32_t attribute, uint32_t& value) override;
    void openBridge(uint32_t bridge) override;
    void closeBridge(uint32_t bridge) override;
    void eepromUpdate(uint32_t bridge, uint16_t vendorId, uint16_t deviceId, uint32_t offset,
                      uint32_t length, uint32_t flags, const void* data) override;

private:
    // The status lives until the constructor's body has raised it or let it go.
    explicit cPciBrdWrapper_ex(koerr::ErrorStatus&& status);

    uint32_t session = kNoSession;
    bool sessionOpen = false;
    cPciBrdDynLib library;
};

}  // namespace nKoPciBrdWrapper_15_0
