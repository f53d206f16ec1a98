// vyrls --check and the hint of a plain vyrls, from the trace lines of one session: what each
// kind of event becomes, in --check's words whatever the sentence beside it says, what counts as
// a problem, and the one line on standard error.

#include "tools/vyrls/check/CheckView.h"
#include "tools/vyrls/check/cEnumerationCheck.h"
#include "tools/vyrls/check/cPluginCheck.h"

#include "kotumo/trace/tTraceEvent.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

using nKoTumo_15_0::eTraceEvent;
using nKoTumo_15_0::formatTraceEvent;
using nKoTumo_15_0::sTraceField;

// A message as the library writes it; the sentence says nothing to the reader.
std::string line(eTraceEvent event, std::initializer_list<sTraceField> fields)
{
    // Each message built here carries the same sentence, so whatever a test tells apart has to
    // come from the fields that formatTraceEvent appends.
    return "(any sentence)" + formatTraceEvent(event, fields);
}

// A category stored as text. The character "2" has the code 50 (0x32), so the value reads as 50
// although 2 was meant; "read" and "write" carry these two numbers. The tests below check both,
// and that this finding is a problem for --check but brings no hint.
const std::string kWrongCategory =
    line(eTraceEvent::kWrongType, {{"plugin", "TUMO Plugin"},
                                   {"node", "03:00.1"},
                                   {"instance", "PCI\\VEN_7E55&DEV_0401\\4&1C&0&0103"},
                                   {"value", "vyrDeviceCategory"},
                                   {"type", "REG_SZ"},
                                   {"documented", "REG_DWORD"},
                                   {"data", "2"},
                                   {"reading", "category"},
                                   {"read", "50"},
                                   {"write", "2"}});
// The healthy line: one plug-in that started with one device. On its own it adds no problem and no
// hint.
const std::string kTumoStarted =
    line(eTraceEvent::kPluginStarted, {{"plugin", "TUMO Plugin"}, {"devices", "1"}});
// One device left out as a whole. One of the count cases cuts off the last character, the closing
// quote of the device field, and the line must then count for nothing.
const std::string kCategoryZero =
    line(eTraceEvent::kCategoryZero, {{"plugin", "TUMO Plugin"}, {"device", "03:00.2"}});
const std::string kNotStarted =
    line(eTraceEvent::kPluginStartFailed,
         {{"plugin", "a.dll"}, {"step", "initialize"}, {"error", "-1"}});
// The first and the last port are the same, so one port is meant. The device itself stays, which
// is why the hint speaks of the ports of a device and not of a device left out.
const std::string kNodePortsLeftOut =
    line(eTraceEvent::kNodePortsUnreadable, {{"plugin", "TUMO Plugin"},
                                             {"node", "03:00.1"},
                                             {"first", "1"},
                                             {"last", "1"},
                                             {"map", "ok"},
                                             {"name", "missing"}});

std::string bridgeOpened(const char* status)
{
    // The sign of the status decides: -313006 counts as one problem, while 0 and the positive 5
    // count as none.
    return line(eTraceEvent::kBridgeSessionOpened, {{"status", status}});
}

// The last line of the text report: the count that decides the exit status.
std::string verdict(const sPluginCheckReport& plugins, const sEnumerationReport& enumeration)
{
    std::ostringstream out;
    // printCheck has to write at least one character, since pop_back below is undefined on an
    // empty string.
    printCheck(out, plugins, enumeration);
    std::string text = out.str();
    // The report ends with a line break. Without removing it, rfind would find that final break
    // and the result would be empty.
    text.pop_back();
    // For a report of a single line rfind returns npos, and npos + 1 wraps to 0, so the whole text
    // is returned.
    return text.substr(text.rfind('\n') + 1);
}

// One session and the number of problems it must give. The name becomes part of the test's name,
// so it has to be unique and made of letters, digits and underscores only.
struct sCountCase {
    const char* name;
    std::vector<std::string> messages;
    // Counts the findings of the trace alone; the plug-in report passed beside it is empty.
    int problems;
};

// The fixture holds no state. It ties the parameter type to the suite, so every case parses its
// own messages from scratch.
class EnumerationProblems : public ::testing::TestWithParam<sCountCase> {};

