#include "tools/vyrls/Views.h"

#include "tools/vyrls/TextUtil.h"

#include <string>
#include <utility>

namespace nKoVyrLs_15_0 {
namespace {

std::string json(const sIntValue& value)
{
    return value.present() ? std::to_string(value.value) : "null";
}

std::string json(const sTextValue& value)
{
    return value.present() ? jsonString(value.value) : "null";
}

// Members of one device object, in a fixed order, already rendered.
using tMembers = std::vector<std::pair<std::string, std::string>>;

std::string portArray(const sDeviceRecord& device, sTextValue sPortRecord::*member)
{
    std::string array = "[";
    for (size_t p = 0; p < device.ports.size(); ++p) {
        array += (p == 0 ? "" : ", ") + json(device.ports[p].*member);
    }
    return array + "]";
}

// Reads that failed for another reason than a missing value, by key.
std::string failures(const sDeviceRecord& device)
{
    std::string object;
    for (const sFailedRead& read : failedReads(device)) {
        object += join({object.empty() ? "" : ", ", jsonString(read.key), ": ", std::to_string(read.status)});
    }
    return object.empty() ? "" : join({"{", object, "}"});
}

tMembers members(const sDeviceRecord& device)
{
    tMembers result = {{"handle", std::to_string(device.handle)},
                       {"location", jsonString(formatLocation(device.handle))}};
    for (const auto& attribute : kIntAttributes) {
        result.emplace_back(attribute.key, json(device.*attribute.member));
    }
    for (const auto& attribute : kTextAttributes) {
        result.emplace_back(attribute.key, json(device.*attribute.member));
    }
    result.emplace_back(kPortSlotPathKey, portArray(device, &sPortRecord::slotPath));
    result.emplace_back(kPortNameKey, portArray(device, &sPortRecord::name));
    const std::string failed = failures(device);
    if (!failed.empty()) {
        result.emplace_back("errors", failed);
    }
    return result;
}

}  // namespace

void printJson(std::ostream& out, const std::vector<sDeviceRecord>& devices)
{
    out << "{\n  \"devices\": [";
    for (size_t d = 0; d < devices.size(); ++d) {
        out << (d == 0 ? "\n" : ",\n") << "    {\n";
        const tMembers list = members(devices[d]);
        for (size_t m = 0; m < list.size(); ++m) {
            out << "      " << jsonString(list[m].first) << ": " << list[m].second
                << (m + 1 < list.size() ? ",\n" : "\n");
        }
        out << "    }";
    }
    out << (devices.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace nKoVyrLs_15_0
