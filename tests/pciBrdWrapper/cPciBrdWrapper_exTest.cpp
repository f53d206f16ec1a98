// The bridge wrapper over the stand-in library: the session, the four kinds of
// operation and how the library's statuses reach the caller.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kodynlib/dynload.h"
#include "koerr/Exception.h"
#include "kotumo/tTumoStatus.h"
#include "pciBrdWrapper/cPciBrdWrapper_ex.h"
#include "platform/slotpath/cSlotPath.h"
#include "tests/support/cMachineFixture.h"
#include "tests/pciBrdWrapper/slotPathFrom.h"

namespace {

using nKoPciBrdWrapper_15_0::cPciBrdWrapper_ex;
using nKoPciBrdWrapper_15_0::kAttrSecondaryBus;
using nKoPciBrdWrapper_15_0::kNoBridge;
using nKoPlatform_15_0::cSlotPath;
using nKoTestSupport::cMachineFixture;

// Values under this key steer the simulator. "Status." plus an entry point's name sets the status
// which that call answers, and "SizeDrift." plus the name makes its fetch differ in size from its
// size query.
constexpr const char* kSimulatorKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator";

// The stand-in's call counts, through a reference of our own to its module so
// that they outlive the wrapper.
class cCallCounts {
public:
    cCallCounts()
    {
        koerr::ErrorStatus status;
        library.reset(nKoDynLib_15_0::kodynlib_load("kopcibrd.dll", status));
        getCallCount = reinterpret_cast<tCount>(
            nKoDynLib_15_0::kodynlib_findSymbol(library.get(), "KoPciBrdSim_GetCallCount", status));
        getLastEepromUpdate =
            reinterpret_cast<tLastEepromUpdate>(nKoDynLib_15_0::kodynlib_findSymbol(
                library.get(), "KoPciBrdSim_GetLastEepromUpdate", status));
        const auto reset = reinterpret_cast<void (*)()>(nKoDynLib_15_0::kodynlib_findSymbol(
            library.get(), "KoPciBrdSim_ResetCallCounts", status));
        if (reset != nullptr) {
            reset();
        }
        EXPECT_EQ(0, status.code) << (status.json ? status.json : "");
    }
    uint32_t calls(const char* entryPoint, uint32_t* lastSession = nullptr) const
    {
        return getCallCount != nullptr ? getCallCount(entryPoint, lastSession) : 0;
    }
    // The seven arguments of the last KoPciBrd_EepromUpdate and its first data bytes; 0 when
    // there was none.
    uint32_t lastEepromUpdate(uint32_t* arguments, uint8_t* data, uint32_t size) const
    {
        return getLastEepromUpdate != nullptr ? getLastEepromUpdate(arguments, data, size) : 0;
    }

private:
    using tCount = uint32_t (*)(const char*, uint32_t*);
    using tLastEepromUpdate = uint32_t (*)(uint32_t*, uint8_t*, uint32_t);
    nKoTumo_15_0::tModuleHandle library;
    tCount getCallCount = nullptr;
    tLastEepromUpdate getLastEepromUpdate = nullptr;
};

class cPciBrdWrapperTest : public ::testing::Test {
protected:
    // Builds a small tree. "ha" sits on root bus 0 and leads to bus 1, "up" sits on bus 1 and
    // leads to bus 2, and the three "dn" bridges sit on bus 2 and lead to buses 3 to 5. The text
    // lists the steps from the bridge back to the root: in MR00:08,00,E0 the 08 is device 1,
    // function 0 on bus 2, below 00 on bus 1, below E0 on the root bus.
    void SetUp() override
    {
        machine.addBridge("ha", "MR00:E0", 1);
        machine.addBridge("up", "MR00:00,E0", 2);
        machine.addBridge("dn1", "MR00:08,00,E0", 3);
        machine.addBridge("dn2", "MR00:10,00,E0", 4);
        machine.addBridge("dn3", "MR00:18,00,E0", 5);
    }
    void inject(const std::string& name, int32_t value)
    {
        // The setting is stored as an unsigned dword, so a negative status is passed by its bit
        // pattern.
        machine.setDword(kSimulatorKey, name, static_cast<uint32_t>(value));
    }
    uint32_t bridgeAt(cPciBrdWrapper_ex& wrapper, const char* text)
    {
        uint32_t bridge = 0;
        wrapper.findBridgeBySlotPath(slotPathFrom(text), bridge);
        // The wrapper reports a missing bridge through the output, not by an exception, so without
        // this check a mistyped path would only surface in a later query.
        EXPECT_NE(kNoBridge, bridge) << text;
        return bridge;
    }
    // The session handle the stand-in sees, by a query made in it.
    uint32_t sessionOf(cPciBrdWrapper_ex& wrapper)
    {
        uint32_t bridge = 0;
        // The bridge found does not matter. The call is made so that the simulator records which
        // session it came in, which the next query of the counts reads back.
        wrapper.findParentBridgeForBus(1, bridge);
        uint32_t session = 0;
        counts.calls("KoPciBrd_FindParentBridgeForBus", &session);
        return session;
    }