TEST_P(EnumerationProblems, CountEverythingThatWasLeftOutOrFailed)
{
    // The messages are handed over together, as one session, so the count is the sum over all
    // lines of the case.
    const sEnumerationReport report = parseEnumerationTrace(GetParam().messages);
    EXPECT_EQ(report.problems(), GetParam().problems);
    const int problems = GetParam().problems;
    // The empty plug-in report adds nothing, so the last printed line must show the same number as
    // problems(). The three wordings are covered: 0 gives "No problems found.", 1 gives "1 problem
    // found." and 2 gives "2 problems found."
    EXPECT_EQ(verdict({}, report), problems == 0 ? std::string("No problems found.")
                                                 : std::to_string(problems) +
                                                       (problems == 1 ? " problem" : " problems") +
                                                       " found.");
}

// The count goes by finding, not by port: ports 256 to 299 are 44 ports but one problem, and with
// the single port of the other line the case gives 2. The lines that count for nothing each break
// the event differently: no event at all, a closing quote cut off, a code that does not belong to
// the event, a field too many and a field too few. The strings used here must be defined further
// up, because objects at namespace scope are initialized in the order of their definition.
const sCountCase kCountCases[] = {
    {"ACleanSession",
     {bridgeOpened("0"), kTumoStarted,
      line(eTraceEvent::kSnapshot,
           {{"announced", "1"}, {"built", "1"}, {"left_out", "0"}, {"linked", "0"}})},
     0},
    {"BridgeSessionRefused", {bridgeOpened("-313006")}, 1},
    {"BridgeSessionWarning", {bridgeOpened("5")}, 0},
    {"PluginThatDidNotStart", {kNotStarted}, 1},
    {"DevicesLeftOut",
     {line(eTraceEvent::kLocationUnreadable,
           {{"plugin", "b.dll"}, {"index", "2"}, {"error", "-52003"}}),
      kCategoryZero},
     2},
    {"PortsLeftOutOfAKeptDevice",
     {line(eTraceEvent::kPortsBeyondLimit, {{"plugin", "b.dll"},
                                            {"device", "01:00.0"},
                                            {"first", "256"},
                                            {"last", "299"},
                                            {"highest", "255"}}),
      kNodePortsLeftOut},
     2},
    {"ValueOfTheWrongType", {kWrongCategory}, 1},
    // --check counts them from the registry itself.
    {"SkippedRegistrationsAreNotCountedTwice",
     {line(eTraceEvent::kRegistrationSkipped, {{"registration", "F"}})},
     0},
    // A line whose event is not whole says nothing.
    {"LinesWithoutAWholeEvent",
     {"device 03:00.2 of plug-in \"TUMO Plugin\" left out: category 0",
      kCategoryZero.substr(0, kCategoryZero.size() - 1),
      "(a sentence) | category_zero code=\"other\" plugin=\"P\" device=\"03:00.2\"",
      "(a sentence) | category_zero code=\"category_zero\" plugin=\"P\" device=\"03:00.2\" "
      "extra=\"1\"",
      "(a sentence) | category_zero code=\"category_zero\" plugin=\"P\""},
     0},
};

// The lambda replaces the running number in the test's name with the name of the case, so a
// failure shows which session it was. GoogleTest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Cases, EnumerationProblems, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One report is filled step by step, so each expected number includes the problems set before it.
TEST(PluginCheck, CountsEachProblemOfTheRegistrationsAndTheBridgeLibrary)
{
    sPluginCheckReport report;
    // A report in which nothing has been set must be free of problems; the other tests rely on
    // this when they pass an empty one.
    EXPECT_EQ(report.problems(), 0);
    // Only the second registration carries a problem text. The first has nullopt there and does
    // not count, so two registrations give 1.
    report.registrations = {{"usable", "a.dll", std::nullopt},
                            {"version 0", "", "\"VyrPluginInterfaceVersion\" is 0"}};
    EXPECT_EQ(report.problems(), 1);
    // The bridge library adds one to the faulty registration: 1 + 1 = 2.
    report.bridgeProblem = "library \"kopcibrd.dll\" not found (Win32 error 126)";
    EXPECT_EQ(report.problems(), 2);
    // The problem of the key is counted beside the registrations already listed and does not
    // replace them: 2 + 1 = 3.
    report.pluginsKeyProblem = "the key is missing";
    EXPECT_EQ(report.problems(), 3);

    // Both reports add up, and a failed session counts on top.
    sEnumerationReport enumeration = parseEnumerationTrace({bridgeOpened("-313002")});
    // The sum is 3 from the plug-in report, 1 from the negative bridge status and 1 from this
    // text, together 5. The refused bridge session and the failed start are thus two problems,
    // even within one session.
    enumeration.sessionProblem = "vyrManager_initialize failed";
    EXPECT_EQ(verdict(report, enumeration), "5 problems found.");
}

