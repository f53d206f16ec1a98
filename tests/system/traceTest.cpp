// KOVYRMGR_TRACE through the exports: without it the library makes no trace call at all, and
// with it, to files or to the debugger output, every export answers exactly as without it. A
// destination that cannot be used (a pipe, a device, a folder) never holds up or ends the
// process: it is refused at once and reported on the debugger output.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/cDebugCapture.h"
#include "kotumo/win32.h"
#include "tests/system/cTracePipe.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"

namespace nKoSystemTest {
namespace {

constexpr const char* kTraceVariable = "KOVYRMGR_TRACE";
// A destination name of this many bytes or more is refused.
constexpr size_t kTraceNameLimit = 256;
// A device that takes every write, or refuses it (the host's is always full).
#ifdef _WIN32
constexpr const char* kDevice = "NUL";
#else
constexpr const char* kDevice = "/dev/full";
#endif

// Sets the variable for the scope, and removes it again.
class cTraceVariable {
public:
    explicit cTraceVariable(const std::string& value)
    {
        SetEnvironmentVariableA(kTraceVariable, value.c_str());
    }
    // A null value deletes the variable. An earlier value is not restored, so two of these objects
    // must not overlap.
    ~cTraceVariable() { SetEnvironmentVariableA(kTraceVariable, nullptr); }
    cTraceVariable(const cTraceVariable&) = delete;
    cTraceVariable& operator=(const cTraceVariable&) = delete;
};

// Named after the running test, so that tests in this program do not write to each other's trace.
std::string traceFilePath()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return nKoTestSupport::testBinaryDirectory() + "/trace-" + test->name() + ".txt";
}

// A file that does not exist gives an empty string, not an error. Binary mode keeps the bytes as
// they are, so two readings can be compared exactly.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void dumpText(std::ostream& out, uint32_t session, uint32_t handle, uint32_t attribute)
{
    char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
    const int32_t status = vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer);
    // The text is printed only for status 0; after a failure the status alone stands for the
    // answer.
    out << std::hex << attribute << std::dec << " " << status << " " << (status == 0 ? buffer : "")
        << "\n";
}

// Every answer of one session opened now: statuses and values.
std::string everyAnswer()
{
    std::ostringstream out;
    uint32_t session = 0;
    const int32_t opened = vyrManager_initialize(kVyrManInitNoWarning, &session);
    out << "initialize " << opened << "\n";
    // On a machine where initialize fails, this status is the whole answer and there is no session
    // to finalize.
    if (opened < 0) {
        return out.str();
    }
    for (const uint32_t handle : handlesOf(session)) {
        out << "device " << std::hex << handle << std::dec << "\n";
        uint32_t found = 0;
        // Splits the handle into bus, device and function, 0x090000 into 9, 0 and 0, and looks it
        // up again. The output operands are evaluated from left to right, so the found handle is
        // printed after the call has set it.
        out << "handle "
            << vyrManager_getDeviceHandle(session, uint8_t(handle >> 16), uint8_t(handle >> 8),
                                          uint8_t(handle), &found)
            << " " << found << "\n";
        int32_t ports = 0;
        for (const uint32_t attribute : kEveryIntegerAttribute) {
            int32_t value = -7;
            const int32_t status =
                vyrManager_getDeviceAttributeI32(session, handle, attribute, &value);
            out << std::hex << attribute << std::dec << " " << status << " " << value << "\n";
            // Keeps the port count when its attribute comes by and leaves it alone for the others;
            // a refused count stays 0.
            ports = attribute == kVyrManAttrDownstreamPortCount && status == 0 ? value : ports;
        }
        for (const uint32_t attribute : kEveryFixedText) {
            dumpText(out, session, handle, attribute);
        }
        // Goes one index past the last port on purpose, so that the answer for a port that does
        // not exist is compared as well: 2 ports give indexes 0, 1 and 2.
        for (int32_t port = 0; port <= ports; ++port) {
            dumpText(out, session, handle, kVyrManAttrDownstreamPortName + uint32_t(port));
            dumpText(out, session, handle, kVyrManAttrDownstreamPortSlotPath + uint32_t(port));
        }
    }
    int notification = 0;
    out << "notification " << vyrManager_waitForNotification(0, &notification) << "\n";
    vyrManager_finalize(session);
    return out.str();
}

