// The external plug-in adapter against the registry-driven test plug-ins: binding, status
// translation and the text buffer.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "include/kovyrplugin.h"
#include "tests/support/cMachineFixture.h"
#include "tests/support/pluginTestSupport.h"
#include "vyrPluginWrapper/cVyrPluginWrapper.h"

namespace {

using namespace nKoVyrManager_15_0::nKoVyrPluginWrapper_15_0;
using kovyrtest::expectRaised;
using kovyrtest::readCalls;
using nKoTestSupport::cMachineFixture;
using nKoTestSupport::libraryPath;

// The adapter's entry types are the SDK's declarations.
static_assert(std::is_same_v<decltype(&vyrPlugin_initialize), cVyrPluginWrapper::tInitializeEntry>);
// A changed parameter or return type stops the build here, before a call could go through a
// pointer of the wrong type.
static_assert(std::is_same_v<decltype(&vyrPlugin_finalize), cVyrPluginWrapper::tFinalizeEntry>);
static_assert(
    std::is_same_v<decltype(&vyrPlugin_getDeviceCount), cVyrPluginWrapper::tGetDeviceCountEntry>);
static_assert(std::is_same_v<decltype(&vyrPlugin_getDeviceAttributeI32),
                             cVyrPluginWrapper::tGetDeviceAttributeI32Entry>);
static_assert(std::is_same_v<decltype(&vyrPlugin_getDeviceAttributeUTF8),
                             cVyrPluginWrapper::tGetDeviceAttributeUTF8Entry>);

constexpr const char* kPlugin = "kovyrtestplugin_a";
// Part of the error text that marks a status raised by the adapter itself, as opposed to one from
// the library loader, whose errors carry another constant.
constexpr const char* kRaisedStatus =
    R"("error_constant":"l_MacroStatus","file":"cVyrPluginWrapper")";

class PluginWrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts with an empty log and one device that has a model name and bus 7. It has no
        // category and no terminal device name; the tests for missing attributes rely on that.
        machine.setString(key, "Calls", "");
        machine.setDword(key, "DeviceCount", 1);
        machine.setString(device, "ModelName", "Model");
        machine.setDword(device, "PciBusNumber", 7);
    }
    void setStatus(const std::string& keyPath, const std::string& name, int32_t status)
    {
        // The registry value is unsigned; the cast keeps the bits, so -1 is stored as FFFFFFFF and
        // the plug-in can read it back as -1.
        machine.setDword(keyPath, name, static_cast<uint32_t>(status));
    }
    std::unique_ptr<cVyrPluginWrapper> load(const char* instance = kPlugin)
    {
        // Held by pointer so that a test can destroy the adapter at a chosen moment. Binding
        // happens in the constructor, so a load that fails throws from here.
        return std::make_unique<cVyrPluginWrapper>(libraryPath(instance));
    }
    // The adapter's state shows when it goes: only an initialised library is finalised then.
    bool finalizesWhenDestroyed(std::unique_ptr<cVyrPluginWrapper> plugin)
    {
        // Drops the calls made so far, so that what is read below comes from the destructor alone.
        machine.setString(key, "Calls", "");
        // The parameter owns the adapter and would otherwise live until after the log is read. The
        // log read is the one of kPlugin, so this check fits that instance only.
        plugin.reset();
        return readCalls(kPlugin) == "finalize;";
    }

    cMachineFixture machine;
    const std::string key = kovyrtest::testPluginKey(kPlugin);
    const std::string device = kovyrtest::testPluginDevice(kPlugin, 0);
};

// --- Binding --------------------------------------------------------------------------------

TEST_F(PluginWrapper, LoadingCallsNoExport)
{
    auto plugin = load();
    // Loading binds the exports without calling them; initialize is a separate step left to the
    // caller.
    EXPECT_EQ(readCalls(kPlugin), "");
    EXPECT_EQ(plugin->getName(), libraryPath(kPlugin));
    EXPECT_FALSE(finalizesWhenDestroyed(std::move(plugin)));
}

TEST_F(PluginWrapper, MissingLibraryRaisesTheLoadersStatus)
{
    // The library cannot be found, so the error carries the loader's constant and names the
    // library asked for.
    expectRaised([&] { load("kovyrtestplugin_absent"); }, koerr::kotumoerr_invalidParameter,
                 {R"("error_constant":"kotumoerr_invalidParameter")", "kovyrtestplugin_absent"});
}

