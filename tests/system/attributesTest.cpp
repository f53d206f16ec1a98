// The public attributes through the exports, on whole machines.

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"

namespace nKoSystemTest {
namespace {

// Sets up whole machines in the registry, opens sessions on them and compares what the exports
// answer with expected values. A machine is complete before the session that should see it opens,
// because a session keeps the device list it found at its start. A table with one row per device
// drives the first test; the others reuse that machine or build a small one for a single rule.
// Handles pack bus, device and function into one number: 02:03.0 is 0x020300 and 02:00.3 is
// 0x020003.
struct sExpectedDevice {
    uint32_t handle;
    int32_t hops;  // -1: not supported
    int32_t portCount;
    int32_t category;
    const char* upstreamSlotPath;  // "_": not supported
    const char* upstreamPortName;
    const char* deviceName;
    const char* terminalDeviceName;
    const char* terminalPortName;
    const char* modelName;
    const char* chainName;
    std::vector<std::pair<const char*, const char*>> ports;  // name, slot path
};

// The names and paths depend on each other across rows. A device name is terminal + "Port" + port
// + "Dev" + hops, so 0x070000, two hops below port A of Host, is HostPortADev2. Lab at 0x050000 is
// a terminal itself, with 0 hops, and still has a chain name counted from Host. Slot paths put the
// nearest step first: port B is MR00:10,00,08, and port B1 below it adds 08,00 in front, giving
// MR00:08,00,10,00,08. A device's upstream path equals the path of the port it hangs on.
const std::vector<sExpectedDevice>& realisticExpectations()
{
    // One device per row.
    // clang-format off
    static const std::vector<sExpectedDevice> devices = {
        {0x010000, 0, 2, 1, "_", "_", "Host", "Host", "_", "HA-100", "_",
         {{"A", "MR00:08,00,08"}, {"B", "MR00:10,00,08"}}},
        {0x030000, 1, 1, 2, "MR00:08,00,08", "A", "HostPortADev1", "Host", "A", "EC-8",
         "HostPortADev1", {{"Out", "MR00:08,00,08,00,08"}}},
        {0x050000, 0, 1, 2, "MR00:10,00,08", "B", "Lab", "Lab", "B", "LC-4", "HostPortBDev1",
         {{"B1", "MR00:08,00,10,00,08"}}},
        {0x070000, 2, 0, 2, "MR00:08,00,08,00,08", "Out", "HostPortADev2", "Host", "A", "EC-8",
         "HostPortADev2", {}},
        {0x090000, 1, 0, 3, "MR00:08,00,10,00,08", "B1", "LabPortB1Dev1", "Lab", "B1", "EP-1",
         "LabPortB1Dev1", {}},
        {0x200000, -1, 0, 4, "_", "_", "_", "_", "_", "Orphan", "_", {}},
    };
    // clang-format on
    return devices;
}

TEST(Attributes, EveryPublicAttributeOfARealisticMachine)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    cSession session;
    ASSERT_EQ(session.status, 0);
    ASSERT_EQ(handlesOf(session.id), kRealisticHandles);
    for (const sExpectedDevice& device : realisticExpectations()) {
        const uint32_t s = session.id;
        const uint32_t h = device.handle;
        expectInteger(s, h, kVyrManAttrHopsFromTerminal, device.hops);
        expectInteger(s, h, kVyrManAttrDownstreamPortCount, device.portCount);
        expectInteger(s, h, kVyrManAttrDeviceCategory, device.category);
        expectInteger(s, h, kVyrManAttrPciBusNumber, int32_t(h >> 16));
        expectInteger(s, h, kVyrManAttrPciDeviceNumber, 0);
        expectInteger(s, h, kVyrManAttrPciFunctionNumber, 0);
        expectText(s, h, kVyrManAttrUpstreamPortSlotPath, device.upstreamSlotPath);
        expectText(s, h, kVyrManAttrUpstreamPortName, device.upstreamPortName);
        expectText(s, h, kVyrManAttrDeviceName, device.deviceName);
        expectText(s, h, kVyrManAttrTerminalDeviceName, device.terminalDeviceName);
        expectText(s, h, kVyrManAttrTerminalPortName, device.terminalPortName);
        expectText(s, h, kVyrManAttrModelName, device.modelName);
        expectText(s, h, kVyrManAttrChainName, device.chainName);
        // The port index is added to the attribute identifier, so port B of Host is read as the
        // base plus 1.
        for (uint32_t port = 0; port < device.ports.size(); ++port) {
            expectText(s, h, kVyrManAttrDownstreamPortName + port, device.ports[port].first);
            expectText(s, h, kVyrManAttrDownstreamPortSlotPath + port, device.ports[port].second);
        }
        // The first index past the last port. For a device without ports this is index 0, so the
        // plain base identifier has to be refused as well.
        const uint32_t beyond = uint32_t(device.ports.size());
        EXPECT_EQ(readText(s, h, kVyrManAttrDownstreamPortName + beyond).status,
                  kVyrManErrInvalidParam);
        EXPECT_EQ(readText(s, h, kVyrManAttrDownstreamPortSlotPath + beyond).status,
                  kVyrManErrInvalidParam);
    }
}

TEST(Attributes, IdentifierRulesComeBeforeTheDeviceLookup)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    cSession session;
    ASSERT_EQ(session.status, 0);
    struct sCase {
        const char* what;
        uint32_t handle;
        uint32_t attribute;
        bool text;
        int32_t status;
    };
    const uint32_t host = 0x010000;
    const uint32_t absent = 0x030001;
    const sCase cases[] = {
        {"integer with an index", host, 0x01006501, false, kVyrManErrInvalidParam},
        {"string attribute asked as integer", host, 0x02006C00, false, kVyrManErrInvalidParam},
        {"unknown integer", host, 0x01006B00, false, kVyrManErrInvalidParam},
        {"index on a non-indexable string", host, 0x02006501, true, kVyrManErrInvalidParam},
        {"unknown string base", host, 0x02006E00, true, kVyrManErrInvalidParam},
        {"integer attribute asked as string", host, 0x01006500, true, kVyrManErrInvalidParam},
        {"port index beyond two ports", host, 0x02006703, true, kVyrManErrInvalidParam},
        {"absent device, model name", absent, kVyrManAttrModelName, true, kVyrManErrInvalidParam},
        {"absent device, hops", absent, kVyrManAttrHopsFromTerminal, false, kVyrManErrInvalidParam},
        {"absent device, wrongly indexed", absent, 0x02006501, true, kVyrManErrInvalidParam},
    };
    for (const sCase& each : cases) {
        int32_t value = 77;
        const sStatus status = each.text ? readText(session.id, each.handle, each.attribute).status
                                         : vyrManager_getDeviceAttributeI32(session.id, each.handle,
                                                                            each.attribute, &value);
        EXPECT_EQ(status, each.status) << each.what;
        EXPECT_EQ(value, 77) << each.what;
    }
    expectText(session.id, host, kVyrManAttrDownstreamPortSlotPath + 1, "MR00:10,00,08");
}

