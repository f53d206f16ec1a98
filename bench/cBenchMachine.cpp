/*
 * Turns a shape into a laid-out machine and writes it through the test fixture. planMachine
 * computes bridges, bus numbers and endpoint addresses without side effects, taking buses from one
 * counter and carrying the chain from group to group in parent and groupBus. The cBenchMachine
 * constructor then writes that plan: bridges first, then endpoints to the device tree or under the
 * plug-in's key, then the unrelated devices. Both endpoint writers use the same text helpers, so
 * an endpoint has the same names and maps whichever way it is reported.
 */
#include "bench/cBenchMachine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bench/textJoin.h"

namespace nKoVyrBench_15_0 {
namespace {

using nKoTestSupport::cMachineFixture;

constexpr uint32_t kMaxGroups = 8;
constexpr uint32_t kMaxPerGroup = 255;  // every function of bus X(g) but 00.0
constexpr uint32_t kLastBus = 255;

// A slot path, deepest step first, as the bridge library writes it.
using tSteps = std::vector<uint8_t>;

std::string formatPath(const tSteps& steps)
{
    // {0x08, 0x00, 0xE0} becomes MR00:08,00,E0; a step is one byte, so two digits and the
    // terminator fit in step.
    std::string text = "MR00:";
    char step[4];
    for (size_t i = 0; i < steps.size(); ++i) {
        std::snprintf(step, sizeof step, "%02X", steps[i]);
        if (i != 0) {
            text += ',';
        }
        text += step;
    }
    return text;
}

tSteps below(const tSteps& parent, uint8_t step)
{
    tSteps steps(parent.size() + 1);
    steps[0] = step;
    for (size_t i = 0; i < parent.size(); ++i) {
        steps[i + 1] = parent[i];
    }
    return steps;
}

uint32_t groupCountOf(const sMachineShape& shape)
{
    // Bus 1 belongs to the root port and the rest is divided among the groups. With 16 ports a
    // group takes 17 buses and 254 / 17 = 14 would fit, so the cap of 8 decides; with 31 ports it
    // is 254 / 32 = 7.
    const uint32_t busesPerGroup = 1 + shape.ports;  // Y(g) and the Z(g,k)
    const uint32_t byBuses = (kLastBus - 1) / busesPerGroup;
    return std::max(1u, std::min({shape.endpoints, kMaxGroups, byBuses}));
}

}  // namespace

std::string sMachineShape::label() const
{
    std::string text = joined({"N=", std::to_string(endpoints), " P=", std::to_string(ports),
                               " M=", std::to_string(others)});
    if (plugin) {
        text += " plug-in";
    }
    return text;
}

std::string endpointName(const sEndpointPlan& endpoint)
{
    return joined(
        {"G", std::to_string(endpoint.group), "E", std::to_string(endpoint.indexInGroup)});
}

std::string portVisibleName(uint32_t port)
{
    return joined({"P", std::to_string(port)});
}
std::string upstreamMap()
{
    return "-,d0f0";
}
std::string portMap(uint32_t port)
{
    return joined({"-,d0f0,d", std::to_string(port), "f0"});
}

sMachinePlan planMachine(const sMachineShape& shape)
{
    if (shape.endpoints == 0 || shape.ports == 0 || shape.ports > 31) {
        throw std::invalid_argument("endpoints must be at least 1 and ports 1 to 31");
    }
    const uint32_t groups = groupCountOf(shape);
    // Sixteen ports and eight groups use 1 + 8 * 17 = 137 buses and have room for 8 * 255 = 2040
    // endpoints.
    if (1 + groups * (1 + shape.ports) > kLastBus || shape.endpoints > groups * kMaxPerGroup) {
        throw std::invalid_argument(
            joined({"the machine ", shape.label(), " does not fit 256 buses"}));
    }

    sMachinePlan plan;
    tSteps parent{0xE0};  // the root port 00:1c.0, secondary bus 1
    plan.bridges.push_back({"Root port", formatPath(parent), 1});
    // With two ports, group 0 sits on bus 1, its switch takes bus 2 and its ports 3 and 4; group 1
    // then sits on bus 3 and takes 5, 6 and 7.
    uint32_t nextBus = 2;
    uint8_t groupBus = 1;
    uint32_t placed = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        const tSteps upstream = below(parent, 0x00);
        const uint8_t internalBus = static_cast<uint8_t>(nextBus++);
        plan.bridges.push_back(
            {joined({"G", std::to_string(g), " upstream"}), formatPath(upstream), internalBus});
        tSteps nextParent;
        uint8_t nextGroupBus = 0;
        for (uint32_t k = 0; k < shape.ports; ++k) {
            const tSteps port = below(upstream, static_cast<uint8_t>(k * 8));
            const uint8_t portBus = static_cast<uint8_t>(nextBus++);
            plan.bridges.push_back({joined({"G", std::to_string(g), " port ", std::to_string(k)}),
                                    formatPath(port), portBus});
            if (k == 0) {
                nextParent = port;
                nextGroupBus = portBus;
            }
        }
        // The remainder goes to the first groups, one each: 10 endpoints in 8 groups give 2, 2, 1,
        // 1, 1, 1, 1, 1.
        const uint32_t size = shape.endpoints / groups + (g < shape.endpoints % groups ? 1 : 0);
        for (uint32_t j = 0; j < size; ++j, ++placed) {
            sEndpointPlan endpoint;
            endpoint.bus = groupBus;
            // The + 1 leaves 00.0 to the switch's upstream bridge: j = 0 becomes 00.1, j = 7
            // becomes 01.0 and j = 254 becomes 1f.7.
            endpoint.device = static_cast<uint8_t>((j + 1) >> 3);
            endpoint.function = static_cast<uint8_t>((j + 1) & 7);
            endpoint.group = g;
            endpoint.indexInGroup = j;
            endpoint.named = shape.ports > 1 || j == 0;
            // placed runs on across groups, so 10 endpoints give the plug-in numbers 0, 4 and 8.
            endpoint.fromPlugin = shape.plugin && placed % 4 == 0;
            plan.endpoints.push_back(endpoint);
        }
        parent = nextParent;
        groupBus = nextGroupBus;
    }
    return plan;
}

