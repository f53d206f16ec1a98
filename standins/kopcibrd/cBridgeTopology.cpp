/*
 * Builds an in-memory table of PCI bridges from registry subkeys and answers lookups on it by slot
 * path, address, secondary bus and identifiers. load reads the subkeys, sorts the bridges root
 * first, indexes them, links them to their parents and indexes them again, because link needs the
 * path index and fills in the bus numbers that the address index is made of. Lookups give
 * positions in the sorted table, or kNoIndex, so a position holds only until the next load. When
 * load fails, the table is left empty and the reason says why.
 */
#include "standins/kopcibrd/cBridgeTopology.h"

#include <algorithm>
#include <set>

#include "koerr/HexDigit.h"
#include "standins/kopcibrd/cSimRegistryKey.h"

namespace nKoPciBrdSim_15_0 {

namespace {

// Moves text forward only on success; "1F" gives 1 * 16 + 15 = 31. The second character is looked
// at only after a valid first one, so a string that ends here is not read past its NUL.
bool readHexByte(const char*& text, uint8_t& value)
{
    const int high = koerr::hexDigit(text[0]);
    const int low = high < 0 ? -1 : koerr::hexDigit(text[1]);
    if (low < 0) {
        return false;
    }
    value = static_cast<uint8_t>(high * 16 + low);
    text += 2;
    return true;
}

// The index of the first bridge that matches, kNoIndex when none does.
template <class tMatch>
size_t firstWhere(const std::vector<sSimBridge>& bridges, tMatch matches)
{
    for (size_t i = 0; i < bridges.size(); ++i) {
        if (matches(bridges[i])) {
            return i;
        }
    }
    return kNoIndex;
}

// The indices of all bridges that match, in topology order.
template <class tMatch>
std::vector<size_t> allWhere(const std::vector<sSimBridge>& bridges, tMatch matches)
{
    std::vector<size_t> found;
    for (size_t i = 0; i < bridges.size(); ++i) {
        if (matches(bridges[i])) {
            found.push_back(i);
        }
    }
    return found;
}

// Root-first order of the steps, so a parent sorts before its children.
bool comesBefore(const sSimBridge& a, const sSimBridge& b)
{
    if (a.path.rootBus != b.path.rootBus) {
        return a.path.rootBus < b.path.rootBus;
    }
    // Steps are stored deepest first, so the reverse iterators compare from the root outward.
    // "MR00:08" comes before "MR00:10,08" because its steps are a prefix of the other's when read
    // backwards from the root: 08 against 08, 10.
    return std::lexicographical_compare(a.path.steps.rbegin(), a.path.steps.rend(),
                                        b.path.steps.rbegin(), b.path.steps.rend());
}

// The values beyond the place in the topology: identifiers and hostile behaviour.
bool readExtras(const cSimRegistryKey& key, sSimBridge& bridge, std::string& reason)
{
    using eRead = cSimRegistryKey::eRead;
    static constexpr const char* kIdNames[4] = {"VendorId", "DeviceId", "SubsystemVendorId",
                                                "SubsystemId"};
    for (int i = 0; i < 4; ++i) {
        // Only a wrong type refuses the bridge; an absent identifier is accepted.
        if (key.readDword(kIdNames[i], bridge.ids[i]) == eRead::kWrongType) {
            reason = std::string("\"") + kIdNames[i] + "\" is not a REG_DWORD";
            return false;
        }
    }
    std::string reported;
    const eRead read = key.readString("ReportedSlotPath", reported);
    if (read == eRead::kWrongType) {
        reason = "\"ReportedSlotPath\" is not a REG_SZ";
        return false;
    }
    // Left unset when absent, which makes reportedBytes fall back to the real path. A value that
    // is present but empty is kept and means that no bytes are reported.
    if (read == eRead::kOk) {
        bridge.reportedSlotPath = reported;
    }
    uint32_t unterminated = 0;
    if (key.readDword("UnterminatedSlotPath", unterminated) == eRead::kWrongType) {
        reason = "\"UnterminatedSlotPath\" is not a REG_DWORD";
        return false;
    }
    bridge.unterminatedSlotPath = unterminated != 0;
    return true;
}

// Fills in what a subkey alone can tell. The parent and the bus the bridge sits on need the whole
// table and are left to link.
bool readBridge(const cSimRegistryKey& bridges, const std::string& name, sSimBridge& bridge,
                std::string& reason)
{
    const cSimRegistryKey key(bridges.get(), name.c_str());
    bridge.name = name;
    std::string text;
    if (key.readString("SlotPath", text) != cSimRegistryKey::eRead::kOk) {
        reason = "no REG_SZ \"SlotPath\"";
        return false;
    }
    // A bare root such as "MR00:" parses but has no steps, and the device and function below are
    // taken from the first step.
    if (!parseSlotPath(text.c_str(), bridge.path) || bridge.path.steps.empty()) {
        reason = "\"SlotPath\" \"" + text + "\" is not a slot path with at least one step";
        return false;
    }
    uint32_t secondary = 0;
    if (key.readDword("SecondaryBus", secondary) != cSimRegistryKey::eRead::kOk ||
        secondary > 255) {
        reason = "no REG_DWORD \"SecondaryBus\" from 0 to 255";
        return false;
    }
    bridge.secondaryBus = static_cast<uint8_t>(secondary);
    // The deepest step is the bridge's own place on its bus: 0x1A, which is 26, gives device 3 and
    // function 2.
    bridge.device = bridge.path.steps.front() >> 3;
    bridge.function = bridge.path.steps.front() & 7;
    return readExtras(key, bridge, reason);
}

}  // namespace

// On false, path may already hold the root bus and some of the steps, so its content counts only
// when the result is true.
bool parseSlotPath(const char* text, sSimPath& path)
{
    path.rootBus = 0;
    path.steps.clear();
    if (text == nullptr || text[0] != 'M' || text[1] != 'R') {
        return false;
    }
    text += 2;
    if (!readHexByte(text, path.rootBus) || *text++ != ':') {
        return false;
    }
    if (*text == '\0') {
        return true;
    }
    for (;;) {
        uint8_t step = 0;
        if (!readHexByte(text, step)) {
            return false;
        }
        path.steps.push_back(step);
        if (*text == '\0') {
            return true;
        }
        // A comma promises another step: "MR00:08," goes round again and fails at the NUL.
        if (*text++ != ',') {
            return false;
        }
    }
}

namespace {

// The key of a path in the index: the root bus, then the steps.
std::string pathKey(const sSimPath& path)
{
    // One byte per element, zero bytes included, so two different paths cannot share a key.
    std::string key(1, static_cast<char>(path.rootBus));
    key.append(path.steps.begin(), path.steps.end());
    return key;
}

// An empty reported path gives no bytes at all, not even the NUL, so its reported size is 0.
std::vector<char> reportedBytes(const sSimBridge& bridge)
{
    const std::string text = bridge.reportedSlotPath.value_or(formatSlotPath(bridge.path));
    if (text.empty()) {
        return {};
    }
    std::vector<char> bytes(text.begin(), text.end());
    if (!bridge.unterminatedSlotPath) {
        bytes.push_back('\0');
    }
    return bytes;
}

// Each part has its own eight bits, so addresses cannot collide: bus 3, device 0x1F, function 2
// give 0x031F02.
uint32_t addressKey(uint8_t bus, uint8_t device, uint8_t function)
{
    return uint32_t{bus} << 16 | uint32_t{device} << 8 | function;
}

}  // namespace

std::string formatSlotPath(const sSimPath& path)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "MR";
    // Five characters for "MR", the root bus and the colon, then at most three per step with its
    // comma.
    text.reserve(5 + 3 * path.steps.size());
    const auto hex = [&text](uint8_t value) {
        text += kDigits[value >> 4];
        text += kDigits[value & 0x0F];
    };
    hex(path.rootBus);
    text += ':';
    for (size_t i = 0; i < path.steps.size(); ++i) {
        if (i != 0) {
            text += ',';
        }
        hex(path.steps[i]);
    }
    return text;
}

