#pragma once
// Generated benchmark machines: N link endpoint devices with P downstream ports
// each, M other present devices, the bridges their maps lead to, and optionally
// one external test plug-in that reports a quarter of the endpoints instead of
// the device tree.
//
// Layout. The endpoints are split into up to eight groups that form a daisy
// chain. Group g sits on bus X(g) behind its switch: the switch's upstream
// bridge at X(g):00.0 (secondary bus Y(g)) and its port bridges at
// Y(g):k.0 (secondary bus Z(g,k)). Every endpoint of the group is a function
// on X(g) with the maps "-,d0f0" (upstream) and "-,d0f0,d<k>f0" (port k), so
// all endpoints of a group share one switch and bus numbers stay below 256
// however many endpoints there are. Group g+1 hangs below port 0 of group g
// (X(g+1) = Z(g,0)); group 0 hangs below the root port at 00:1c.0, which no
// endpoint owns. So every endpoint of a group g >= 1 links to the first
// endpoint of group g-1 and has a composed chain name.
//
// With P > 1 every endpoint is a naming root (it must be); with P = 1 only the
// first endpoint of each group is, and the others are named after it.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/cMachineFixture.h"

namespace nKoVyrBench_15_0 {

struct sMachineShape {
    uint32_t endpoints = 1;  // N
    uint32_t ports = 1;      // P
    uint32_t others = 0;     // M
    bool plugin = false;     // a quarter of the endpoints come from the test plug-in

    bool operator==(const sMachineShape&) const = default;
    std::string label() const;  // "N=1000 P=16 M=200 plug-in"
};

// The test plug-in instance the machines register, and the key it reads.
inline constexpr const char* kBenchPluginName = "kovyrtestplugin_a";
inline constexpr const char* kBenchPluginKey = "SOFTWARE\\Kovyr\\TestPlugins\\kovyrtestplugin_a";

// One endpoint as the generator placed it.
struct sEndpointPlan {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    uint32_t group = 0;
    uint32_t indexInGroup = 0;
    bool named = false;
    bool fromPlugin = false;
    uint32_t handle() const { return (uint32_t{bus} << 16) | (uint32_t{device} << 8) | function; }
};

struct sBridgePlan {
    std::string name;
    std::string slotPath;
    uint8_t secondaryBus = 0;
};

struct sMachinePlan {
    std::vector<sEndpointPlan> endpoints;  // ascending handles
    std::vector<sBridgePlan> bridges;
};

// The layout of a shape, without writing anything; throws std::invalid_argument
// for a shape that does not fit 256 buses.
sMachinePlan planMachine(const sMachineShape& shape);

class cBenchMachine {
public:
    explicit cBenchMachine(const sMachineShape& shape);
    cBenchMachine(const cBenchMachine&) = delete;
    cBenchMachine& operator=(const cBenchMachine&) = delete;

    const sMachineShape& shape() const { return builtShape; }
    const sMachinePlan& plan() const { return layout; }
    // Endpoints below another endpoint: their chain name is composed from the
    // naming root above, which the library asks its plug-in for at query time.
    const std::vector<uint32_t>& chainedHandles() const { return chained; }

private:
    void writeBridges();
    void writeTreeEndpoint(const sEndpointPlan& endpoint, uint32_t index);
    void writePluginEndpoint(const sEndpointPlan& endpoint, uint32_t pluginIndex);
    void writeOthers();

    sMachineShape builtShape;
    sMachinePlan layout;
    std::vector<uint32_t> chained;
    nKoTestSupport::cMachineFixture fixture;  // last: removes the machine first
};

// The texts the generator writes.
std::string endpointName(const sEndpointPlan& endpoint);  // "G<group>E<index in group>"
std::string portVisibleName(uint32_t port);               // "P<port>"
std::string upstreamMap();                                // "-,d0f0"
std::string portMap(uint32_t port);                       // "-,d0f0,d<port>f0"
inline constexpr const char* kEndpointModel = "Tessaro XC-4 Expansion Chassis";
inline constexpr uint32_t kEndpointCategory = 2;

}  // namespace nKoVyrBench_15_0
