// The stand-in bridge library on its own: its answers against the topology it
// was given in the registry, its handles, and its failure injection.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pciBrdWrapper/kopcibrd.h"
#include "tests/support/cMachineFixture.h"

namespace {

using nKoTestSupport::cMachineFixture;

constexpr const char* kSimulatorKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator";
constexpr int32_t kInvalidBridge = -313004;
constexpr int32_t kInvalidSession = -313005;
constexpr int32_t kBadTopology = -313006;
constexpr int32_t kNotSupported = -313007;
// Serves as the preset for outputs, as a handle that must be refused, and as the wildcard in
// searches by PCI identifiers.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Only the first three fields go into the registry. A step is device << 3 | function, so 0x11 is
// device 2, function 1, and 0x0A is device 1, function 2. The bus is the parent's secondary bus:
// dn2 without its own step is the path of up, which leads to bus 2. With no parent, the bus comes
// from the prefix, as 0x40 from MR40.
struct sBridgeCase {
    const char* name;
    const char* slotPath;
    uint8_t secondaryBus;
    uint8_t bus;  // what the stand-in must derive
    uint8_t device;
    uint8_t function;
    const char* parent;  // slot path, null for none
};

// A host adapter at 00:1c.0 with a switch behind it (up port, three down
// ports), and a second root bus.
const sBridgeCase kChain[] = {
    {"ha", "MR00:E0", 1, 0x00, 0x1C, 0, nullptr},
    {"up", "MR00:00,E0", 2, 0x01, 0x00, 0, "MR00:E0"},
    {"dn1", "MR00:08,00,E0", 3, 0x02, 0x01, 0, "MR00:00,E0"},
    {"dn2", "MR00:11,00,E0", 4, 0x02, 0x02, 1, "MR00:00,E0"},
    {"dn3", "MR00:18,00,E0", 5, 0x02, 0x03, 0, "MR00:00,E0"},
    {"r2", "MR40:0A", 0x41, 0x40, 0x01, 2, nullptr},
};

class cStandinTest : public ::testing::Test {
protected:
    void addChain()
    {
        for (const sBridgeCase& b : kChain) {
            machine.addBridge(b.name, b.slotPath, b.secondaryBus);
        }
    }
    void inject(const std::string& name, int32_t value)
    {
        // Statuses and drifts are stored as the two's complement DWORD, so -313100 is written as
        // 0xFFFB38F4. The library reads the value when a session opens, so inject before open().
        machine.setDword(kSimulatorKey, name, static_cast<uint32_t>(value));
    }

    uint32_t open()
    {
        uint32_t session = kNone;
        EXPECT_EQ(0, KoPciBrd_OpenSession(kNone, 0, &session));
        return session;
    }
    uint32_t bridgeAt(uint32_t session, const char* slotPath)
    {
        uint32_t bridge = kNone;
        // The handle belongs to this session only. A miss is recorded without ending the test, and
        // the caller then goes on with kNone.
        EXPECT_EQ(0, KoPciBrd_FindBridgeBySlotPath(session, slotPath, &bridge)) << slotPath;
        return bridge;
    }
    // The bytes the library reports, as a size query and a fetch.
    std::string slotPathOf(uint32_t session, uint32_t bridge)
    {
        // A null buffer with size 0 asks for the need. The filler in the string makes bytes that
        // the fetch failed to write visible, and the final size cuts the result to what was
        // reported, including a terminating NUL when there is one.
        uint32_t size = 0;
        EXPECT_EQ(kKoPciBrdBufferTooSmall,
                  KoPciBrd_GetBridgeSlotPath(session, bridge, nullptr, &size));
        std::string bytes(size, 'x');
        EXPECT_EQ(0, KoPciBrd_GetBridgeSlotPath(session, bridge, bytes.data(), &size));
        bytes.resize(size);
        return bytes;
    }
    std::vector<uint32_t> childrenOf(uint32_t session, uint32_t bridge)
    {
        uint32_t count = 0;
        // With no children the query itself succeeds and no fetch follows; otherwise it answers
        // too small and sets count to the need, which sizes the vector for the second call.
        int32_t status = KoPciBrd_GetBridgeChildren(session, bridge, nullptr, &count);
        std::vector<uint32_t> children(count);
        if (status == kKoPciBrdBufferTooSmall) {
            status = KoPciBrd_GetBridgeChildren(session, bridge, children.data(), &count);
        }
        EXPECT_EQ(0, status);
        return children;
    }

