// The plug-in manager over scripted plug-ins, a scripted finder and a scripted bridge wrapper.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "koerr/Exception.h"
#include "kotumo/tTumoStatus.h"
#include "platform/slotpath/cSlotPath.h"
#include "source/cVyrPluginManager.h"
#include "tests/support/cTraceCollector.h"
#include "tests/support/raisedCode.h"

namespace nKoVyrManager_15_0::test {
namespace {

using namespace nKoVyrPluginWrapper_15_0;
using nKoPciBrdWrapper_15_0::kNoBridge;
using nKoPlatform_15_0::cSlotPath;

using tLog = std::vector<std::string>;

// Throws the library's error type, so the code under test sees the same kind of exception as from
// a real plug-in. Being marked noreturn, it lets a function end in it without a return value.
[[noreturn]] void raise(int32_t code)
{
    koerr::throwError(code, "l_MacroStatus", "test", __LINE__);
}

// Answers from per-device attribute tables; each call is written to the shared log.
class cScriptedPlugin : public iVyrPlugin {
public:
    // An attribute missing from the tables is not an error: the read returns and leaves the
    // caller's variable as it was, which is how a test scripts an unanswered attribute.
    struct sDevice {
        std::map<uint32_t, int32_t> integers;
        std::map<uint32_t, std::string> texts;
        int32_t locationStatus = 0;    // raised by reads of the PCI location
        bool foreignLocation = false;  // reads of the PCI location throw a non-library type
    };

    // The log is shared and not owned by the plug-in alone, so the entry written by the destructor
    // can still be read after the plug-in is gone.
    cScriptedPlugin(std::string name, std::shared_ptr<tLog> log) : name(std::move(name)), log(log)
    {
    }
    ~cScriptedPlugin() override { log->push_back(name + " destroyed"); }

    // Writes to the log before anything can fail, so an attempt is visible even when it throws or
    // when the hook never returns.
    void initialize() override
    {
        log->push_back(name + " initialize");
        if (duringInitialize) {
            duringInitialize();
        }
        if (foreignInitialize) {
            throw sForeign{};
        }
        // Counts the failures still to come: with 1 the first call raises and the second succeeds,
        // which scripts a plug-in that recovers at the next refresh.
        if (failInitializations > 0) {
            --failInitializations;
            raise(-52003);
        }
    }
    void finalize() override { log->push_back(name + " finalize"); }
    void getDeviceCount(uint32_t& count) override
    {
        log->push_back(name + " count");
        if (countStatus < 0) {
            raise(countStatus);
        }
        // A reported count other than 0 replaces the size of the table, so a plug-in can claim
        // billions of devices without storing them.
        count = reportedCount != 0 ? reportedCount : uint32_t(devices.size());
    }
    void getDeviceAttributeI32(uint32_t index, uint32_t attribute, int32_t& value) override
    {
        // Noted before either way of answering, so it covers each index whose integers were read,
        // including repeated locations.
        highestIndexAsked = std::max(highestIndexAsked, index);
        // With a reported count the location is computed from the index and the table is not used,
        // so locate must have been set.
        if (reportedCount != 0) {
            value = partOf(locate(index), attribute);
            return;
        }
        const sDevice& device = devices.at(index);
        const bool location = attribute == kVyrPluginAttrPciBusNumber ||
                              attribute == kVyrPluginAttrPciDeviceNumber ||
                              attribute == kVyrPluginAttrPciFunctionNumber;
        // Only the three location attributes fail; other integers of the same device can still be
        // read.
        if (location && device.locationStatus < 0) {
            raise(device.locationStatus);
        }
        if (location && device.foreignLocation) {
            throw sForeign{};
        }
        const auto found = device.integers.find(attribute);
        if (found != device.integers.end()) {
            value = found->second;
        }
    }
    void getDeviceAttributeUTF8(uint32_t index, uint32_t attribute, std::string& value) override
    {
        const sDevice& device = devices.at(index);
        const auto found = device.texts.find(attribute);
        if (found != device.texts.end()) {
            value = found->second;
        }
    }
    std::string getName() const override { return name; }

