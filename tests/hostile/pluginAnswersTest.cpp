// External plug-ins that answer badly: every status from every export, texts without a
// terminator or of the whole buffer, names read again at query time, counts that change between
// enumerations. Each ends in the documented status or in the device being left out.

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/hostileMachine.h"
#include "include/kovyrmgr.h"
#include "tests/support/systemExports.h"

namespace nKoHostileTest {
namespace {

using nKoSystemTest::cSession;
using nKoSystemTest::expectInteger;
using nKoSystemTest::expectText;
using nKoSystemTest::handlesOf;
using nKoSystemTest::readText;
using nKoTestSupport::kRegBinary;
using nKoTestSupport::tBytes;

using tHandles = std::vector<uint32_t>;

enum class eKey { kInstance, kRoot, kChild };

std::string keyOf(eKey key)
{
    switch (key) {
        case eKey::kInstance:
            return testPluginKey(kPluginA);
        case eKey::kRoot:
            return rootKey();
        case eKey::kChild:
            return childKey();
    }
    return {};
}

struct sStatusCase {
    const char* what;
    eKey key;
    const char* value;
    int32_t status;
    tHandles present;
    // Checked on the child when not null; "_" means not supported.
    const char* childName;
};

// By its name: the default printer would read the record's padding.
void PrintTo(const sStatusCase& c, std::ostream* out)
{
    *out << c.what;
}

class ExportStatus : public testing::TestWithParam<sStatusCase> {};

TEST_P(ExportStatus, EndsInTheDocumentedOutcome)
{
    const sStatusCase& c = GetParam();
    cMachineFixture machine;
    addPluginMachine(machine);
    setStatus(machine, keyOf(c.key), c.value, c.status);
    // Two sessions one after the other: the second enumeration finalises the plug-in first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        cSession session;
        ASSERT_EQ(session.status, 0);
        EXPECT_EQ(handlesOf(session.id), c.present);
        if (c.childName != nullptr) {
            expectText(session.id, kChild, kVyrManAttrDeviceName, c.childName);
        }
    }
}

const tHandles kBoth = {kRoot, kChild};
const tHandles kNone = {};

INSTANTIATE_TEST_SUITE_P(
    Plugin, ExportStatus,
    testing::Values(
        sStatusCase{"initialize fails", eKey::kInstance, "InitializeStatus", -1, kNone, nullptr},
        sStatusCase{"initialize warns", eKey::kInstance, "InitializeStatus", 5, kBoth,
                    "RootPortADev1"},
        // The not-supported meaning is for the attribute exports only.
        sStatusCase{"initialize says not supported", eKey::kInstance, "InitializeStatus",
                    kVyrManErrAttributeNotSupported, kNone, nullptr},
        sStatusCase{"finalize fails", eKey::kInstance, "FinalizeStatus", -1, kBoth,
                    "RootPortADev1"},
        sStatusCase{"count fails", eKey::kInstance, "GetDeviceCountStatus", -52000, kNone, nullptr},
        sStatusCase{"count warns", eKey::kInstance, "GetDeviceCountStatus", 7, kBoth,
                    "RootPortADev1"},
        sStatusCase{"every integer fails", eKey::kInstance, "GetDeviceAttributeI32Status", -313003,
                    kNone, nullptr},
        sStatusCase{"every text fails", eKey::kInstance, "GetDeviceAttributeUTF8Status", -1, kNone,
                    nullptr},
        // A success that writes nothing reads as an empty text, which is a value: the child's
        // missing terminal name makes it a naming root named "".
        sStatusCase{"every text warns", eKey::kInstance, "GetDeviceAttributeUTF8Status", 1, kBoth,
                    ""},
        sStatusCase{"missing values succeed unwritten", eKey::kInstance, "MissingAttributeStatus",
                    0, kBoth, ""},
        // The root is asked for its upstream map, the child for its port count: both missing.
        sStatusCase{"missing values fail", eKey::kInstance, "MissingAttributeStatus", -9, kNone,
                    nullptr},
        sStatusCase{"model name fails", eKey::kRoot, "ModelName.Status", -1, {kChild}, "_"},
        sStatusCase{"location fails", eKey::kRoot, "PciBusNumber.Status", -2, {kChild}, "_"},
        sStatusCase{"category not supported", eKey::kRoot, "DeviceCategory.Status",
                    kVyrManErrAttributeNotSupported, kBoth, "RootPortADev1"},
        sStatusCase{"root without a name of its own", eKey::kRoot, "TerminalDeviceName.Status",
                    kVyrManErrNamingRootWithoutName, kBoth, "_"},
        // No name and no upstream link: not a valid device.
        sStatusCase{"terminal name not supported",
                    eKey::kRoot,
                    "TerminalDeviceName.Status",
                    kVyrManErrAttributeNotSupported,
                    {kChild},
                    "_"},
        sStatusCase{
            "terminal name fails", eKey::kRoot, "TerminalDeviceName.Status", -5, {kChild}, "_"},
        sStatusCase{
            "port count fails", eKey::kRoot, "DownstreamPortCount.Status", -1, {kChild}, "_"},
        sStatusCase{
            "port link fails", eKey::kRoot, "DownstreamPortLinkId0.Status", -1, {kChild}, "_"},
        sStatusCase{"port name not supported", eKey::kRoot, "DownstreamPortVisibleName0.Status",
                    kVyrManErrAttributeNotSupported, kBoth, "_"},
        sStatusCase{
            "upstream link fails", eKey::kChild, "UpstreamLinkId.Status", -1, {kRoot}, nullptr}),
    [](const testing::TestParamInfo<sStatusCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// The naming root's name is asked of the plug-in again at every query, by the root and by every
// name built on it.
TEST(PluginAnswers, StatusesOfTheNameReadAtQueryTime)
{
    struct sCase {
        int32_t status;
        int32_t expected;      // of the child's chain name and the root's device name
        const char* rootName;  // on success
    };
    const sCase cases[] = {
        {-1, -1, nullptr},
        {-52000, -52000, nullptr},
        {kVyrManErrInvalidParam, kVyrManErrInvalidParam, nullptr},
        // The stored name stands in when the plug-in has none any more.
        {kVyrManErrNamingRootWithoutName, 0, "Root"},
        {kVyrManErrAttributeNotSupported, 0, "Root"},
        {3, 0, "Root"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.status);
        cMachineFixture machine;
        addPluginMachine(machine);
        cSession session;
        ASSERT_EQ(session.status, 0);
        setStatus(machine, rootKey(), "TerminalDeviceName.Status", c.status);
        for (const uint32_t attribute : {kVyrManAttrDeviceName, kVyrManAttrTerminalDeviceName}) {
            const auto answer = readText(session.id, kRoot, attribute);
            EXPECT_EQ(answer.status, c.expected);
            if (c.rootName != nullptr) {
                EXPECT_EQ(answer.text, c.rootName);
            } else {
                EXPECT_FALSE(answer.written);
            }
        }
        EXPECT_EQ(readText(session.id, kChild, kVyrManAttrChainName).status, c.expected);
        // Values fixed at the snapshot do not ask the plug-in.
        expectText(session.id, kRoot, kVyrManAttrModelName, "R-1");
        expectText(session.id, kChild, kVyrManAttrUpstreamPortName, "A");
    }
}

tBytes bytesOf(size_t count, char fill)
{
    return tBytes(count, static_cast<uint8_t>(fill));
}

// A plug-in text is taken up to its first zero byte and at most the 256 bytes of the buffer far,
// whatever the library wrote into it: a text that fills the buffer is refused as too long for
// the caller's buffer rather than cut, as a 256-byte device property is.
TEST(PluginAnswers, TextsWithoutTerminatorOrOfTheWholeBuffer)
{
    struct sCase {
        const char* what;
        tBytes data;
        std::string expected;  // empty: refused with kVyrManErrInsufficientBufferSize
    };
    const sCase cases[] = {
        {"whole buffer, no zero byte", bytesOf(256, 'x'), ""},
        {"255 bytes, no zero byte", bytesOf(255, 'y'), std::string(255, 'y')},
        {"short, no zero byte", {'a', 'b', 'c'}, "abc"},
        {"zero byte inside", {'a', 0, 'b', 0}, "a"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        cMachineFixture machine;
        addPluginMachine(machine);
        machine.setValue(rootKey(), "ModelName", kRegBinary, c.data);
        machine.setValue(rootKey(), "DownstreamPortVisibleName0", kRegBinary, c.data);
        cSession session;
        ASSERT_EQ(session.status, 0);
        const std::pair<uint32_t, uint32_t> reads[] = {
            {kRoot, kVyrManAttrModelName},
            {kRoot, kVyrManAttrDownstreamPortName},
            {kChild, kVyrManAttrUpstreamPortName},
        };
        for (const auto& [handle, attribute] : reads) {
            if (!c.expected.empty()) {
                expectText(session.id, handle, attribute, c.expected);
                continue;
            }
            const auto answer = readText(session.id, handle, attribute);
            EXPECT_EQ(answer.status, kVyrManErrInsufficientBufferSize);
            EXPECT_FALSE(answer.written);
        }
    }
}

TEST(PluginAnswers, DeviceCountChangesBetweenEnumerations)
{
    cMachineFixture machine;
    addPluginMachine(machine);
    cSession first;
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(handlesOf(first.id), kBoth);

    // Index 1, the root, is gone for the next enumeration.
    machine.setDword(testPluginKey(kPluginA), "DeviceCount", 1);
    cSession second;
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(handlesOf(second.id), tHandles{kChild});
    // The earlier snapshot keeps both devices; a name read afresh finds no entry for the root.
    EXPECT_EQ(handlesOf(first.id), kBoth);
    expectText(first.id, kRoot, kVyrManAttrModelName, "R-1");
    EXPECT_EQ(readText(first.id, kRoot, kVyrManAttrDeviceName).status, kVyrManErrInvalidParam);
    EXPECT_EQ(readText(first.id, kChild, kVyrManAttrChainName).status, kVyrManErrInvalidParam);
    expectInteger(first.id, kChild, kVyrManAttrHopsFromTerminal, 1);

    // A count far beyond the devices: the indexes without values have no location.
    machine.setDword(testPluginKey(kPluginA), "DeviceCount", 40);
    cSession third;
    ASSERT_EQ(third.status, 0);
    EXPECT_EQ(handlesOf(third.id), kBoth);
}

TEST(PluginAnswers, InitializeThatFailsOnceContributesFromTheNextEnumeration)
{
    cMachineFixture machine;
    addPluginMachine(machine);
    machine.setDword(testPluginKey(kPluginA), "InitializeFailures", 1);
    {
        cSession first;
        ASSERT_EQ(first.status, 0);
        EXPECT_EQ(handlesOf(first.id), kNone);
    }
    cSession second;
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(handlesOf(second.id), kBoth);
}

// The port count is read once, at the snapshot.
TEST(PluginAnswers, PortCountChangedAfterTheSnapshot)
{
    cMachineFixture machine;
    addPluginMachine(machine);
    cSession session;
    ASSERT_EQ(session.status, 0);
    machine.setDword(rootKey(), "DownstreamPortCount", 3);
    expectInteger(session.id, kRoot, kVyrManAttrDownstreamPortCount, 1);
    EXPECT_EQ(readText(session.id, kRoot, kVyrManAttrDownstreamPortName + 1).status,
              kVyrManErrInvalidParam);
}

}  // namespace
}  // namespace nKoHostileTest