    // Fresh for each test. Bridges have to be added before open(), because a session keeps the
    // topology it found when it was opened.
    cMachineFixture machine;
};

TEST_F(cStandinTest, AnswersAgreeWithTheTopologyItWasGiven)
{
    addChain();
    const uint32_t session = open();
    for (const sBridgeCase& b : kChain) {
        SCOPED_TRACE(b.name);
        const uint32_t bridge = bridgeAt(session, b.slotPath);
        // The reported size counts the terminating NUL, so the expected text needs one as well.
        EXPECT_EQ(std::string(b.slotPath) + '\0', slotPathOf(session, bridge));

        uint32_t found = kNone;
        EXPECT_EQ(0, KoPciBrd_FindParentBridgeForBus(session, b.secondaryBus, &found));
        EXPECT_EQ(bridge, found);
        uint32_t secondary = 0;
        EXPECT_EQ(0,
                  KoPciBrd_GetAttributeU32(session, bridge, kKoPciBrdAttrSecondaryBus, &secondary));
        EXPECT_EQ(b.secondaryBus, secondary);

        // 0xAA occurs in none of the expected addresses, so an output that was never written fails
        // the comparison.
        uint8_t bus = 0xAA, device = 0xAA, function = 0xAA;
        EXPECT_EQ(0, KoPciBrd_GetBridgeAddress(session, bridge, &bus, &device, &function));
        EXPECT_EQ(b.bus, bus);
        EXPECT_EQ(b.device, device);
        EXPECT_EQ(b.function, function);
        found = kNone;
        EXPECT_EQ(0, KoPciBrd_FindBridgeByAddress(session, bus, device, function, &found));
        EXPECT_EQ(bridge, found);

        uint32_t parent = kNone;
        const int32_t status = KoPciBrd_GetBridgeParent(session, bridge, &parent);
        // A bridge on a root bus has no parent, and this is answered with a status of its own
        // rather than success with a special handle.
        if (b.parent == nullptr) {
            EXPECT_EQ(kKoPciBrdNoBridge, status);
        } else {
            EXPECT_EQ(0, status);
            EXPECT_EQ(bridgeAt(session, b.parent), parent);
        }
    }
}

TEST_F(cStandinTest, ListsChildrenBusChildrenAndRootBusesInTopologyOrder)
{
    addChain();
    const uint32_t session = open();
    const uint32_t up = bridgeAt(session, "MR00:00,E0");
    const std::vector<uint32_t> downs = {bridgeAt(session, "MR00:08,00,E0"),
                                         bridgeAt(session, "MR00:11,00,E0"),
                                         bridgeAt(session, "MR00:18,00,E0")};
    EXPECT_EQ(downs, childrenOf(session, up));
    EXPECT_TRUE(childrenOf(session, downs[0]).empty());

    // One element more than needed: on success count changes from the capacity 4 to the 3 handles
    // written.
    uint32_t buses[4] = {};
    uint32_t count = 4;
    EXPECT_EQ(0, KoPciBrd_GetBusChildren(session, 2, buses, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(downs, std::vector<uint32_t>(buses, buses + count));

    uint8_t roots[2] = {};
    count = 2;
    EXPECT_EQ(0, KoPciBrd_GetRootBuses(session, roots, &count));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(0x00, roots[0]);
    EXPECT_EQ(0x40, roots[1]);
}

TEST_F(cStandinTest, SizedOutputsFollowTheSizeQueryConvention)
{
    addChain();
    const uint32_t session = open();
    const uint32_t up = bridgeAt(session, "MR00:00,E0");
    const uint32_t leaf = bridgeAt(session, "MR00:08,00,E0");

    // Nothing to deliver is a success even with a null buffer, and the 7 passed in must be
    // overwritten with 0.
    uint32_t count = 7;
    EXPECT_EQ(0, KoPciBrd_GetBridgeChildren(session, leaf, nullptr, &count));
    EXPECT_EQ(0u, count);
    count = 0;
    EXPECT_EQ(kKoPciBrdBufferTooSmall, KoPciBrd_GetBridgeChildren(session, up, nullptr, &count));
    EXPECT_EQ(3u, count);
    uint32_t two[2] = {kNone, kNone};
    count = 2;
    EXPECT_EQ(kKoPciBrdBufferTooSmall, KoPciBrd_GetBridgeChildren(session, up, two, &count));
    EXPECT_EQ(3u, count);
    // A buffer that is too small stays untouched; the library does not hand out the two handles
    // that would have fitted.
    EXPECT_EQ(kNone, two[0]);

    uint32_t size = 3;
    char small[3] = {};
    EXPECT_EQ(kKoPciBrdBufferTooSmall, KoPciBrd_GetBridgeSlotPath(session, up, small, &size));
    EXPECT_EQ(std::strlen("MR00:00,E0") + 1, size);
}

TEST_F(cStandinTest, FindsThatMatchNothingAnswerNoBridge)
{
    addChain();
    const uint32_t session = open();
    // The preset must survive every miss below, since a miss reports through the status and leaves
    // the output alone.
    uint32_t bridge = 0x1234;
    EXPECT_EQ(kKoPciBrdNoBridge, KoPciBrd_FindBridgeBySlotPath(session, "MR00:F8,E0", &bridge));
    // A path with a prefix but no step is well formed and names the root bus itself, so it is a
    // miss. Likewise bus 0 is a root bus with no bridge above it.
    EXPECT_EQ(kKoPciBrdNoBridge, KoPciBrd_FindBridgeBySlotPath(session, "MR00:", &bridge));
    EXPECT_EQ(kKoPciBrdNoBridge, KoPciBrd_FindParentBridgeForBus(session, 0x00, &bridge));
    EXPECT_EQ(kKoPciBrdNoBridge, KoPciBrd_FindParentBridgeForBus(session, 0x99, &bridge));
    EXPECT_EQ(kKoPciBrdNoBridge, KoPciBrd_FindBridgeByAddress(session, 0, 0x1C, 1, &bridge));
    EXPECT_EQ(0x1234u, bridge);
    // Text that is no slot path is the caller's fault, not a miss.
    EXPECT_EQ(-313001, KoPciBrd_FindBridgeBySlotPath(session, "E0", &bridge));
}

TEST_F(cStandinTest, RefusesHandlesItDidNotIssueInTheCurrentSession)
{
    addChain();
    const uint32_t first = open();
    const uint32_t stale = bridgeAt(first, "MR00:E0");
    // Opening a second session ends the first, and the same bridge gets a different handle in it.
    // That is why first is refused even with a fresh handle, and stale is refused in second.
    const uint32_t second = open();
    EXPECT_NE(first, second);
    const uint32_t fresh = bridgeAt(second, "MR00:E0");

    uint8_t bus = 0;
    EXPECT_EQ(kInvalidSession, KoPciBrd_GetBridgeAddress(first, fresh, &bus, nullptr, nullptr));
    for (const uint32_t handle : {stale, kNone, fresh + 0x40}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(kInvalidBridge,
                  KoPciBrd_GetBridgeAddress(second, handle, &bus, nullptr, nullptr));
        uint32_t size = 0;
        EXPECT_EQ(kInvalidBridge, KoPciBrd_GetBridgeSlotPath(second, handle, nullptr, &size));
        uint32_t value = 0;
        EXPECT_EQ(kInvalidBridge,
                  KoPciBrd_GetAttributeU32(second, handle, kKoPciBrdAttrSecondaryBus, &value));
    }
    EXPECT_EQ(0, KoPciBrd_CloseSession(second));
    EXPECT_EQ(kInvalidSession, KoPciBrd_GetBridgeAddress(second, fresh, &bus, nullptr, nullptr));
    EXPECT_EQ(kInvalidSession, KoPciBrd_CloseSession(second));
}

TEST_F(cStandinTest, SeesATopologyChangeAtTheNextSessionOnly)
{
    machine.addBridge("ha", "MR00:E0", 1);
    const uint32_t first = open();
    machine.addBridge("up", "MR00:00,E0", 2);
    uint32_t bridge = kNone;
    // The first session must be questioned before the second is opened, because opening the second
    // would invalidate it.
    EXPECT_EQ(kKoPciBrdNoBridge, KoPciBrd_FindParentBridgeForBus(first, 2, &bridge));

    const uint32_t second = open();
    EXPECT_EQ(0, KoPciBrd_FindParentBridgeForBus(second, 2, &bridge));
    EXPECT_EQ(bridgeAt(second, "MR00:00,E0"), bridge);
}

TEST_F(cStandinTest, AnEmptyMachineHasNoBridges)
{
    const uint32_t session = open();
    uint32_t count = 5;
    EXPECT_EQ(0, KoPciBrd_GetRootBuses(session, nullptr, &count));
    EXPECT_EQ(0u, count);
    uint32_t bridge = kNone;
    EXPECT_EQ(kKoPciBrdNoBridge, KoPciBrd_FindParentBridgeForBus(session, 1, &bridge));
}

struct sBadTopology {
    const char* what;
    std::vector<std::pair<const char*, uint32_t>> bridges;
};

TEST_F(cStandinTest, RefusesAMalformedTopologyAtSessionOpening)
{
    // "MR00:00,08,E0" needs a bridge at "MR00:08,E0", which is not there. In the last case
    // "MR01:08" makes bus 1 a root bus although "MR00:E0" already leads to it.
    const sBadTopology cases[] = {
        {"slot path without prefix", {{"E0", 1}}},
        {"slot path without step", {{"MR00:", 1}}},
        {"one-digit step", {{"MR00:E", 1}}},
        {"same slot path twice", {{"MR00:E0", 1}, {"MR00:E0", 2}}},
        {"parent missing", {{"MR00:E0", 1}, {"MR00:00,08,E0", 3}}},
        {"same secondary bus twice", {{"MR00:E0", 1}, {"MR00:E8", 1}}},
        {"secondary bus beyond 8 bits", {{"MR00:E0", 0x100}}},
        {"secondary bus is a root bus", {{"MR00:E0", 1}, {"MR01:08", 2}}},
    };
    for (const sBadTopology& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a machine of its own, so no bridges carry over into the next case or into
        // the checks on the fixture's machine after the loop.
        cMachineFixture bad;
        int index = 0;
        for (const auto& [path, secondary] : c.bridges) {
            // Numbered key names keep two entries with the same slot path apart; under one name
            // the second would replace the first.
            bad.addBridge(std::to_string(index++), path, secondary);
        }
        uint32_t session = 0x5555;
        EXPECT_EQ(kBadTopology, KoPciBrd_OpenSession(kNone, 0, &session));
        EXPECT_EQ(0x5555u, session);
    }
    // A bridge without a secondary bus, or with one of the wrong type.
    machine.setString(std::string(cMachineFixture::kBridgesKey) + "\\lone", "SlotPath", "MR00:E0");
    uint32_t session = 0;
    EXPECT_EQ(kBadTopology, KoPciBrd_OpenSession(kNone, 0, &session));
    machine.setString(std::string(cMachineFixture::kBridgesKey) + "\\lone", "SecondaryBus", "1");
    EXPECT_EQ(kBadTopology, KoPciBrd_OpenSession(kNone, 0, &session));
}

TEST_F(cStandinTest, InjectedStatusesAreReturnedNegativeWithoutWorkPositiveAfterIt)
{
    addChain();
    inject("Status.KoPciBrd_GetAttributeU32", -313100);
    inject("Status.KoPciBrd_GetBridgeAddress", 313101);
    const uint32_t session = open();
    const uint32_t ha = bridgeAt(session, "MR00:E0");

    uint32_t value = 77;
    EXPECT_EQ(-313100, KoPciBrd_GetAttributeU32(session, ha, kKoPciBrdAttrSecondaryBus, &value));
    // A negative status is returned before any work, so the output keeps 77; the positive one
    // below comes back with the device filled in.
    EXPECT_EQ(77u, value);
    uint8_t device = 0;
    EXPECT_EQ(313101, KoPciBrd_GetBridgeAddress(session, ha, nullptr, &device, nullptr));
    EXPECT_EQ(0x1C, device);
    // An error of the call itself wins over the injected warning.
    EXPECT_EQ(kInvalidBridge, KoPciBrd_GetBridgeAddress(session, kNone, nullptr, &device, nullptr));

    // Read when a session opens: the open session keeps what it was given.
    inject("Status.KoPciBrd_GetAttributeU32", 0);
    EXPECT_EQ(-313100, KoPciBrd_GetAttributeU32(session, ha, kKoPciBrdAttrSecondaryBus, &value));

    // A session is already open, yet this status takes effect at once, because the next opening
    // reads the settings anew.
    inject("Status.KoPciBrd_OpenSession", -313102);
    uint32_t next = 0x5555;
    EXPECT_EQ(-313102, KoPciBrd_OpenSession(kNone, 0, &next));
    EXPECT_EQ(0x5555u, next);
    // The injected status comes before the argument checks.
    EXPECT_EQ(-313102, KoPciBrd_OpenSession(kNone, 0, nullptr));
}

TEST_F(cStandinTest, SizeDriftChangesTheNeedBetweenQueryAndFetch)
{
    addChain();
    // The drift applies to the fetch and not to the query. Up has 3 children, so the query says 3,
    // and the fetch then needs 4 and refuses the room for 3. The array has 4 elements, but count
    // is what the library goes by.
    inject("SizeDrift.KoPciBrd_GetBridgeChildren", 1);
    inject("SizeDrift.KoPciBrd_GetBusChildren", -1);
    inject("SizeDrift.KoPciBrd_GetBridgeSlotPath", -3);
    const uint32_t session = open();
    const uint32_t up = bridgeAt(session, "MR00:00,E0");

    uint32_t count = 0;
    EXPECT_EQ(kKoPciBrdBufferTooSmall, KoPciBrd_GetBridgeChildren(session, up, nullptr, &count));
    ASSERT_EQ(3u, count);
    uint32_t handles[4] = {};
    EXPECT_EQ(kKoPciBrdBufferTooSmall, KoPciBrd_GetBridgeChildren(session, up, handles, &count));
    EXPECT_EQ(4u, count);

    count = 3;
    // Here the need shrinks instead: room for 3 is enough, and count comes back as 2.
    EXPECT_EQ(0, KoPciBrd_GetBusChildren(session, 2, handles, &count));
    EXPECT_EQ(2u, count);

    // "MR00:00,E0" and its NUL, three bytes shorter and still terminated.
    char text[11];
    std::memset(text, 'x', sizeof(text));
    uint32_t size = sizeof(text);
    EXPECT_EQ(0, KoPciBrd_GetBridgeSlotPath(session, up, text, &size));
    // The full text takes 10 characters and a NUL, 11 bytes; a drift of -3 leaves 8, which are the
    // 7 characters of "MR00:00" and the NUL.
    EXPECT_EQ(8u, size);
    EXPECT_STREQ("MR00:00", text);
}

TEST_F(cStandinTest, ReportsHostileSlotPathTextsOnRequest)
{
    const std::string none = machine.addBridge("none", "MR00:E0", 1);
    // The replacement text affects only what is reported. The bridge is still found under its real
    // SlotPath, and an empty text is reported as success with size 0, without even a NUL.
    machine.setString(none, "ReportedSlotPath", "");
    const std::string bad = machine.addBridge("bad", "MR00:E8", 2);
    machine.setString(bad, "ReportedSlotPath", "MR00:zz");
    // The trailing underscore keeps the name from hiding the fixture's open(), which is called
    // below.
    const std::string open_ = machine.addBridge("open", "MR00:F0", 3);
    machine.setDword(open_, "UnterminatedSlotPath", 1);
    const uint32_t session = open();

    uint32_t size = 9;
    EXPECT_EQ(0, KoPciBrd_GetBridgeSlotPath(session, bridgeAt(session, "MR00:E0"), nullptr, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(std::string("MR00:zz") + '\0', slotPathOf(session, bridgeAt(session, "MR00:E8")));
    // Seven bytes and no NUL, so a reader must go by the size and not look for a terminator.
    EXPECT_EQ("MR00:F0", slotPathOf(session, bridgeAt(session, "MR00:F0")));
}

TEST_F(cStandinTest, AttributesAndBridgeOpeningWithinASession)
{
    addChain();
    const uint32_t session = open();
    const uint32_t ha = bridgeAt(session, "MR00:E0");
    uint32_t value = 0;
    // An attribute that has not been set is unsupported; once written, it reads back within the
    // session. The secondary bus belongs to the topology and cannot be written.
    EXPECT_EQ(kNotSupported, KoPciBrd_GetAttributeU32(session, ha, 0x20000400, &value));
    EXPECT_EQ(0, KoPciBrd_SetAttributeU32(session, ha, 0x20000400, 9));
    EXPECT_EQ(0, KoPciBrd_GetAttributeU32(session, ha, 0x20000400, &value));
    EXPECT_EQ(9u, value);
    EXPECT_EQ(kNotSupported, KoPciBrd_SetAttributeU32(session, ha, kKoPciBrdAttrSecondaryBus, 9));

    const uint8_t data[4] = {1, 2, 3, 4};
    // Updating the EEPROM and closing a bridge both need the bridge to be opened first; being in a
    // session is not enough. The null data is tried while the bridge is open, so that its own
    // status shows.
    EXPECT_EQ(-313009, KoPciBrd_EepromUpdate(session, ha, 0, 0, 0, 4, 0, data));
    EXPECT_EQ(-313009, KoPciBrd_CloseBridge(session, ha));
    EXPECT_EQ(0, KoPciBrd_OpenBridge(session, ha));
    EXPECT_EQ(0, KoPciBrd_EepromUpdate(session, ha, 0, 0, 0, 4, 0, data));
    EXPECT_EQ(-313001, KoPciBrd_EepromUpdate(session, ha, 0, 0, 0, 4, 0, nullptr));
    EXPECT_EQ(0, KoPciBrd_CloseBridge(session, ha));

    uint32_t vendor = 1;
    // Outputs passed as null are skipped. The chain sets no identifiers, and a vendor that is not
    // set reads as 0, so the preset 1 must change.
    EXPECT_EQ(0, KoPciBrd_GetBridgeIds(session, ha, &vendor, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, vendor);
}

TEST_F(cStandinTest, FindsBridgesByIdentifiersWithWildcards)
{
    const std::string a = machine.addBridge("a", "MR00:E0", 1);
    machine.setDword(a, "VendorId", 0x10B5);
    machine.setDword(a, "DeviceId", 0x8724);
    const std::string b = machine.addBridge("b", "MR00:E8", 2);
    machine.setDword(b, "VendorId", 0x10B5);
    machine.setDword(b, "DeviceId", 0x8733);
    const uint32_t session = open();

    uint32_t found[2] = {};
    uint32_t count = 2;
    EXPECT_EQ(0, KoPciBrd_FindBridgesByPciIds(session, 0x10B5, kNone, kNone, kNone, found, &count));
    EXPECT_EQ(2u, count);
    count = 2;
    // The two zeros are real values to match, not wildcards. They fit because bridge b has no
    // subsystem identifiers set.
    EXPECT_EQ(0, KoPciBrd_FindBridgesByPciIds(session, 0x10B5, 0x8733, 0, 0, found, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(bridgeAt(session, "MR00:E8"), found[0]);
    count = 0;
    // A search for several bridges that matches nothing succeeds with a count of 0, unlike the
    // single lookups, which answer kKoPciBrdNoBridge. With nothing to write, the null buffer is
    // accepted.
    EXPECT_EQ(0,
              KoPciBrd_FindBridgesByPciIds(session, 0x8086, kNone, kNone, kNone, nullptr, &count));
    EXPECT_EQ(0u, count);
}

}  // namespace