    cMachineFixture machine;
    cCallCounts counts;
};

TEST_F(cPciBrdWrapperTest, OpeningAgainClosesTheFirstSession)
{
    cPciBrdWrapper_ex wrapper;
    EXPECT_FALSE(wrapper.isSessionOpen());
    wrapper.openSession(0);
    const uint32_t first = sessionOf(wrapper);
    wrapper.openSession(0);
    EXPECT_TRUE(wrapper.isSessionOpen());

    uint32_t closed = 0;
    // Reopening must close exactly one session, and the recorded handle proves that it was the old
    // one and not the new one.
    EXPECT_EQ(1u, counts.calls("KoPciBrd_CloseSession", &closed));
    EXPECT_EQ(first, closed);
    EXPECT_NE(first, sessionOf(wrapper));
}

TEST_F(cPciBrdWrapperTest, DestructionClosesAnOpenSessionOnce)
{
    uint32_t session = 0;
    {
        cPciBrdWrapper_ex wrapper;
        wrapper.openSession(0);
        session = sessionOf(wrapper);
    }
    uint32_t closed = 0;
    // The wrapper is gone by now, so this close came from its destructor.
    EXPECT_EQ(1u, counts.calls("KoPciBrd_CloseSession", &closed));
    EXPECT_EQ(session, closed);

    {
        cPciBrdWrapper_ex wrapper;
        wrapper.openSession(0);
        wrapper.closeSession();
        EXPECT_FALSE(wrapper.isSessionOpen());
    }
    // The counts add up over the whole test: one close from the first block and one from the
    // explicit closeSession. A third would mean that the destructor closed a session already
    // closed.
    EXPECT_EQ(2u, counts.calls("KoPciBrd_CloseSession"));
}

TEST_F(cPciBrdWrapperTest, FindsThatMatchNothingGiveNoBridgeWithoutRaising)
{
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    // Each lookup starts from 0, so kNoBridge afterwards must have been written by the call and
    // cannot be left over from the one before.
    uint32_t bridge = 0;
    wrapper.findParentBridgeForBus(0x00, bridge);  // the root bus
    EXPECT_EQ(kNoBridge, bridge);
    bridge = 0;
    wrapper.findBridgeBySlotPath(slotPathFrom("MR00:F8"), bridge);
    EXPECT_EQ(kNoBridge, bridge);
    bridge = 0;
    // "ha" sits directly on the root bus, so it has no parent bridge.
    wrapper.getBridgeParent(bridgeAt(wrapper, "MR00:E0"), bridge);
    EXPECT_EQ(kNoBridge, bridge);
    bridge = 0;
    wrapper.findBridgeByAddress(9, 9, 7, bridge);
    EXPECT_EQ(kNoBridge, bridge);

    // What a lookup that found nothing leads to: the next query fails.
    uint8_t bus = 0;
    EXPECT_THROW(wrapper.getBridgeAddress(kNoBridge, &bus, nullptr, nullptr), koerr::Exception);
}

TEST_F(cPciBrdWrapperTest, ChildrenReplaceTheVectorOnlyWhenThereAreAny)
{
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    std::vector<uint32_t> children = {42};
    // "dn1" has nothing below it, so the caller's 42 must survive: an empty answer does not clear
    // the vector. Callers that reuse a vector have to clear it themselves.
    wrapper.getBridgeChildren(bridgeAt(wrapper, "MR00:08,00,E0"), children);
    EXPECT_EQ(std::vector<uint32_t>{42}, children);

    // Longer than the answer on purpose: the three children of "up" must replace all five entries,
    // leaving no 42 at the end.
    children.assign(5, 42);
    wrapper.getBridgeChildren(bridgeAt(wrapper, "MR00:00,E0"), children);
    EXPECT_EQ((std::vector<uint32_t>{bridgeAt(wrapper, "MR00:08,00,E0"),
                                     bridgeAt(wrapper, "MR00:10,00,E0"),
                                     bridgeAt(wrapper, "MR00:18,00,E0")}),
              children);

    std::vector<uint8_t> roots;
    wrapper.getRootBuses(roots);
    EXPECT_EQ(std::vector<uint8_t>{0}, roots);
}

TEST_F(cPciBrdWrapperTest, SizedResultsKeepTheLengthOfTheSizeQuery)
{
    // The two drifts cover both directions: the first fetch delivers one child fewer than its size
    // query announced, the second needs room for one more.
    inject("SizeDrift.KoPciBrd_GetBridgeChildren", -1);
    inject("SizeDrift.KoPciBrd_GetBusChildren", 1);
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);

