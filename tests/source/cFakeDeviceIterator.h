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
#include "kotumo/protons/enumeration/windows/tDeviceIterator.h"
#include "kotumo/tTumoStatus.h"

namespace kovyrtest {

struct sFakeDevice {
    std::map<std::string, std::string> deviceProperties;  // raw data, any bytes
    std::map<std::string, std::string> busProperties;
    // The types that the trace lists; a value without one here has its documented type.
    std::map<std::string, uint32_t> types;
    std::string instanceId = "PCI\\VEN_7E55&DEV_0401\\FAKE";
};

struct sFakeMachine {
    std::vector<sFakeDevice> devices;
    int32_t creationError = 0;  // recorded by the constructor when not 0
    int liveIterators = 0;
    int listings = 0;  // of a property key, which only the trace asks for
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

    std::string instanceId() const { return machine.devices.at(current).instanceId; }
    bool listDeviceProperties(nKoTumo_15_0::tPropertyValueList& values) const
    {
        return list(machine.devices.at(current).deviceProperties, values);
    }
    bool listBusProperties(nKoTumo_15_0::tPropertyValueList& values) const
    {
        return list(machine.devices.at(current).busProperties, values);
    }

private:
    bool list(const std::map<std::string, std::string>& group,
              nKoTumo_15_0::tPropertyValueList& values) const
    {
        ++machine.listings;
        values.clear();
        const auto& types = machine.devices.at(current).types;
        for (const auto& [name, data] : group) {
            const auto type = types.find(name);
            const bool number = name == "vyrDeviceCategory" || name.rfind("pci", 0) == 0;
            const uint32_t documented = number ? REG_DWORD : REG_SZ;
            values.push_back({name, type != types.end() ? type->second : documented,
                              static_cast<uint32_t>(data.size())});
        }
        return true;
    }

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
