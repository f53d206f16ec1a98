// The loader over the complete stand-in library: binding, and the two
// operations that do more than forward (slot path out and in).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "koerr/ErrorStatus.h"
#include "koerr/koerrStatusCodes.h"
#include "kotumo/tTumoStatus.h"
#include "pciBrdWrapper/cPciBrdDynLib.h"
#include "platform/slotpath/cSlotPath.h"
#include "tests/support/cMachineFixture.h"
#include "tests/pciBrdWrapper/slotPathFrom.h"

namespace {

using nKoPciBrdWrapper_15_0::cPciBrdDynLib;
using nKoPlatform_15_0::cSlotPath;
using nKoTestSupport::cMachineFixture;

// Marks the absence of a handle. The helpers seed their outputs with it, so an output left
// unwritten cannot pass for a real handle, and the last size query uses it as a bridge that must
// be refused.
constexpr uint32_t kNone = 0xFFFFFFFF;

class cPciBrdDynLibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library member was constructed before SetUp runs, so a failed binding shows up here,
        // and this fatal check keeps the test body from running on an unbound loader.
        ASSERT_EQ(0, status.code) << (status.json ? status.json : "");
        machine.addBridge("ha", "MR00:E0", 1);
        // The returned string is the key through which the tests change this bridge's settings.
        reported = machine.addBridge("odd", "MR00:E8", 2);
    }
    uint32_t open()
    {
        uint32_t session = kNone;
        EXPECT_EQ(0, library.openSession(kNone, 0, &session));
        return session;
    }
    uint32_t bridgeAt(uint32_t session, const char* text)
    {
        uint32_t bridge = kNone;
        EXPECT_EQ(0, library.findBridgeBySlotPath(session, slotPathFrom(text), &bridge)) << text;
        return bridge;
    }

    cMachineFixture machine;
    std::string reported;  // the bridge whose slot path text tests replace
    // Must stay declared before library: members are initialised in declaration order, and the
    // loader's constructor reports into this status.
    koerr::ErrorStatus status;
    cPciBrdDynLib library{status};
};

TEST_F(cPciBrdDynLibTest, SlotPathTextIsParsedIntoThePath)
{
    // Only the reported text changes. The bridge is still looked up as MR00:E8, while the answer
    // must parse to root bus 5 and the steps 0x10 and 0x08.
    machine.setString(reported, "ReportedSlotPath", "MR05:10,08");
    const uint32_t session = open();
    cSlotPath path;
    EXPECT_EQ(0, library.getBridgeSlotPath(session, bridgeAt(session, "MR00:E8"), path));
    EXPECT_EQ(5, path.rootBus());
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x08}), stepsOf(path));
}

TEST_F(cPciBrdDynLibTest, NothingToReportLeavesThePathAsItWas)
{
    machine.setString(reported, "ReportedSlotPath", "");
    const uint32_t session = open();
    // Starts with a value unlike the bridge's own, so both an overwrite and a clearing would show.
    cSlotPath path = slotPathFrom("MR07:18");
    EXPECT_EQ(0, library.getBridgeSlotPath(session, bridgeAt(session, "MR00:E8"), path));
    EXPECT_EQ(7, path.rootBus());
    EXPECT_EQ(std::vector<uint8_t>{0x18}, stepsOf(path));
}

TEST_F(cPciBrdDynLibTest, AnUnterminatedTextIsReadWithinTheSizeReported)
{
    machine.setDword(reported, "UnterminatedSlotPath", 1);
    const uint32_t session = open();
    cSlotPath path;
    EXPECT_EQ(0, library.getBridgeSlotPath(session, bridgeAt(session, "MR00:E8"), path));
    // The bridge's own text is MR00:E8, so a read that stops at the reported size gives root bus 0
    // and the single step 0xE8.
    EXPECT_EQ(0, path.rootBus());
    EXPECT_EQ(std::vector<uint8_t>{0xE8}, stepsOf(path));
}

