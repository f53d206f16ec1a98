#pragma once
// One session of kovyrmgr, open for the life of the object.

#include "tools/vyrls/sDeviceRecord.h"

#include <cstdint>
#include <vector>

namespace nKoVyrLs_15_0 {

class cVyrSession {
public:
    // Raises cStatusError when vyrManager_initialize fails.
    explicit cVyrSession(uint32_t flags);
    ~cVyrSession();
    cVyrSession(const cVyrSession&) = delete;
    cVyrSession& operator=(const cVyrSession&) = delete;

    // Every device of the session in ascending handle order, with its link state.
    std::vector<sDeviceRecord> readDevices() const;
    sDeviceRecord readDevice(uint32_t handle) const;

    // The handle of the device at that location; raises cStatusError when the
    // session has none (kVyrManErrInvalidParam) or the call fails.
    uint32_t findDevice(uint8_t bus, uint8_t device, uint8_t function) const;

private:
    std::vector<uint32_t> readHandles() const;

    uint32_t sessionId = 0;
};

}  // namespace nKoVyrLs_15_0