// One session with several kinds of findings for the same plug-in, checked field by field before
// any of them is printed.
TEST(EnumerationTrace, SplitsEachFindingIntoItsFields)
{
    // The findings come before the line that says the plug-in started, and still all of them must
    // end up in one entry. The parser therefore has to find or create the entry by the plug-in's
    // name, whichever event comes first.
    const sEnumerationReport report = parseEnumerationTrace({
        kWrongCategory,
        line(eTraceEvent::kNodeValuesUnreadable, {{"plugin", "TUMO Plugin"},
                                                  {"node", "??:??.?"},
                                                  {"instance", "PCI\\A\\B"},
                                                  {"values", "pciBusNumber"},
                                                  {"elsewhere", "pciBusNumber"},
                                                  {"elsewhere_in", "DeviceProperties"}}),
        line(eTraceEvent::kNodePortsUnreadable, {{"plugin", "TUMO Plugin"},
                                                 {"node", "04:00.1"},
                                                 {"first", "1"},
                                                 {"last", "3"},
                                                 {"map", "missing"},
                                                 {"name", "missing"}}),
        line(eTraceEvent::kWrongType, {{"plugin", "TUMO Plugin"},
                                       {"node", "04:00.2"},
                                       {"instance", "A\\B\\C"},
                                       {"value", "modelName"},
                                       {"type", "REG_BINARY"},
                                       {"documented", "REG_SZ"},
                                       {"reading", "text"},
                                       {"read", "a; write it as \"b"}}),
        line(eTraceEvent::kPluginStarted, {{"plugin", "TUMO Plugin"}, {"devices", "7"}}),
        line(eTraceEvent::kSnapshot,
             {{"announced", "1"}, {"built", "0"}, {"left_out", "1"}, {"linked", "0"}}),
    });
    // ASSERT and not EXPECT, because the next line takes element 0, which must not happen on an
    // empty vector. The same holds for the other size checks below.
    ASSERT_EQ(report.plugins.size(), 1u);
    const sPluginEnumeration& plugin = report.plugins[0];
    // No field of these lines states outright that the plug-in is built in, so the parser has to
    // conclude it.
    EXPECT_TRUE(plugin.builtIn());
    // This is the 7 from the plug-in's own start line. The snapshot announces 1, so mixing up the
    // two sources would show here.
    EXPECT_EQ(plugin.announced, 7u);
    // Findings about devices, ports and values go to their own lists and must not appear here as
    // well.
    EXPECT_TRUE(plugin.problems.empty());

    // Both findings are kept in the order of their lines; the checks below rely on the category
    // coming first.
    ASSERT_EQ(plugin.wrongTypes.size(), 2u);
    const sWrongType& category = plugin.wrongTypes[0];
    // An event with a "node" field gives "device node" before the location, whereas one with a
    // "device" field gives just "device", as in the cases of CheckWords.
    EXPECT_EQ(category.device, "device node 03:00.1");
    // Backslashes are doubled inside the quoted fields of a trace line. The parser must undo this,
    // so the path comes back with single ones.
    EXPECT_EQ(category.instance, "PCI\\VEN_7E55&DEV_0401\\4&1C&0&0103");
    EXPECT_EQ(category.property, "vyrDeviceCategory");
    EXPECT_EQ(category.type, "REG_SZ");
    EXPECT_EQ(category.data, "2");
    EXPECT_EQ(category.documentedType, "REG_DWORD");
    // Joined from two fields, "reading" with category and "read" with 50. A category is given in
    // decimal, unlike a plain number, which is printed in hexadecimal.
    EXPECT_EQ(category.readAs, "category 50");
    // The 2 of the "write" field becomes eight hexadecimal digits behind the quoted name of the
    // value, the form in which a .reg file states a REG_DWORD.
    EXPECT_EQ(category.writeAs, "\"vyrDeviceCategory\"=dword:00000002");
    // A text read may hold what separates the fields; it is quoted with its escapes.
    EXPECT_EQ(plugin.wrongTypes[1].readAs, "the text \"a; write it as \\\"b\"");
    // This line has no "data" field, and that must stay distinct from data that is present but
    // empty. Hence nullopt and not an empty string.
    EXPECT_EQ(plugin.wrongTypes[1].data, std::nullopt);
    // Without a "write" field there is no text to suggest, so a placeholder stands in its place.
    // The quoted form follows from the documented type, REG_SZ.
    EXPECT_EQ(plugin.wrongTypes[1].writeAs, "\"modelName\"=\"<the text>\"");

    ASSERT_EQ(plugin.leftOut.size(), 1u);
    // The parts of a location that could not be read arrive as question marks and are passed on
    // unchanged.
    EXPECT_EQ(plugin.leftOut[0].device, "device node ??:??.?");
    EXPECT_EQ(plugin.leftOut[0].instance, "PCI\\A\\B");
    // The message names only the key where the value was found. The key where it belongs,
    // BusProperties, is worked out from that.
    EXPECT_EQ(plugin.leftOut[0].reason,
              "pciBusNumber sits in DeviceProperties instead of BusProperties");
    // The test gives no code for this event, yet one must come out, the same that the full lines
    // of this event in CheckWords carry.
    EXPECT_EQ(plugin.leftOut[0].code, "other");

    ASSERT_EQ(plugin.leftOutPorts.size(), 1u);
    EXPECT_EQ(plugin.leftOutPorts[0].device, "device node 04:00.1");
    // A missing "instance" field gives an empty string here, not nullopt as for missing data.
    EXPECT_EQ(plugin.leftOutPorts[0].instance, "");
    // Built from first 1 and last 3. When both numbers are equal, the wording changes to the
    // singular, such as "port 0".
    EXPECT_EQ(plugin.leftOutPorts[0].ports, "ports 1 to 3");

    // The snapshot is optional, so it has to be present before the next two lines look into it.
    ASSERT_TRUE(report.snapshot);
    EXPECT_EQ(report.snapshot->announced, 1u);
    EXPECT_EQ(report.snapshot->leftOut, 1u);
}

