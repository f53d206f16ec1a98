// A plug-in or bridge library that calls the library back from inside a call the library made
// into it (a vendor library that uses kovyrmgr itself): every call back is refused with
// kVyrManErrSoftwareFault before it touches anything, and the call that was running completes
// as usual.

#include <cstdint>
#include <string>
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

std::vector<std::string> recordsOf(const std::string& text)
{
    std::vector<std::string> records;
    size_t start = 0;
    for (size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start)) {
        records.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return records;
}

// Each call back must have been made, and refused by all six exports that return a status.
void expectAllRefused(const std::string& recordsText, const std::string& from)
{
    const std::vector<std::string> records = recordsOf(recordsText);
    ASSERT_FALSE(records.empty());
    const std::string refused = from + ":-388801,-388801,-388801,-388801,-388801,-388801;";
    for (const std::string& record : records) {
        EXPECT_EQ(record, refused);
    }
}

std::string nameOf(const testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

class ReentrantPlugin : public testing::TestWithParam<const char*> {};

TEST_P(ReentrantPlugin, CallBacksAreRefusedAndChangeNothing)
{
    const std::string from = GetParam();
    const std::string instance = testPluginKey(kPluginA);
    cMachineFixture machine;
    addPluginMachine(machine);
    machine.setString(instance, "CallBackFrom", from);
    // The call backs name the first session and the root: let through, they would close the
    // session, open others and rebuild the device table under the calls that use it.
    machine.setDword(instance, "CallBackSession", 1);
    machine.setDword(instance, "CallBackHandle", kRoot);
    machine.setString(instance, "CallBacks", "");
    {
        // Loads the plug-in and enumerates it; the second session finalises it first.
        cSession first;
        ASSERT_EQ(first.status, 0);
        cSession second;
        ASSERT_EQ(second.status, 0);
        EXPECT_EQ(first.id, 1u);
        EXPECT_EQ(second.id, 2u);
        for (const uint32_t session : {first.id, second.id}) {
            SCOPED_TRACE(session);
            EXPECT_EQ(handlesOf(session), (std::vector<uint32_t>{kRoot, kChild}));
            // The root's name is asked of the plug-in again at query time.
            expectText(session, kRoot, kVyrManAttrDeviceName, "Root");
            expectText(session, kChild, kVyrManAttrDeviceName, "RootPortADev1");
            expectText(session, kChild, kVyrManAttrUpstreamPortSlotPath, "MR00:10");
            expectInteger(session, kRoot, kVyrManAttrDownstreamPortCount, 1);
        }
    }
    // Closing the last session unloaded the plug-in.
    expectAllRefused(cMachineFixture::readString(instance, "CallBacks"), from);
    // The library is whole again: a new session starts afresh.
    machine.setString(instance, "CallBackFrom", "");
    cSession again;
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.id, 1u);
    EXPECT_EQ(handlesOf(again.id), (std::vector<uint32_t>{kRoot, kChild}));
}

INSTANTIATE_TEST_SUITE_P(EachPluginFunction, ReentrantPlugin,
                         testing::Values("load", "initialize", "count", "i32", "utf8", "finalize",
                                         "unload"),
                         nameOf);

// The realistic machine asks the bridge library for every operation the system uses.
class ReentrantBridge : public testing::TestWithParam<const char*> {};

TEST_P(ReentrantBridge, CallBacksAreRefusedAndChangeNothing)
{
    const std::string from = GetParam();
    cMachineFixture machine;
    nKoSystemTest::addRealisticMachine(machine);
    machine.setDword(kSimulatorKey, "CallBack." + from, 1);
    machine.setDword(kSimulatorKey, "CallBackSession", 1);
    machine.setDword(kSimulatorKey, "CallBackHandle", 0x010000);
    machine.setString(kSimulatorKey, "CallBacks", "");
    {
        cSession first;
        ASSERT_EQ(first.status, 0);
        cSession second;
        ASSERT_EQ(second.status, 0);
        EXPECT_EQ(first.id, 1u);
        EXPECT_EQ(second.id, 2u);
        for (const uint32_t session : {first.id, second.id}) {
            SCOPED_TRACE(session);
            EXPECT_EQ(handlesOf(session), nKoSystemTest::kRealisticHandles);
            expectText(session, 0x070000, kVyrManAttrDeviceName, "HostPortADev2");
            expectText(session, 0x030000, kVyrManAttrDownstreamPortSlotPath, "MR00:08,00,08,00,08");
            expectText(session, 0x030000, kVyrManAttrUpstreamPortSlotPath, "MR00:08,00,08");
        }
    }
    expectAllRefused(cMachineFixture::readString(kSimulatorKey, "CallBacks"), from);
}

INSTANTIATE_TEST_SUITE_P(EachBridgeCall, ReentrantBridge,
                         testing::Values("Load", "KoPciBrd_OpenSession", "KoPciBrd_CloseSession",
                                         "KoPciBrd_FindParentBridgeForBus",
                                         "KoPciBrd_GetBridgeSlotPath",
                                         "KoPciBrd_FindBridgeBySlotPath",
                                         "KoPciBrd_GetBridgeAddress", "KoPciBrd_GetAttributeU32",
                                         "Unload"),
                         nameOf);

}  // namespace
}  // namespace nKoHostileTest