// A machine with devices and plug-ins that the library leaves out, beside ones it keeps.
void addLeftOutMachine(cMachineFixture& machine)
{
    addRealisticMachine(machine);
    // Each of these devices gives a different ground for being left out: category 0, a terminal
    // name held twice, and an upstream map that matches no bridge. Their buses lie outside those
    // of the realistic machine, so they do not clash with its devices.
    addBuiltInDevice(machine, {"NOCAT", "EC-8", 0, "", std::nullopt, {}, 0x21, 0, 0});
    addBuiltInDevice(machine, {"DUP1", "EC-8", 2, "", "Twin", {}, 0x23, 0, 0});
    addBuiltInDevice(machine, {"DUP2", "EC-8", 2, "", "Twin", {}, 0x24, 0, 0});
    addBuiltInDevice(machine, {"NOBRIDGE", "EC-8", 2, "-,d9f0", std::nullopt, {}, 0x25, 0, 0});
    addTestPlugin(machine, "kovyrtestplugin_b", 1);
    const std::string two = testPluginDevice("kovyrtestplugin_b", 0);
    machine.setString(two, "ModelName", "EC-8");
    machine.setDword(two, "DeviceCategory", 2);
    machine.setDword(two, "PciBusNumber", 0x22);
    machine.setDword(two, "PciDeviceNumber", 0);
    machine.setDword(two, "PciFunctionNumber", 0);
    machine.setDword(two, "UpstreamLinkId", 0x22);
    // Two ports and no terminal device name set: that combination is what gets this device left
    // out.
    machine.setDword(two, "DownstreamPortCount", 2);
    for (const char* port : {"0", "1"}) {
        machine.setDword(two, std::string("DownstreamPortLinkId") + port, 6);
        machine.setString(two, std::string("DownstreamPortVisibleName") + port, port);
    }
    addTestPlugin(machine, "kovyrtestplugin_c", 1);
    // This plug-in fails as a whole, with -1234 from its initialization, so its one device never
    // comes into play.
    machine.setDword(testPluginKey("kovyrtestplugin_c"), "InitializeStatus", uint32_t(-1234));
}

struct sMachine {
    const char* name;
    std::function<void(cMachineFixture&)> build;
};

// The last machine creates no plug-ins key, so initialize fails on it. That brings the error path
// into the comparisons.
const sMachine kMachines[] = {
    {"realistic", addRealisticMachine},
    {"left out", addLeftOutMachine},
    {"no plug-in key", [](cMachineFixture&) {}},
};

TEST(Trace, UnsetMakesNoTraceCallAndWritesNoFile)
{
    SetEnvironmentVariableA(kTraceVariable, nullptr);
    for (const sMachine& each : kMachines) {
        SCOPED_TRACE(each.name);
        cMachineFixture machine;
        each.build(machine);
        const cDebugCapture capture;
        everyAnswer();
        EXPECT_TRUE(capture.texts().empty()) << capture.texts().front();
    }
    // Empty, blank or only separators count as unset.
    cMachineFixture machine;
    addLeftOutMachine(machine);
    for (const char* value : {"", " \t ", "|", " | |"}) {
        const cTraceVariable empty(value);
        const cDebugCapture capture;
        everyAnswer();
        EXPECT_TRUE(capture.texts().empty()) << "\"" << value << "\"";
    }
}