    // A device at bus:device.function; -1 leaves that part unanswered.
    sDevice& add(int32_t bus, int32_t device, int32_t function)
    {
        sDevice entry;
        // A part given as -1 gets no entry, so reading it leaves the caller's value unchanged.
        // That is what makes a location incomplete.
        for (const auto& [attribute, part] : {std::pair{kVyrPluginAttrPciBusNumber, bus},
                                              {kVyrPluginAttrPciDeviceNumber, device},
                                              {kVyrPluginAttrPciFunctionNumber, function}}) {
            if (part != -1) {
                entry.integers[attribute] = part;
            }
        }
        devices.push_back(entry);
        // The reference stays good only until the next add, because the vector may move its
        // elements when it grows. Set the additional fields at once.
        return devices.back();
    }

    // Not derived from std::exception.
    struct sForeign {};

    // With reportedCount set, index i is the device at the location whose handle is locate(i).
    std::function<uint32_t(uint32_t index)> locate;
    // Takes a handle apart again: 0x010203 is bus 1, device 2, function 3. Any attribute other
    // than bus and device is answered with the function.
    static int32_t partOf(uint32_t handle, uint32_t attribute)
    {
        if (attribute == kVyrPluginAttrPciBusNumber) {
            return int32_t(handle >> 16 & 0xFF);
        }
        if (attribute == kVyrPluginAttrPciDeviceNumber) {
            return int32_t(handle >> 8 & 0xFF);
        }
        return int32_t(handle & 0xFF);
    }
    // 0 means that the size of the device table is reported.
    uint32_t reportedCount = 0;
    uint32_t highestIndexAsked = 0;

    std::vector<sDevice> devices;
    int failInitializations = 0;
    bool foreignInitialize = false;
    // Runs inside initialize, after the log entry and before the scripted failures, so a test can
    // interrupt a refresh at a known point.
    std::function<void()> duringInitialize;
    int32_t countStatus = 0;

private:
    std::string name;
    std::shared_ptr<tLog> log;
};

class cScriptedFinder : public iVyrPluginFinder {
public:
    cScriptedFinder(tVyrPluginList plugins, std::shared_ptr<tLog> log)
        : plugins(std::move(plugins)), log(log)
    {
    }
    ~cScriptedFinder() override { log->push_back("finder destroyed"); }
    // Moves the list out and keeps no reference to the plug-ins. The lifetime test depends on
    // this: the plug-ins can then go before the finder does.
    void findPlugins(tVyrPluginList& found) override
    {
        if (status < 0) {
            raise(status);
        }
        found = std::move(plugins);
    }
    int32_t status = 0;

private:
    tVyrPluginList plugins;
    std::shared_ptr<tLog> log;
};

// A bridge topology given as a table; handles are table positions + 100, and a handle that
// names no bridge is refused as the bridge library refuses it.
class cScriptedBridge : public nKoPciBrdWrapper_15_0::iPciBrdWrapper_ex {
public:
    // One bridge of the table. Its position gives its handle, so the first entry is 100 and the
    // third is 102.
    struct sBridge {
        std::string slotPath;
        uint8_t bus;  // the bus the bridge sits on
        uint32_t secondaryBus;
    };

    explicit cScriptedBridge(std::shared_ptr<tLog> log) : log(log) {}
    ~cScriptedBridge() override { log->push_back("bridge destroyed"); }

