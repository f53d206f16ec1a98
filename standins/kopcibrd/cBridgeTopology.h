#pragma once
// The PCI bridge topology that the stand-in bridge library serves, read from
// HKLM\SOFTWARE\Tessaro\PCI Bridge Simulator\Bridges.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nKoPciBrdSim_15_0 {

inline constexpr const char* kSimulatorKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator";
inline constexpr const char* kBridgesKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator\\Bridges";
inline constexpr size_t kNoIndex = static_cast<size_t>(-1);

// A slot path: the root bus and the steps (device * 8 + function), deepest first.
struct sSimPath {
    uint8_t rootBus = 0;
    std::vector<uint8_t> steps;

    bool operator==(const sSimPath&) const = default;
};

// "MR", two hex digits, ":", then two hex digits per step separated by ",".
// Reuses the capacity of `path`.
bool parseSlotPath(const char* text, sSimPath& path);
std::string formatSlotPath(const sSimPath& path);

struct sSimBridge {
    std::string name;  // its registry subkey
    sSimPath path;
    uint8_t secondaryBus = 0;
    uint8_t bus = 0;  // the bus it sits on
    uint8_t device = 0;
    uint8_t function = 0;
    size_t parent = kNoIndex;
    uint32_t ids[4] = {};  // vendor, device, subsystem vendor, subsystem id
    std::optional<std::string> reportedSlotPath;
    bool unterminatedSlotPath = false;
    // What GetBridgeSlotPath reports, made once when the topology is read.
    std::vector<char> slotPathBytes;
};

class cBridgeTopology {
public:
    // Replaces the topology by the registry's; false, with the reason, when the
    // registry content is malformed. A missing key is an empty topology.
    bool load(std::string& reason);

    // Ordered by root bus, then by the steps from the root outward: parents first.
    const std::vector<sSimBridge>& bridges() const { return bridgeTable; }
    std::vector<uint8_t> rootBuses() const;

    size_t findByPath(const sSimPath& path) const;
    size_t findByAddress(uint8_t bus, uint8_t device, uint8_t function) const;
    size_t findBySecondaryBus(uint8_t bus) const;
    std::vector<size_t> children(size_t bridge) const;
    std::vector<size_t> busChildren(uint8_t bus) const;
    // 0xFFFFFFFF in an identifier matches any.
    std::vector<size_t> findByIds(const uint32_t (&ids)[4]) const;

private:
    bool link(std::string& reason);
    void index();

    // A bridge driver answers these from tables, so the stand-in does too.
    std::vector<sSimBridge> bridgeTable;
    std::unordered_map<std::string, size_t> byPath;  // first bridge of a path
    std::unordered_map<uint32_t, size_t> byAddress;  // bus << 16 | device << 8 | function
    std::array<size_t, 256> bySecondaryBus{};
};

}  // namespace nKoPciBrdSim_15_0