    std::vector<uint32_t> children;
    wrapper.getBridgeChildren(bridgeAt(wrapper, "MR00:00,E0"), children);
    // The size query said 3 and the fetch filled 2, so the vector keeps three elements and the
    // last one holds 0. A caller cannot tell from the length that the answer shrank.
    ASSERT_EQ(3u, children.size());
    EXPECT_EQ(0u, children[2]);  // not written by the library

    // Grown since the size query: the fetch fails and the vector stays.
    children = {7};
    try {
        wrapper.getBusChildren(2, children);
        FAIL() << "no exception";
    } catch (const koerr::Exception& e) {
        EXPECT_EQ(koerr::kPciBrdErrBufferTooSmall, e.status.code);
    }
    // The caller's vector is replaced only after a successful fetch, so the old content outlives
    // the exception.
    EXPECT_EQ(std::vector<uint32_t>{7}, children);
}

TEST_F(cPciBrdWrapperTest, LibraryFailuresAreRaisedWithTheirStatus)
{
    struct sCase {
        const char* entryPoint;
        std::function<void(cPciBrdWrapper_ex&, uint32_t bridge)> call;
    };
    const sCase cases[] = {
        {"KoPciBrd_FindParentBridgeForBus",
         [](cPciBrdWrapper_ex& w, uint32_t) {
             uint32_t b = 0;
             w.findParentBridgeForBus(1, b);
         }},
        {"KoPciBrd_FindBridgeBySlotPath",
         [](cPciBrdWrapper_ex& w, uint32_t) {
             uint32_t b = 0;
             w.findBridgeBySlotPath(slotPathFrom("MR00:E0"), b);
         }},
        {"KoPciBrd_GetBridgeAddress",
         [](cPciBrdWrapper_ex& w, uint32_t b) {
             uint8_t bus = 0;
             w.getBridgeAddress(b, &bus, nullptr, nullptr);
         }},
        {"KoPciBrd_GetBridgeSlotPath",
         [](cPciBrdWrapper_ex& w, uint32_t b) {
             cSlotPath p;
             w.getBridgeSlotPath(b, p);
         }},
        {"KoPciBrd_GetBridgeSlotPath",
         [](cPciBrdWrapper_ex& w, uint32_t b) {
             std::string t;
             w.getBridgeSlotPathText(b, t);
         }},
        {"KoPciBrd_GetAttributeU32",
         [](cPciBrdWrapper_ex& w, uint32_t b) {
             uint32_t v = 0;
             w.getAttributeU32(b, kAttrSecondaryBus, v);
         }},
        {"KoPciBrd_GetBridgeChildren",
         [](cPciBrdWrapper_ex& w, uint32_t b) {
             std::vector<uint32_t> c;
             w.getBridgeChildren(b, c);
         }},
        {"KoPciBrd_OpenBridge", [](cPciBrdWrapper_ex& w, uint32_t b) { w.openBridge(b); }},
        {"KoPciBrd_FindBridgesByPciIds",
         [](cPciBrdWrapper_ex& w, uint32_t) {
             std::vector<uint32_t> found;
             w.findBridgesByPciIds(0, 0, 0, 0, found);
         }},
        {"KoPciBrd_FindBridgeByAddress",
         [](cPciBrdWrapper_ex& w, uint32_t) {
             uint32_t b = 0;
             w.findBridgeByAddress(0, 0x1C, 0, b);
         }},
        {"KoPciBrd_GetBridgeParent",
         [](cPciBrdWrapper_ex& w, uint32_t b) {
             uint32_t parent = 0;
             w.getBridgeParent(b, parent);
         }},
        {"KoPciBrd_GetBusChildren",
         [](cPciBrdWrapper_ex& w, uint32_t) {
             std::vector<uint32_t> c;
             w.getBusChildren(0, c);
         }},
        {"KoPciBrd_GetRootBuses",
         [](cPciBrdWrapper_ex& w, uint32_t) {
             std::vector<uint8_t> roots;
             w.getRootBuses(roots);
         }},
        {"KoPciBrd_GetBridgeIds",
         [](cPciBrdWrapper_ex& w, uint32_t b) {
             uint32_t ids[4] = {};
             w.getBridgeIds(b, &ids[0], &ids[1], &ids[2], &ids[3]);
         }},
        {"KoPciBrd_SetAttributeU32",
         [](cPciBrdWrapper_ex& w, uint32_t b) { w.setAttributeU32(b, 0x20000400, 1); }},
        {"KoPciBrd_EepromUpdate",
         [](cPciBrdWrapper_ex& w, uint32_t b) { w.eepromUpdate(b, 1, 2, 0, 0, 0, nullptr); }},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.entryPoint);
        cMachineFixture failure;
        failure.setDword(kSimulatorKey, std::string("Status.") + c.entryPoint,
                         static_cast<uint32_t>(-313150));
        cPciBrdWrapper_ex wrapper;
        wrapper.openSession(0);
        uint32_t ha = 0;
        if (std::string(c.entryPoint) != "KoPciBrd_FindBridgeBySlotPath") {
            ha = bridgeAt(wrapper, "MR00:E0");
        }
        try {
            c.call(wrapper, ha);
            ADD_FAILURE() << "no exception";
        } catch (const koerr::Exception& e) {
            EXPECT_EQ(-313150, e.status.code);
            ASSERT_NE(nullptr, e.getJson());
            EXPECT_NE(
                std::string::npos,
                std::string(e.getJson())
                    .find("{\"error_constant\":\"l_MacroStatus\",\"file\":\"cPciBrdWrapper_ex\""))
                << e.getJson();
        }
    }
}