TEST(Trace, EveryAnswerIsTheSameWithTheTraceOffToAFileAndToTheDebugger)
{
    for (const sMachine& each : kMachines) {
        SCOPED_TRACE(each.name);
        cMachineFixture machine;
        each.build(machine);
        // The reference answers, taken while the variable is unset. Each later run opens and
        // finalizes its own session on the same machine, so only the trace setting differs.
        const std::string off = everyAnswer();

        const std::string path = traceFilePath();
        // A file left by an earlier run would satisfy the check below even if nothing were traced
        // now.
        std::remove(path.c_str());
        {
            const cTraceVariable toFile(path);
            EXPECT_EQ(everyAnswer(), off);
        }
        // Shows that the trace was really on; without this, equal answers would prove nothing. It
        // holds for the machine where initialize fails too.
        EXPECT_NE(readFile(path).find("] "), std::string::npos);
        std::remove(path.c_str());

        const cDebugCapture capture;
        {
            const cTraceVariable toDebugger("debugger");
            EXPECT_EQ(everyAnswer(), off);
        }
        EXPECT_FALSE(capture.texts().empty());

        // A file that cannot be opened changes nothing either.
        const cTraceVariable nowhere(nKoTestSupport::testBinaryDirectory() +
                                     "/no-such-folder/trace.txt");
        EXPECT_EQ(everyAnswer(), off);
    }
}

TEST(Trace, AFileGetsOneLinePerEventAndIsAppendedTo)
{
    cMachineFixture machine;
    addLeftOutMachine(machine);
    const std::string path = traceFilePath();
    std::remove(path.c_str());
    const cTraceVariable toFile(path);
    everyAnswer();
    const std::string first = readFile(path);
    everyAnswer();
    const std::string both = readFile(path);
    // Removed before the checks, so that a failed expectation leaves no file behind.
    std::remove(path.c_str());

    // The second run must add to the file and not replace it. It must also produce the same bytes,
    // so a trace line may not carry anything that changes between runs, such as a time.
    EXPECT_EQ(both, first + first);
    // One text for each ground set up by the machine, then the plug-in failure and the normal
    // session events. Buses appear in hexadecimal: 21:00.0 is the device on bus 0x21. Of the two
    // devices named Twin, the line for the first names the second.
    for (
        const char* expected :
        {"device 21:00.0 of plug-in \"TUMO Plugin\" left out: category 0",
         "left out: several ports and no terminal device name",
         "device 23:00.0 of plug-in \"TUMO Plugin\" left out: terminal device name \"Twin\" is also held by 24:00.0",
         "device 25:00.0 of plug-in \"TUMO Plugin\" left out: upstream map leads to no bridge: -313004",
         "initialize failed: -1234", "session 1: opened", "bridge session: close, status 0"}) {
        EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
    }
    std::istringstream lines(first);
    for (std::string line; std::getline(lines, line);) {
        // Checking the prefix on every line also catches an event that spills over onto a second
        // line.
        EXPECT_EQ(line.rfind("[  kovyrmgr|", 0), 0u) << line;
    }
}

// The texts of the debugger output that report a refused destination.
std::vector<std::string> refusals(const cDebugCapture& capture)
{
    std::vector<std::string> found;
    for (const std::string& text : capture.texts()) {
        if (text.find("KOVYRMGR_TRACE: \"") != std::string::npos) {
            found.push_back(text);
        }
    }
    return found;
}

// A path in the test's folder of `length` bytes.
std::string pathOfLength(size_t length)
{
    const std::string folder = nKoTestSupport::testBinaryDirectory() + "/";
    return folder + std::string(length - folder.size(), 'n');
}

TEST(Trace, SeveralDestinationsEachGetEveryLine)
{
    cMachineFixture machine;
    addLeftOutMachine(machine);
    const std::string first = traceFilePath() + ".1";
    const std::string second = traceFilePath() + ".2";
    std::remove(first.c_str());
    std::remove(second.c_str());
    const std::string off = everyAnswer();
    const cDebugCapture capture;
    {
        const cTraceVariable several(first + "|debugger | " + second + "|" + first + ".d/x");
        EXPECT_EQ(everyAnswer(), off);
    }
    const std::string lines = readFile(first);
    EXPECT_NE(lines.find("session 1: opened"), std::string::npos) << lines;
    EXPECT_EQ(readFile(second), lines);
    std::string debugger;
    for (const std::string& text : capture.texts()) {
        debugger += text.find("KOVYRMGR_TRACE: \"") == std::string::npos ? text : "";
    }
    EXPECT_EQ(debugger, lines);
    // The name that cannot be used is the only one reported.
    ASSERT_EQ(refusals(capture).size(), 1u);
    EXPECT_NE(refusals(capture)[0].find(first + ".d/x\" is not used: it cannot be opened"),
              std::string::npos)
        << refusals(capture)[0];
    std::remove(first.c_str());
    std::remove(second.c_str());
}