TEST_F(PluginWrapper, MissingExportRaisesAndUnloadsTheLibrary)
{
    const char* instance = "kovyrtestplugin_nofinalize";
    const std::string instanceKey = kovyrtest::testPluginKey(instance);
    machine.setString(instanceKey, "Calls", "");
    // The plug-in counts its loads here. A library still held from the first attempt would not run
    // its load-time code again, and the count would stay at 1 in the second round.
    machine.setDword(instanceKey, "Loads", 0);
    for (uint32_t attempt = 1; attempt <= 2; ++attempt) {
        expectRaised([&] { load(instance); }, koerr::kotumoerr_invalidParameter,
                     {R"("kodynlib_symbol":"vyrPlugin_finalize")"});
        // Its load-time code ran again: the first attempt had unloaded it.
        EXPECT_EQ(kovyrtest::readLoads(instance), attempt);
    }
    // A missing export is noticed while binding, before any export that was found is called.
    EXPECT_EQ(readCalls(instance), "");
}

// --- initialize and finalize ------------------------------------------------------------------

TEST_F(PluginWrapper, InitializeStatuses)
{
    // The sign decides: 0 and positive statuses pass, and a negative one is raised with its own
    // value.
    struct sCase {
        int32_t status;
        bool raised;
    } cases[] = {{0, false},
                 {5, false},
                 {-1, true},
                 // Not-supported has its meaning only for the attribute functions.
                 {koerr::kVyrManErrAttributeNotSupported, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        setStatus(key, "InitializeStatus", c.status);
        // A new adapter for each case, so that the initialised state of one case cannot carry over
        // to the next.
        auto plugin = load();
        if (c.raised) {
            expectRaised([&] { plugin->initialize(); }, c.status, {kRaisedStatus});
        } else {
            plugin->initialize();
        }
        // Ties the state to the outcome: the destructor finalises after status 0 or 5 and does not
        // after a raised one.
        EXPECT_EQ(finalizesWhenDestroyed(std::move(plugin)), !c.raised);
    }
}

TEST_F(PluginWrapper, InitializeThatFailsOnceKeepsTheStateAndSucceedsNext)
{
    enum class eStep { kInitialize, kFinalize, kFailingInitialize };
    using enum eStep;
    // In the first case the flag is set and the failure leaves it set. In the second, finalize has
    // cleared it and the failure leaves it clear. In the third, one more initialize succeeds and
    // sets it.
    struct sCase {
        std::vector<eStep> steps;
        bool initialized;
    } cases[] = {{{kInitialize, kFailingInitialize}, true},
                 {{kInitialize, kFinalize, kFailingInitialize}, false},
                 {{kInitialize, kFinalize, kFailingInitialize, kInitialize}, true}};
    for (const auto& c : cases) {
        // The number of steps, 2, 3 or 4, is enough to tell the cases apart in a failure message.
        SCOPED_TRACE(c.steps.size());
        auto plugin = load();
        for (const eStep step : c.steps) {
            if (step == kInitialize) {
                plugin->initialize();
            } else if (step == kFinalize) {
                plugin->finalize();
            } else {
                // Makes the next initialize fail with -1 and the one after it succeed, so it is
                // set right before the call that must fail.
                machine.setDword(key, "InitializeFailures", 1);
                expectRaised([&] { plugin->initialize(); }, -1, {kRaisedStatus});
            }
        }
        EXPECT_EQ(finalizesWhenDestroyed(std::move(plugin)), c.initialized)
            << "a failed initialize leaves the flag alone";
    }
}

TEST_F(PluginWrapper, FinalizeIgnoresItsStatusAndAlwaysCallsTheLibrary)
{
    // Both calls of finalize() below get -1 from the library, and neither may throw.
    setStatus(key, "FinalizeStatus", -1);
    auto plugin = load();
    plugin->finalize();  // never initialised: still passed on
    plugin->initialize();
    plugin->finalize();
    EXPECT_EQ(readCalls(kPlugin), "finalize;initialize;finalize;");
    // The state is cleared although the library reported a failure, so destruction does not
    // finalise a second time.
    EXPECT_FALSE(finalizesWhenDestroyed(std::move(plugin)));
}

TEST_F(PluginWrapper, DestructionFinalizesOnlyAnInitializedLibrary)
{
    // The temporary adapter is gone at the end of this statement, so its finalize is in the log
    // before the next line reads it.
    load()->initialize();
    EXPECT_EQ(readCalls(kPlugin), "initialize;finalize;");

    machine.setString(key, "Calls", "");
    auto plugin = load();
    plugin->initialize();
    plugin->finalize();
    plugin.reset();
    // The one finalize comes from the explicit call; the destructor adds none.
    EXPECT_EQ(readCalls(kPlugin), "initialize;finalize;");

    machine.setString(key, "Calls", "");
    setStatus(key, "InitializeStatus", -3);
    plugin = load();
    EXPECT_THROW(plugin->initialize(), koerr::Exception);
    plugin.reset();
    // A library that refused to initialise gets no finalize.
    EXPECT_EQ(readCalls(kPlugin), "initialize;");
}

// --- Device count -----------------------------------------------------------------------------

TEST_F(PluginWrapper, DeviceCountStatuses)
{
    machine.setDword(key, "DeviceCount", 3);
    auto plugin = load();
    uint32_t count = 0;
    // A positive status is a warning: the call returns normally and the count is used.
    setStatus(key, "GetDeviceCountStatus", 5);
    plugin->getDeviceCount(count);
    EXPECT_EQ(count, 3u);

    setStatus(key, "GetDeviceCountStatus", -9);
    count = 0;
    expectRaised([&] { plugin->getDeviceCount(count); }, -9, {kRaisedStatus});
    // Unlike an integer attribute, whose variable keeps its old value on failure, the count is
    // changed even though the call raises.
    EXPECT_EQ(count, 3u) << "the count is as the library left it";

    // A plug-in without its key has no device, and says so even over a stale count.
    auto bare = load("kovyrtestplugin_b");
    // A value the library cannot have meant, so that the 0 below must have been written by the
    // call.
    count = 99;
    bare->getDeviceCount(count);
    EXPECT_EQ(count, 0u);
}

// --- Attributes -------------------------------------------------------------------------------

TEST_F(PluginWrapper, IntegerAttributeStatuses)
{
    // Each case on its own device, which answers PciBusNumber 7 with the given status.
    struct sCase {
        const char* name;
        int32_t status;
        int32_t expected;  // the value, or the raised status when raised
        bool raised;
    } cases[] = {
        {"success", 0, 7, false},
        {"warning", 5, 7, false},
        {"not supported although written", koerr::kVyrManErrAttributeNotSupported, -1, false},
        {"error although written", -5, -5, true},
        {"naming root status", koerr::kVyrManErrNamingRootWithoutName,
         koerr::kVyrManErrNamingRootWithoutName, true},
    };
    machine.setDword(key, "DeviceCount", std::size(cases));
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const std::string caseDevice = kovyrtest::testPluginDevice(kPlugin, i);
        machine.setDword(caseDevice, "PciBusNumber", 7);
        setStatus(caseDevice, "PciBusNumber.Status", cases[i].status);
    }
    auto plugin = load();
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        int32_t value = 1234;
        if (c.raised) {
            expectRaised(
                [&] { plugin->getDeviceAttributeI32(i, kVyrPluginAttrPciBusNumber, value); },
                c.expected, {kRaisedStatus});
            EXPECT_EQ(value, 1234) << "output of a failed call";
        } else {
            plugin->getDeviceAttributeI32(i, kVyrPluginAttrPciBusNumber, value);
            EXPECT_EQ(value, c.expected);
        }
    }
}