TEST_F(cPciBrdWrapperTest, WarningsAreSuccess)
{
    // The same number as in the failure cases but positive: the sign alone separates a warning
    // from an error. The answer must still arrive, here 2, the secondary bus of "up".
    inject("Status.KoPciBrd_GetAttributeU32", 313150);
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    uint32_t secondary = 0;
    wrapper.getAttributeU32(bridgeAt(wrapper, "MR00:00,E0"), kAttrSecondaryBus, secondary);
    EXPECT_EQ(2u, secondary);
}

TEST_F(cPciBrdWrapperTest, AFailedOpeningLeavesNoSession)
{
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    // Has to follow the first opening, which must succeed so that there is a session to lose.
    inject("Status.KoPciBrd_OpenSession", -313151);
    try {
        wrapper.openSession(0);
        FAIL() << "no exception";
    } catch (const koerr::Exception& e) {
        EXPECT_EQ(-313151, e.status.code);
    }
    EXPECT_FALSE(wrapper.isSessionOpen());
    // The one close belongs to the first session. It is not brought back when the second opening
    // fails, and the failed opening itself leaves nothing to close.
    EXPECT_EQ(1u, counts.calls("KoPciBrd_CloseSession"));
}

TEST_F(cPciBrdWrapperTest, ClosingNeverRaises)
{
    // Both closing calls are made to fail, so the checks below show that the wrapper swallows
    // these statuses.
    inject("Status.KoPciBrd_CloseSession", -313152);
    inject("Status.KoPciBrd_CloseBridge", -313153);
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    const uint32_t ha = bridgeAt(wrapper, "MR00:E0");
    EXPECT_NO_THROW(wrapper.closeBridge(ha));
    EXPECT_NO_THROW(wrapper.closeBridge(kNoBridge));
    EXPECT_NO_THROW(wrapper.closeSession());
    EXPECT_FALSE(wrapper.isSessionOpen());
    EXPECT_NO_THROW(wrapper.closeSession());  // the library refuses the handle 0xFFFFFFFF
    // The bridge handle outlived its session; closing it now must be as quiet as before.
    EXPECT_NO_THROW(wrapper.closeBridge(ha));
}