    // The session counts as open only if no error was raised, while the log entry is written in
    // both cases.
    void openSession(uint32_t value) override
    {
        log->push_back("open " + std::to_string(value));
        if (openStatus < 0) {
            raise(openStatus);
        }
        open = true;
    }
    void closeSession() override
    {
        log->push_back("close");
        open = false;
    }
    bool isSessionOpen() const override { return open; }
    // Searches for the bridge whose secondary bus is the one asked for. A bus without such a
    // bridge is no error here and gives kNoBridge; the error comes when that handle is used.
    void findParentBridgeForBus(uint8_t bus, uint32_t& bridge) override
    {
        // Each topology query is counted, so a test can tell whether the manager asked the bridge
        // at all.
        ++queries;
        bridge = kNoBridge;
        for (size_t i = 0; i < bridges.size(); ++i) {
            if (bridges[i].secondaryBus == bus) {
                bridge = uint32_t(i + 100);
            }
        }
    }
    // Compares paths in their text form, so the table's texts must be spelled the way cSlotPath
    // writes them.
    void findBridgeBySlotPath(const cSlotPath& path, uint32_t& bridge) override
    {
        ++queries;
        const std::string text = textOf(path);
        bridge = kNoBridge;
        for (size_t i = 0; i < bridges.size(); ++i) {
            if (bridges[i].slotPath == text) {
                bridge = uint32_t(i + 100);
            }
        }
    }
    void getBridgeSlotPath(uint32_t bridge, cSlotPath& path) override
    {
        ++queries;
        nKoTumo_15_0::tTumoStatus status;
        path.setFromText(at(bridge).slotPath.c_str(), status);
        ASSERT_FALSE(status.isError());
    }
    // Goes through cSlotPath and back, so the text is in the form that class writes. The query is
    // counted in getBridgeSlotPath.
    void getBridgeSlotPathText(uint32_t bridge, std::string& text) override
    {
        cSlotPath path;
        getBridgeSlotPath(bridge, path);
        nKoTumo_15_0::tTumoStatus status;
        path.toString(text, status);
        ASSERT_FALSE(status.isError());
    }
    // The manager is expected to ask for the bus alone. The other two pointers must be null, and
    // passing either of them fails the test.
    void getBridgeAddress(uint32_t bridge, uint8_t* bus, uint8_t* device,
                          uint8_t* function) override
    {
        ++queries;
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(function, nullptr);
        *bus = at(bridge).bus;
    }
    void getAttributeU32(uint32_t bridge, uint32_t attribute, uint32_t& value) override
    {
        ++queries;
        // The secondary bus is the only attribute the manager is expected to read; a request for
        // another one fails the test.
        EXPECT_EQ(attribute, nKoPciBrdWrapper_15_0::kAttrSecondaryBus);
        value = at(bridge).secondaryBus;
    }

    // The operations from here to eepromUpdate only complete the interface. Calling one fails the
    // test instead of returning a made-up answer.
    void findBridgesByPciIds(uint32_t, uint32_t, uint32_t, uint32_t,
                             std::vector<uint32_t>&) override
    {
        unused();
    }
    void findBridgeByAddress(uint8_t, uint8_t, uint8_t, uint32_t&) override { unused(); }
    void getBridgeParent(uint32_t, uint32_t&) override { unused(); }
    void getBridgeChildren(uint32_t, std::vector<uint32_t>&) override { unused(); }
    void getBusChildren(uint8_t, std::vector<uint32_t>&) override { unused(); }
    void getRootBuses(std::vector<uint8_t>&) override { unused(); }
    void getBridgeIds(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override { unused(); }
    void setAttributeU32(uint32_t, uint32_t, uint32_t) override { unused(); }
    void openBridge(uint32_t) override { unused(); }
    void closeBridge(uint32_t) override { unused(); }
    void eepromUpdate(uint32_t, uint16_t, uint16_t, uint32_t, uint32_t, uint32_t,
                      const void*) override
    {
        unused();
    }

    static std::string textOf(const cSlotPath& path)
    {
        std::string text;
        nKoTumo_15_0::tTumoStatus status;
        path.toString(text, status);
        return text;
    }

    std::vector<sBridge> bridges;
    int32_t openStatus = 0;
    int queries = 0;

private:
    // Turns a handle back into a position: 102 is bridges[2]. Anything below 100 or past the table
    // raises -313009, the status the topology tests expect when a map leads to no bridge.
    const sBridge& at(uint32_t bridge) const
    {
        if (bridge < 100 || bridge - 100 >= bridges.size()) {
            raise(-313009);
        }
        return bridges[bridge - 100];
    }
    static void unused() { ADD_FAILURE() << "the plug-in manager does not use this operation"; }

    std::shared_ptr<tLog> log;
    bool open = false;
};

// Connects the scripted parts for one test. The log comes first because the initialisers after it
// use it, and the external plug-in stands before the built-in one in the finder's list, which
// decides who reports first.
struct sRig {
    std::shared_ptr<tLog> log = std::make_shared<tLog>();
    std::shared_ptr<cScriptedPlugin> external = std::make_shared<cScriptedPlugin>("external", log);
    std::shared_ptr<cScriptedPlugin> builtIn = std::make_shared<cScriptedPlugin>("built-in", log);
    std::shared_ptr<cScriptedFinder> finder =
        std::make_shared<cScriptedFinder>(tVyrPluginList{external, builtIn}, log);
    std::shared_ptr<cScriptedBridge> bridge = std::make_shared<cScriptedBridge>(log);

