// One device of the model, built from what a plug-in manager stand-in answers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kotumo/trace/tTraceEvent.h"
#include "source/cVyrDevice.h"
#include "tests/source/cFakePluginManager.h"
#include "tests/support/cTraceCollector.h"
#include "tests/support/raisedCode.h"

namespace nKoVyrManager_15_0::test {
namespace {

using tDevice = cVyrDeviceTemplated<cFakePluginManager>;

// Given as the status of the terminal name query, this value makes a device valid that would
// otherwise be refused for having no name.
constexpr int32_t kNamingRootWithoutName = -388807;

using nKoTestSupport::cTraceCollector;
using nKoTumo_15_0::kTraceEventSeparator;
using nKoTumo_15_0::readTraceEvent;

// A device needs a model name and a category other than 0. Several ports call for a terminal name,
// and a device without an upstream link needs both a port and a name. Each refusal raises the same
// code, so the trace line is what tells the rules apart.
TEST(DeviceConstruction, ValidationRules)
{
    struct sCase {
        const char* what;
        sFakeDevice device;
        bool valid;
        // Empty for a valid device, which must leave no such line at all.
        const char* reason;  // of the trace line that leaves it out
        const char* code;    // of the event that line carries; null for none
    };
    sFakeDevice noModel = root("R", {port("a", 1)});
    noModel.model = "_";
    sFakeDevice noCategory = root("R", {port("a", 1)});
    noCategory.category = 0;
    sFakeDevice unnamedRoot = root("_", {port("a", 1)});
    // Differs from the refused row "root without name, one port" only in this status, which alone
    // turns the result from invalid to valid.
    unnamedRoot.terminalNameStatus = kNamingRootWithoutName;
    sFakeDevice negativeCount = below(4);
    // A negative count is no reason for refusal: the device is linked and is accepted like one
    // that has no ports.
    negativeCount.portCount = -5;
    // The third row breaks two rules, with no name and no upstream link. Its expected reason is
    // the one about several ports, so that rule has to be tested first.
    const sCase cases[] = {
        {"named root with one port", root("R", {port("a", 1)}), true, "", nullptr},
        {"named root with two ports", root("R", {port("a", 1), port("b", 2)}), true, "", nullptr},
        {"root without name, two ports", root("_", {port("a", 1), port("b", 2)}), false,
         "several ports and no terminal device name", "no_terminal_name"},
        {"root without name, one port", root("_", {port("a", 1)}), false,
         "no upstream map and no terminal device name", "no_terminal_name"},
        {"named root without ports", root("R", {}), false, "no upstream map and no downstream port",
         "no_map"},
        {"root that is a naming root without name", unnamedRoot, true, "", nullptr},
        {"linked, no ports, no name", below(4), true, "", nullptr},
        {"linked, one port, no name", below(4, {port("a", 1)}), true, "", nullptr},
        {"linked, two ports, no name", below(4, {port("a", 1), port("b", 2)}), false,
         "several ports and no terminal device name", "no_terminal_name"},
        {"no model name", noModel, false, "no model name", "no_model_name"},
        {"category 0", noCategory, false, "category 0", "category_zero"},
        {"linked, port count -5", negativeCount, true, "", nullptr},
    };
    for (const sCase& each : cases) {
        cFakePluginManager plugins;
        plugins.add(0x010000, each.device);
        // Created anew for each case, so the lines searched below come from this one construction.
        const cTraceCollector trace;
        const auto code = codeOf([&] { tDevice device(&plugins, key(0x010000)); });
        EXPECT_EQ(code, each.valid ? 0 : koerr::kVyrManErrInvalidDevice) << each.what;
        EXPECT_EQ(plugins.lockDepth, 0) << each.what;
        const std::string line = *each.reason == '\0' ? std::string()
                                                      : std::string("left out: ") + each.reason +
                                                            std::string(kTraceEventSeparator);
        // Compares two truth values: "left out" is missing from the trace exactly when no line is
        // expected.
        EXPECT_EQ(trace.lines.find("left out") == std::string::npos, line.empty())
            << each.what << trace.lines;
        // For a valid device the line is empty and an empty text is found at position 0, so this
        // check has weight only for the refused ones.
        EXPECT_NE(trace.lines.find(line), std::string::npos) << each.what << trace.lines;
        if (!line.empty()) {
            // Cuts from the expected text to the end of its line, because the event reader is
            // given one message and the trace may hold more.
            const std::string message = trace.lines.substr(trace.lines.find(line));
            const auto event = readTraceEvent(message.substr(0, message.find('\n')));
            ASSERT_TRUE(event) << each.what << trace.lines;
            EXPECT_STREQ(event->kind->code, each.code) << each.what;
        }
    }
}

// Construction hands on the plug-in manager's status unchanged and does not turn it into the
// invalid device code, so a caller can tell a failed query from a refused device.
TEST(DeviceConstruction, ErrorsOfThePluginManagerPassThrough)
{
    cFakePluginManager plugins;
    plugins.add(0x010000, root("R", {port("a", 1)})).topologyStatus = -313003;
    plugins.add(0x020000, root("R", {port("a", 1)})).terminalNameStatus = -52003;
    EXPECT_EQ(codeOf([&] { tDevice device(&plugins, key(0x010000)); }), -313003);
    EXPECT_EQ(codeOf([&] { tDevice device(&plugins, key(0x020000)); }), -52003);
    EXPECT_EQ(codeOf([&] { tDevice device(&plugins, key(0x030000)); }),
              koerr::kVyrManErrInvalidParam);
    EXPECT_EQ(codeOf([&] { tDevice device(nullptr, key(0x010000)); }),
              koerr::kVyrManErrInvalidParam);
    // Four failed constructions lie behind this check, so the lock has to be released while an
    // exception leaves the constructor.
    EXPECT_EQ(plugins.lockDepth, 0);
}

TEST(DeviceConstruction, PortsAreReadUpToTheIdentifierLimit)
{
    cFakePluginManager plugins;
    sFakeDevice& many = plugins.add(0x010000, root("R", {port("a", 1)}));
    // The device claims 300 ports although one is described. The limit applies to the claimed
    // count: indexes 0 to 255 are read, and 256 to 299, which is 44 ports, are named in the trace.
    many.portCount = 300;
    const cTraceCollector trace;
    tDevice device(&plugins, key(0x010000));
    EXPECT_EQ(device.getDownstreamPortCount(), 256);
    EXPECT_NE(trace.lines.find("01:00.0 of plug-in \"fake\": ports 256 to 299 left out"),
              std::string::npos)
        << trace.lines;
}

// With two ports the valid indexes are 0 and 1, so 2 is the first one refused. Both getters have
// to make the check, and each must answer for the port asked and not for the first one.
TEST(DevicePorts, IndexMustBeBelowThePortCount)
{
    cFakePluginManager plugins;
    plugins.add(0x010000, root("R", {port("a", 1, "MR00:08"), port("b", 2, "MR00:10")}));
    tDevice device(&plugins, key(0x010000));
    EXPECT_EQ(device.getDownstreamPortName(1), "b");
    EXPECT_EQ(device.getDownstreamPortSlotPath(1), "MR00:10");
    EXPECT_EQ(codeOf([&] { device.getDownstreamPortName(2); }), koerr::kVyrManErrInvalidParam);
    EXPECT_EQ(codeOf([&] { device.getDownstreamPortSlotPath(2); }), koerr::kVyrManErrInvalidParam);
}

}  // namespace
}  // namespace nKoVyrManager_15_0::test