bool cBridgeTopology::load(std::string& reason)
{
    bridgeTable.clear();
    // Emptied along with the table, so that a failure while reading leaves no index into the old
    // topology. It also sets bySecondaryBus to kNoIndex, whose initial zeros would mean bridge 0.
    index();
    const cSimRegistryKey key(HKEY_LOCAL_MACHINE, kBridgesKey);
    std::vector<std::string> names;
    if (!key.subKeyNames(names)) {
        reason = "the Bridges key cannot be listed";
        return false;
    }
    for (const std::string& name : names) {
        sSimBridge bridge;
        if (!readBridge(key, name, bridge, reason)) {
            reason = "Bridges\\" + name + ": " + reason;
            bridgeTable.clear();
            return false;
        }
        bridgeTable.push_back(std::move(bridge));
    }
    // Must come before indexing and linking: parents are stored as positions, and link expects
    // equal paths side by side.
    std::sort(bridgeTable.begin(), bridgeTable.end(), comesBefore);
    index();
    if (!link(reason)) {
        bridgeTable.clear();
        index();
        return false;
    }
    // The bus numbers are known only after link, so the address index is rebuilt with them.
    index();
    for (sSimBridge& bridge : bridgeTable) {
        bridge.slotPathBytes = reportedBytes(bridge);
    }
    return true;
}

