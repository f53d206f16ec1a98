#pragma once
// How a device's upstream cable link trained, from the Windows device properties
// DEVPKEY_PciDevice_{Current,Max}Link{Speed,Width}. The library does not read
// them: vyrls does, from the device tree (cLinkReader).
//
// Two ends are read: the device's own node, whose values describe the link at
// its upstream port (every function of the upstream device reports that one
// link), and the node of the PCI bridge of the port above the cable, where the
// device tree has one. A link trains to the lower of its two ends' maxima.

#include <cstdint>
#include <optional>
#include <string>

namespace nKoVyrLs_15_0 {

// Speeds as Windows encodes them: 1 = 2.5 GT/s, 2 = 5, 3 = 8, 4 = 16, 5 = 32, 6 = 64.
struct sLinkEnd {
    std::optional<uint32_t> speed;  // current
    std::optional<uint32_t> width;  // current, lanes
    std::optional<uint32_t> maxSpeed;
    std::optional<uint32_t> maxWidth;

    bool known() const { return speed || width || maxSpeed || maxWidth; }
};

// Which end's maximum sets the link's: the one a degraded link falls short of.
enum class eLinkLimit { kDevice, kPort, kBoth, kUnknown };

struct sLinkState {
    sLinkEnd device;  // the device's own node
    sLinkEnd port;    // the bridge of the port it hangs below

    bool known() const { return device.known() || port.known(); }
    // The trained link: the device's values, else the bridge's.
    std::optional<uint32_t> speed() const { return device.speed ? device.speed : port.speed; }
    std::optional<uint32_t> width() const { return device.width ? device.width : port.width; }
    // The lower of both ends' maxima where both are known, else the one known.
    std::optional<uint32_t> maxSpeed() const;
    std::optional<uint32_t> maxWidth() const;
    bool slowSpeed() const;
    bool narrowWidth() const;
    bool degraded() const { return slowSpeed() || narrowWidth(); }
    eLinkLimit limit() const;
};

bool operator==(const sLinkEnd& a, const sLinkEnd& b);

// 4 -> 16.0, 1 -> 2.5; none for a code outside 1 to 6.
std::optional<double> gigaTransfers(uint32_t speed);
// "2.5 GT/s", "16 GT/s", "? GT/s" for a code outside the table.
std::string speedText(uint32_t speed);
// "16 GT/s x16", "? GT/s x4", "16 GT/s x?": one side unknown shown as "?".
std::string linkText(std::optional<uint32_t> speed, std::optional<uint32_t> width);
// "16 GT/s x16", or "2.5 GT/s x4 of 16 GT/s x16" when degraded; "" when nothing is known.
std::string linkSummary(const sLinkState& link);
// What limit() names, as --check says it.
std::string limitText(eLinkLimit limit);

}  // namespace nKoVyrLs_15_0
