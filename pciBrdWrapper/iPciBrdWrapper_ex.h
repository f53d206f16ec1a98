#pragma once
// The bridge topology as the rest of the system sees it: one library session,
// failures raised as koerr::Exception, "no bridge" as kNoBridge, and
// variable-length answers in vectors.
//
// Every operation but closeSession, isSessionOpen and closeBridge raises the
// library's negative status with "l_MacroStatus"; outputs may then hold what the
// library wrote. Warnings are ignored. The operations do not look at the
// session flag: the library judges the handles it is given.

#include <cstdint>
#include <string>
#include <vector>

#include "pciBrdWrapper/kopcibrd.h"

namespace nKoPlatform_15_0 {
class cSlotPath;
}

namespace nKoPciBrdWrapper_15_0 {

// Bridge handle meaning "no bridge", and the session handle while none is open.
inline constexpr uint32_t kNoBridge = 0xFFFFFFFF;
inline constexpr uint32_t kNoSession = 0xFFFFFFFF;
// The bus directly below a bridge.
inline constexpr uint32_t kAttrSecondaryBus = kKoPciBrdAttrSecondaryBus;

class iPciBrdWrapper_ex {
public:
    virtual ~iPciBrdWrapper_ex() = default;

    // Closes a session still open first.
    virtual void openSession(uint32_t value) = 0;
    // Never raises; afterwards no session is held.
    virtual void closeSession() = 0;
    virtual bool isSessionOpen() const = 0;

    // Sized: the vector is replaced only when the library reports elements, and
    // then holds exactly as many as its size query announced.
    virtual void findBridgesByPciIds(uint32_t vendorId, uint32_t deviceId,
                                     uint32_t subsystemVendorId, uint32_t subsystemId,
                                     std::vector<uint32_t>& bridges) = 0;

    // Finds: kNoBridge when nothing matches.
    virtual void findBridgeByAddress(uint8_t bus, uint8_t device, uint8_t function,
                                     uint32_t& bridge) = 0;
    virtual void findBridgeBySlotPath(const nKoPlatform_15_0::cSlotPath& path,
                                      uint32_t& bridge) = 0;
    // The bridge whose secondary bus `bus` is.
    virtual void findParentBridgeForBus(uint8_t bus, uint32_t& bridge) = 0;
    virtual void getBridgeParent(uint32_t bridge, uint32_t& parent) = 0;

    virtual void getBridgeChildren(uint32_t bridge, std::vector<uint32_t>& children) = 0;
    virtual void getBusChildren(uint8_t bus, std::vector<uint32_t>& children) = 0;
    virtual void getRootBuses(std::vector<uint8_t>& buses) = 0;

    // Each output may be null; `bus` is the bus on which the bridge sits.
    virtual void getBridgeAddress(uint32_t bridge, uint8_t* bus, uint8_t* device,
                                  uint8_t* function) = 0;
    // Replaces `path` by the bridge's slot path; a library that reports none
    // leaves it as it was.
    virtual void getBridgeSlotPath(uint32_t bridge, nKoPlatform_15_0::cSlotPath& path) = 0;
    // What cSlotPath::toString writes of the path that getBridgeSlotPath gives a new
    // cSlotPath, with the same calls into the library; a failed copy raises as toString's
    // record would. `text` is left alone when the library's answer is raised.
    virtual void getBridgeSlotPathText(uint32_t bridge, std::string& text) = 0;
    virtual void getBridgeIds(uint32_t bridge, uint32_t* vendorId, uint32_t* deviceId,
                              uint32_t* subsystemVendorId, uint32_t* subsystemId) = 0;
    virtual void setAttributeU32(uint32_t bridge, uint32_t attribute, uint32_t value) = 0;
    virtual void getAttributeU32(uint32_t bridge, uint32_t attribute, uint32_t& value) = 0;
    virtual void openBridge(uint32_t bridge) = 0;
    // Never raises.
    virtual void closeBridge(uint32_t bridge) = 0;
    virtual void eepromUpdate(uint32_t bridge, uint16_t vendorId, uint16_t deviceId,
                              uint32_t offset, uint32_t length, uint32_t flags,
                              const void* data) = 0;
};

}  // namespace nKoPciBrdWrapper_15_0