// First match wins, as a walk in topology order would find it.
void cBridgeTopology::index()
{
    byPath.clear();
    byAddress.clear();
    bySecondaryBus.fill(kNoIndex);
    for (size_t i = 0; i < bridgeTable.size(); ++i) {
        const sSimBridge& bridge = bridgeTable[i];
        byPath.emplace(pathKey(bridge.path), i);
        byAddress.emplace(addressKey(bridge.bus, bridge.device, bridge.function), i);
        if (bySecondaryBus[bridge.secondaryBus] == kNoIndex) {
            bySecondaryBus[bridge.secondaryBus] = i;
        }
    }
}

// Expects a sorted table and a current path index. Sets each bridge's parent and bus, and refuses
// duplicate paths, shared secondary buses and missing parents.
bool cBridgeTopology::link(std::string& reason)
{
    std::set<uint8_t> secondaryBuses;
    for (size_t i = 0; i < bridgeTable.size(); ++i) {
        sSimBridge& bridge = bridgeTable[i];
        if (i > 0 && bridgeTable[i - 1].path == bridge.path) {
            reason = "Bridges\\" + bridge.name + " and Bridges\\" + bridgeTable[i - 1].name +
                     " have the same slot path";
            return false;
        }
        if (!secondaryBuses.insert(bridge.secondaryBus).second) {
            reason = "Bridges\\" + bridge.name + ": another bridge has the same secondary bus";
            return false;
        }
        bridge.bus = bridge.path.rootBus;
        // A bridge with one step sits directly on its root bus and keeps kNoIndex as its parent.
        if (bridge.path.steps.size() == 1) {
            continue;
        }
        // Dropping the first step, the deepest, gives the parent: "MR00:08" for "MR00:00,08".
        const sSimPath parentPath{bridge.path.rootBus,
                                  {bridge.path.steps.begin() + 1, bridge.path.steps.end()}};
        bridge.parent = findByPath(parentPath);
        if (bridge.parent == kNoIndex) {
            reason = "Bridges\\" + bridge.name + ": no bridge at the parent slot path " +
                     formatSlotPath(parentPath);
            return false;
        }
        bridge.bus = bridgeTable[bridge.parent].secondaryBus;
    }
    // Checked after the loop, when every secondary bus has been collected.
    for (const uint8_t root : rootBuses()) {
        if (secondaryBuses.count(root) != 0) {
            reason = "a secondary bus is also a root bus";
            return false;
        }
    }
    return true;
}

// Comparing with the last entry is enough because the table is sorted by root bus.
std::vector<uint8_t> cBridgeTopology::rootBuses() const
{
    std::vector<uint8_t> buses;
    for (const sSimBridge& bridge : bridgeTable) {
        if (buses.empty() || buses.back() != bridge.path.rootBus) {
            buses.push_back(bridge.path.rootBus);
        }
    }
    return buses;
}

size_t cBridgeTopology::findByPath(const sSimPath& path) const
{
    const auto found = byPath.find(pathKey(path));
    return found == byPath.end() ? kNoIndex : found->second;
}

size_t cBridgeTopology::findByAddress(uint8_t bus, uint8_t device, uint8_t function) const
{
    const auto found = byAddress.find(addressKey(bus, device, function));
    return found == byAddress.end() ? kNoIndex : found->second;
}

size_t cBridgeTopology::findBySecondaryBus(uint8_t bus) const
{
    return bySecondaryBus[bus];
}

// Direct children only; kNoIndex would select the bridges on the root buses.
std::vector<size_t> cBridgeTopology::children(size_t bridge) const
{
    return allWhere(bridgeTable, [&](const sSimBridge& b) { return b.parent == bridge; });
}

std::vector<size_t> cBridgeTopology::busChildren(uint8_t bus) const
{
    return allWhere(bridgeTable, [&](const sSimBridge& b) { return b.bus == bus; });
}

// All four identifiers must match, so four wildcards return the whole table.
std::vector<size_t> cBridgeTopology::findByIds(const uint32_t (&ids)[4]) const
{
    return allWhere(bridgeTable, [&](const sSimBridge& b) {
        bool match = true;
        for (int k = 0; k < 4; ++k) {
            match = match && (ids[k] == 0xFFFFFFFF || ids[k] == b.ids[k]);
        }
        return match;
    });
}

}  // namespace nKoPciBrdSim_15_0
