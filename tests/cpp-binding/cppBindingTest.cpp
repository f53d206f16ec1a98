// The C++ binding on whole machines: every accessor against a table of
// machines and their expected attributes, and the failures as exceptions.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.hpp"
#include "tests/support/statusNames.h"
#include "tests/support/systemMachine.h"

namespace nKoCppBindingTest {
namespace {

using kovyrmgr::cDevice;
using kovyrmgr::cKovyrError;
using kovyrmgr::cSession;
using nKoTestSupport::cMachineFixture;
using nKoTestSupport::sStatus;
using tText = std::optional<std::string>;

// An empty optional is an expectation too: the binding must then answer that the value is absent,
// neither an empty string nor an exception.
struct sExpectedPort {
    tText name;
    tText slotPath;
};

// The expected answers of one device. There is no column for the PCI numbers, which expectDevice()
// checks against the device's own location, nor for the port count, which is the size of `ports`.
struct sExpectedDevice {
    // Bus, device and function in one number, the bus from bit 16 up: 0x030000 is the device that
    // find({3, 0, 0}) returns.
    uint32_t handle;
    std::optional<int32_t> hops;
    std::optional<int32_t> category;
    tText upstreamSlotPath;
    tText upstreamPortName;
    tText deviceName;
    tText terminalDeviceName;
    tText terminalPortName;
    tText modelName;
    tText chainName;
    std::vector<sExpectedPort> ports;
};

// `build` is a plain function pointer, so a row takes a named function or a lambda without
// captures. `devices` must stand in the order in which the session lists them, because the test
// pairs the two lists by index.
struct sMachine {
    const char* name;
    void (*build)(cMachineFixture&);
    std::vector<sExpectedDevice> devices;
};

constexpr std::nullopt_t kNone = std::nullopt;

std::string keyOf(uint32_t index)
{
    return nKoSystemTest::testPluginDevice("kovyrtestplugin_a", index);
}

// Puts the device at bus:00.0, so its handle is the bus shifted left by 16: bus 2 gives 0x020000.
// `index` is the plug-in's own numbering and independent of the bus. Names, ports and links are
// left to the caller.
void addPluginDevice(cMachineFixture& machine, uint32_t index, uint32_t bus)
{
    machine.setString(keyOf(index), "ModelName", "M");
    machine.setDword(keyOf(index), "DeviceCategory", 1);
    machine.setDword(keyOf(index), "PciBusNumber", bus);
    machine.setDword(keyOf(index), "PciDeviceNumber", 0);
    machine.setDword(keyOf(index), "PciFunctionNumber", 0);
}

// A naming root whose name leaves a chain name of exactly 255 bytes below port A
// and of 256 below port BB: the first fits the library's buffer, the second does not.
const std::string kLongRoot(246, 'R');

// The lengths come from the names the library composes: 246 + 9 for "PortADev1" is 255, and 246 +
// 10 for "PortBBDev1" is 256. Changing the root's length or a port's name moves both devices off
// the limit that the tests rely on.
void addLongNamesMachine(cMachineFixture& machine)
{
    machine.createPluginsKey();
    nKoSystemTest::addTestPlugin(machine, "kovyrtestplugin_a", 3);
    addPluginDevice(machine, 0, 1);
    machine.setString(keyOf(0), "TerminalDeviceName", kLongRoot);
    machine.setDword(keyOf(0), "DownstreamPortCount", 2);
    machine.setString(keyOf(0), "DownstreamPortVisibleName0", "A");
    // The link identifier joins three entries: this port, the device whose UpstreamLinkId is also
    // 2, and the bridge to bus 2, whose MR00:08 becomes the port's slot path. Port BB is joined in
    // the same way through 3.
    machine.setDword(keyOf(0), "DownstreamPortLinkId0", 2);
    machine.setString(keyOf(0), "DownstreamPortVisibleName1", "BB");
    machine.setDword(keyOf(0), "DownstreamPortLinkId1", 3);
    addPluginDevice(machine, 1, 2);
    machine.setDword(keyOf(1), "UpstreamLinkId", 2);
    addPluginDevice(machine, 2, 3);
    machine.setDword(keyOf(2), "UpstreamLinkId", 3);
    machine.addBridge("p0", "MR00:08", 2);
    machine.addBridge("p1", "MR00:10", 3);
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The row without devices still creates the Plugins key; without that key no session would open at
// all.
const std::vector<sMachine>& machines()
{
    // One device per row.
    // clang-format off
    static const std::vector<sMachine> table = {
        {"realistic",
         nKoSystemTest::addRealisticMachine,
         {
             {0x010000, 0, 1, kNone, kNone, "Host", "Host", kNone, "HA-100", kNone,
              {{"A", "MR00:08,00,08"}, {"B", "MR00:10,00,08"}}},
             {0x030000, 1, 2, "MR00:08,00,08", "A", "HostPortADev1", "Host", "A", "EC-8", "HostPortADev1",
              {{"Out", "MR00:08,00,08,00,08"}}},
             {0x050000, 0, 2, "MR00:10,00,08", "B", "Lab", "Lab", "B", "LC-4", "HostPortBDev1",
              {{"B1", "MR00:08,00,10,00,08"}}},
             {0x070000, 2, 2, "MR00:08,00,08,00,08", "Out", "HostPortADev2", "Host", "A", "EC-8", "HostPortADev2",
              {}},
             {0x090000, 1, 3, "MR00:08,00,10,00,08", "B1", "LabPortB1Dev1", "Lab", "B1", "EP-1", "LabPortB1Dev1",
              {}},
             {0x200000, kNone, 4, kNone, kNone, kNone, kNone, kNone, "Orphan", kNone, {}},
         }},
        {"no devices", [](cMachineFixture& machine) { machine.createPluginsKey(); }, {}},
        {"long names",
         addLongNamesMachine,
         {
             {0x010000, 0, 1, kNone, kNone, kLongRoot, kLongRoot, kNone, "M", kNone, {{"A", "MR00:08"}, {"BB", "MR00:10"}}},
             {0x020000, 1, 1, "MR00:08", "A", kLongRoot + "PortADev1", kLongRoot, "A", "M", kLongRoot + "PortADev1", {}},
             // Its device and chain names do not fit: see LongNameIsAnErrorNotAnAbsentValue.
         }},
    };
    // clang-format on
    return table;
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, so the
// caller goes on with the next device.
void expectDevice(const cDevice& device, const sExpectedDevice& expected)
{
    const kovyrmgr::sLocation location = device.location();
    EXPECT_EQ(location.handle(), expected.handle);
    EXPECT_EQ(device.hopsFromTerminal(), expected.hops);
    EXPECT_EQ(device.downstreamPortCount(), static_cast<int32_t>(expected.ports.size()));
    EXPECT_EQ(device.deviceCategory(), expected.category);
    // The handle was compared with the table above, so agreement with the decoded location ties
    // these three attributes to the table as well.
    EXPECT_EQ(device.pciBusNumber(), location.bus);
    EXPECT_EQ(device.pciDeviceNumber(), location.device);
    EXPECT_EQ(device.pciFunctionNumber(), location.function);
    EXPECT_EQ(device.upstreamPortSlotPath(), expected.upstreamSlotPath);
    EXPECT_EQ(device.upstreamPortName(), expected.upstreamPortName);
    EXPECT_EQ(device.deviceName(), expected.deviceName);
    EXPECT_EQ(device.terminalDeviceName(), expected.terminalDeviceName);
    EXPECT_EQ(device.terminalPortName(), expected.terminalPortName);
    EXPECT_EQ(device.modelName(), expected.modelName);
    EXPECT_EQ(device.chainName(), expected.chainName);
    const std::vector<kovyrmgr::cPort> ports = device.ports();
    // Must stop here on a mismatch: the loop uses one index for both lists and would read past the
    // end of the shorter one.
    ASSERT_EQ(ports.size(), expected.ports.size());
    for (size_t p = 0; p < ports.size(); ++p) {
        EXPECT_EQ(ports[p].index(), p);
        EXPECT_EQ(ports[p].name(), expected.ports[p].name) << "port " << p;
        EXPECT_EQ(ports[p].slotPath(), expected.ports[p].slotPath) << "port " << p;
    }
}

TEST(CppBinding, EveryAttributeOfEveryMachine)
{
    for (const sMachine& row : machines()) {
        SCOPED_TRACE(row.name);
        cMachineFixture machine;
        // Filled before the session opens, since opening already looks for the Plugins key. Being
        // declared first, the fixture is also destroyed last, after the session.
        row.build(machine);
        const cSession session;
        EXPECT_EQ(session.openStatus(), kVyrManSuccess);
        const std::vector<cDevice> devices = session.devices();
        // At least as many, not equally many: the table may leave out devices at the end of the
        // list. The check also keeps devices[d] below within bounds.
        ASSERT_GE(devices.size(), row.devices.size());
        for (size_t d = 0; d < row.devices.size(); ++d) {
            SCOPED_TRACE(devices[d].location().text());
            expectDevice(devices[d], row.devices[d]);
            EXPECT_EQ(session.device(row.devices[d].handle).handle(), row.devices[d].handle);
        }
        // Only the "long names" machine may list more than its row has. Its third device,
        // 0x030000, is left out because reading its device or chain name throws. A surplus on
        // another machine fails here.
        if (row.devices.size() != devices.size()) {
            EXPECT_STREQ(row.name, "long names") << "more devices than the table has";
        }
    }
}

// What the library answers is thrown with its name and meaning; an absent value is not.
TEST(CppBinding, FailuresAreThrownWithStatusAndName)
{
    cMachineFixture machine;
    addLongNamesMachine(machine);
    const cSession session;
    // The root has two ports, 0 and 1, so port(2) in the cases below is the first index beyond the
    // count.
    const cDevice root = session.device(0x010000);
    const cDevice overLong = session.device(0x030000);
    struct sCase {
        const char* what;
        void (*call)(const cSession&, const cDevice& root, const cDevice& overLong);
        int32_t status;
        const char* name;
    };
    // The last handle has 0x010000, the root, in its low 24 bits. A library that dropped the high
    // bits would find a device, so the case shows that they are checked.
    const sCase cases[] = {
        {"name of 256 bytes",
         [](const cSession&, const cDevice&, const cDevice& d) { (void)d.deviceName(); },
         kVyrManErrInsufficientBufferSize, "kVyrManErrInsufficientBufferSize"},
        {"chain name of 256 bytes",
         [](const cSession&, const cDevice&, const cDevice& d) { (void)d.chainName(); },
         kVyrManErrInsufficientBufferSize, "kVyrManErrInsufficientBufferSize"},
        {"port beyond the count",
         [](const cSession&, const cDevice& r, const cDevice&) { (void)r.port(2).name(); },
         kVyrManErrInvalidParam, "kVyrManErrInvalidParam"},
        {"handle of no device",
         [](const cSession& s, const cDevice&, const cDevice&) { (void)s.device(0x070000); },
         kVyrManErrInvalidParam, "kVyrManErrInvalidParam"},
        {"handle with high bits",
         [](const cSession& s, const cDevice&, const cDevice&) { (void)s.device(0x01010000); },
         kVyrManErrInvalidParam, "kVyrManErrInvalidParam"},
    };
    for (const sCase& each : cases) {
        try {
            each.call(session, root, overLong);
            // Reached only when the call returned normally, which is itself the failure.
            ADD_FAILURE() << each.what << ": nothing thrown";
        } catch (const cKovyrError& error) {
            EXPECT_EQ(error.status(), each.status) << each.what;
            EXPECT_STREQ(error.name(), each.name) << each.what;
            EXPECT_STRNE(error.text(), "") << each.what;
            EXPECT_NE(std::string(error.what()).find(each.name), std::string::npos) << error.what();
        }
    }
    // The same empty place, bus 7, for which device(0x070000) throws above: find() answers it with
    // an empty optional.
    EXPECT_FALSE(session.find({7, 0, 0}).has_value());
    EXPECT_EQ(session.find({3, 0, 0})->handle(), 0x030000u);
    // A name that does not fit spoils only its own attribute; the other attributes of the device
    // can still be read, even after the failures above.
    EXPECT_EQ(overLong.upstreamPortName(), "BB");
}

// find() answers "no device" for a location only: with its session closed behind the
// binding, and no other open, the library has no manager, and that is thrown.
TEST(CppBinding, FindThrowsWhatIsNoAnswerAboutTheLocation)
{
    cMachineFixture machine;
    nKoSystemTest::addRealisticMachine(machine);
    const cSession session;
    // Closed through the C export, so the wrapper knows nothing of it and find() still passes the
    // old identifier on.
    vyrManager_finalize(session.id());
    try {
        (void)session.find({1, 0, 1});
        // No device is at 01:00.1 on this machine, so an open session would give an empty optional
        // here. Only the exception tells the lost session from that answer.
        ADD_FAILURE() << "find() answered without a session";
    } catch (const cKovyrError& error) {
        EXPECT_EQ(error.status(), kVyrManErrSoftwareFault);
        EXPECT_STREQ(error.call(), "vyrManager_getDeviceHandle");
    }
}

// A code that the header does not know is described by its sign and range, as vyrls does.
TEST(CppBinding, UnknownCodesAreDescribedByTheirRange)
{
    struct sCase {
        int32_t status;
        const char* text;
    } const cases[] = {
        {-123456, "error passed on from a plug-in or the platform"},
        {-313500, "status of the PCI bridge driver library"},
        {123456, "warning"},
    };
    for (const sCase& c : cases) {
        // Made directly from a status and a call name, so no machine or session is needed.
        const cKovyrError error(c.status, "vyrPlugin_initialize");
        EXPECT_STREQ(error.name(), "") << c.status;
        // With no name known, its place is left out altogether: "vyrPlugin_initialize: -123456:
        // error passed on from a plug-in or the platform".
        EXPECT_EQ(std::string(error.what()),
                  "vyrPlugin_initialize: " + std::to_string(c.status) + ": " + c.text);
    }
}

TEST(CppBinding, NoPluginKeyMeansNoSession)
{
    cMachineFixture machine;  // nothing registered: the Plugins key is absent
    // Makes sure of the precondition: with a key left behind, the session could open and the test
    // would prove nothing.
    ASSERT_FALSE(cMachineFixture::keyExists(cMachineFixture::kPluginsKey));
    try {
        const cSession session;
        ADD_FAILURE() << "a session opened without the Plugins key";
    } catch (const cKovyrError& error) {
        EXPECT_EQ(error.status(), -52006);
        EXPECT_STREQ(error.call(), "vyrManager_initialize");
        EXPECT_STRNE(error.name(), "");
        EXPECT_NE(std::string(error.what()).find("vyrManager_initialize: -52006"),
                  std::string::npos);
    }
}

// The session closes exactly once: with none left the library has no manager (-388801).
TEST(CppBinding, MovedSessionClosesOnceWhenItsLastOwnerGoes)
{
    cMachineFixture machine;
    nKoSystemTest::addRealisticMachine(machine);
    uint64_t count = 0;
    // Kept outside the block so that the library can still be asked about the session after its
    // last owner has gone.
    uint32_t id = 0;
    {
        // Flags of 0 give a warning as the open status, not an exception: the session is open and
        // usable.
        cSession first(0);
        EXPECT_EQ(first.openStatus(), kVyrManWarnFlagBit0Clear);
        id = first.id();
        cSession second(std::move(first));
        // Closing the moved-from object must leave the session alone, as `second` owns it now. The
        // export below proves it: asked with no array, it reports a buffer too small and the full
        // device count.
        first.close();
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(id, nullptr, &count)),
                  kVyrManErrInsufficientBufferSize);
        EXPECT_EQ(count, nKoSystemTest::kRealisticHandles.size());
        try {
            (void)first.devices();
            ADD_FAILURE() << "a moved-from session listed devices";
        } catch (const cKovyrError& error) {
            // An invalid parameter, not a software fault, because the library still has a manager
            // through `second`.
            EXPECT_EQ(error.status(), kVyrManErrInvalidParam);
        }
        cSession third;
        // `third` already has a session of its own, which the assignment must close before taking
        // over the other. If it stayed open, the library would keep its manager and the last check
        // would fail.
        third = std::move(second);
        EXPECT_EQ(third.id(), id);
        EXPECT_EQ(third.devices().size(), nKoSystemTest::kRealisticHandles.size());
    }
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(id, nullptr, &count)), kVyrManErrSoftwareFault);
}

}  // namespace
}  // namespace nKoCppBindingTest