TEST(Attributes, HandleDerivedIntegersNeedNoDevice)
{
    cMachineFixture machine;
    machine.createPluginsKey();
    cSession session;
    ASSERT_EQ(session.status, 0);
    for (const uint32_t handle : {0x00030001u, 0xFF030001u}) {
        expectInteger(session.id, handle, kVyrManAttrPciBusNumber, 3);
        expectInteger(session.id, handle, kVyrManAttrPciDeviceNumber, 0);
        expectInteger(session.id, handle, kVyrManAttrPciFunctionNumber, 1);
    }
    int32_t value = 0;
    EXPECT_EQ(sStatus(vyrManager_getDeviceAttributeI32(session.id, 0x00030001,
                                                       kVyrManAttrDeviceCategory, &value)),
              kVyrManErrInvalidParam);
    EXPECT_EQ(sStatus(vyrManager_getDeviceAttributeI32(session.id + 1, 0x00030001,
                                                       kVyrManAttrPciBusNumber, &value)),
              kVyrManErrInvalidParam);
}

TEST(Attributes, LaterSessionSeesNewDevicesEarlierOneKeepsItsSnapshot)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    cSession first;
    ASSERT_EQ(first.status, 0);

    // A new endpoint below port B1, beside Z, and the host adapter renamed.
    addBuiltInDevice(machine, {"N", "NEW-1", 5, "", std::nullopt, {}, 9, 0, 1});
    const std::string host =
        std::string(cMachineFixture::kEnumKey) + "\\" + kEnumerator + "\\VYRDEV\\HA";
    machine.setDeviceString(host, "vyrTerminalDeviceName", "Hub");
    machine.setDeviceString(host, "modelName", "HA-200");
    cSession second;
    ASSERT_EQ(second.status, 0);

    EXPECT_EQ(handlesOf(first.id), kRealisticHandles);
    std::vector<uint32_t> withNew = kRealisticHandles;
    withNew.insert(withNew.begin() + 5, 0x090001);
    EXPECT_EQ(handlesOf(second.id), withNew);
    expectText(second.id, 0x090001, kVyrManAttrDeviceName, "LabPortB1Dev1");

    // Stored values stay; the naming root's name is asked of its plug-in again.
    expectText(first.id, 0x010000, kVyrManAttrModelName, "HA-100");
    expectText(second.id, 0x010000, kVyrManAttrModelName, "HA-200");
    expectText(first.id, 0x010000, kVyrManAttrDeviceName, "Hub");
    expectText(first.id, 0x070000, kVyrManAttrDeviceName, "HubPortADev2");
    expectText(first.id, 0x050000, kVyrManAttrChainName, "HubPortBDev1");
    uint32_t handle = 0;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandle(first.id, 9, 0, 1, &handle)),
              kVyrManErrInvalidParam);
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandle(second.id, 9, 0, 1, &handle)), 0);
    EXPECT_EQ(handle, 0x090001u);
}

