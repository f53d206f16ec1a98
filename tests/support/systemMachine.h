#pragma once
// Whole machines for the tests that go through the seven exports: device nodes for the
// built-in plug-in, bridges for the stand-in bridge library, devices of the test plug-ins.
//
// The realistic machine, worked out by hand (slot paths deepest step first):
//
//   root port 00:01.0 "MR00:08" -> bus 1
//   HA   01:00.0  host adapter "Host", its own function is its upstream bridge -> bus 2
//        port A: 02:01.0 "MR00:08,00,08" -> bus 3     port B: 02:02.0 "MR00:10,00,08" -> bus 5
//   C1   03:00.0  chassis below port A (upstream map ""), port "Out": 04:01.0 -> bus 6
//   C2   07:00.0  chassis below C1 "Out": its bridge 06:00.0 -> bus 7, upstream map "-"
//   L    05:00.0  second naming root "Lab" below port B, port "B1": 08:01.0 -> bus 9
//   Z    09:00.0  endpoint below "B1", reported by test plug-in a with link identifier 9
//   U    20:00.0  chassis whose upstream link (bus 0x20) leads to no port

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cMachineFixture.h"
#include "tests/support/testPluginKeys.h"

namespace nKoSystemTest {

using nKoTestSupport::cMachineFixture;
using nKoTestSupport::testPluginDevice;
using nKoTestSupport::testPluginKey;

struct sBuiltInDevice {
    std::string instance;
    std::string model;
    uint32_t category = 1;
    std::optional<std::string> upstreamMap;
    std::optional<std::string> terminalName;
    std::vector<std::pair<std::string, std::string>> ports;  // map, visible name
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
};

inline constexpr const char* kEnumerator = "KOVYRSYSTEST";

inline void addBuiltInDevice(cMachineFixture& machine, const sBuiltInDevice& device)
{
    const std::string key = machine.addDevice(kEnumerator, "VYRDEV", device.instance);
    machine.setDeviceString(key, "modelName", device.model);
    machine.setDeviceDword(key, "vyrDeviceCategory", device.category);
    if (device.upstreamMap) {
        machine.setDeviceString(key, "vyrUpstreamMap", *device.upstreamMap);
    }
    if (device.terminalName) {
        machine.setDeviceString(key, "vyrTerminalDeviceName", *device.terminalName);
    }
    for (size_t port = 0; port < device.ports.size(); ++port) {
        machine.setDeviceString(key, "vyrDsPortMap" + std::to_string(port),
                                device.ports[port].first);
        machine.setDeviceString(key, "vyrDsPortVisibleName" + std::to_string(port),
                                device.ports[port].second);
    }
    machine.setBusDword(key, "pciBusNumber", device.bus);
    machine.setBusDword(key, "pciDeviceNumber", device.device);
    machine.setBusDword(key, "pciFunctionNumber", device.function);
}

// Registers test plug-in `instance` and gives it `count` devices (values added by the caller
// under testPluginDevice).
inline void addTestPlugin(cMachineFixture& machine, const std::string& instance, uint32_t count)
{
    machine.addPlugin(instance, nKoTestSupport::libraryPath(instance));
    machine.setDword(testPluginKey(instance), "DeviceCount", count);
}

inline void addRealisticMachine(cMachineFixture& machine)
{
    machine.createPluginsKey();
    const std::pair<const char*, uint32_t> bridges[] = {
        {"MR00:08", 1},
        {"MR00:00,08", 2},
        {"MR00:08,00,08", 3},
        {"MR00:10,00,08", 5},
        {"MR00:00,08,00,08", 4},
        {"MR00:08,00,08,00,08", 6},
        {"MR00:00,08,00,08,00,08", 7},
        {"MR00:00,10,00,08", 8},
        {"MR00:08,00,10,00,08", 9},
    };
    int index = 0;
    for (const auto& [path, secondary] : bridges) {
        machine.addBridge(std::to_string(index++), path, secondary);
    }
    addBuiltInDevice(
        machine,
        {"HA", "HA-100", 1, std::nullopt, "Host", {{"d1f0", "A"}, {"d2f0", "B"}}, 1, 0, 0});
    addBuiltInDevice(machine, {"C1", "EC-8", 2, "", std::nullopt, {{"d1f0", "Out"}}, 3, 0, 0});
    addBuiltInDevice(machine, {"C2", "EC-8", 2, "-", std::nullopt, {}, 7, 0, 0});
    addBuiltInDevice(machine, {"L", "LC-4", 2, "", "Lab", {{"d1f0", "B1"}}, 5, 0, 0});
    addBuiltInDevice(machine, {"U", "Orphan", 4, "", std::nullopt, {}, 0x20, 0, 0});

    addTestPlugin(machine, "kovyrtestplugin_a", 1);
    const std::string z = testPluginDevice("kovyrtestplugin_a", 0);
    machine.setString(z, "ModelName", "EP-1");
    machine.setDword(z, "DeviceCategory", 3);
    machine.setDword(z, "PciBusNumber", 9);
    machine.setDword(z, "PciDeviceNumber", 0);
    machine.setDword(z, "PciFunctionNumber", 0);
    machine.setDword(z, "UpstreamLinkId", 9);
    machine.setDword(z, "DownstreamPortCount", 0);
}

// The handles of the realistic machine, ascending.
inline const std::vector<uint32_t> kRealisticHandles = {0x010000, 0x030000, 0x050000,
                                                        0x070000, 0x090000, 0x200000};

}  // namespace nKoSystemTest
