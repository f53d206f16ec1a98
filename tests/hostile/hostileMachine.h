#pragma once
// Small machines for the hostile-neighbour tests, written through the machine fixture so that
// one source runs on the host and under Wine.
//
// The plug-in machine: test plug-in a reports a naming root R and a device C below it, and gives
// link identifiers itself; the stand-in bridge library serves the bridges that those
// identifiers name (a port's slot path is that of the parent bridge of its link's bus).
//
//   bridges  MR00:10 -> bus 6   MR00:18 -> bus 7   MR00:20 -> bus 8   MR00:28 -> bus 9
//   R  05:00.0  plug-in index 1, "Root", one port "A" with link 6 (slot path MR00:10)
//   C  06:00.0  plug-in index 0, upstream link 6, no ports: "RootPortADev1"

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/systemMachine.h"
#include "tests/support/cMachineFixture.h"

namespace nKoHostileTest {

using nKoSystemTest::testPluginDevice;
using nKoSystemTest::testPluginKey;
using nKoTestSupport::cMachineFixture;

inline constexpr const char* kPluginA = "kovyrtestplugin_a";
inline constexpr const char* kSimulatorKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator";
inline constexpr uint32_t kRoot = 0x050000;
inline constexpr uint32_t kChild = 0x060000;

// Statuses are written as REG_DWORD, two's complement.
inline void setStatus(cMachineFixture& machine, const std::string& key, const std::string& name,
                      int32_t status)
{
    machine.setDword(key, name, static_cast<uint32_t>(status));
}

inline void addPortBridges(cMachineFixture& machine)
{
    machine.addBridge("port6", "MR00:10", 6);
    machine.addBridge("port7", "MR00:18", 7);
    machine.addBridge("port8", "MR00:20", 8);
    machine.addBridge("port9", "MR00:28", 9);
}

// A plug-in device with its location, model and category; the caller adds the rest.
inline std::string addPluginDevice(cMachineFixture& machine, uint32_t index, uint32_t bus,
                                   const std::string& model, const char* instance = kPluginA)
{
    const std::string key = testPluginDevice(instance, index);
    machine.setString(key, "ModelName", model);
    machine.setDword(key, "DeviceCategory", 2);
    machine.setDword(key, "PciBusNumber", bus);
    machine.setDword(key, "PciDeviceNumber", 0);
    machine.setDword(key, "PciFunctionNumber", 0);
    return key;
}

inline void addPort(cMachineFixture& machine, const std::string& device, uint32_t port,
                    uint32_t linkId, const std::string& name)
{
    machine.setDword(device, "DownstreamPortLinkId" + std::to_string(port), linkId);
    machine.setString(device, "DownstreamPortVisibleName" + std::to_string(port), name);
}

inline void addPluginMachine(cMachineFixture& machine)
{
    machine.createPluginsKey();
    addPortBridges(machine);
    nKoSystemTest::addTestPlugin(machine, kPluginA, 2);
    const std::string child = addPluginDevice(machine, 0, 6, "C-1");
    machine.setDword(child, "UpstreamLinkId", 6);
    const std::string root = addPluginDevice(machine, 1, 5, "R-1");
    machine.setString(root, "TerminalDeviceName", "Root");
    machine.setDword(root, "DownstreamPortCount", 1);
    addPort(machine, root, 0, 6, "A");
}

inline std::string rootKey()
{
    return testPluginDevice(kPluginA, 1);
}
inline std::string childKey()
{
    return testPluginDevice(kPluginA, 0);
}

}  // namespace nKoHostileTest