    // The manager shares the finder and the bridge with the rig, so a test can go on changing
    // their scripts after construction.
    std::unique_ptr<cVyrPluginManager> make()
    {
        return std::make_unique<cVyrPluginManager>(finder, bridge);
    }
};

// Keeps the manager's order, so the comparisons below also check that the keys are sorted.
std::vector<uint32_t> handlesOf(cVyrPluginManager& manager)
{
    std::vector<sDeviceKey> keys;
    manager.getDeviceKeys(keys);
    std::vector<uint32_t> handles;
    for (const sDeviceKey& key : keys) {
        handles.push_back(key.toHandle());
    }
    return handles;
}

// Copies the entry out, so what lockEntry returned is given up at the end of the statement and the
// caller holds only the copy.
sPluginDeviceEntry entryOf(cVyrPluginManager& manager, uint32_t handle)
{
    return *manager.lockEntry(sDeviceKey::fromHandle(handle));
}

// The external plug-in comes first in the list, so its report of 03:00.0 wins although the
// built-in device was added earlier here. The later report of the same location is dropped.
TEST(PluginManagerTable, FirstReportOfALocationWins)
{
    sRig rig;
    rig.builtIn->add(3, 0, 0);
    rig.builtIn->add(0x103, 2, 1);  // bus 0x103 is bus 3
    rig.builtIn->add(-1, 4, 0);     // incomplete: (ff, ff, ff)
    rig.external->add(5, 0, 0);
    rig.external->add(3, 0, 0);
    // One missing part discards the others as well: bus 7 does not show, and the device takes the
    // key 0xFFFFFF. It is third in its plug-in, hence device index 2 below.
    rig.external->add(7, 0, -1);  // incomplete, reported first
    // A location that cannot be read differs from an incomplete one: the device gets no entry at
    // all, and the refresh goes on.
    rig.external->add(6, 0, 0).locationStatus = -52003;
    auto manager = rig.make();
    // Constructing the manager enumerates nothing; the table is filled by the first refresh.
    EXPECT_TRUE(handlesOf(*manager).empty());
    manager->refreshDevices();
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x030000, 0x030201, 0x050000, 0xFFFFFF}));
    EXPECT_EQ(entryOf(*manager, 0x030000).plugin, rig.external.get());
    EXPECT_EQ(entryOf(*manager, 0x030000).deviceIndex, 1u);
    EXPECT_EQ(entryOf(*manager, 0x030201).plugin, rig.builtIn.get());
    EXPECT_EQ(entryOf(*manager, 0xFFFFFF).plugin, rig.external.get());
    EXPECT_EQ(entryOf(*manager, 0xFFFFFF).deviceIndex, 2u);
    EXPECT_EQ(codeOf([&] { manager->lockEntry(sDeviceKey::fromHandle(0x060000)); }),
              koerr::kVyrManErrInvalidParam);
}

