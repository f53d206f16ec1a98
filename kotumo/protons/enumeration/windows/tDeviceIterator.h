#pragma once
// A forward walk over every present device of the machine, with reads of the
// values in each device's "DeviceProperties" and "BusProperties" registry keys.
// Failures are recorded in the caller's status, never raised.

#include <cstdint>
#include <string>
#include <vector>

#include "kotumo/protons/driver/tWinRegistryKey.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"
#include "kotumo/win32Handles.h"

namespace nKoTumo_15_0 {

// A value of a device's property key as the trace describes it.
struct sPropertyValueInfo {
    std::string name;
    uint32_t type = REG_NONE;
    uint32_t size = 0;  // of the data, in bytes
};
using tPropertyValueList = std::vector<sPropertyValueInfo>;

class tDeviceIterator {
public:
    // Builds the set of present devices of every class and stands on the first.
    // Nothing is built when the status already holds an error.
    explicit tDeviceIterator(tTumoStatus& status);
    tDeviceIterator(const tDeviceIterator&) = delete;
    tDeviceIterator& operator=(const tDeviceIterator&) = delete;

    bool valid() const { return hasCurrent != FALSE; }
    // The end of the set, or any failure to enumerate, ends the walk silently.
    void advance();

    // Copy the raw data of a value of the current device into `buffer` (at most
    // `size` bytes; bytes past the data keep what they held). Neither the type nor
    // the length is passed back. Data larger than the buffer gives -52019.
    void getDeviceProperty(const char* name, void* buffer, uint32_t size,
                           tTumoStatus& status) const;
    void getBusProperty(const char* name, void* buffer, uint32_t size, tTumoStatus& status) const;

    // For the trace, which says what a node holds in the wrong type or key: the current
    // device's instance ID ("PCI\VEN_...\..."), empty when it cannot be read, and every value
    // of its "DeviceProperties" or "BusProperties" key, in registry order (false when the key
    // cannot be opened). Neither is part of the walk that the built-in plug-in relies on.
    std::string instanceId() const;
    bool listDeviceProperties(tPropertyValueList& values) const;
    bool listBusProperties(tPropertyValueList& values) const;

private:
    bool openGroup(const char* group, tWinRegistryKey& hardwareKey, tWinRegistryKey& groupKey,
                   tTumoStatus& status) const;
    bool listProperties(const char* group, tPropertyValueList& values) const;
    void readProperty(const char* group, const char* name, void* buffer, uint32_t size,
                      tTumoStatus& status) const;

    tDeviceInfoSet deviceInfoSet;
    uint32_t index = 0;
    SP_DEVINFO_DATA deviceInfoData = {};
    // Whether a current device exists (what valid() answers).
    BOOL hasCurrent = FALSE;
};

}  // namespace nKoTumo_15_0