// --check's words for each kind, from lines as the library writes them: what --check printed
// when it read the sentences, and prints still with every sentence reworded.
struct sWordsCase {
    const char* name;
    // A full trace line, sentence and event together. In these raw strings a doubled backslash
    // belongs to the trace line itself: the event part escapes what the sentence shows plainly.
    const char* message;
    // Values may be shown differently from their field: read="49" of a number appears as 0x31, and
    // too_long="modelName:257:256" becomes a clause about 257 bytes held and 256 read.
    const char* said;  // the line of --check, without its indent
    // The code is not always the name of the event: no_map_no_port has the code no_map, and
    // node_values_unreadable has other.
    const char* code;  // of a device left out; null for other findings
};

class CheckWords : public ::testing::TestWithParam<sWordsCase> {};

std::string printed(const std::string& message)
{
    // With an empty plug-in report and a single message, the text holds just one finding, so two
    // results can be compared as a whole.
    std::ostringstream out;
    printCheck(out, {}, parseEnumerationTrace({message}));
    return out.str();
}

// Each line is printed twice, once as given and once with another sentence before the same event.
// The first must contain the expected words and the second must equal the first.
TEST_P(CheckWords, AreTheToolsOwnWhateverTheSentence)
{
    const std::string message = GetParam().message;
    const std::string text = printed(message);
    // The line break and four spaces before the words and the break after them make this a match
    // of a complete line at its exact indent; words added at either end would fail it.
    EXPECT_NE(text.find(std::string("\n    ") + GetParam().said + "\n"), std::string::npos) << text;
    // Searched from the end, since the event is the last part of the line and the sentence before
    // it is free text.
    const size_t separator = message.rfind(nKoTumo_15_0::kTraceEventSeparator);
    // Must stop the test here, because substr throws when it is given npos.
    ASSERT_NE(separator, std::string::npos);
    // The whole output is compared, not just the expected line, so no other part of the report can
    // depend on the sentence either.
    EXPECT_EQ(printed("reworded: nothing to see" + message.substr(separator)), text);
    const sEnumerationReport report = parseEnumerationTrace({message});
    // None of these cases has a line saying that the plug-in started; the finding alone must
    // create the entry.
    ASSERT_EQ(report.plugins.size(), 1u);
    const auto& leftOut = report.plugins[0].leftOut;
    // A null code stands for a finding that leaves no device out, such as ports, a wrong type or a
    // failed start. The list must then be empty, which also shows that the finding was not filed
    // twice.
    ASSERT_EQ(leftOut.size(), GetParam().code == nullptr ? 0u : 1u);
    if (GetParam().code != nullptr) {
        EXPECT_EQ(leftOut[0].code, GetParam().code);
    }
}

