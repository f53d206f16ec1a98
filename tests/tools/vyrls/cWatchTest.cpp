// vyrls --watch on the daisy-chain example machine (loaded by kovyr-machine.sh),
// changed between polls through the registry, in the process itself: the
// host's registry lives in the process, and under Wine the same writes reach
// the prefix's registry.

#include "tools/vyrls/watch/cWatch.h"

#include "kotumo/win32.h"
#include "tests/support/cMachineFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

using nKoTestSupport::cMachineFixture;
using nKoTestSupport::libraryPath;

// Ends with a backslash, so that a device's instance path can follow it directly.
constexpr const char* kEnum = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\";
// The chain's first device, which the expected lines call Host at 01:00.1. The cases write their
// changes under this key, so it must be the instance path that the example machine has.
const std::string kHost =
    std::string(kEnum) + "VEN_7E55&DEV_0201&SUBSYS_00017E55&REV_01\\4&01a3c4d&0&0101";
// The last chassis of the chain, HostPortADev3 at 07:00.1 in the expected lines. Since nothing
// hangs below it, removing it or changing its link leaves the other devices' lines out of the
// result.
const std::string kChassis3 =
    std::string(kEnum) + "VEN_7E55&DEV_0401&SUBSYS_00037E55&REV_01\\5&01a6f80&0&0107";

// The link properties of a device node, where Wine keeps them: 9 current speed, 10 current width.
void setLink(cMachineFixture& machine, const std::string& instance, uint32_t speed, uint32_t width)
{
    // Each property is a subkey named by its number in four hex digits, so property 10 is "000A"
    // and not "0010".
    const std::string key = instance + "\\Properties\\{3ab22e31-8264-4b4e-9af5-a8d2d8e33e62}\\";
    // The number is stored as four bytes, lowest first, and only the lowest is filled: speed 1 and
    // width 4 become 01 00 00 00 and 04 00 00 00. Values above 255 would be cut by the cast.
    machine.setValue(key + "0009", "", 0xFFFF0007, {static_cast<uint8_t>(speed), 0, 0, 0});
    machine.setValue(key + "000A", "", 0xFFFF0007, {static_cast<uint8_t>(width), 0, 0, 0});
}

// Runs before the poll after wait `index`; `change` holds what it wrote until the case ends.
using tBetweenPolls = std::function<void(size_t index, std::optional<cMachineFixture>& change)>;

// One run of the watch. `polls` polls have `polls` - 1 waits between them, so `between` sees the
// indexes 0 to `polls` - 2, and what it writes at index 0 is first seen by the second poll.
struct sWatchCase {
    const char* what;
    uint64_t polls;
    tBetweenPolls between;
    std::vector<std::string> lines;  // how each line starts, after its time stamp
};

// The machine's (empty) Plugins key, gone for the life of the object: the
// fixture never removes what was there before it.
class cRemovedPluginsKey {
public:
    // RegDeleteKeyA refuses a key that has subkeys, so this works only while no plug-in is
    // registered below the Plugins key. A refusal is recorded as a test failure but does not stop
    // the case.
    cRemovedPluginsKey()
    {
        const LSTATUS status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, cMachineFixture::kPluginsKey);
        EXPECT_EQ(status, ERROR_SUCCESS) << "the Plugins key cannot be removed";
    }
    // Creates the key again, empty. Values that stood in it before the removal would not come
    // back, which is why the class is for an empty key only.
    ~cRemovedPluginsKey()
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, cMachineFixture::kPluginsKey, 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // A copy would put the key back when the first of the two objects ends, while the other still
    // counts on its absence.
    cRemovedPluginsKey(const cRemovedPluginsKey&) = delete;
    cRemovedPluginsKey& operator=(const cRemovedPluginsKey&) = delete;
};

