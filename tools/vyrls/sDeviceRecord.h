#pragma once
// Everything the public interface tells about one device, read once, and the
// link state that vyrls itself reads from the device tree.

#include "include/kovyrmgr.h"
#include "tools/vyrls/sLinkState.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

// A value and the status of the call that read it: 0 present,
// kVyrManErrAttributeNotSupported absent, anything else a failed read.
struct sIntValue {
    int32_t status = kVyrManErrAttributeNotSupported;
    int32_t value = -1;
    bool present() const { return status == kVyrManSuccess; }
    bool failed() const
    {
        return status != kVyrManSuccess && status != kVyrManErrAttributeNotSupported;
    }
};

struct sTextValue {
    int32_t status = kVyrManErrAttributeNotSupported;
    std::string value;
    bool ansi = false;  // the library's bytes were no UTF-8: `value` is decoded from the code page
    bool present() const { return status == kVyrManSuccess; }
    bool failed() const
    {
        return status != kVyrManSuccess && status != kVyrManErrAttributeNotSupported;
    }
};

struct sPortRecord {
    sTextValue name;      // kVyrManAttrDownstreamPortName + port
    sTextValue slotPath;  // kVyrManAttrDownstreamPortSlotPath + port
};

struct sDeviceRecord {
    uint32_t handle = 0;
    sIntValue hopsFromTerminal;
    sIntValue downstreamPortCount;
    sIntValue deviceCategory;
    sIntValue pciBusNumber;
    sIntValue pciDeviceNumber;
    sIntValue pciFunctionNumber;
    sTextValue upstreamPortSlotPath;
    sTextValue upstreamPortName;
    sTextValue deviceName;
    sTextValue terminalDeviceName;
    sTextValue terminalPortName;
    sTextValue modelName;
    sTextValue chainName;
    std::vector<sPortRecord> ports;
    sLinkState link;  // not from the library: cLinkReader
};

// The catalogue in the order of its identifiers; the keys are the constants'
// names without "kVyrManAttr", and are what --json and --device print.
struct sIntAttribute {
    uint32_t id;
    const char* key;
    sIntValue sDeviceRecord::*member;
};

struct sTextAttribute {
    uint32_t id;
    const char* key;
    sTextValue sDeviceRecord::*member;
};

inline constexpr std::array kIntAttributes = {
    sIntAttribute{kVyrManAttrHopsFromTerminal, "hopsFromTerminal",
                  &sDeviceRecord::hopsFromTerminal},
    sIntAttribute{kVyrManAttrDownstreamPortCount, "downstreamPortCount",
                  &sDeviceRecord::downstreamPortCount},
    sIntAttribute{kVyrManAttrDeviceCategory, "deviceCategory", &sDeviceRecord::deviceCategory},
    sIntAttribute{kVyrManAttrPciBusNumber, "pciBusNumber", &sDeviceRecord::pciBusNumber},
    sIntAttribute{kVyrManAttrPciDeviceNumber, "pciDeviceNumber", &sDeviceRecord::pciDeviceNumber},
    sIntAttribute{kVyrManAttrPciFunctionNumber, "pciFunctionNumber",
                  &sDeviceRecord::pciFunctionNumber},
};

// The two indexable ones, downstreamPortSlotPath (0x02006700) and
// downstreamPortName (0x02006800), live in `ports`.
inline constexpr std::array kTextAttributes = {
    sTextAttribute{kVyrManAttrUpstreamPortSlotPath, "upstreamPortSlotPath",
                   &sDeviceRecord::upstreamPortSlotPath},
    sTextAttribute{kVyrManAttrUpstreamPortName, "upstreamPortName",
                   &sDeviceRecord::upstreamPortName},
    sTextAttribute{kVyrManAttrDeviceName, "deviceName", &sDeviceRecord::deviceName},
    sTextAttribute{kVyrManAttrTerminalDeviceName, "terminalDeviceName",
                   &sDeviceRecord::terminalDeviceName},
    sTextAttribute{kVyrManAttrTerminalPortName, "terminalPortName",
                   &sDeviceRecord::terminalPortName},
    sTextAttribute{kVyrManAttrModelName, "modelName", &sDeviceRecord::modelName},
    sTextAttribute{kVyrManAttrChainName, "chainName", &sDeviceRecord::chainName},
};

inline constexpr const char* kPortSlotPathKey = "downstreamPortSlotPath";
inline constexpr const char* kPortNameKey = "downstreamPortName";

// A read that failed for another reason than a missing value.
struct sFailedRead {
    std::string key;  // as --json names it, "downstreamPortName[1]" for a port
    int32_t status;
};

std::vector<sFailedRead> failedReads(const sDeviceRecord& device);

}  // namespace nKoVyrLs_15_0
