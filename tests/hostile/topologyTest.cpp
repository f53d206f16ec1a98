// Link identifiers that do not form a tree, maps that lead nowhere, and a bridge library whose
// answers change under the library: every walk ends, and a device that cannot be placed is left
// out while the others stay.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/hostileMachine.h"
#include "include/kovyrmgr.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"

namespace nKoHostileTest {
namespace {

using nKoSystemTest::cSession;
using nKoSystemTest::expectInteger;
using nKoSystemTest::expectText;
using nKoSystemTest::handlesOf;
using nKoSystemTest::kRealisticHandles;
using nKoSystemTest::readText;

using tHandles = std::vector<uint32_t>;

struct sLinkedDevice {
    uint32_t bus;
    std::optional<uint32_t> upstream;
    std::vector<uint32_t> portLinks;  // visible names "p<link>"
    const char* name;                 // terminal device name, or null
    // Expected: -1 and "_" mean not supported.
    int32_t hops;
    const char* terminalName;
    const char* chainName;
    const char* upstreamPortName;
};

struct sLinkCase {
    const char* what;
    std::vector<sLinkedDevice> devices;
};

void addLinkedDevices(cMachineFixture& machine, const std::vector<sLinkedDevice>& devices)
{
    machine.createPluginsKey();
    addPortBridges(machine);
    nKoSystemTest::addTestPlugin(machine, kPluginA, static_cast<uint32_t>(devices.size()));
    for (uint32_t index = 0; index < devices.size(); ++index) {
        const sLinkedDevice& d = devices[index];
        const std::string key = addPluginDevice(machine, index, d.bus, "L" + std::to_string(d.bus));
        if (d.upstream) {
            machine.setDword(key, "UpstreamLinkId", *d.upstream);
        }
        if (d.name != nullptr) {
            machine.setString(key, "TerminalDeviceName", d.name);
        }
        machine.setDword(key, "DownstreamPortCount", static_cast<uint32_t>(d.portLinks.size()));
        for (uint32_t port = 0; port < d.portLinks.size(); ++port) {
            const std::string name = std::string("p").append(std::to_string(d.portLinks[port]));
            addPort(machine, key, port, d.portLinks[port], name);
        }
    }
}

TEST(Topology, LinkIdentifiersThatFormNoTree)
{
    const sLinkCase cases[] = {
        {"cycle of two without a naming root",
         {{0x14, 8, {9}, nullptr, -1, "_", "_", "p8"},
          {0x15, 9, {8}, nullptr, -1, "_", "_", "p9"}}},
        // The walk goes round the cycle once and finds the root on it.
        {"cycle through a naming root",
         {{0x14, 8, {9}, "R", 0, "R", "RPortp9Dev2", "p8"},
          {0x15, 9, {8}, nullptr, 1, "R", "RPortp9Dev1", "p9"}}},
        {"device whose upstream link is its own port's",
         {{0x16, 7, {7}, nullptr, -1, "_", "_", "_"}}},
        {"tail into a cycle of three",
         {{0x20, 6, {7}, nullptr, -1, "_", "_", "p6"},
          {0x21, 7, {8}, nullptr, -1, "_", "_", "p7"},
          {0x22, 8, {6}, nullptr, -1, "_", "_", "p8"},
          {0x23, 7, {}, nullptr, -1, "_", "_", "p7"}}},
        {"upstream link that no port carries", {{0x30, 0x42, {}, nullptr, -1, "_", "_", "_"}}},
    };
    for (const sLinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        cMachineFixture machine;
        addLinkedDevices(machine, c.devices);
        cSession session;
        ASSERT_EQ(session.status, 0);
        ASSERT_EQ(handlesOf(session.id).size(), c.devices.size());
        for (const sLinkedDevice& d : c.devices) {
            const uint32_t handle = d.bus << 16;
            expectInteger(session.id, handle, kVyrManAttrHopsFromTerminal, d.hops);
            expectText(session.id, handle, kVyrManAttrTerminalDeviceName, d.terminalName);
            expectText(session.id, handle, kVyrManAttrChainName, d.chainName);
            expectText(session.id, handle, kVyrManAttrDeviceName, d.name ? d.name : d.chainName);
            expectText(session.id, handle, kVyrManAttrUpstreamPortName, d.upstreamPortName);
        }
    }
}

// One device added to the realistic machine, placed by maps or link identifiers that lead to no
// bridge or do not parse: it is left out and the machine's own devices stay as they were.
TEST(Topology, MapsThatLeadNowhere)
{
    struct sCase {
        const char* what;
        std::optional<std::string> upstreamMap;
        std::optional<std::string> portMap;  // with a terminal name, so that it needs no upstream
        uint32_t bus;
    };
    const sCase cases[] = {
        {"upstream map to no bridge", "d9f0", std::nullopt, 1},
        {"upstream map that does not parse", "d1x", std::nullopt, 1},
        {"upstream map with an empty item", "d0f0,,d1f0", std::nullopt, 1},
        {"upstream map above the root", "-,-,-,-", std::nullopt, 1},
        {"upstream map with a huge number", "d99999999999f0", std::nullopt, 1},
        {"port map to no bridge", std::nullopt, "d9f0", 1},
        {"port map that is only a comma", std::nullopt, ",", 1},
        {"device on a bus no bridge leads to", "-", std::nullopt, 0x60},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        cMachineFixture machine;
        nKoSystemTest::addRealisticMachine(machine);
        nKoSystemTest::sBuiltInDevice extra{"X",   "Lost", 1, c.upstreamMap, std::nullopt, {},
                                            c.bus, 5,      0};
        if (c.portMap) {
            extra.terminalName = "Lost";
            extra.ports = {{*c.portMap, "P"}};
        }
        nKoSystemTest::addBuiltInDevice(machine, extra);
        cSession session;
        ASSERT_EQ(session.status, 0);
        EXPECT_EQ(handlesOf(session.id), kRealisticHandles);
        expectText(session.id, 0x070000, kVyrManAttrDeviceName, "HostPortADev2");
    }
}

TEST(Topology, PluginPortsThatLeadNowhere)
{
    struct sCase {
        const char* what;
        std::optional<uint32_t> linkId;
        std::optional<std::string> map;
    };
    const sCase cases[] = {
        {"neither link identifier nor map", std::nullopt, std::nullopt},
        {"link identifier of a bus no bridge leads to", 0x77, std::nullopt},
        {"map from a device without a bridge above it", std::nullopt, "d1f0"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        cMachineFixture machine;
        addPluginMachine(machine);
        nKoSystemTest::addTestPlugin(machine, "kovyrtestplugin_b", 1);
        const std::string lost = addPluginDevice(machine, 0, 0x40, "Lost", "kovyrtestplugin_b");
        machine.setString(lost, "TerminalDeviceName", "Lost");
        machine.setDword(lost, "DownstreamPortCount", 1);
        machine.setString(lost, "DownstreamPortVisibleName0", "P");
        if (c.linkId) {
            machine.setDword(lost, "DownstreamPortLinkId0", *c.linkId);
        }
        if (c.map) {
            machine.setString(lost, "DownstreamPortMap0", *c.map);
        }
        cSession session;
        ASSERT_EQ(session.status, 0);
        EXPECT_EQ(handlesOf(session.id), (tHandles{kRoot, kChild}));
    }
}

// Failure injection of the stand-in bridge library on the plug-in machine, whose root needs the
// slot path of the bridge of bus 6 ("MR00:10") for its port and whose child needs no bridge.
// A link identifier is a bus number as the plug-in gives it; only -1 means none, so a negative
// one such as 0x80000005 links as given (its port's slot path is that of the parent bridge of
// its low byte, bus 5).
TEST(Topology, NegativeLinkIdentifierOtherThanNoneIsKept)
{
    constexpr uint32_t kLink = 0x80000005;
    cMachineFixture machine;
    addPluginMachine(machine);
    machine.addBridge("port5", "MR00:08", 5);
    machine.setDword(childKey(), "UpstreamLinkId", kLink);
    machine.setDword(rootKey(), "DownstreamPortLinkId0", kLink);
    cSession session;
    ASSERT_EQ(session.status, 0);
    EXPECT_EQ(handlesOf(session.id), (tHandles{kRoot, kChild}));
    expectText(session.id, kChild, kVyrManAttrDeviceName, "RootPortADev1");
    expectText(session.id, kChild, kVyrManAttrUpstreamPortSlotPath, "MR00:08");
    expectText(session.id, kRoot, kVyrManAttrDownstreamPortSlotPath, "MR00:08");
}

TEST(Topology, BridgeLibraryAnswers)
{
    struct sCase {
        const char* what;
        const char* bridge;  // null: the value goes under the simulator's own key
        const char* value;
        std::optional<uint32_t> number;
        std::optional<std::string> text;
        int32_t opened;
        const char* rootPortSlotPath;  // null: the root is left out
    };
    const uint32_t minus = 0xFFFFFFFF;
    const sCase cases[] = {
        {"slot path grows between size query and fetch", nullptr,
         "SizeDrift.KoPciBrd_GetBridgeSlotPath", 3, std::nullopt, 0, nullptr},
        {"slot path shrinks by one byte", nullptr, "SizeDrift.KoPciBrd_GetBridgeSlotPath", minus,
         std::nullopt, 0, "MR00:01"},
        {"slot path shrinks to one character", nullptr, "SizeDrift.KoPciBrd_GetBridgeSlotPath",
         minus - 5, std::nullopt, 0, nullptr},
        {"slot path without its zero byte", "port6", "UnterminatedSlotPath", 1, std::nullopt, 0,
         "MR00:10"},
        {"slot path that does not parse", "port6", "ReportedSlotPath", std::nullopt, "garbage", 0,
         nullptr},
        {"slot path with a bad second step", "port6", "ReportedSlotPath", std::nullopt,
         "MR00:10,zz", 0, nullptr},
        {"no slot path at all", "port6", "ReportedSlotPath", std::nullopt, "", 0, "MR00:"},
        {"slot path with a warning", nullptr, "Status.KoPciBrd_GetBridgeSlotPath", 5, std::nullopt,
         0, "MR00:10"},
        {"parent bridge not found", nullptr, "Status.KoPciBrd_FindParentBridgeForBus",
         static_cast<uint32_t>(-313003), std::nullopt, 0, nullptr},
        {"parent bridge query fails", nullptr, "Status.KoPciBrd_FindParentBridgeForBus",
         static_cast<uint32_t>(-7), std::nullopt, 0, nullptr},
        {"closing the session fails", nullptr, "Status.KoPciBrd_CloseSession", minus, std::nullopt,
         0, "MR00:10"},
        {"opening the session warns", nullptr, "Status.KoPciBrd_OpenSession", 9, std::nullopt, 0,
         "MR00:10"},
        {"opening the session fails", nullptr, "Status.KoPciBrd_OpenSession",
         static_cast<uint32_t>(-5), std::nullopt, -5, nullptr},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        cMachineFixture machine;
        addPluginMachine(machine);
        const std::string key = c.bridge
                                    ? std::string(cMachineFixture::kBridgesKey) + "\\" + c.bridge
                                    : std::string(kSimulatorKey);
        if (c.number) {
            machine.setDword(key, c.value, *c.number);
        }
        if (c.text) {
            machine.setString(key, c.value, *c.text);
        }
        // Two sessions, so that the second enumeration closes the first bridge session.
        cSession first;
        ASSERT_EQ(first.status, c.opened);
        if (c.opened < 0) {
            continue;
        }
        cSession second;
        ASSERT_EQ(second.status, 0);
        for (const uint32_t session : {first.id, second.id}) {
            const tHandles expected =
                c.rootPortSlotPath ? tHandles{kRoot, kChild} : tHandles{kChild};
            EXPECT_EQ(handlesOf(session), expected);
            if (c.rootPortSlotPath) {
                expectText(session, kRoot, kVyrManAttrDownstreamPortSlotPath, c.rootPortSlotPath);
                expectText(session, kChild, kVyrManAttrUpstreamPortSlotPath, c.rootPortSlotPath);
            } else {
                expectText(session, kChild, kVyrManAttrUpstreamPortSlotPath, "_");
            }
        }
    }
}

}  // namespace
}  // namespace nKoHostileTest
