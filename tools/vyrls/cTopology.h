#pragma once
// Who hangs below whom. The public interface gives no parent pointer: a device
// hangs below the port whose slot path equals the device's upstream port slot
// path. When several ports qualify, the one whose visible name also equals the
// device's upstream port name wins; among those that remain, the device with
// the lowest handle and then the lowest port number, which is how the library
// links devices itself. A device is never placed below itself or below one of
// its own descendants, so the result is always a forest.

#include "tools/vyrls/sDeviceRecord.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace nKoVyrLs_15_0 {

class cTopology {
public:
    // `devices` in ascending handle order; indexes below refer to it.
    explicit cTopology(const std::vector<sDeviceRecord>& devices);

    // Devices without an upstream device, in handle order.
    const std::vector<size_t>& roots() const { return rootDevices; }
    // Devices that hang on port `port` of device `device`, in handle order.
    const std::vector<size_t>& below(size_t device, size_t port) const
    {
        return children[device][port];
    }
    // More than one port matched the device's upstream port.
    bool ambiguous(size_t device) const { return ambiguousPlacement[device]; }

    struct sPlacement {
        size_t device;
        size_t port;
    };
    // The device and port that `device` hangs below; none for a root.
    std::optional<sPlacement> placement(size_t device) const;

private:
    struct sPlace {
        size_t device;
        size_t port;
    };
    std::vector<sPlace> candidates(const std::vector<sDeviceRecord>& devices, size_t device) const;
    bool isAncestorOrSelf(size_t candidate, size_t device) const;

    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> parent;
    std::vector<size_t> rootDevices;
    std::vector<std::vector<std::vector<size_t>>> children;
    std::vector<bool> ambiguousPlacement;
};

}  // namespace nKoVyrLs_15_0
