// vyrls --check and the hint of a plain vyrls, from the trace lines of one session: what each
// kind of line becomes, what counts as a problem, and the one line on standard error.

#include "tools/vyrls/check/CheckView.h"
#include "tools/vyrls/check/cEnumerationCheck.h"
#include "tools/vyrls/check/cPluginCheck.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

const std::string kWrongCategory =
    "plug-in \"TUMO Plugin\": device node 03:00.1 (PCI\\VEN_7E55&DEV_0401\\4&1C&0&0103): "
    "\"vyrDeviceCategory\" is REG_SZ \"2\", not a REG_DWORD: read as category 50; write it as "
    "\"vyrDeviceCategory\"=dword:00000002";

// The last line of the text report: the count that decides the exit status.
std::string verdict(const sPluginCheckReport& plugins, const sEnumerationReport& enumeration)
{
    std::ostringstream out;
    printCheck(out, plugins, enumeration);
    std::string text = out.str();
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

struct sCountCase {
    const char* name;
    std::vector<std::string> messages;
    int problems;
};

class EnumerationProblems : public ::testing::TestWithParam<sCountCase> {};

TEST_P(EnumerationProblems, CountEverythingThatWasLeftOutOrFailed)
{
    const sEnumerationReport report = parseEnumerationTrace(GetParam().messages);
    EXPECT_EQ(report.problems(), GetParam().problems);
    const int problems = GetParam().problems;
    EXPECT_EQ(verdict({}, report), problems == 0 ? std::string("No problems found.")
                                                 : std::to_string(problems) +
                                                       (problems == 1 ? " problem" : " problems") +
                                                       " found.");
}

const sCountCase kCountCases[] = {
    {"ACleanSession",
     {"bridge session: open, status 0",
      "plug-in \"TUMO Plugin\": initialize and getDeviceCount succeeded, 1 device",
      "snapshot: 1 device announced, 1 built, 0 left out, 0 linked below another"},
     0},
    {"BridgeSessionRefused", {"bridge session: open, status -313006"}, 1},
    {"BridgeSessionWarning", {"bridge session: open, status 5"}, 0},
    {"PluginThatDidNotStart",
     {"plug-in \"a.dll\": initialize failed: -1234 {\"line\":3}; its devices are left out"},
     1},
    {"DevicesLeftOut",
     {"plug-in \"b.dll\": device index 2 left out: its PCI location is unreadable: -52003",
      "device 03:00.2 of plug-in \"TUMO Plugin\" left out: category 0"},
     2},
    {"PortsLeftOutOfAKeptDevice",
     {"device 01:00.0 of plug-in \"b.dll\": ports 256 to 299 left out: port identifiers name "
      "ports 0 to 255 only",
      "plug-in \"TUMO Plugin\": device node 03:00.1 (X\\Y\\1): port 1 left out: it has "
      "vyrDsPortMap1 but no vyrDsPortVisibleName1"},
     2},
    {"ValueOfTheWrongType", {kWrongCategory}, 1},
    // --check counts them from the registry itself.
    {"SkippedRegistrationsAreNotCountedTwice",
     {"registration \"F\": skipped: interface version 2, not 1"},
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, EnumerationProblems, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PluginCheck, CountsEachProblemOfTheRegistrationsAndTheBridgeLibrary)
{
    sPluginCheckReport report;
    EXPECT_EQ(report.problems(), 0);
    report.registrations = {{"usable", "a.dll", std::nullopt},
                            {"version 0", "", "\"VyrPluginInterfaceVersion\" is 0"}};
    EXPECT_EQ(report.problems(), 1);
    report.bridgeProblem = "library \"kopcibrd.dll\" not found (Win32 error 126)";
    EXPECT_EQ(report.problems(), 2);
    report.pluginsKeyProblem = "the key is missing";
    EXPECT_EQ(report.problems(), 3);

    // Both reports add up, and a failed session counts on top.
    sEnumerationReport enumeration =
        parseEnumerationTrace({"bridge session: open, status -313002"});
    enumeration.sessionProblem = "vyrManager_initialize failed";
    EXPECT_EQ(verdict(report, enumeration), "5 problems found.");
}

TEST(EnumerationTrace, SplitsEachFindingIntoItsFields)
{
    const sEnumerationReport report = parseEnumerationTrace({
        kWrongCategory,
        "plug-in \"TUMO Plugin\": device node ??:??.? (PCI\\A\\B) left out: pciBusNumber sits in "
        "DeviceProperties instead of BusProperties",
        "plug-in \"TUMO Plugin\": device node 04:00.1: ports 1 to 3 left out: port 1 has neither "
        "vyrDsPortMap1 nor vyrDsPortVisibleName1, and a port after a gap is not read",
        "plug-in \"TUMO Plugin\": device node 04:00.2 (A\\B\\C): \"modelName\" is REG_BINARY, not a "
        "REG_SZ: read as the text \"a; write it as \\\"b\"; write it as \"modelName\"=\"<the text>\"",
        "plug-in \"TUMO Plugin\": initialize and getDeviceCount succeeded, 7 devices",
        "snapshot: 1 device announced, 0 built, 1 left out, 0 linked below another",
    });
    ASSERT_EQ(report.plugins.size(), 1u);
    const sPluginEnumeration& plugin = report.plugins[0];
    EXPECT_TRUE(plugin.builtIn());
    EXPECT_EQ(plugin.announced, 7u);
    EXPECT_TRUE(plugin.problems.empty());

    ASSERT_EQ(plugin.wrongTypes.size(), 2u);
    const sWrongType& category = plugin.wrongTypes[0];
    EXPECT_EQ(category.device, "device node 03:00.1");
    EXPECT_EQ(category.instance, "PCI\\VEN_7E55&DEV_0401\\4&1C&0&0103");
    EXPECT_EQ(category.property, "vyrDeviceCategory");
    EXPECT_EQ(category.type, "REG_SZ");
    EXPECT_EQ(category.data, "2");
    EXPECT_EQ(category.documentedType, "REG_DWORD");
    EXPECT_EQ(category.readAs, "category 50");
    EXPECT_EQ(category.writeAs, "\"vyrDeviceCategory\"=dword:00000002");
    // A text read may hold what separates the fields; it is quoted with its escapes.
    EXPECT_EQ(plugin.wrongTypes[1].readAs, "the text \"a; write it as \\\"b\"");
    EXPECT_EQ(plugin.wrongTypes[1].data, std::nullopt);
    EXPECT_EQ(plugin.wrongTypes[1].writeAs, "\"modelName\"=\"<the text>\"");

    ASSERT_EQ(plugin.leftOut.size(), 1u);
    EXPECT_EQ(plugin.leftOut[0].device, "device node ??:??.?");
    EXPECT_EQ(plugin.leftOut[0].instance, "PCI\\A\\B");
    EXPECT_EQ(plugin.leftOut[0].reason,
              "pciBusNumber sits in DeviceProperties instead of BusProperties");

    ASSERT_EQ(plugin.leftOutPorts.size(), 1u);
    EXPECT_EQ(plugin.leftOutPorts[0].device, "device node 04:00.1");
    EXPECT_EQ(plugin.leftOutPorts[0].instance, "");
    EXPECT_EQ(plugin.leftOutPorts[0].ports, "ports 1 to 3");

    ASSERT_TRUE(report.snapshot);
    EXPECT_EQ(report.snapshot->announced, 1u);
    EXPECT_EQ(report.snapshot->leftOut, 1u);
}

struct sHintCase {
    const char* name;
    std::vector<std::string> messages;
    const char* hint;
};

class LeftOutHint : public ::testing::TestWithParam<sHintCase> {};

TEST_P(LeftOutHint, SaysWhatThePlainSessionLeftOut)
{
    EXPECT_EQ(leftOutHint(parseEnumerationTrace(GetParam().messages)), GetParam().hint);
}

const std::string kSkipped = "registration \"R\": skipped: library \"r.dll\" not usable: -52005";
const std::string kNotStarted =
    "plug-in \"a.dll\": initialize failed: -1; its devices are left out";
const std::string kDeviceLeftOut = "device 03:00.2 of plug-in \"TUMO Plugin\" left out: category 0";
const std::string kPortsLeftOut =
    "plug-in \"TUMO Plugin\": device node 03:00.1: port 1 left out: it has vyrDsPortMap1 but no "
    "vyrDsPortVisibleName1";

const sHintCase kHintCases[] = {
    {"Nothing",
     {"plug-in \"TUMO Plugin\": initialize and getDeviceCount succeeded, 2 devices"},
     ""},
    {"OneDevice", {kDeviceLeftOut}, "1 announced device was left out; `vyrls --check` says why\n"},
    {"ARegistration", {kSkipped}, "1 plug-in registration was skipped; `vyrls --check` says why\n"},
    {"APlugin", {kNotStarted}, "1 plug-in did not start; `vyrls --check` says why\n"},
    {"Ports", {kPortsLeftOut}, "ports of 1 device were left out; `vyrls --check` says why\n"},
    {"Everything",
     {kSkipped, kSkipped, kNotStarted, kDeviceLeftOut, kDeviceLeftOut, kPortsLeftOut},
     "2 plug-in registrations were skipped, 1 plug-in did not start and 2 announced devices and "
     "ports of 1 device were left out; `vyrls --check` says why\n"},
    // Said by --check only: the device is shown, with what its value reads as.
    {"AValueOfTheWrongType", {kWrongCategory}, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, LeftOutHint, ::testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nKoVyrLs_15_0