// A bridge behind Host's port B and a chassis on it that only the test plug-in
// kovyrtestplugin_a reports, once it is registered.
void prepareTestPluginChassis(cMachineFixture& machine)
{
    // The bridge stays an ordinary entry of the device tree; the chassis on its bus 0x0a exists
    // only in the test plug-in's table below.
    machine.addBridge("Extra chassis upstream 0a:00.0", "MR00:00,08,00,E0", 0x0b);
    const std::string table = "SOFTWARE\\Kovyr\\TestPlugins\\kovyrtestplugin_a";
    // The table stands apart from the Plugins key. Writing it therefore changes nothing for the
    // watch until addPlugin registers the plug-in.
    machine.setDword(table, "DeviceCount", 1);
    const std::string device = table + "\\Device0";
    machine.setString(device, "ModelName", "Tessaro XC-4 Expansion Chassis");
    machine.setDword(device, "DeviceCategory", 2);
    // Bus 0x0a, device 0 and function 1 make up the location 0a:00.1 that the expected lines name.
    machine.setDword(device, "PciBusNumber", 0x0a);
    machine.setDword(device, "PciDeviceNumber", 0);
    machine.setDword(device, "PciFunctionNumber", 1);
    machine.setDword(device, "DownstreamPortCount", 0);
    machine.setString(device, "UpstreamMap", "-,d0f0");
}

// The Plugins key goes before the poll after wait `goes`, and comes back before
// the poll after wait `returns`.
tBetweenPolls withoutPluginsKey(size_t goes, size_t returns)
{
    // std::function needs a callable that can be copied, which cRemovedPluginsKey is not. The
    // shared pointer lets the copies of the callback work on one and the same removal.
    auto removed = std::make_shared<std::optional<cRemovedPluginsKey>>();
    return [=](size_t index, std::optional<cMachineFixture>&) {
        // Building the object removes the key, and resetting it further down creates the key
        // again. If a case had too few polls to reach `returns`, the key would stay away until the
        // last copy of the callback is gone, which is after the remaining cases of the test.
        if (index == goes) {
            removed->emplace();
        }
        if (index == returns) {
            removed->reset();
        }
    };
}

// Shared by the text cases, which add the retry interval and the status to it, and by the JSON
// case, which expects it alone as the message.
const char* const kOpenFailure = "cannot open a session (vyrManager_initialize)";

// The lines of a watch over `polls` polls, each without its time stamp.
std::vector<std::string> watch(uint64_t polls, const tBetweenPolls& between, bool json = false)
{
    // Runs cWatch in this process with two callbacks: one collects each line it writes, the other
    // stands in for the wait, so that no time passes and the machine changes at a known point
    // between two polls.
    sWatchOptions options;
    options.seconds = 1;
    options.count = polls;
    options.json = json;
    std::vector<std::string> lines;
    // Lives as long as this call. Whatever the fixture still holds is undone on return, so that
    // the next case starts from the unchanged example machine.
    std::optional<cMachineFixture> change;
    size_t waits = 0;
    const bool lastPollRead = cWatch(
                                  options,
                                  [&](const std::string& line) {
                                      EXPECT_EQ(line.back(), '\n');
                                      // A text line starts with its time stamp and a space, so the
                                      // text begins one past the first space. A JSON line carries
                                      // its time inside the object and is kept from its first
                                      // character.
                                      const size_t stamp = json ? 0 : line.find(' ') + 1;
                                      // The last character is the line break checked above; the
                                      // length leaves it out.
                                      lines.push_back(line.substr(stamp, line.size() - stamp - 1));
                                  },
                                  [&](uint32_t seconds) {
                                      EXPECT_EQ(seconds, 1u);
                                      // The counter is passed before it is raised: the first wait
                                      // has index 0.
                                      between(waits++, change);
                                      return true;
                                  })
                                  .run();
    // Expected of the cases with failing sessions too, so each case has to end with a machine that
    // can be read again.
    EXPECT_TRUE(lastPollRead);
    // No wait follows the last poll. A case of 4 polls must have waited 3 times, which also proves
    // that `between` had its chance at each index.
    EXPECT_EQ(waits, polls - 1);
    return lines;
}

// A change made before the second poll.
tBetweenPolls once(std::function<void(cMachineFixture&)> apply)
{
    // emplace() builds a new fixture inside `change` and hands it to `apply`. The fixture stays
    // there after the callback returns, so the change holds for the later polls as well.
    return [apply](size_t index, std::optional<cMachineFixture>& change) {
        if (index == 0) {
            apply(change.emplace());
        }
    };
}

