// The snapshot built from the devices, their names and links, over a plug-in manager stand-in.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/cVyrCache.h"
#include "source/cVyrDevice.h"
#include "tests/source/cFakePluginManager.h"
#include "tests/support/raisedCode.h"

namespace nKoVyrManager_15_0::test {
namespace {

using tDevice = cVyrDeviceTemplated<cFakePluginManager>;
using tCache = cVyrCacheTemplated<cFakePluginManager, tDevice>;

// A device that answers its terminal name query with this status counts as a naming root that has
// no name: it stays in the snapshot with hop count 0 and the name "_", whereas -52003 from the
// same query is raised to the caller.
constexpr int32_t kNamingRootWithoutName = -388807;

// Keeps the order in which the cache hands out its keys, so a comparison with a literal list
// checks the sorting as well as which devices are present.
std::vector<uint32_t> handlesOf(const tCache& cache)
{
    std::vector<sDeviceKey> keys;
    cache.getDeviceKeys(keys);
    std::vector<uint32_t> handles;
    for (const sDeviceKey& each : keys) {
        handles.push_back(each.toHandle());
    }
    return handles;
}

// One row of expected answers for a device. The text "_" means there is no such name or port, and
// hops of -1 means the walk upstream reached no naming root.
struct sExpected {
    uint32_t handle;
    int32_t hops;
    const char* terminalName;
    const char* terminalPort;
    const char* deviceName;
    // Differs from deviceName only for a naming root that hangs below another one: the device name
    // is then its own name, while the chain name is still counted from the root above.
    const char* chainName;
    const char* upstreamPort;
};

// Checks only the devices listed, so a test may pass a part of the snapshot. A handle the cache
// does not hold makes findDevice raise, which ends the test instead of failing a single row.
void expectNames(const tCache& cache, std::initializer_list<sExpected> rows)
{
    for (const sExpected& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << row.handle);
        const tDevice& device = cache.findDevice(key(row.handle));
        EXPECT_EQ(device.getHopsFromTerminal(), row.hops);
        EXPECT_EQ(cache.getTerminalDeviceName(key(row.handle)), row.terminalName);
        EXPECT_EQ(cache.getTerminalPortName(key(row.handle)), row.terminalPort);
        EXPECT_EQ(cache.getDeviceName(key(row.handle)), row.deviceName);
        EXPECT_EQ(cache.getChainName(key(row.handle)), row.chainName);
        EXPECT_EQ(cache.getUpstreamPortName(key(row.handle)), row.upstreamPort);
    }
}

// Host (port A on link 7) -> X (port X0 on link 9) -> Y.
void addHostChain(cFakePluginManager& plugins)
{
    // The second argument of port() and the first of below() are link identifiers, and equal
    // numbers join two devices: link 7 puts X under port A, and link 9 puts Y under port X0.
    plugins.add(0x010000, root("Host", {port("A", 7, "MR00:08")}));
    plugins.add(0x020000, below(7, {port("X0", 9, "MR07:00")}));
    plugins.add(0x030000, below(9));
}

// A name is the root's name, "Port", the root's port the chain leaves through, "Dev" and the hop
// count. Y hangs on X0, yet it becomes HostPortADev2, because the port in the name is the root's
// port A and not that of the direct parent.
TEST(DeviceNames, ChainBelowOneNamingRoot)
{
    cFakePluginManager plugins;
    addHostChain(plugins);
    tCache cache(&plugins);
    expectNames(cache, {
                           {0x010000, 0, "Host", "_", "Host", "_", "_"},
                           {0x020000, 1, "Host", "A", "HostPortADev1", "HostPortADev1", "A"},
                           {0x030000, 2, "Host", "A", "HostPortADev2", "HostPortADev2", "X0"},
                       });
    // The slot path belongs to the port directly above the device, so Y reports X0's MR07:00 and
    // not the MR00:08 of the root's port.
    EXPECT_EQ(cache.getUpstreamPortSlotPath(key(0x020000)), "MR00:08");
    EXPECT_EQ(cache.getUpstreamPortSlotPath(key(0x030000)), "MR07:00");
    EXPECT_EQ(cache.getUpstreamPortSlotPath(key(0x010000)), "_");
}

// A named device in the middle of a chain is a root for what hangs below it, yet it keeps its
// place in the chain above. Its terminal port and chain name therefore still come from Host, while
// the next device counts from 1 again.
TEST(DeviceNames, SecondNamingRootStartsItsOwnNames)
{
    cFakePluginManager plugins;
    addHostChain(plugins);
    // Replaces Y but leaves it on link 9, so X0 remains its upstream port. This has to happen
    // before the cache is constructed, since the devices and links are read at that point.
    plugins.devices[key(0x030000)] = below(9, {port("B", 11)});
    plugins.devices[key(0x030000)].terminalName = "Lab";
    plugins.add(0x040000, below(11));
    tCache cache(&plugins);
    expectNames(cache, {
                           {0x030000, 0, "Lab", "A", "Lab", "HostPortADev2", "X0"},
                           {0x040000, 1, "Lab", "B", "LabPortBDev1", "LabPortBDev1", "B"},
                       });
}

// No port carries link 99, so the walk ends at the device itself: every name is "_", but the
// device is still part of the snapshot.
TEST(DeviceNames, UnlinkedDeviceWithoutNameHasNone)
{
    cFakePluginManager plugins;
    plugins.add(0x010000, below(99));
    tCache cache(&plugins);
    expectNames(cache, {{0x010000, -1, "_", "_", "_", "_", "_"}});
}

// The links are fixed when the cache is constructed, but the root's name is read again for each of
// these queries, so the changes below show up without a new cache. The name read at construction
// serves as the fallback.
TEST(DeviceNames, NamingRootIsAskedAgainAndFallsBackToItsStoredName)
{
    cFakePluginManager plugins;
    addHostChain(plugins);
    tCache cache(&plugins);
    plugins.devices[key(0x010000)].terminalName = "Hub";
    EXPECT_EQ(cache.getDeviceName(key(0x020000)), "HubPortADev1");
    // An answer of "_" is no error: the cache returns to the stored "Host", not to the "Hub" it
    // was given in between, and the names derived for devices below follow it.
    plugins.devices[key(0x010000)].terminalName = "_";
    EXPECT_EQ(cache.getDeviceName(key(0x010000)), "Host");
    EXPECT_EQ(cache.getDeviceName(key(0x020000)), "HostPortADev1");
    // A status other than the one for a missing name is not covered by the fallback. It reaches
    // the caller even when the query is for a device two hops below the root that fails.
    plugins.devices[key(0x010000)].terminalNameStatus = -52003;
    EXPECT_EQ(codeOf([&] { cache.getTerminalDeviceName(key(0x030000)); }), -52003);
    EXPECT_EQ(codeOf([&] { cache.getChainName(key(0x030000)); }), -52003);
    // The depth must be back at 0 after calls that returned and after calls that raised, so no
    // path may leave the plug-in manager locked.
    EXPECT_EQ(plugins.lockDepth, 0);
}

// A root without a name still anchors the walk: the device below has hop count 1 and terminal port
// A, and only the names that would contain the root's name become "_".
TEST(DeviceNames, NamingRootWithoutNameAtConstructionAndAtReRead)
{
    cFakePluginManager plugins;
    addHostChain(plugins);
    plugins.devices[key(0x010000)].terminalNameStatus = kNamingRootWithoutName;
    tCache cache(&plugins);
    ASSERT_EQ(handlesOf(cache), (std::vector<uint32_t>{0x010000, 0x020000, 0x030000}));
    expectNames(cache, {
                           {0x010000, 0, "_", "_", "_", "_", "_"},
                           {0x020000, 1, "_", "A", "_", "_", "A"},
                       });
    // Answering "_" later instead changes nothing.
    plugins.devices[key(0x010000)].terminalNameStatus = 0;
    // The fallback is the name stored at construction, and that was missing too, so the result is
    // the same by either way.
    plugins.devices[key(0x010000)].terminalName = "_";
    expectNames(cache, {{0x020000, 1, "_", "A", "_", "_", "A"}});
}

// Without a naming root on the cycle a walk would go round for ever, so it has to stop by itself
// and report -1. The direct upstream port is found without a walk and is known for all three
// devices.
TEST(DeviceNames, WalksEndOnACycle)
{
    // P's port leads to Q and Q's port back to P; S hangs on P's port too.
    cFakePluginManager plugins;
    plugins.add(0x010000, below(20, {port("p", 21)}));
    plugins.add(0x020000, below(21, {port("q", 20)}));
    plugins.add(0x030000, below(21));
    {
        tCache cache(&plugins);
        expectNames(cache, {
                               {0x010000, -1, "_", "_", "_", "_", "q"},
                               {0x020000, -1, "_", "_", "_", "_", "p"},
                               {0x030000, -1, "_", "_", "_", "_", "p"},
                           });
    }
    // A naming root on the cycle ends the walks there.
    plugins.devices[key(0x010000)].terminalName = "Ring";
    // P gets its name after the first cache is gone, and a second cache is built from the changed
    // answers, so P is a naming root from the start of this snapshot.
    tCache cache(&plugins);
    // P's own hop count is 0, but its chain name comes from a walk that starts above it: Q is one
    // step, P itself is the second and ends the walk as a root, hence RingPortpDev2.
    expectNames(cache, {
                           {0x010000, 0, "Ring", "p", "Ring", "RingPortpDev2", "q"},
                           {0x020000, 1, "Ring", "p", "RingPortpDev1", "RingPortpDev1", "p"},
                           {0x030000, 1, "Ring", "p", "RingPortpDev1", "RingPortpDev1", "p"},
                       });
}

// A shared name would make derived names ambiguous, so no holder is preferred, not even the one
// with the lowest key. With A, B, A, B, C only the fifth device, 0x050000, remains of the roots.
TEST(CacheBuild, SharedTerminalNamesLeaveEveryHolderOut)
{
    struct sCase {
        const char* what;
        std::vector<const char*> names;  // of devices 0x01..0x0n, all roots
        std::vector<uint32_t> kept;
    };
    const sCase cases[] = {
        {"two holders", {"Dup", "Dup", "Other"}, {0x030000}},
        {"three holders", {"Dup", "Other", "Dup", "Dup"}, {0x020000}},
        {"two pairs", {"A", "B", "A", "B", "C"}, {0x050000}},
    };
    for (const sCase& each : cases) {
        cFakePluginManager plugins;
        uint32_t handle = 0x010000;
        for (const char* name : each.names) {
            // Each root needs a port to be valid, and using the handle as link identifier gives
            // every root a link of its own. No root's port is on link 1, so the two devices added
            // below stay unlinked and without a name.
            plugins.add(handle, root(name, {port("p", handle)}));
            handle += 0x010000;
        }
        // Devices without a name of their own never collide.
        plugins.add(0x200000, below(1));
        plugins.add(0x210000, below(1));
        std::vector<uint32_t> kept = each.kept;
        // Appending keeps the list sorted, because the roots take at most the handles up to
        // 0x050000 and both unnamed devices lie above them.
        kept.insert(kept.end(), {0x200000, 0x210000});
        tCache cache(&plugins);
        EXPECT_EQ(handlesOf(cache), kept) << each.what;
    }
}

// Added in the order B, A so that the sorted result cannot come from the order of insertion. One
// device fails validation and one fails its topology query, and neither stops the others.
TEST(CacheBuild, DevicesThatFailAreLeftOutAndKeysAreSorted)
{
    cFakePluginManager plugins;
    plugins.add(0x020000, root("B", {port("b", 2)}));
    plugins.add(0x010200, root("A", {port("a", 1)}));
    plugins.add(0x010300, root("_", {port("a", 1)}));  // invalid: root without name
    plugins.add(0x030000, root("C", {port("c", 3)})).topologyStatus = -313009;
    plugins.add(0x040000, below(1));
    tCache cache(&plugins);
    // Constructing the cache refreshes the plug-in manager once, however many devices fail
    // afterwards.
    EXPECT_EQ(plugins.refreshCount, 1);
    EXPECT_EQ(handlesOf(cache), (std::vector<uint32_t>{0x010200, 0x020000, 0x040000}));
    // A device that was left out is answered like a key that never existed. The reason it failed,
    // such as -313009 for 0x030000, does not reach the caller.
    EXPECT_EQ(codeOf([&] { cache.findDevice(key(0x010300)); }), koerr::kVyrManErrInvalidParam);
    EXPECT_EQ(codeOf([&] { cache.getModelName(key(0x030000)); }), koerr::kVyrManErrInvalidParam);
    // Device 0x010200 has one port, so index 1 is the first one out of range.
    EXPECT_EQ(codeOf([&] { cache.getDownstreamPortName(key(0x010200), 1); }),
              koerr::kVyrManErrInvalidParam);
    EXPECT_EQ(plugins.lockDepth, 0);
}

// Whatever a device's construction throws, only that device is missing from the snapshot.
TEST(CacheBuild, AnExceptionOfAnyTypeLeavesOnlyThatDeviceOut)
{
    using eForeign = sFakeDevice::eForeign;
    // The kinds cover two standard exceptions and a type outside std::exception, so a handler for
    // the library's own errors alone would not be enough.
    for (const eForeign kind :
         {eForeign::kBadAlloc, eForeign::kLengthError, eForeign::kNonStandard}) {
        SCOPED_TRACE(int(kind));
        cFakePluginManager plugins;
        plugins.add(0x010000, root("A", {port("a", 1)}));
        plugins.add(0x020000, below(1)).foreign = kind;
        plugins.add(0x030000, below(1));
        tCache cache(&plugins);
        EXPECT_EQ(handlesOf(cache), (std::vector<uint32_t>{0x010000, 0x030000}));
        // The device after the failing one is not only present but also linked: port "a" of root
        // "A" gives APortaDev1.
        EXPECT_EQ(cache.getDeviceName(key(0x030000)), "APortaDev1");
    }
}

TEST(CacheBuild, EmptyAndNullPluginManager)
{
    cFakePluginManager plugins;
    tCache cache(&plugins);
    // Starts with an entry so that the check below shows the list being replaced; an empty
    // snapshot must not leave the caller's old keys in place.
    std::vector<sDeviceKey> keys{key(1)};
    cache.getDeviceKeys(keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(codeOf([&] { cache.findDevice(key(0)); }), koerr::kVyrManErrInvalidParam);
    EXPECT_EQ(codeOf([] { tCache none(nullptr); }), koerr::kVyrManErrInvalidParam);
}

// When several ports carry a device's upstream link, the port of the lowest key wins, leaving out
// the device itself. Link 5 is on 0x030000 and 0x050000, so 0x040000 is linked through "b",
// whatever the order of insertion.
TEST(CacheLinking, LowestOtherKeyWins)
{
    cFakePluginManager plugins;
    plugins.add(0x030000, root("B", {port("b", 5)}));
    plugins.add(0x050000, root("C", {port("c", 5)}));
    plugins.add(0x040000, below(5));
    // E's own port carries its upstream link: skipped, F's port is taken although F's key is higher.
    plugins.add(0x010000, below(6, {port("own", 6)}));
    plugins.add(0x060000, root("F", {port("f", 6)}));
    // G's own port is the only one on its link: G stays unlinked.
    plugins.add(0x070000, below(8, {port("own", 8)}));
    // H has two ports on one link: J is linked through the first.
    plugins.add(0x080000, root("H", {port("x", 9), port("y", 9)}));
    plugins.add(0x090000, below(9));
    tCache cache(&plugins);
    EXPECT_EQ(cache.getUpstreamPortName(key(0x040000)), "b");
    EXPECT_EQ(cache.getUpstreamPortName(key(0x010000)), "f");
    EXPECT_EQ(cache.getUpstreamPortName(key(0x070000)), "_");
    // A device must not become its own parent, so the port that would close this loop counts as no
    // link and the walk finds no root.
    EXPECT_EQ(cache.findDevice(key(0x070000)).getHopsFromTerminal(), -1);
    EXPECT_EQ(cache.getUpstreamPortName(key(0x090000)), "x");
    EXPECT_EQ(cache.getDeviceName(key(0x090000)), "HPortxDev1");
}

// An index slot's views are the device's own texts, NUL after them, for the lengths a byte
// holds; longer texts, and the port of a device without one, are left to the device.
TEST(CacheIndex, SlotsViewTheTextsThatFitAByte)
{
    // The lengths 255 and 256 lie on both sides of the largest value a byte holds. The other rows
    // cover a device without ports and the slot path "_", which is kept as ordinary text.
    struct sCase {
        uint32_t handle;
        size_t modelLength;
        // Three meanings in one field: null builds a device without ports, "" asks for a generated
        // path of slotPathLength characters, and other text is used as it stands.
        const char* firstSlotPath;  // null: no port
        size_t slotPathLength;      // of 'p's when firstSlotPath is ""
        bool modelKept;
        bool slotPathKept;
    };
    const sCase cases[] = {
        {0x010000, 255, "", 255, true, true},
        {0x020000, 256, "", 256, false, false},
        {0x030000, 5, nullptr, 0, true, false},
        {0x040000, 1, "_", 0, true, true},
    };
    cFakePluginManager plugins;
    for (const sCase& each : cases) {
        // The handle goes into the root's name, as R65536 for 0x010000, because roots with equal
        // names would all be left out of the snapshot.
        sFakeDevice device =
            each.firstSlotPath != nullptr ? root("R" + std::to_string(each.handle), {}) : below(5);
        device.model = std::string(each.modelLength, 'm');
        if (each.firstSlotPath != nullptr) {
            const std::string path = *each.firstSlotPath != '\0'
                                         ? std::string(each.firstSlotPath)
                                         : std::string(each.slotPathLength, 'p');
            // The second port has a different path, so a slot that took its text from any port but
            // the first would fail the comparison.
            device.ports = {port("a", 5, path), port("b", 6, "MR00:08")};
        }
        plugins.add(each.handle, device);
    }
    tCache cache(&plugins);
    const auto index = cache.getIndex();
    for (const sCase& each : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << each.handle);
        const auto& slot = tCache::findIndexed(index, key(each.handle));
        const tDevice& device = cache.findDevice(key(each.handle));
        // The slot points at the cache's own device, not at a copy of it.
        EXPECT_EQ(slot.device, &device);
        EXPECT_EQ(slot.downstreamPortCount, device.getDownstreamPortCount());
        // Stops the test on a mismatch, since the block below reads through this pointer.
        ASSERT_EQ(slot.modelName != nullptr, each.modelKept);
        if (each.modelKept) {
            const std::string_view kept(slot.modelName, slot.modelNameLength);
            EXPECT_EQ(kept, device.getModelName());
            // Reads one character past the view on purpose. That is valid only while the view ends
            // where the device's own NUL-terminated text ends, which is the property being
            // checked.
            EXPECT_EQ(kept.data()[kept.size()], '\0');
        }
        ASSERT_EQ(slot.firstPortSlotPath != nullptr, each.slotPathKept);
        if (each.slotPathKept) {
            const std::string_view kept(slot.firstPortSlotPath, slot.firstPortSlotPathLength);
            EXPECT_EQ(kept, device.getDownstreamPortSlotPath(0));
            EXPECT_EQ(kept.data()[kept.size()], '\0');
        }
    }
    // The two lookups differ only in how they treat an unknown key: search answers null,
    // findIndexed raises.
    EXPECT_EQ(tCache::search(index, key(0x050000)), nullptr);
    EXPECT_EQ(codeOf([&] { tCache::findIndexed(index, key(0x050000)); }),
              koerr::kVyrManErrInvalidParam);
}

}  // namespace
}  // namespace nKoVyrManager_15_0::test