// The first refresh only starts things. Each later one closes the bridge session, opens it again,
// and then finalises, initialises and counts one plug-in after the other.
TEST(PluginManagerTable, RefreshRestartsEveryPluginAndReplacesTheTable)
{
    sRig rig;
    rig.external->failInitializations = 1;
    rig.external->add(1, 0, 0);
    rig.builtIn->add(2, 0, 0);
    rig.builtIn->add(3, 0, 0);
    auto manager = rig.make();
    manager->refreshDevices();
    // The external plug-in fails to initialise, so it is not asked for its count, while the
    // built-in one is handled as usual.
    EXPECT_EQ(*rig.log,
              (tLog{"open 0", "external initialize", "built-in initialize", "built-in count"}));
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x020000, 0x030000}));

    rig.log->clear();
    rig.builtIn->devices.pop_back();
    manager->refreshDevices();
    // The external plug-in is finalised although its earlier initialisation failed, so a refresh
    // does not skip that call for it. This time it starts and its device 01:00.0 appears.
    EXPECT_EQ(*rig.log,
              (tLog{"close", "open 0", "external finalize", "external initialize", "external count",
                    "built-in finalize", "built-in initialize", "built-in count"}));
    // Device 03:00.0 was removed from the plug-in and is gone from the table as well: nothing is
    // carried over from the refresh before.
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x010000, 0x020000}));

    // A plug-in whose count fails contributes nothing; the others go on.
    rig.external->countStatus = -52010;
    manager->refreshDevices();
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x020000}));
}

// Uses a type that is not derived from std::exception at both places. A failed initialisation
// loses the whole plug-in, but a failed location read loses only that device, so 03:00.0 remains.
TEST(PluginManagerTable, ErrorsOfAnyTypeAreDropped)
{
    sRig rig;
    rig.external->foreignInitialize = true;
    rig.external->add(1, 0, 0);
    rig.builtIn->add(2, 0, 0).foreignLocation = true;
    rig.builtIn->add(3, 0, 0);
    auto manager = rig.make();
    EXPECT_EQ(codeOf([&] { manager->refreshDevices(); }), 0);
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x030000}));
}

// A plug-in contributes at most one device per key, so a count is read as far as there are keys:
// a device at any index below 2^24 enters the table, the absurd rest of the count is not read,
// and the next plug-in is enumerated as usual.
TEST(PluginManagerTable, AnAbsurdCountIsReadAsFarAsThereAreKeys)
{
    // 2^24 is 16777216, so the last index read is 16777215.
    constexpr uint32_t kLastRead = (1u << 24) - 1;  // as many indexes as 256 * 256 * 256 keys
    sRig rig;
    // The highest count the type can hold. Its last index is 4294967294, the upper end of the
    // range named in the trace.
    rig.external->reportedCount = 0xFFFFFFFF;
    // Optional so that it can be ended early: the collector is dropped at the first location read,
    // once the message about the shortened count has been written.
    std::optional<nKoTestSupport::cTraceCollector> trace(std::in_place);
    std::string said;
    rig.external->locate = [&](uint32_t index) -> uint32_t {
        // Silent from the first device on, through the long run of repeated locations.
        if (trace) {
            said = trace->lines;
            trace.reset();
        }
        // Nearly all indexes repeat 00:00.0. Index 65536 shows that the reading goes beyond 16
        // bits, kLastRead that the last permitted index is included, and the one after it would
        // add 02:00.0 if it were read.
        switch (index) {
            case 65536:
                return 0x010000;
            case kLastRead:
                return 0xFEFEFE;
            case kLastRead + 1:
                return 0x020000;
            default:
                return 0x000000;
        }
    };
    // Belongs to the plug-in after the absurd one, so its entry shows that the enumeration went
    // on.
    rig.builtIn->add(1, 2, 3);
    auto manager = rig.make();
    manager->refreshDevices();
    EXPECT_NE(said.find("device indexes 16777216 to 4294967294 left out"), std::string::npos)
        << said;
    EXPECT_EQ(rig.external->highestIndexAsked, kLastRead);
    // 0x020000 is missing, which agrees with the highest index asked: the first index beyond the
    // limit was not read.
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x000000, 0x010000, 0x010203, 0xFEFEFE}));
    EXPECT_EQ(entryOf(*manager, 0x010000).deviceIndex, 65536u);
    EXPECT_EQ(entryOf(*manager, 0xFEFEFE).deviceIndex, kLastRead);
    EXPECT_EQ(entryOf(*manager, 0x010203).plugin, rig.builtIn.get());
}