// Each case gives the beginnings of the lines it expects, in order. The number of lines must match
// exactly, so a change reported twice or a line too many fails the case even though the ends of
// the lines are left open.
TEST(Watch, ReportsEveryChangeBetweenPolls)
{
    const std::string watching = "watching 4 devices every 1 s";
    const std::vector<sWatchCase> cases = {
        {"nothing changes", 3, once([](cMachineFixture&) {}), {watching}},
        {"a chassis is cabled to port B",
         2,
         once([](cMachineFixture& machine) {
             // The same chassis as in prepareTestPluginChassis, but written into the device tree,
             // so it appears without any plug-in.
             machine.addBridge("Extra chassis upstream 0a:00.0", "MR00:00,08,00,E0", 0x0b);
             const std::string chassis = machine.addDevice("KOVYRTEST", "CHASSIS", "0");
             machine.setDeviceString(chassis, "modelName", "Tessaro XC-4 Expansion Chassis");
             machine.setDeviceDword(chassis, "vyrDeviceCategory", 2);
             machine.setDeviceString(chassis, "vyrUpstreamMap", "-,d0f0");
             machine.setBusDword(chassis, "pciBusNumber", 0x0a);
             machine.setBusDword(chassis, "pciDeviceNumber", 0);
             machine.setBusDword(chassis, "pciFunctionNumber", 1);
         }),
         {watching,
          "added: HostPortBDev1 [0a:00.1] Tessaro XC-4 Expansion Chassis, below Host port B"}},
        {"the last chassis goes away",
         2,
         once([](cMachineFixture& machine) {
             // The device node stays; with category 0 it no longer counts as one of the devices,
             // which the watch reports as a removal.
             machine.setDeviceDword(kChassis3, "vyrDeviceCategory", 0);
         }),
         {watching, "removed: HostPortADev3 [07:00.1] Tessaro XC-4 Expansion Chassis"}},
        {"a link trains lower and stays so: reported at the second poll that sees it",
         3,
         once([](cMachineFixture& machine) { setLink(machine, kChassis3, 1, 4); }),
         {watching, "HostPortADev3 [07:00.1]: link dropped from 16 GT/s x16 to 2.5 GT/s x4"}},
        {"a link that dips for one poll, as an idle device does, is not reported",
         4,
         [](size_t index, std::optional<cMachineFixture>& change) {
             // Only the second poll sees speed 1. The fixture is dropped before the third, which
             // reads the old speed again, so the lower link is never seen twice in a row.
             if (index == 0) {
                 setLink(change.emplace(), kChassis3, 1, 16);
             }
             if (index == 1) {
                 change.reset();
             }
         },
         {watching}},
        {"the chain moves from port A to port B",
         2,
         once([](cMachineFixture& machine) {
             // Exchanges the maps of the two ports. Only the first chassis is reported as moved,
             // because the other two still hang on the same device as before; their names contain
             // the port letter and therefore change as well.
             machine.setDeviceString(kHost, "vyrDsPortMap0", "-,d0f0,d1f0");
             machine.setDeviceString(kHost, "vyrDsPortMap1", "-,d0f0,d0f0");
         }),
         {watching, "moved: HostPortADev1 [03:00.1] from Host port A to Host port B",
          "renamed: HostPortADev1 [03:00.1] to HostPortBDev1",
          "renamed: HostPortADev2 [05:00.1] to HostPortBDev2",
          "renamed: HostPortADev3 [07:00.1] to HostPortBDev3"}},
        {"the naming root is renamed",
         2,
         once([](cMachineFixture& machine) {
             // The names further down are built from the root's name, so one new value renames
             // four devices while their places stay the same.
             machine.setDeviceString(kHost, "vyrTerminalDeviceName", "Lab");
         }),
         {watching, "renamed: Host [01:00.1] to Lab",
          "renamed: HostPortADev1 [03:00.1] to LabPortADev1",
          "renamed: HostPortADev2 [05:00.1] to LabPortADev2",
          "renamed: HostPortADev3 [07:00.1] to LabPortADev3"}},
        {"a plug-in registration comes and goes",
         3,
         [tables = std::make_shared<std::optional<cMachineFixture>>()](
             size_t index, std::optional<cMachineFixture>& change) {
             // Two fixtures with different lifetimes: `tables` keeps the bridge and the plug-in's
             // table in place, `change` holds only the registration. Dropping `change` at the next
             // wait thus shows that the registration alone decides whether the chassis is seen.
             if (index == 0) {
                 prepareTestPluginChassis(tables->emplace());
                 change.emplace().addPlugin("Extra", libraryPath("kovyrtestplugin_a"));
                 return;
             }
             change.reset();
         },
         {watching,
          "added: HostPortBDev1 [0a:00.1] Tessaro XC-4 Expansion Chassis, below Host port B",
          "removed: HostPortBDev1 [0a:00.1] Tessaro XC-4 Expansion Chassis"}},
        {"the Plugins key goes and comes back: a run would fail with -52006 meanwhile",
         3,
         withoutPluginsKey(0, 1),
         {watching, std::string(kOpenFailure) + ", retrying every 1 s: -52006 kTumoErrNotFound",
          "a session opens again: 4 devices"}},
        {"a failure of another kind while failing gets a line of its own",
         4,
         [without = withoutPluginsKey(1, 2)](size_t index, std::optional<cMachineFixture>& change) {
             // The second poll fails with the simulator's status, the third with -52006 because
             // the Plugins key is then gone too, and before the fourth both causes are taken away.
             if (index == 0) {
                 // The registry value is an unsigned DWORD, so the negative status is stored as
                 // its two's complement: -313005 becomes 4294654291.
                 change.emplace().setDword("SOFTWARE\\Tessaro\\PCI Bridge Simulator",
                                           "Status.KoPciBrd_OpenSession", uint32_t(-313005));
             }
             if (index == 2) {
                 change.reset();
             }
             without(index, change);
         },
         {watching, std::string(kOpenFailure) + ", retrying every 1 s: -313005",
          std::string(kOpenFailure) + ", retrying every 1 s: -52006",
          "a session opens again: 4 devices"}},
        {"sessions fail for two polls: one line, then the changes since the last good poll",
         4,
         [](size_t index, std::optional<cMachineFixture>& change) {
             // The failure set here lasts for the second and third poll, since index 1 changes
             // nothing. That the third adds no line shows that a failure is reported once and not
             // at each poll.
             if (index == 0) {
                 change.emplace().setDword("SOFTWARE\\Tessaro\\PCI Bridge Simulator",
                                           "Status.KoPciBrd_OpenSession", uint32_t(-313005));
                 return;
             }
             if (index == 2) {
                 // The sessions are repaired and the chassis is taken away before the same poll.
                 // It is then compared with the first poll, the last good one: 4 devices became 3,
                 // hence one removal after the line about the reopened session.
                 change.reset();
                 change.emplace().setDeviceDword(kChassis3, "vyrDeviceCategory", 0);
             }
         },
         {watching, "cannot open a session (vyrManager_initialize), retrying every 1 s: -313005",
          "a session opens again: 3 devices",
          "removed: HostPortADev3 [07:00.1] Tessaro XC-4 Expansion Chassis"}},
    };
    for (const sWatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = watch(c.polls, c.between);
        // Must hold before the loop, which uses one index for both lists. On a mismatch the test
        // ends here and prints the lines it got.
        ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].substr(0, c.lines[i].size()), c.lines[i]);
        }
    }
}