TEST(Attributes, TextOfTheBufferSizeOrMoreIsRefusedAndNothingWritten)
{
    // Chain names are composed: terminal + "Port" + port + "Dev" + hops.
    cMachineFixture machine;
    machine.createPluginsKey();
    const std::string terminal(200, 'T');
    // What is left of 255 characters after the terminal (200), "Port" (4), "Dev" (3) and the hop
    // digit (1): 47. One more character makes the composed name 256 long.
    const std::string fits(255 - 200 - 4 - 3 - 1, 'p');
    const std::string tooLong(fits.size() + 1, 'q');
    addTestPlugin(machine, "kovyrtestplugin_a", 3);
    // Writes the values that all three devices share and returns the key, so that each can get its
    // own links. Device and function are 0, so bus 2 becomes handle 0x020000.
    const auto device = [&](uint32_t index, uint32_t bus) {
        const std::string key = testPluginDevice("kovyrtestplugin_a", index);
        machine.setString(key, "ModelName", "M");
        machine.setDword(key, "DeviceCategory", 1);
        machine.setDword(key, "PciBusNumber", bus);
        machine.setDword(key, "PciDeviceNumber", 0);
        machine.setDword(key, "PciFunctionNumber", 0);
        return key;
    };
    const std::string root = device(0, 1);
    machine.setString(root, "TerminalDeviceName", terminal);
    machine.setDword(root, "DownstreamPortCount", 2);
    machine.setString(root, "DownstreamPortVisibleName0", fits);
    // A port and the device below it are joined by equal link numbers: 2 ties port 0 to the device
    // on bus 2, and 3 ties port 1 to the one on bus 3.
    machine.setDword(root, "DownstreamPortLinkId0", 2);
    machine.setString(root, "DownstreamPortVisibleName1", tooLong);
    machine.setDword(root, "DownstreamPortLinkId1", 3);
    machine.setDword(device(1, 2), "UpstreamLinkId", 2);
    machine.setDword(device(2, 3), "UpstreamLinkId", 3);
    machine.addBridge("p0", "MR00:08", 2);
    machine.addBridge("p1", "MR00:10", 3);
    cSession session;
    ASSERT_EQ(session.status, 0);

    const sTextAnswer longest = readText(session.id, 0x020000, kVyrManAttrChainName);
    EXPECT_EQ(longest.status, 0);
    EXPECT_EQ(longest.text, terminal + "Port" + fits + "Dev1");
    EXPECT_EQ(longest.text.size(), 255u);
    const sTextAnswer over = readText(session.id, 0x030000, kVyrManAttrDeviceName);
    EXPECT_EQ(over.status, kVyrManErrInsufficientBufferSize);
    EXPECT_FALSE(over.written);
}

