#pragma once
// A device walk over an in-memory machine, with the read semantics of the real iterator: raw
// data copied, the rest of the buffer untouched, -52006 for a missing value, -52019 for data
// larger than the buffer, nothing done on a status that already holds an error.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "koerr/koerrStatusCodes.h"
#include "kotumo/tTumoStatus.h"

namespace kovyrtest {

struct sFakeDevice {
    std::map<std::string, std::string> deviceProperties;  // raw data, any bytes
    std::map<std::string, std::string> busProperties;
};

struct sFakeMachine {
    std::vector<sFakeDevice> devices;
    int32_t creationError = 0;  // recorded by the constructor when not 0
    int liveIterators = 0;
};

// The machine the next iterator walks; tests set it for their own duration.
inline sFakeMachine* gFakeMachine = nullptr;

class cFakeDeviceIterator {
public:
    explicit cFakeDeviceIterator(nKoTumo_15_0::tTumoStatus& status) : machine(*gFakeMachine)
    {
        ++machine.liveIterators;
        if (machine.creationError != 0) {
            status.set(machine.creationError, "kovyrmgr", "tDeviceIterator", __LINE__);
        } else {
            current = 0;
        }
    }
    cFakeDeviceIterator(const cFakeDeviceIterator&) = delete;
    cFakeDeviceIterator& operator=(const cFakeDeviceIterator&) = delete;
    ~cFakeDeviceIterator() { --machine.liveIterators; }

    bool valid() const { return current < machine.devices.size(); }
    void advance() { ++current; }

    void getDeviceProperty(const char* name, void* buffer, uint32_t size,
                           nKoTumo_15_0::tTumoStatus& status) const
    {
        read(machine.devices.at(current).deviceProperties, name, buffer, size, status);
    }
    void getBusProperty(const char* name, void* buffer, uint32_t size,
                        nKoTumo_15_0::tTumoStatus& status) const
    {
        read(machine.devices.at(current).busProperties, name, buffer, size, status);
    }

private:
    static void read(const std::map<std::string, std::string>& values, const char* name,
                     void* buffer, uint32_t size, nKoTumo_15_0::tTumoStatus& status)
    {
        if (status.isError()) {
            return;
        }
        auto found = values.find(name);
        if (found == values.end()) {
            status.set(koerr::kTumoErrNotFound, "kovyrmgr", "tWinRegistryKey", __LINE__);
            return;
        }
        if (found->second.size() > size) {
            // Windows leaves the buffer's contents unspecified here.
            std::memset(buffer, 'X', size);
            status.set(koerr::kTumoErrBufferTooSmall, "kovyrmgr", "tWinRegistryKey", __LINE__);
            return;
        }
        std::memcpy(buffer, found->second.data(), found->second.size());
    }

    sFakeMachine& machine;
    size_t current = SIZE_MAX;
};

}  // namespace kovyrtest
