/*
 * Turns one device record into an ordered list of keys and display texts, and prints that list as
 * two aligned columns. deviceFields walks the attribute tables, so an attribute added to them
 * appears here without further change. The status of each read decides between value, error text
 * and the absent mark.
 */
#include "tools/vyrls/views/Views.h"

#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"

#include <cstdio>
#include <algorithm>
#include <string>
#include <utility>

namespace nKoVyrLs_15_0 {
namespace {

// The caller formats the text beforehand, even for a value that was not read; the status decides
// whether it is used.
template <typename tValue>
std::string shown(const tValue& value, const std::string& text)
{
    if (value.present()) {
        return text;
    }
    if (value.failed()) {
        return "(error " + statusText(value.status) + ")";
    }
    return kAbsent;
}

std::string shown(const sIntValue& value)
{
    return shown(value, std::to_string(value.value));
}

std::string shown(const sTextValue& value)
{
    return shown(value, sanitizeUtf8(value.value));
}

std::string hexHandle(uint32_t handle)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", handle);
    return buffer;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> deviceFields(const sDeviceRecord& device)
{
    std::vector<std::pair<std::string, std::string>> lines = {
        {"location", formatLocation(device.handle)}, {"handle", hexHandle(device.handle)}};
    for (const auto& attribute : kIntAttributes) {
        lines.emplace_back(attribute.key, shown(device.*attribute.member));
    }
    for (const auto& attribute : kTextAttributes) {
        lines.emplace_back(attribute.key, shown(device.*attribute.member));
    }
    for (size_t p = 0; p < device.ports.size(); ++p) {
        const std::string index = join({"[", std::to_string(p), "]"});
        lines.emplace_back(kPortNameKey + index, shown(device.ports[p].name));
        lines.emplace_back(kPortSlotPathKey + index, shown(device.ports[p].slotPath));
    }
    // Unlike the attributes, which keep their line when absent, the link has no line when neither
    // end gave a reading.
    if (device.link.known()) {
        lines.emplace_back(
            "link", linkSummary(device.link) + (device.link.degraded() ? " (degraded)" : ""));
    }
    return lines;
}

void printDevice(std::ostream& out, const sDeviceRecord& device)
{
    const std::vector<std::pair<std::string, std::string>> lines = deviceFields(device);
    // The longest key must be known before the first line is printed. With a width of 20, a key of
    // 8 characters is followed by 14 spaces, and the longest by 2.
    size_t width = 0;
    for (const auto& line : lines) {
        width = std::max(width, line.first.size());
    }
    for (const auto& line : lines) {
        out << line.first << std::string(width - line.first.size() + 2, ' ') << line.second << '\n';
    }
}

}  // namespace nKoVyrLs_15_0