// A stored text arrives with its NUL and not one byte more, at every length the copy treats
// its own way (a few bytes, words of 4, 8 and 16 bytes, longer), and at the lengths around the
// longest that the index keeps beside the device (255) and the longest the buffer holds (255
// and its NUL): longer ones are refused with nothing written.
TEST(Attributes, StoredTextArrivesWithItsNulAndNothingAfterIt)
{
    const size_t lengths[] = {1,  2,  3,  4,  6,   7,   8,   14,  15, 16,
                              30, 31, 32, 33, 100, 254, 255, 256, 300};
    cMachineFixture machine;
    machine.createPluginsKey();
    addTestPlugin(machine, "kovyrtestplugin_a", uint32_t(std::size(lengths)));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < std::size(lengths); ++i) {
        std::string name;
        for (size_t k = 0; k < lengths[i]; ++k) {
            name += char('a' + (k * 7 + i) % 26);
        }
        const std::string key = testPluginDevice("kovyrtestplugin_a", i);
        machine.setString(key, "ModelName", name);
        machine.setDword(key, "DeviceCategory", 1);
        machine.setDword(key, "PciBusNumber", i + 1);
        machine.setDword(key, "PciDeviceNumber", 0);
        machine.setDword(key, "PciFunctionNumber", 0);
        machine.setDword(key, "UpstreamLinkId", i + 1);
        machine.setDword(key, "DownstreamPortCount", 0);
        names.push_back(name);
    }
    cSession session;
    ASSERT_EQ(session.status, 0);
    ASSERT_EQ(handlesOf(session.id).size(), std::size(lengths));

    for (uint32_t i = 0; i < std::size(lengths); ++i) {
        SCOPED_TRACE(testing::Message() << "length " << lengths[i]);
        char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
        std::memset(buffer, 0x5A, sizeof buffer);
        const int32_t status = vyrManager_getDeviceAttributeUTF8(session.id, (i + 1) << 16,
                                                                 kVyrManAttrModelName, buffer);
        if (lengths[i] >= sizeof buffer) {
            EXPECT_EQ(sStatus(status), kVyrManErrInsufficientBufferSize);
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\x5A'));
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(std::string(buffer, lengths[i]), names[i]);
        EXPECT_EQ(buffer[lengths[i]], '\0');
        const std::string after(buffer + lengths[i] + 1, buffer + sizeof buffer);
        EXPECT_EQ(after, std::string(after.size(), '\x5A'));
    }
}

// A device's own step below its parent bridge is its device number, then its function number:
// 02:03.0 is step 0x18 and 02:00.3 is step 0x03, so the same map leads two different ways.
TEST(Attributes, DeviceStepIsDeviceThenFunction)
{
    cMachineFixture machine;
    machine.createPluginsKey();
    // Each path leads to the bus behind that bridge. Both devices sit on bus 2, reached by 00,E0.
    // Device 3 adds step 18 (3 * 8 + 0) in front and its port d0f0 adds 00, giving 00,18,00,E0;
    // function 3 goes through 03 instead. Both branches exist, so a swapped step would find a
    // wrong path rather than none.
    const std::pair<const char*, uint32_t> bridges[] = {
        {"MR00:E0", 1},          {"MR00:00,E0", 2},    {"MR00:18,00,E0", 3},
        {"MR00:00,18,00,E0", 4}, {"MR00:03,00,E0", 5}, {"MR00:00,03,00,E0", 6},
    };
    int index = 0;
    for (const auto& [path, secondary] : bridges) {
        machine.addBridge(std::to_string(index++), path, secondary);
    }
    addBuiltInDevice(machine,
                     {"D3F0", "X-1", 1, std::nullopt, "DeviceThree", {{"d0f0", "P"}}, 2, 3, 0});
    addBuiltInDevice(machine,
                     {"D0F3", "X-1", 1, std::nullopt, "FunctionThree", {{"d0f0", "P"}}, 2, 0, 3});
    cSession session;
    ASSERT_EQ(session.status, 0);
    // Ascending by handle, so 02:00.3 comes first although it was added last.
    EXPECT_EQ(handlesOf(session.id), (std::vector<uint32_t>{0x020003, 0x020300}));
    expectText(session.id, 0x020300, kVyrManAttrDownstreamPortSlotPath, "MR00:00,18,00,E0");
    expectText(session.id, 0x020003, kVyrManAttrDownstreamPortSlotPath, "MR00:00,03,00,E0");
}

}  // namespace
}  // namespace nKoSystemTest