// The operations that the library does not use, with arguments that no permutation matches.
TEST_F(cPciBrdWrapperTest, ArgumentsAndAnswersPassUnchanged)
{
    // Step 0B is device 1, function 3 (1 times 8 plus 3), and the bridge is on bus 2 because it
    // hangs below "up". Bus, device and function all differ, so swapped arguments cannot find it.
    const std::string odd = machine.addBridge("odd", "MR00:0B,00,E0", 6);  // 02:01.3
    machine.setDword(odd, "VendorId", 0x1111);
    machine.setDword(odd, "DeviceId", 0x2222);
    machine.setDword(odd, "SubsystemVendorId", 0x3333);
    machine.setDword(odd, "SubsystemId", 0x4444);
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    const uint32_t expected = bridgeAt(wrapper, "MR00:0B,00,E0");

    uint32_t bridge = 0;
    wrapper.findBridgeByAddress(2, 1, 3, bridge);
    EXPECT_EQ(expected, bridge);
    std::vector<uint32_t> found;
    wrapper.findBridgesByPciIds(0x1111, 0x2222, 0x3333, 0x4444, found);
    EXPECT_EQ(std::vector<uint32_t>{expected}, found);
    uint32_t ids[4] = {};
    // Four distinct IDs make an exchange of two outputs visible, just as the search above would
    // miss the bridge if two of its arguments were exchanged.
    wrapper.getBridgeIds(expected, &ids[0], &ids[1], &ids[2], &ids[3]);
    EXPECT_EQ((std::vector<uint32_t>{0x1111, 0x2222, 0x3333, 0x4444}),
              std::vector<uint32_t>(ids, ids + 4));
    uint32_t parent = 0;
    wrapper.getBridgeParent(expected, parent);
    EXPECT_EQ(bridgeAt(wrapper, "MR00:00,E0"), parent);
    // Written and then read back through the library, which shows that the attribute number and
    // the value reach it unchanged in both directions.
    wrapper.setAttributeU32(expected, 0x20000400, 0x5A5A);
    uint32_t value = 0;
    wrapper.getAttributeU32(expected, 0x20000400, value);
    EXPECT_EQ(0x5A5Au, value);
    std::vector<uint32_t> children;
    wrapper.getBusChildren(2, children);
    // The three "dn" bridges from SetUp plus the one added above.
    EXPECT_EQ(4u, children.size());
}

