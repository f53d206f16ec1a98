#pragma once
// The interface every source of devices implements: the built-in device-tree plug-in and the
// adapter over an external plug-in library.
//
// Contract, as the plug-in manager drives it:
//   1. First enumeration: initialize, getDeviceCount, then per device index the three PCI
//      location attributes.
//   2. Every later enumeration: finalize, initialize, getDeviceCount, PCI location again.
//   3. Between enumerations: attribute reads by the plug-in manager and the device model.
//   4. The destructor, when the plug-in manager goes.
// Every call is made under the plug-in manager's lock, so a plug-in never sees two calls at
// once, but successive calls may come from different threads. Construction and destruction
// run under the global lock.
//
// Device indexes run from 0 to count - 1 of the last initialize and stay valid until the next
// finalize. finalize may follow a failed initialize and must then do nothing harmful.
// Callers preset outputs with the no-value (count 0, integer -1, text "_"; the category and the
// port count are integers preset to 0, which reads as none and as no ports); a plug-in may leave
// an output untouched to mean "no value". Failures are raised as koerr::Exception carrying a
// negative status.

#include <cstdint>
#include <string>

namespace nKoVyrManager_15_0 {
namespace nKoVyrPluginWrapper_15_0 {

// Attribute identifier layout: value type in bits 24..31 (0x01 signed 32-bit integer, 0x02
// UTF-8 text), attribute number in bits 8..23, port number in bits 0..7 for the indexed ones.
inline constexpr uint32_t kVyrPluginAttrTypeMask = 0xFF000000u;
inline constexpr uint32_t kVyrPluginAttrTypeI32 = 0x01000000u;
inline constexpr uint32_t kVyrPluginAttrTypeUTF8 = 0x02000000u;
inline constexpr uint32_t kVyrPluginAttrIndexMask = 0x000000FFu;

// Integer attributes (getDeviceAttributeI32).
inline constexpr uint32_t kVyrPluginAttrDeviceCategory = 0x01000100u;  // 0 means none
inline constexpr uint32_t kVyrPluginAttrPciBusNumber = 0x01000200u;
inline constexpr uint32_t kVyrPluginAttrPciDeviceNumber = 0x01000300u;
inline constexpr uint32_t kVyrPluginAttrPciFunctionNumber = 0x01000400u;
// Bus number on which the bridge of the device's upstream port sits.
inline constexpr uint32_t kVyrPluginAttrUpstreamLinkId = 0x01000500u;
inline constexpr uint32_t kVyrPluginAttrDownstreamPortCount = 0x01000600u;
// + port number: bus number directly below the port's bridge.
inline constexpr uint32_t kVyrPluginAttrDownstreamPortLinkId = 0x01000700u;

// Text attributes (getDeviceAttributeUTF8).
inline constexpr uint32_t kVyrPluginAttrModelName = 0x02000100u;
// Relative slot path from the device's own function to its upstream port's bridge; empty text
// means the device's own function is that bridge.
inline constexpr uint32_t kVyrPluginAttrUpstreamMap = 0x02000200u;
// + port number: relative slot path to the port's bridge.
inline constexpr uint32_t kVyrPluginAttrDownstreamPortMap = 0x02000300u;
// + port number: the port's name as shown to users.
inline constexpr uint32_t kVyrPluginAttrDownstreamPortVisibleName = 0x02000400u;
inline constexpr uint32_t kVyrPluginAttrTerminalDeviceName = 0x02000500u;

// The no-value of each attribute type.
inline constexpr int32_t kVyrPluginNoValueI32 = -1;
inline constexpr const char* kVyrPluginNoValueText = "_";

inline bool isNoValue(const std::string& text)
{
    return text == kVyrPluginNoValueText;
}

class iVyrPlugin {
public:
    virtual ~iVyrPlugin() = default;

    // Makes the plug-in ready and builds its device list.
    virtual void initialize() = 0;
    // Drops the device list and releases what initialize took.
    virtual void finalize() = 0;
    // Writes the number of devices of the last initialize.
    virtual void getDeviceCount(uint32_t& count) = 0;
    // Writes the value, or leaves it unchanged when the device has none.
    virtual void getDeviceAttributeI32(uint32_t index, uint32_t attribute, int32_t& value) = 0;
    // Assigns the UTF-8 text, or leaves it unchanged (or assigns "_") when there is none.
    virtual void getDeviceAttributeUTF8(uint32_t index, uint32_t attribute, std::string& value) = 0;
    // "TUMO Plugin" for the built-in plug-in, the library path for an external one.
    virtual std::string getName() const = 0;
};

}  // namespace nKoVyrPluginWrapper_15_0
}  // namespace nKoVyrManager_15_0