TEST_F(PluginWrapper, MissingIntegerReadsAsNoValue)
{
    auto plugin = load();
    int32_t value = 1234;
    plugin->getDeviceAttributeI32(0, kVyrPluginAttrDeviceCategory, value);  // -388804
    EXPECT_EQ(value, -1);

    // The plug-in now reports success but writes nothing. The result is still -1, so the adapter
    // has to start from that value rather than from the caller's 1234 or whatever was in memory.
    machine.setDword(key, "MissingAttributeStatus", 0);  // success without writing
    value = 1234;
    plugin->getDeviceAttributeI32(0, kVyrPluginAttrDeviceCategory, value);
    EXPECT_EQ(value, -1);
}

TEST_F(PluginWrapper, TextAttributes)
{
    // The buffer holds 256 bytes. 255 characters and the zero fill it exactly; 256 bytes without a
    // zero come back as 256 characters, so the length must be limited by the buffer and not by a
    // search for the terminator. Bytes that are no UTF-8 pass through unchanged. Binary values are
    // used where the text must not be a regular string.
    struct sCase {
        const char* name;
        nKoTestSupport::tBytes data;
        uint32_t type;
        std::string expected;
    } cases[] = {
        {"plain", nKoTestSupport::textBytes("Model"), nKoTestSupport::kRegSz, "Model"},
        {"255 characters and the zero", nKoTestSupport::textBytes(std::string(255, 'm')),
         nKoTestSupport::kRegSz, std::string(255, 'm')},
        // Kept whole, so the export refuses it as too long instead of cutting it.
        {"256 bytes without a terminator", nKoTestSupport::tBytes(256, 'u'),
         nKoTestSupport::kRegBinary, std::string(256, 'u')},
        {"not UTF-8", {0xFF, 0xE9, 0x80, 0}, nKoTestSupport::kRegBinary, "\xFF\xE9\x80"},
        {"empty", nKoTestSupport::textBytes(""), nKoTestSupport::kRegSz, ""},
    };
    auto plugin = load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine.setValue(device, "ModelName", c.type, c.data);
        // "_" is what an unsupported text reads as, so the empty case shows that a real but empty
        // answer replaces it with "".
        std::string value = "_";
        plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrModelName, value);
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(PluginWrapper, UnterminatedShortTextIsNotPaddedWithAnEarlierAnswer)
{
    // Back to back, so that the second call's buffer is likely where the first one's was.
    machine.setValue(device, "ModelName", nKoTestSupport::kRegBinary,
                     nKoTestSupport::tBytes(256, 'x'));
    // `false` leaves out the terminating zero, so the plug-in delivers just three bytes.
    machine.setValue(device, "UpstreamMap", nKoTestSupport::kRegBinary,
                     nKoTestSupport::textBytes("abc", false));
    auto plugin = load();
    std::string first;
    std::string second;
    plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrModelName, first);
    plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrUpstreamMap, second);
    // The end of the text comes from the adapter having cleared its buffer before the call. With
    // leftovers from the first answer this would read "abc" followed by a run of "x".
    EXPECT_EQ(second, "abc");
}