TEST_F(cPciBrdDynLibTest, FailuresOfTheSlotPathFetchAreReturned)
{
    struct sCase {
        const char* what;
        // Null skips the text change, just as a drift of 0 skips the size change, so each case
        // alters one thing.
        const char* value;  // set on the odd bridge, or on the simulator key
        const char* text;
        int32_t drift;
        int32_t expected;
    };
    const sCase cases[] = {
        {"text that does not parse", "ReportedSlotPath", "MR00:zz", 0,
         koerr::kPlatformErrMalformedText},
        {"size grown after the size query", nullptr, nullptr, 1, koerr::kPciBrdErrBufferTooSmall},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        cMachineFixture change;
        if (c.value != nullptr) {
            change.setString(reported, c.value, c.text);
        }
        // With a drift of 1 the fetch needs one more than the size query announced, so the buffer
        // sized by that query is too small.
        if (c.drift != 0) {
            change.setDword("SOFTWARE\\Tessaro\\PCI Bridge Simulator",
                            "SizeDrift.KoPciBrd_GetBridgeSlotPath", static_cast<uint32_t>(c.drift));
        }
        const uint32_t session = open();
        cSlotPath path;
        EXPECT_EQ(c.expected,
                  library.getBridgeSlotPath(session, bridgeAt(session, "MR00:E8"), path));
    }
    // A refused size query is returned as the library gave it.
    cSlotPath path;
    EXPECT_EQ(-313004, library.getBridgeSlotPath(open(), kNone, path));
}

// The text form is what reading the library's text into a new path and writing it gives,
// whether the text is passed on as it is or read and written again.
TEST_F(cPciBrdDynLibTest, SlotPathTextIsWhatThePathReadFromItWrites)
{
    const auto deep = [](size_t steps) {
        std::string text = "MR05:";
        for (size_t i = 0; i < steps; ++i) {
            text += i == 0 ? "0A" : ",0A";
        }
        return text;
    };
    struct sCase {
        std::string reported;  // empty: the library reports no text
        bool unterminated;
    };
    const sCase cases[] = {
        {"MR05:10,08", false},
        {"MR05:", false},
        {"MR05:1a,08", false},
        {"MR05", false},
        {"MR05-10", false},
        {"MR05:10,", false},
        {"MR05:10,08X", false},
        {" MR05:10", false},
        {"MR00:zz", false},
        {deep(cSlotPath::kInlineSteps), false},
        {deep(cSlotPath::kInlineSteps + 1), false},
        {"", false},
        {"MR00:E8", true},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.reported + (c.unterminated ? " (unterminated)" : ""));
        cMachineFixture change;
        change.setString(reported, "ReportedSlotPath", c.reported);
        if (c.unterminated) {
            change.setDword(reported, "UnterminatedSlotPath", 1);
        }
        const uint32_t session = open();
        const uint32_t bridge = bridgeAt(session, "MR00:E8");
        cSlotPath path;
        const int32_t parsed = library.getBridgeSlotPath(session, bridge, path);
        nKoTumo_15_0::tTumoStatus status;
        std::string expected = "kept";
        if (parsed >= 0) {
            path.toString(expected, status);
        }
        ASSERT_EQ(0, status.code);
        std::string text = "kept";
        bool copyFailed = false;
        EXPECT_EQ(parsed, library.getBridgeSlotPathText(session, bridge, text, copyFailed));
        EXPECT_EQ(expected, text);
        EXPECT_FALSE(copyFailed);
    }
}

TEST_F(cPciBrdDynLibTest, FindsABridgeByTheTextFormOfAPath)
{
    const uint32_t session = open();
    cSlotPath path = slotPathFrom("MR00:E0");
    nKoTumo_15_0::tTumoStatus pushed;
    path.pushChild(0, 0, pushed);  // not a bridge of this machine
    // An arbitrary non-handle value: a lookup without a match must return its status and leave the
    // output alone.
    uint32_t bridge = 0x77;
    EXPECT_EQ(koerr::kPciBrdErrNoBridge, library.findBridgeBySlotPath(session, path, &bridge));
    EXPECT_EQ(0x77u, bridge);

    const uint32_t ha = bridgeAt(session, "MR00:E0");
    uint32_t parent = kNone;
    // Bus 1 is the secondary bus given to "ha" in SetUp, so "ha" is the bridge that leads to it.
    EXPECT_EQ(0, library.findParentBridgeForBus(session, 1, &parent));
    EXPECT_EQ(ha, parent);
}

}  // namespace
