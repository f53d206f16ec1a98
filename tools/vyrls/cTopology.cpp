#include "tools/vyrls/cTopology.h"

namespace nKoVyrLs_15_0 {

cTopology::cTopology(const std::vector<sDeviceRecord>& devices)
    : parent(devices.size(), kNone),
      children(devices.size()),
      ambiguousPlacement(devices.size(), false)
{
    // Sized before any placement, since a device can land on a port of one with a higher index.
    for (size_t i = 0; i < devices.size(); ++i) {
        children[i].resize(devices[i].ports.size());
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::vector<sPlace> places = candidates(devices, i);
        ambiguousPlacement[i] = places.size() > 1;
        for (const sPlace& place : places) {
            // Keeps the parent links free of loops, which is also what makes the walk in
            // isAncestorOrSelf end.
            if (isAncestorOrSelf(i, place.device)) {
                continue;
            }
            parent[i] = place.device;
            children[place.device][place.port].push_back(i);
            break;
        }
        if (parent[i] == kNone) {
            rootDevices.push_back(i);
        }
    }
}

std::vector<cTopology::sPlace> cTopology::candidates(const std::vector<sDeviceRecord>& devices,
                                                     size_t device) const
{
    const sDeviceRecord& self = devices[device];
    std::vector<sPlace> bySlotPath;
    if (!self.upstreamPortSlotPath.present()) {
        return bySlotPath;
    }
    // The order of these loops decides ties, as the constructor takes the first usable place.
    for (size_t u = 0; u < devices.size(); ++u) {
        for (size_t p = 0; u != device && p < devices[u].ports.size(); ++p) {
            const sTextValue& slotPath = devices[u].ports[p].slotPath;
            if (slotPath.present() && slotPath.value == self.upstreamPortSlotPath.value) {
                bySlotPath.push_back({u, p});
            }
        }
    }
    if (bySlotPath.size() < 2 || !self.upstreamPortName.present()) {
        return bySlotPath;
    }
    std::vector<sPlace> byName;
    for (const sPlace& place : bySlotPath) {
        const sTextValue& name = devices[place.device].ports[place.port].name;
        if (name.present() && name.value == self.upstreamPortName.value) {
            byName.push_back(place);
        }
    }
    // Names only narrow the choice: if none agrees, all slot path matches stay.
    return byName.empty() ? bySlotPath : byName;
}

std::optional<cTopology::sPlacement> cTopology::placement(size_t device) const
{
    if (parent[device] == kNone) {
        return std::nullopt;
    }
    const std::vector<std::vector<size_t>>& ports = children[parent[device]];
    for (size_t p = 0; p < ports.size(); ++p) {
        for (const size_t child : ports[p]) {
            if (child == device) {
                return sPlacement{parent[device], p};
            }
        }
    }
    return std::nullopt;
}

// Whether `device` lies on the upstream chain of `candidate`, itself included.
bool cTopology::isAncestorOrSelf(size_t device, size_t candidate) const
{
    for (size_t at = candidate; at != kNone; at = parent[at]) {
        if (at == device) {
            return true;
        }
    }
    return false;
}

}  // namespace nKoVyrLs_15_0
