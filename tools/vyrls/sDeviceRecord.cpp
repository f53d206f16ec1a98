/*
 * Lists the reads of one device record that went wrong by walking the two attribute tables through
 * their member pointers, then the ports; absent values do not count, so a default record yields an
 * empty list.
 */
#include "tools/vyrls/sDeviceRecord.h"

#include "tools/vyrls/TextUtil.h"

namespace nKoVyrLs_15_0 {

std::vector<sFailedRead> failedReads(const sDeviceRecord& device)
{
    std::vector<sFailedRead> failed;
    for (const auto& attribute : kIntAttributes) {
        if ((device.*attribute.member).failed()) {
            failed.push_back({attribute.key, (device.*attribute.member).status});
        }
    }
    for (const auto& attribute : kTextAttributes) {
        if ((device.*attribute.member).failed()) {
            failed.push_back({attribute.key, (device.*attribute.member).status});
        }
    }
    for (size_t p = 0; p < device.ports.size(); ++p) {
        // Ports share two keys, so the zero-based position tells them apart: p = 1 gives "[1]".
        const std::string index = join({"[", std::to_string(p), "]"});
        if (device.ports[p].slotPath.failed()) {
            failed.push_back({kPortSlotPathKey + index, device.ports[p].slotPath.status});
        }
        if (device.ports[p].name.failed()) {
            failed.push_back({kPortNameKey + index, device.ports[p].name.status});
        }
    }
    return failed;
}

}  // namespace nKoVyrLs_15_0