TEST_F(PluginWrapper, TextAttributeStatuses)
{
    auto plugin = load();
    std::string value = "kept";
    plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrTerminalDeviceName, value);  // missing
    // A missing text reads as "_", the counterpart of -1 for integers, and the caller's old
    // content is replaced.
    EXPECT_EQ(value, "_");

    setStatus(device, "ModelName.Status", koerr::kVyrManErrAttributeNotSupported);
    value = "kept";
    plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrModelName, value);
    EXPECT_EQ(value, "_") << "not supported wins over the text written";

    // A warning does not hold the text back: `value` goes from "_" to "Model".
    setStatus(device, "ModelName.Status", 3);
    plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrModelName, value);
    EXPECT_EQ(value, "Model");

    setStatus(device, "ModelName.Status", -8);
    value = "kept";
    expectRaised([&] { plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrModelName, value); }, -8,
                 {kRaisedStatus});
    // The model name was available, but with a negative status it does not reach the caller.
    EXPECT_EQ(value, "kept");

    // This status is raised as an error and not turned into "_", so a naming root without a name
    // stays distinct from a device that has no such attribute.
    setStatus(device, "TerminalDeviceName.Status", koerr::kVyrManErrNamingRootWithoutName);
    expectRaised(
        [&] { plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrTerminalDeviceName, value); },
        koerr::kVyrManErrNamingRootWithoutName, {kRaisedStatus});
    EXPECT_EQ(value, "kept");
}

TEST_F(PluginWrapper, IdentifiersAndIndexesReachTheLibraryUnchanged)
{
    auto plugin = load();
    int32_t number = -1;
    std::string text;
    // The offset for the port is part of the identifier: the log below shows 01000700 + 3 as
    // 01000703, and 02000400 + 255 as 020004FF.
    plugin->getDeviceAttributeI32(0, kVyrPluginAttrDownstreamPortLinkId + 3, number);
    plugin->getDeviceAttributeUTF8(0, kVyrPluginAttrDownstreamPortVisibleName + 255, text);
    // The test plug-in answers an index not below its count with -388802.
    expectRaised([&] { plugin->getDeviceAttributeI32(1, kVyrPluginAttrPciBusNumber, number); },
                 koerr::kVyrManErrInvalidParam, {kRaisedStatus});
    // The third entry shows that the adapter does not check the index itself: index 1 reaches the
    // library although there is one device, and the error is the library's answer.
    EXPECT_EQ(readCalls(kPlugin), "i32(0,01000703);utf8(0,020004FF);i32(1,01000200);");
}

}  // namespace