// Without a bridge session the refresh raises and reports no devices, even though the built-in
// plug-in has one ready.
TEST(PluginManagerTable, FailedBridgeSessionLeavesTheTableEmpty)
{
    sRig rig;
    rig.builtIn->add(2, 0, 0);
    rig.bridge->openStatus = -313001;
    auto manager = rig.make();
    EXPECT_EQ(codeOf([&] { manager->refreshDevices(); }), -313001);
    EXPECT_TRUE(handlesOf(*manager).empty());
    // The failed refresh did not count: the next one neither closes nor finalises.
    rig.bridge->openStatus = 0;
    rig.log->clear();
    manager->refreshDevices();
    // There is no "close" and no "finalize" before the first success. The failed attempt opened
    // nothing and reached no plug-in, so there is nothing to undo.
    EXPECT_EQ(*rig.log, (tLog{"open 0", "external initialize", "external count",
                              "built-in initialize", "built-in count"}));
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x020000}));
    // A later failure empties the table again.
    rig.bridge->openStatus = -313001;
    // Now the table holds 02:00.0 from the refresh before. It must be emptied too, so that a
    // caller does not go on with entries from an ended session.
    EXPECT_EQ(codeOf([&] { manager->refreshDevices(); }), -313001);
    EXPECT_TRUE(handlesOf(*manager).empty());
}

#if !defined(_WIN32)
// A plug-in that ends its thread (pthread_exit) inside the first refresh leaves the bridge
// session open and plug-ins initialised: the next refresh restarts them as after any other.
// Host only: a Windows thread ends without unwinding.
TEST(PluginManagerTable, AThreadEndedInsideTheFirstRefreshCountsAsOne)
{
    sRig rig;
    rig.external->add(1, 0, 0);
    rig.builtIn->add(2, 0, 0);
    // Ends the thread while the second plug-in is being initialised, after the first one has
    // already been counted.
    rig.builtIn->duringInitialize = [] { pthread_exit(nullptr); };
    auto manager = rig.make();
    // Captures nothing, so it converts to the plain function pointer that pthread_create takes;
    // the manager comes in through the argument.
    const auto refresh = [](void* refreshed) -> void* {
        static_cast<cVyrPluginManager*>(refreshed)->refreshDevices();
        return nullptr;
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, refresh, manager.get()), 0);
    // Waits for the thread to end before the log is read, so both threads do not use it at once.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    // The log stops at the built-in plug-in's initialisation, which shows that its count was not
    // reached.
    EXPECT_EQ(*rig.log,
              (tLog{"open 0", "external initialize", "external count", "built-in initialize"}));

    // Has to be removed first, or the next refresh would end the thread that runs the test.
    rig.builtIn->duringInitialize = nullptr;
    rig.log->clear();
    manager->refreshDevices();
    // Both plug-ins are finalised and the session is closed, although the first refresh never
    // returned. The manager must therefore note that it has started before it calls the plug-ins.
    EXPECT_EQ(*rig.log,
              (tLog{"close", "open 0", "external finalize", "external initialize", "external count",
                    "built-in finalize", "built-in initialize", "built-in count"}));
    EXPECT_EQ(handlesOf(*manager), (std::vector<uint32_t>{0x010000, 0x020000}));
}
#endif