// clang-format off
const sWordsCase kWordsCases[] = {
    {"IndexesOutOfRange",
     R"(plug-in "b.dll": device indexes 256 to 299 left out: only the first 256 indexes are read, as many as there are PCI locations | indexes_out_of_range code="index_out_of_range" plugin="b.dll" first="256" last="299")",
     "device indexes 256 to 299: left out: only the first 256 indexes are read, as many as there are PCI locations",
     "index_out_of_range"},
    {"PluginStartFailed",
     R"(plug-in "a.dll": getDeviceCount failed: exception: boom; its devices are left out | plugin_start_failed plugin="a.dll" step="getDeviceCount" error="exception: boom")",
     "getDeviceCount failed: exception: boom; its devices are left out", nullptr},
    {"ModelNameUnreadable",
     R"(device 01:00.0 of plug-in "b.dll" left out: model name unreadable: -52003 kTumoErrGeneralFailure {"line":3} | model_name_unreadable code="other" plugin="b.dll" device="01:00.0" error="-52003 kTumoErrGeneralFailure")",
     "device 01:00.0: left out: model name unreadable: -52003 kTumoErrGeneralFailure", "other"},
    {"CategoryUnreadable",
     R"(device 01:00.0 of plug-in "b.dll" left out: category unreadable: -1 | category_unreadable code="other" plugin="b.dll" device="01:00.0" error="-1")",
     "device 01:00.0: left out: category unreadable: -1", "other"},
    {"TerminalNameUnreadable",
     R"(device 01:00.0 of plug-in "b.dll" left out: terminal device name unreadable: -1 | terminal_name_unreadable code="other" plugin="b.dll" device="01:00.0" error="-1")",
     "device 01:00.0: left out: terminal device name unreadable: -1", "other"},
    {"PortCountUnreadable",
     R"(device 01:00.0 of plug-in "b.dll" left out: port count unreadable: -1 | port_count_unreadable code="other" plugin="b.dll" device="01:00.0" error="-1")",
     "device 01:00.0: left out: port count unreadable: -1", "other"},
    {"NoModelName",
     R"(device 01:00.0 of plug-in "fake" left out: no model name | no_model_name code="no_model_name" plugin="fake" device="01:00.0")",
     "device 01:00.0: left out: no model name", "no_model_name"},
    {"NoMapNoPort",
     R"(device 01:00.0 of plug-in "fake" left out: no upstream map and no downstream port | no_map_no_port code="no_map" plugin="fake" device="01:00.0")",
     "device 01:00.0: left out: no upstream map and no downstream port", "no_map"},
    {"PortsBeyondTheLimit",
     R"(device 01:00.0 of plug-in "fake": ports 256 to 299 left out: port identifiers name ports 0 to 255 only | ports_beyond_limit plugin="fake" device="01:00.0" first="256" last="299" highest="255")",
     "device 01:00.0: ports 256 to 299 left out: port identifiers name ports 0 to 255 only", nullptr},
    {"NodeValueTooLong",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (PCI\VEN_7E55&DEV_0401\FAKE) left out: modelName holds 257 bytes, more than the 256 that are read | node_value_too_long code="value_too_long" plugin="TUMO Plugin" node="03:04.1" instance="PCI\\VEN_7E55&DEV_0401\\FAKE" values="modelName" too_long="modelName:257:256")",
     R"(device node 03:04.1 (PCI\VEN_7E55&DEV_0401\FAKE): left out: modelName holds 257 bytes, more than the 256 that are read)",
     "value_too_long"},
    {"NodeValueTooLongAndOneMissing",
     R"(plug-in "TUMO Plugin": device node ??:04.1 (A\B) left out: pciBusNumber holds 12 bytes, more than the 11 that are read; pciDeviceNumber is missing | node_value_too_long code="value_too_long" plugin="TUMO Plugin" node="??:04.1" instance="A\\B" values="pciBusNumber,pciDeviceNumber,pciFunctionNumber" too_long="pciBusNumber:12:11" missing="pciDeviceNumber")",
     R"(device node ??:04.1 (A\B): left out: pciBusNumber holds 12 bytes, more than the 11 that are read; pciDeviceNumber is missing)",
     "value_too_long"},
    {"NodeKeyMissing",
     R"(plug-in "TUMO Plugin": device node ??:??.? (A\B) left out: the key BusProperties is missing | node_value_missing code="value_missing" plugin="TUMO Plugin" node="??:??.?" instance="A\\B" values="pciBusNumber,pciDeviceNumber,pciFunctionNumber" key_missing="BusProperties")",
     R"(device node ??:??.? (A\B): left out: the key BusProperties is missing)", "value_missing"},
    {"NodeValuesMissing",
     R"(plug-in "TUMO Plugin": device node ??:??.1 (A\B) left out: pciBusNumber and pciDeviceNumber are missing | node_values_unreadable code="other" plugin="TUMO Plugin" node="??:??.1" instance="A\\B" values="pciBusNumber,pciDeviceNumber,pciFunctionNumber" missing="pciBusNumber,pciDeviceNumber")",
     R"(device node ??:??.1 (A\B): left out: pciBusNumber and pciDeviceNumber are missing)", "other"},
    {"NodeValueInTheOtherKey",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (PCI\VEN_7E55&DEV_0401\FAKE) left out: modelName sits in BusProperties instead of DeviceProperties | node_values_unreadable code="other" plugin="TUMO Plugin" node="03:04.1" instance="PCI\\VEN_7E55&DEV_0401\\FAKE" values="modelName" elsewhere="modelName" elsewhere_in="BusProperties")",
     R"(device node 03:04.1 (PCI\VEN_7E55&DEV_0401\FAKE): left out: modelName sits in BusProperties instead of DeviceProperties)",
     "other"},
    {"NodeValuesUnreadable",
     R"(plug-in "TUMO Plugin": device node 03:04.1 left out: vyrDeviceCategory cannot be read | node_values_unreadable code="other" plugin="TUMO Plugin" node="03:04.1" values="vyrDeviceCategory")",
     "device node 03:04.1: left out: vyrDeviceCategory cannot be read", "other"},
    {"NodePortMapTooLong",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (A\B): port 0 left out: it has vyrDsPortVisibleName0 but a too long vyrDsPortMap0 | node_ports_unreadable plugin="TUMO Plugin" node="03:04.1" instance="A\\B" first="0" last="0" map="too_long" name="ok")",
     R"(device node 03:04.1 (A\B): port 0 left out: it has vyrDsPortVisibleName0 but a too long vyrDsPortMap0)",
     nullptr},
    {"NodePortAfterAGap",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (A\B): ports 1 to 2 left out: port 1 has neither vyrDsPortMap1 nor vyrDsPortVisibleName1, and a port after a gap is not read | node_ports_unreadable plugin="TUMO Plugin" node="03:04.1" instance="A\\B" first="1" last="2" map="missing" name="missing")",
     R"(device node 03:04.1 (A\B): ports 1 to 2 left out: port 1 has neither vyrDsPortMap1 nor vyrDsPortVisibleName1, and a port after a gap is not read)",
     nullptr},
    {"NodePortsBeyondTheLimit",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (A\B): port 256 left out: port identifiers name ports 0 to 255 only | node_ports_beyond_limit plugin="TUMO Plugin" node="03:04.1" instance="A\\B" first="256" last="256" highest="255")",
     R"(device node 03:04.1 (A\B): port 256 left out: port identifiers name ports 0 to 255 only)", nullptr},
    {"WrongTypeTextOfControlBytes",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (A\B): "modelName" is REG_DWORD, not a REG_SZ: read as the text "\x02"; write it as "modelName"="<the text>" | wrong_type plugin="TUMO Plugin" node="03:04.1" instance="A\\B" value="modelName" type="REG_DWORD" documented="REG_SZ" reading="text" read="\x02")",
     R"(device node 03:04.1 (A\B): "modelName" is REG_DWORD, not a REG_SZ: read as the text "\x02"; write it as "modelName"="<the text>")",
     nullptr},
    {"WrongTypeTextToEscape",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (A\B): "vyrUpstreamMap" is REG_EXPAND_SZ, not a REG_SZ: read as the text "%MAP%\\\""; write it as "vyrUpstreamMap"="%MAP%\\\"" | wrong_type plugin="TUMO Plugin" node="03:04.1" instance="A\\B" value="vyrUpstreamMap" type="REG_EXPAND_SZ" documented="REG_SZ" reading="text" read="%MAP%\\\"" write="%MAP%\\\"")",
     R"(device node 03:04.1 (A\B): "vyrUpstreamMap" is REG_EXPAND_SZ, not a REG_SZ: read as the text "%MAP%\\\""; write it as "vyrUpstreamMap"="%MAP%\\\"")",
     nullptr},
    {"WrongTypeTooLong",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (A\B): "vyrDeviceCategory" is REG_BINARY, not a REG_DWORD: read as nothing, it is too long; write it as "vyrDeviceCategory"=dword:00000002 | wrong_type plugin="TUMO Plugin" node="03:04.1" instance="A\\B" value="vyrDeviceCategory" type="REG_BINARY" documented="REG_DWORD" reading="category" write="2")",
     R"(device node 03:04.1 (A\B): "vyrDeviceCategory" is REG_BINARY, not a REG_DWORD: read as nothing, it is too long; write it as "vyrDeviceCategory"=dword:00000002)",
     nullptr},
    {"WrongTypeNumberAsText",
     R"(plug-in "TUMO Plugin": device node 03:04.31 (A\B): "pciFunctionNumber" is REG_SZ "1", not a REG_DWORD: read as 0x31; write it as "pciFunctionNumber"=dword:00000001 | wrong_type plugin="TUMO Plugin" node="03:04.31" instance="A\\B" value="pciFunctionNumber" type="REG_SZ" documented="REG_DWORD" data="1" reading="number" read="49" write="1")",
     R"(device node 03:04.31 (A\B): "pciFunctionNumber" is REG_SZ "1", not a REG_DWORD: read as 0x31; write it as "pciFunctionNumber"=dword:00000001)",
     nullptr},
    {"WrongTypeNumberUnknown",
     R"(plug-in "TUMO Plugin": device node 03:04.1 (A\B): "pciBusNumber" is REG_NONE, not a REG_DWORD: read as 0x00; write it as a REG_DWORD | wrong_type plugin="TUMO Plugin" node="03:04.1" instance="A\\B" value="pciBusNumber" type="REG_NONE" documented="REG_DWORD" reading="number" read="0")",
     R"(device node 03:04.1 (A\B): "pciBusNumber" is REG_NONE, not a REG_DWORD: read as 0x00; write it as a REG_DWORD)",
     nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, CheckWords, ::testing::ValuesIn(kWordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One session and the exact hint for it.
struct sHintCase {
    const char* name;
    std::vector<std::string> messages;
    // Empty when there is nothing to say, so that a plain call stays quiet. Otherwise the text
    // ends with its own line break.
    const char* hint;
};

class LeftOutHint : public ::testing::TestWithParam<sHintCase> {};

TEST_P(LeftOutHint, SaysWhatThePlainSessionLeftOut)
{
    // Compared in full, so the order of the parts, the commas and singular or plural all count.
    EXPECT_EQ(leftOutHint(parseEnumerationTrace(GetParam().messages)), GetParam().hint);
}

// A skipped registration counts in the hint, although the same event adds no problem to the
// enumeration report of --check.
const std::string kSkipped = line(eTraceEvent::kRegistrationSkipped, {{"registration", "R"}});
// This copy and the next need their sources initialized before them, which holds because those are
// defined further up in the same file.
const std::string kDeviceLeftOut = kCategoryZero;
const std::string kPortsLeftOut = kNodePortsLeftOut;

// "Everything" shows how the parts are joined: two skipped registrations, one plug-in, two devices
// and one device with ports, where devices and ports share the closing "were left out". The same
// registration line given twice counts as 2, and so does the same device line; repeated events are
// not merged.
const sHintCase kHintCases[] = {
    {"Nothing", {kTumoStarted}, ""},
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

// The test names come from the cases here too, so the rules for their names are the same as for
// the other suites.
INSTANTIATE_TEST_SUITE_P(Cases, LeftOutHint, ::testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nKoVyrLs_15_0