// No caller in the library yet; each argument must still reach the library in its place. No
// two of the values are equal, and the data is long enough for any length they could swap in.
TEST_F(cPciBrdWrapperTest, EepromUpdateForwardsEveryArgumentInItsPlace)
{
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    const uint32_t session = sessionOf(wrapper);
    const uint32_t bridge = bridgeAt(wrapper, "MR00:00,E0");
    wrapper.openBridge(bridge);
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 7 + 1);
    }
    wrapper.eepromUpdate(bridge, 0x1234, 0x5678, 0x9A, 5, 0x3, data.data());

    uint32_t arguments[7] = {};
    std::vector<uint8_t> seen(8);
    ASSERT_EQ(1u, counts.lastEepromUpdate(arguments, seen.data(), uint32_t(seen.size())));
    EXPECT_EQ((std::vector<uint32_t>{session, bridge, 0x1234, 0x5678, 0x9A, 5, 0x3}),
              std::vector<uint32_t>(arguments, arguments + 7));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 5),
              std::vector<uint8_t>(seen.begin(), seen.begin() + 5));
}

// A warning is success: from the session opening it leaves the session open, from a size query
// it means that there is nothing to report.
TEST_F(cPciBrdWrapperTest, WarningsOfTheSessionAndOfASizeQuery)
{
    inject("Status.KoPciBrd_OpenSession", 313160);
    inject("Status.KoPciBrd_GetBridgeChildren", 313161);
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    EXPECT_TRUE(wrapper.isSessionOpen());
    std::vector<uint32_t> children = {42};
    // "dn1" has no children, so the size query has only the warning to give. The wrapper must take
    // it neither as an error nor as a size, and 42 stays.
    wrapper.getBridgeChildren(bridgeAt(wrapper, "MR00:08,00,E0"), children);
    EXPECT_EQ(std::vector<uint32_t>{42}, children);
    // The warning stands for 0 only: the fetch itself still delivers.
    wrapper.getBridgeChildren(bridgeAt(wrapper, "MR00:00,E0"), children);
    EXPECT_EQ(3u, children.size());
}

// A close that the library refuses still forgets the session: later queries pass no handle.
TEST_F(cPciBrdWrapperTest, ClosingForgetsTheSessionWhateverTheLibraryAnswers)
{
    inject("Status.KoPciBrd_CloseSession", -313152);
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    wrapper.closeSession();
    uint32_t bridge = 0;
    EXPECT_THROW(wrapper.findParentBridgeForBus(1, bridge), koerr::Exception);
    // Starts at 0, so the 0xFFFFFFFF expected below must come from the recorded call: the wrapper
    // passed no handle instead of the one it had closed.
    uint32_t session = 0;
    counts.calls("KoPciBrd_FindParentBridgeForBus", &session);
    EXPECT_EQ(0xFFFFFFFFu, session);
}

TEST_F(cPciBrdWrapperTest, AnUnparsableSlotPathIsRaised)
{
    machine.setString(std::string(cMachineFixture::kBridgesKey) + "\\up", "ReportedSlotPath",
                      "MR00:zz");
    cPciBrdWrapper_ex wrapper;
    wrapper.openSession(0);
    const uint32_t bridge = bridgeAt(wrapper, "MR00:00,E0");
    const std::function<void()> reads[] = {
        [&] {
            cSlotPath path;
            wrapper.getBridgeSlotPath(bridge, path);
        },
        [&] {
            std::string text = "kept";
            try {
                wrapper.getBridgeSlotPathText(bridge, text);
            } catch (...) {
                EXPECT_EQ("kept", text);
                throw;
            }
        },
    };
    for (const auto& read : reads) {
        try {
            read();
            ADD_FAILURE() << "no exception";
        } catch (const koerr::Exception& e) {
            EXPECT_EQ(koerr::kPlatformErrMalformedText, e.status.code);
            EXPECT_NE(std::string::npos, std::string(e.what()).find("l_MacroStatus"));
        }
    }
}

}  // namespace