TEST(PluginManagerLifetime, FinderErrorLeavesConstructionAndMembersGoInReverseOrder)
{
    sRig failing;
    failing.finder->status = -52006;
    // An error of the finder leaves the constructor unchanged, so no manager exists afterwards.
    EXPECT_EQ(codeOf([&] { failing.make(); }), -52006);

    auto log = std::make_shared<tLog>();
    {
        sRig rig;
        // Keeps the first rig's log alive, because the rig is replaced two lines further down.
        log = rig.log;
        auto manager = rig.make();
        rig = sRig{};  // the manager now holds the only references
        log->clear();
    }
    // The plug-ins go first, in list order, then the finder and last the bridge. The plug-ins can
    // therefore rely on the other two until they are destroyed.
    EXPECT_EQ(*log, (tLog{"external destroyed", "built-in destroyed", "finder destroyed",
                          "bridge destroyed"}));
}

// Root port 00:01.0 -> bus 1; switch upstream port 01:00.0 -> bus 2; its downstream port
// 02:01.0 -> bus 3; a second root port 00:02.0 -> bus 5.
std::vector<cScriptedBridge::sBridge> topology()
{
    // The fields are slot path, bus the bridge sits on, and bus behind it; the handles run from
    // 100 to 103. In the text the bridge's own step comes first and the root port's last: 01:00.0
    // below 00:01.0 is "00,08". A step is device times 8 plus function, so device 1 is 08 and
    // device 2 is 10.
    return {{"MR00:08", 0, 1}, {"MR00:00,08", 1, 2}, {"MR00:08,00,08", 2, 3}, {"MR00:10", 0, 5}};
}

// A link the plug-in gives is used directly, then the map is followed, and with neither of them
// the result is kVyrLinkIdNone without an error. All cases use the device at 03:00.0.
TEST(PluginManagerTopology, UpstreamLinkIdentifier)
{
    struct sCase {
        const char* what;
        int32_t given;     // kVyrPluginAttrUpstreamLinkId, -1 unanswered
        const char* map;   // kVyrPluginAttrUpstreamMap, null unanswered
        // Values below -1 are statuses that must be raised; the others are compared as the link
        // identifier.
        int32_t expected;  // link identifier, or a raised status
        bool asksBridge;
    };
    // For 03:00.0 the map "-" leads to the bridge above bus 3, which is 02:01.0 on bus 2, so the
    // link is 2. "-,-,d1f0" goes up to 01:00.0 and down again to device 1 behind it, which is the
    // same bridge and again link 2.
    const sCase cases[] = {
        {"given by the plug-in", 7, "d0f0", 7, false},
        {"neither given nor mapped", -1, nullptr, int32_t(kVyrLinkIdNone), false},
        {"map \"_\"", -1, "_", int32_t(kVyrLinkIdNone), false},
        {"empty map: the device's own bus", -1, "", 3, false},
        {"map up one level", -1, "-", 2, true},
        {"map to the bridge of port 02:01.0", -1, "-,-,d1f0", 2, true},
        {"map to no bridge", -1, "d5f0", -313009, true},
    };
    for (const sCase& each : cases) {
        sRig rig;
        rig.bridge->bridges = topology();
        auto& device = rig.builtIn->add(3, 0, 0);
        if (each.given != -1) {
            device.integers[kVyrPluginAttrUpstreamLinkId] = each.given;
        }
        if (each.map != nullptr) {
            device.texts[kVyrPluginAttrUpstreamMap] = each.map;
        }
        auto manager = rig.make();
        manager->refreshDevices();
        // A start value that no case expects, so an output that was not written fails the
        // comparison.
        uint32_t linkId = 12345;
        const auto code =
            codeOf([&] { manager->getUpstreamLinkId(sDeviceKey::fromHandle(0x030000), linkId); });
        if (each.expected < -1) {
            EXPECT_EQ(code, each.expected) << each.what;
        } else {
            EXPECT_EQ(code, 0) << each.what;
            EXPECT_EQ(linkId, uint32_t(each.expected)) << each.what;
        }
        // The bridge has to stay unasked when the plug-in's own answer is enough. The count also
        // covers the refresh, which therefore makes no topology queries itself.
        EXPECT_EQ(rig.bridge->queries > 0, each.asksBridge) << each.what;
    }
}