cBenchMachine::cBenchMachine(const sMachineShape& shape)
    : builtShape(shape), layout(planMachine(shape))
{
    // planMachine has already run in the initializer list, and layout is declared before fixture,
    // so a shape that does not fit throws before the fixture exists.
    fixture.createPluginsKey();
    writeBridges();
    uint32_t treeIndex = 0;
    uint32_t pluginIndex = 0;
    for (const sEndpointPlan& endpoint : layout.endpoints) {
        if (endpoint.fromPlugin) {
            writePluginEndpoint(endpoint, pluginIndex++);
        } else {
            writeTreeEndpoint(endpoint, treeIndex++);
        }
        if (endpoint.group > 0) {
            chained.push_back(endpoint.handle());
        }
    }
    if (builtShape.plugin) {
        // Written after the loop, when pluginIndex has become the number of Device keys made.
        fixture.setDword(kBenchPluginKey, "DeviceCount", pluginIndex);
        fixture.addPlugin("Bench", nKoTestSupport::libraryPath(kBenchPluginName));
    }
    writeOthers();
}

void cBenchMachine::writeBridges()
{
    for (const sBridgePlan& bridge : layout.bridges) {
        fixture.addBridge(bridge.name, bridge.slotPath, bridge.secondaryBus);
    }
}

void cBenchMachine::writeTreeEndpoint(const sEndpointPlan& endpoint, uint32_t index)
{
    char instance[16];
    std::snprintf(instance, sizeof instance, "%04u", index);
    const std::string key = fixture.addDevice("KOVYRBENCH", "ENDPOINT", instance);
    fixture.setDeviceString(key, "modelName", kEndpointModel);
    fixture.setDeviceDword(key, "vyrDeviceCategory", kEndpointCategory);
    fixture.setDeviceString(key, "vyrUpstreamMap", upstreamMap());
    // An unnamed endpoint gets no value rather than an empty one, because the floor goes by
    // whether the value can be read.
    if (endpoint.named) {
        fixture.setDeviceString(key, "vyrTerminalDeviceName", endpointName(endpoint));
    }
    for (uint32_t k = 0; k < builtShape.ports; ++k) {
        fixture.setDeviceString(key, joined({"vyrDsPortMap", std::to_string(k)}), portMap(k));
        fixture.setDeviceString(key, joined({"vyrDsPortVisibleName", std::to_string(k)}),
                                portVisibleName(k));
    }
    fixture.setBusDword(key, "pciBusNumber", endpoint.bus);
    fixture.setBusDword(key, "pciDeviceNumber", endpoint.device);
    fixture.setBusDword(key, "pciFunctionNumber", endpoint.function);
}

void cBenchMachine::writePluginEndpoint(const sEndpointPlan& endpoint, uint32_t pluginIndex)
{
    const std::string key = joined({kBenchPluginKey, "\\Device", std::to_string(pluginIndex)});
    fixture.setDword(key, "DeviceCategory", kEndpointCategory);
    fixture.setDword(key, "PciBusNumber", endpoint.bus);
    fixture.setDword(key, "PciDeviceNumber", endpoint.device);
    fixture.setDword(key, "PciFunctionNumber", endpoint.function);
    fixture.setDword(key, "DownstreamPortCount", builtShape.ports);
    fixture.setString(key, "ModelName", kEndpointModel);
    fixture.setString(key, "UpstreamMap", upstreamMap());
    if (endpoint.named) {
        fixture.setString(key, "TerminalDeviceName", endpointName(endpoint));
    }
    for (uint32_t k = 0; k < builtShape.ports; ++k) {
        fixture.setString(key, joined({"DownstreamPortMap", std::to_string(k)}), portMap(k));
        fixture.setString(key, joined({"DownstreamPortVisibleName", std::to_string(k)}),
                          portVisibleName(k));
    }
}

void cBenchMachine::writeOthers()
{
    char instance[16];
    for (uint32_t i = 0; i < builtShape.others; ++i) {
        std::snprintf(instance, sizeof instance, "%04u", i);
        // These have no link properties, so the floor's device walk drops them after two failed
        // reads.
        fixture.addDevice("KOVYRBENCH", "OTHER", instance);
    }
}

}  // namespace nKoVyrBench_15_0
