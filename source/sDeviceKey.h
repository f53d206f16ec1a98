#pragma once
// The PCI location of a device as its plug-in reports it, and its public handle form.

#include <cstdint>
#include <tuple>
#include <vector>

namespace nKoVyrManager_15_0 {

struct sDeviceKey {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;

    // bus * 65536 + device * 256 + function: ascending handles are ascending keys.
    uint32_t toHandle() const
    {
        return (uint32_t(bus) << 16) | (uint32_t(device) << 8) | uint32_t(function);
    }
    // Bits 24..31 of a handle are ignored.
    static sDeviceKey fromHandle(uint32_t handle)
    {
        return {uint8_t(handle >> 16), uint8_t(handle >> 8), uint8_t(handle)};
    }

    friend bool operator==(const sDeviceKey&, const sDeviceKey&) = default;
    friend bool operator<(const sDeviceKey& a, const sDeviceKey& b)
    {
        return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
    }
};

}  // namespace nKoVyrManager_15_0

namespace nKoVyrManager_15_0 {

// A link identifier is the number of the PCI bus at one end of a link.
inline constexpr uint32_t kVyrLinkIdNone = 0xFFFFFFFFu;

// Replaces the contents of `keys` with the keys of a map keyed by sDeviceKey, in its order.
template <class tDeviceMap>
void collectDeviceKeys(const tDeviceMap& devices, std::vector<sDeviceKey>& keys)
{
    std::vector<sDeviceKey> collected;
    collected.reserve(devices.size());
    for (const auto& entry : devices) {
        collected.push_back(entry.first);
    }
    keys.swap(collected);
}

}  // namespace nKoVyrManager_15_0