TEST(PluginManagerTopology, DeviceWithoutLocationFindsNoBridge)
{
    sRig rig;
    rig.bridge->bridges = topology();
    // The missing bus makes the key's bus FF. No bridge leads to that bus, so one step up fails
    // with the bridge library's status.
    rig.builtIn->add(-1, 0, 0).texts[kVyrPluginAttrUpstreamMap] = "-";
    auto manager = rig.make();
    manager->refreshDevices();
    uint32_t linkId = 0;
    EXPECT_EQ(codeOf([&] { manager->getUpstreamLinkId(sDeviceKey::fromHandle(0xFFFFFF), linkId); }),
              -313009);
    // A key that is not in the table is refused with the manager's own code, so it can be told
    // apart from a failed map.
    EXPECT_EQ(codeOf([&] { manager->getUpstreamLinkId(sDeviceKey::fromHandle(0x090000), linkId); }),
              koerr::kVyrManErrInvalidParam);
}

// The visible name is read first and remains valid when the link or slot path fails afterwards. On
// failure those two outputs keep what the caller put in.
TEST(PluginManagerTopology, DownstreamPortInformation)
{
    struct sCase {
        const char* what;
        int32_t given;    // link identifier of port 2, -1 unanswered
        const char* map;  // map of port 2, null unanswered
        int32_t status;
        uint32_t linkId;
        const char* slotPath;
    };
    // For link 0x0105 the low byte is bus 5, whose parent bridge is MR00:10, while the identifier
    // itself is returned whole. For the device at 01:00.0 the map "d1f0" means device 1 on bus 2
    // behind it, which is 02:01.0 with bus 3 as its link.
    const sCase cases[] = {
        {"link given: slot path of the bus's parent bridge", 0x0105, nullptr, 0, 0x0105, "MR00:10"},
        {"map to the switch's downstream port", -1, "d1f0", 0, 3, "MR00:08,00,08"},
        {"empty map: the device's own function", -1, "", 0, 2, "MR00:00,08"},
        {"neither link nor map", -1, nullptr, koerr::kVyrManErrSoftwareFault, kVyrLinkIdNone, "_"},
        {"map to no bridge", -1, "d7f0", -313009, kVyrLinkIdNone, "_"},
    };
    for (const sCase& each : cases) {
        sRig rig;
        rig.bridge->bridges = topology();
        auto& device = rig.builtIn->add(1, 0, 0);
        // The attributes of a port are numbered from a base, so port 2 is the base plus 2. The
        // link and map attributes below follow the same scheme.
        device.texts[kVyrPluginAttrDownstreamPortVisibleName + 2] = "Port C";
        if (each.given != -1) {
            device.integers[kVyrPluginAttrDownstreamPortLinkId + 2] = each.given;
        }
        if (each.map != nullptr) {
            device.texts[kVyrPluginAttrDownstreamPortMap + 2] = each.map;
        }
        auto manager = rig.make();
        manager->refreshDevices();
        // These start values are also the expected results of the failing cases, so a partly
        // written output would be noticed.
        std::string name = "_";
        uint32_t linkId = kVyrLinkIdNone;
        std::string slotPath = "_";
        const auto code = codeOf([&] {
            manager->getDownstreamPortInfo(sDeviceKey::fromHandle(0x010000), 2, name, linkId,
                                           slotPath);
        });
        EXPECT_EQ(code, each.status) << each.what;
        // Compared in every case, including those that raise, because the name must not depend on
        // the link being found.
        EXPECT_EQ(name, "Port C") << each.what;
        EXPECT_EQ(linkId, each.linkId) << each.what;
        EXPECT_EQ(slotPath, each.slotPath) << each.what;
    }
}

}  // namespace
}  // namespace nKoVyrManager_15_0::test