TEST(Trace, DebuggerIsNamedInAnyCaseAndWithBlanksAround)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    for (const char* value : {"DEBUGGER", " debugger", "Debugger\t", " \tdeBugger |"}) {
        const cDebugCapture capture;
        const cTraceVariable toDebugger(value);
        everyAnswer();
        EXPECT_FALSE(capture.texts().empty()) << "\"" << value << "\"";
        EXPECT_TRUE(refusals(capture).empty()) << refusals(capture).front();
    }
}

// Each value that cannot be used: the session is what it is without a trace, and one line on
// the debugger output, each time the library reads the variable, says why.
TEST(Trace, AnUnusableDestinationIsReportedAndChangesNothing)
{
    cMachineFixture machine;
    addLeftOutMachine(machine);
    const std::string off = everyAnswer();
    const std::string folder = nKoTestSupport::testBinaryDirectory();
    const std::string longest = pathOfLength(kTraceNameLimit - 1);
    std::remove(longest.c_str());
    struct sCase {
        std::string value;
        std::string reason;  // "" when the value is used
    };
    const sCase cases[] = {
        {folder, "it is a folder"},
        {folder + "/no-such-folder/trace.txt", "it cannot be opened for appending: Win32 error 3"},
        {"-", "\"-\" names no file; name a file, or debugger"},
        {pathOfLength(kTraceNameLimit), "the name is 256 bytes long; at most 255 are accepted"},
        {pathOfLength(kTraceNameLimit + 200), "the name is 456 bytes long"},
        {longest, ""},
        {kDevice, "it is a device, not a regular file"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.value);
        const cDebugCapture capture;
        {
            const cTraceVariable variable(c.value);
            EXPECT_EQ(everyAnswer(), off);
            // A second session while the first is open reads nothing again.
            cSession first;
            cSession second;
            EXPECT_EQ(second.status, 0);
        }
        const std::vector<std::string> reported = refusals(capture);
        if (c.reason.empty()) {
            EXPECT_TRUE(reported.empty()) << reported.front();
            continue;
        }
        ASSERT_EQ(reported.size(), 2u) << "one per reading of the variable";
        EXPECT_EQ(reported[0], reported[1]);
        EXPECT_NE(reported[0].find(c.reason), std::string::npos) << reported[0];
        EXPECT_EQ(reported[0].rfind("[  kovyrmgr|", 0), 0u) << reported[0];
        EXPECT_EQ(capture.texts().size(), 2u) << "nothing but the reports";
    }
    EXPECT_NE(readFile(longest).find("session "), std::string::npos);
    std::remove(longest.c_str());
}

// A pipe is refused at once, whether anyone reads it or not: the open does not wait for a
// reader, and nothing is written that could block, or end the process when the reader goes.
// The test's time-out catches a wait.
TEST(Trace, APipeNeverHoldsUpOrEndsTheProcess)
{
    cMachineFixture machine;
    addLeftOutMachine(machine);
    const std::string off = everyAnswer();
    for (const bool withReader : {true, false}) {
        SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
        cTracePipe pipe(withReader);
        const cDebugCapture capture;
        {
            const cTraceVariable toPipe(pipe.path());
            EXPECT_EQ(everyAnswer(), off);
        }
        EXPECT_EQ(pipe.bytesRead(), 0u);
        const std::vector<std::string> reported = refusals(capture);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find(withReader ? "it is a pipe, not a regular file"
                                              : "it cannot be opened for appending"),
                  std::string::npos)
            << reported[0];
    }
}

}  // namespace
}  // namespace nKoSystemTest