TEST(Watch, WritesOneJsonObjectPerChange)
{
    // Unlike the text cases, an event is compared as a whole object, so a field too many or too
    // few fails. JSON output has no counterpart to the opening "watching" line, so the events
    // start with the first change.
    struct sJsonCase {
        const char* what;
        uint64_t polls;
        tBetweenPolls between;
        std::vector<tJson> events;  // each line without its time
    };
    const std::vector<sJsonCase> cases = {
        {"a chassis goes away",
         2,
         once([](cMachineFixture& machine) {
             machine.setDeviceDword(kChassis3, "vyrDeviceCategory", 0);
         }),
         {{{"change", "removed"},
           {"location", "07:00.1"},
           {"name", "HostPortADev3"},
           {"model", "Tessaro XC-4 Expansion Chassis"}}}},
        {"sessions fail, then open again",
         3,
         withoutPluginsKey(0, 1),
         {{{"change", "failed"}, {"status", -52006}, {"message", kOpenFailure}},
          {{"change", "recovered"}, {"devices", 4}}}},
    };
    for (const sJsonCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = watch(c.polls, c.between, true);
        ASSERT_EQ(lines.size(), c.events.size()) << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); ++i) {
            tJson event = tJson::parse(lines[i]);
            // The time differs from run to run, so only its length is checked, 20 characters as in
            // the sample. It is then removed, as is the format version, to leave what the case
            // lists.
            EXPECT_EQ(event["time"].get<std::string>().size(),
                      std::string("2026-12-24T11:15:43Z").size());
            event.erase("time");
            EXPECT_EQ(event["formatVersion"], kJsonFormatVersion);
            event.erase("formatVersion");
            EXPECT_EQ(event, c.events[i]);
        }
    }
}

}  // namespace
}  // namespace nKoVyrLs_15_0
