#pragma once
// A forward walk over every present device of the machine, with reads of the
// values in each device's "DeviceProperties" and "BusProperties" registry keys.
// Failures are recorded in the caller's status, never raised.

#include <cstdint>

#include "kotumo/quarks/tUniqueHandleTemplated.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {

// Owner of a device information set; -1 is INVALID_HANDLE_VALUE.
using tDeviceInfoSet = tUniqueHandleTemplated<HDEVINFO, -1, SetupDiDestroyDeviceInfoList>;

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

private:
    void readProperty(const char* group, const char* name, void* buffer, uint32_t size,
                      tTumoStatus& status) const;

    tDeviceInfoSet deviceInfoSet;
    uint32_t index = 0;
    SP_DEVINFO_DATA deviceInfoData = {};
    // Whether a current device exists (what valid() answers).
    BOOL hasCurrent = FALSE;
};

}  // namespace nKoTumo_15_0
