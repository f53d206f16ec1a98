// The built-in plug-in over an in-memory device walk: which devices qualify, what is read from
// them, and how the two attribute operations answer.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "koerr/Exception.h"
#include "kotumo/trace/tTraceEvent.h"
#include "source/cTumoPlugin.h"
#include "tests/support/cTraceCollector.h"
#include "tests/source/cFakeDeviceIterator.h"

namespace {

using namespace nKoVyrManager_15_0;
using namespace nKoVyrManager_15_0::nKoVyrPluginWrapper_15_0;
using kovyrtest::sFakeDevice;
using kovyrtest::sFakeMachine;
using tPlugin = cTumoPluginTemplated<kovyrtest::cFakeDeviceIterator>;

// Registry data as RegQueryValueExA returns it.
std::string sz(const std::string& text)
{
    // The added zero counts towards the stored size: 255 characters make 256 bytes, and sz("")
    // makes one zero byte rather than empty data.
    return text + '\0';
}
std::string dword(uint32_t value)
{
    // Lowest byte first, as a REG_DWORD is stored: 0x105 becomes the bytes 05 01 00 00. Each cast
    // keeps just the low eight bits of the shifted value.
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// Everything a device needs, with the upstream map as its one map.
sFakeDevice qualifyingDevice()
{
    // Which of the two maps holds a value matters: the same name in the other map does not count,
    // as the cases that move values across show. Bus 3, device 4 and function 1 also appear as
    // 03:04.1 in kNode, so changing them here breaks the expected trace lines.
    sFakeDevice device;
    device.deviceProperties = {{"modelName", sz("Chassis")},
                               {"vyrDeviceCategory", dword(2)},
                               {"vyrUpstreamMap", sz("d0f0")}};
    device.busProperties = {
        {"pciBusNumber", dword(3)}, {"pciDeviceNumber", dword(4)}, {"pciFunctionNumber", dword(1)}};
    return device;
}

// Writes the values of one port, either half of which can be left out to break the port. Port 1
// gets vyrDsPortMap1 = "d1f0" and vyrDsPortVisibleName1 = "Port1", so an answer taken from the
// wrong port shows in its text.
void addPort(sFakeDevice& device, uint32_t port, bool withMap = true, bool withName = true)
{
    const std::string n = std::to_string(port);
    if (withMap) {
        device.deviceProperties["vyrDsPortMap" + n] = sz("d" + n + "f0");
    }
    if (withName) {
        device.deviceProperties["vyrDsPortVisibleName" + n] = sz("Port" + n);
    }
}

// Holds one fake machine and one plug-in per test. A test fills the machine first and then
// initialises, because the plug-in lists what the walk finds during that call.
class TumoPluginFake : public ::testing::Test {
protected:
    // The global pointer is how the fake walk reaches this test's machine. The plug-in member is
    // constructed before SetUp runs, so nothing may walk devices until this line has run.
    void SetUp() override { kovyrtest::gFakeMachine = &machine; }
    void TearDown() override
    {
        EXPECT_EQ(machine.liveIterators, 0) << "the walk outlived initialize";
        // The machine dies with the fixture, so the pointer is cleared to keep a later test from
        // reaching it.
        kovyrtest::gFakeMachine = nullptr;
    }

    // Returns the length of the whole list, not of this walk alone: without a finalize in between,
    // devices of an earlier call are still counted.
    uint32_t initializeAndCount()
    {
        plugin.initialize();
        uint32_t count = 0;
        plugin.getDeviceCount(count);
        return count;
    }
    // The only device of a one-device machine, initialised.
    void initializeWith(const sFakeDevice& device)
    {
        // Replaces whatever machine was set up before, so the device ends up at index 0, provided
        // the plug-in's list was empty.
        machine.devices = {device};
        // A failed ASSERT leaves just this helper; the calling test carries on with its next
        // statement.
        ASSERT_EQ(initializeAndCount(), 1u);
    }
    int32_t i32(uint32_t attribute, uint32_t index = 0)
    {
        // The marker -1 is also the real answer for link identifiers, so a test that must tell
        // "answered -1" from "left alone" needs another start value, as IntegerAttributes does.
        int32_t value = -1;
        plugin.getDeviceAttributeI32(index, attribute, value);
        return value;
    }
    std::string text(uint32_t attribute, uint32_t index = 0)
    {
        // The underscore survives when the plug-in returns without writing, which is how the tests
        // recognise a value the device does not have.
        std::string value = "_";
        plugin.getDeviceAttributeUTF8(index, attribute, value);
        return value;
    }

    // Declared before the plug-in so that it is destroyed after it.
    sFakeMachine machine;
    tPlugin plugin;
};

// --- Qualification ------------------------------------------------------------------------

struct sQualificationCase {
    // Becomes part of the generated test name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Edits a fresh qualifying device, so a case spells out just its difference from one that is
    // listed.
    std::function<void(sFakeDevice&)> change;
    bool listed;
};

// Joins the plug-in fixture to a table row, so each row runs as its own test with a new machine
// and plug-in.
class TumoPluginQualification : public TumoPluginFake,
                                public ::testing::WithParamInterface<sQualificationCase> {};

TEST_P(TumoPluginQualification, DecidesWhetherTheDeviceIsListed)
{
    sFakeDevice device = qualifyingDevice();
    GetParam().change(device);
    // A device that never qualifies around it shows that one device's failure stays its own.
    machine.devices = {sFakeDevice{}, device, sFakeDevice{}};
    // The two bare devices have no properties and add nothing, so the count is 1 or 0 by the
    // middle device alone.
    EXPECT_EQ(initializeAndCount(), GetParam().listed ? 1u : 0u);
}

// A device is listed when it has a readable modelName and category, the three PCI numbers, and
// either an upstream map or a complete port 0. Sizes are tested at the edge: a category of 11
// bytes passes and one of 12 does not. Content is not judged, so an empty map and a PCI number
// stored as text both pass.
const sQualificationCase kQualificationCases[] = {
    {"UpstreamMapWithoutPorts", [](sFakeDevice&) {}, true},
    {"PortZeroWithoutUpstreamMap",
     [](sFakeDevice& d) {
         // Without the upstream map the device depends on port 0 alone, which here has both its
         // map and its visible name.
         d.deviceProperties.erase("vyrUpstreamMap");
         addPort(d, 0);
     },
     true},
    {"NeitherUpstreamMapNorPortZero",
     [](sFakeDevice& d) { d.deviceProperties.erase("vyrUpstreamMap"); }, false},
    {"PortZeroMapWithoutVisibleName",
     [](sFakeDevice& d) {
         d.deviceProperties.erase("vyrUpstreamMap");
         addPort(d, 0, true, false);
     },
     false},
    {"PortZeroVisibleNameWithoutMap",
     [](sFakeDevice& d) {
         d.deviceProperties.erase("vyrUpstreamMap");
         addPort(d, 0, false, true);
     },
     false},
    {"PortOneWithoutPortZero",
     [](sFakeDevice& d) {
         // Port 1 is complete, but ports are counted from 0, so it cannot stand in for the
         // upstream map.
         d.deviceProperties.erase("vyrUpstreamMap");
         addPort(d, 1);
     },
     false},
    {"EmptyUpstreamMap", [](sFakeDevice& d) { d.deviceProperties["vyrUpstreamMap"] = sz(""); },
     true},
    {"NoModelName", [](sFakeDevice& d) { d.deviceProperties.erase("modelName"); }, false},
    {"ModelNameOnlyInBusProperties",
     [](sFakeDevice& d) {
         // Copied before it is erased; the other way round, operator[] would create an empty value
         // and the case would no longer move a real name.
         d.busProperties["modelName"] = d.deviceProperties["modelName"];
         d.deviceProperties.erase("modelName");
     },
     false},
    {"ModelNameOf256Characters",
     [](sFakeDevice& d) { d.deviceProperties["modelName"] = sz(std::string(256, 'm')); }, false},
    {"NoCategory", [](sFakeDevice& d) { d.deviceProperties.erase("vyrDeviceCategory"); }, false},
    {"CategoryOf11Bytes",
     [](sFakeDevice& d) { d.deviceProperties["vyrDeviceCategory"] = std::string(11, '\1'); }, true},
    {"CategoryOf12Bytes",
     [](sFakeDevice& d) { d.deviceProperties["vyrDeviceCategory"] = std::string(12, '\1'); },
     false},
    {"CategoryOnlyInBusProperties",
     [](sFakeDevice& d) {
         d.busProperties["vyrDeviceCategory"] = dword(2);
         d.deviceProperties.erase("vyrDeviceCategory");
     },
     false},
    {"NoPciBusNumber", [](sFakeDevice& d) { d.busProperties.erase("pciBusNumber"); }, false},
    {"NoPciDeviceNumber", [](sFakeDevice& d) { d.busProperties.erase("pciDeviceNumber"); }, false},
    {"NoPciFunctionNumber", [](sFakeDevice& d) { d.busProperties.erase("pciFunctionNumber"); },
     false},
    {"PciBusNumberOf12Bytes",
     [](sFakeDevice& d) { d.busProperties["pciBusNumber"] = std::string(12, '\3'); }, false},
    {"PciNumbersOnlyInDeviceProperties",
     [](sFakeDevice& d) {
         // The copy has to come before the clear, or the PCI numbers would be gone from both maps
         // and the case would test absence instead of misplacement.
         d.deviceProperties.insert(d.busProperties.begin(), d.busProperties.end());
         d.busProperties.clear();
     },
     false},
    {"PciNumberAsText", [](sFakeDevice& d) { d.busProperties["pciDeviceNumber"] = sz("7"); }, true},
};

// The generator replaces the numeric suffix with the case's name, so a failing row can be found in
// the table directly.
INSTANTIATE_TEST_SUITE_P(Cases, TumoPluginQualification, ::testing::ValuesIn(kQualificationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What is read ---------------------------------------------------------------------------

TEST_F(TumoPluginFake, TextsAreReadUpToTheirFirstZeroAndBoundedByTheBuffer)
{
    // The limit is 256 bytes of data, terminator included if there is one. So 255 characters with
    // a zero and 256 characters without one both fit, while 256 characters with a zero make 257
    // bytes and are rejected in the qualification cases.
    struct sCase {
        const char* name;
        std::string data;
        std::string expected;
    } cases[] = {
        {"255 characters and the zero", sz(std::string(255, 'a')), std::string(255, 'a')},
        {"stored without a terminator", "abc", "abc"},
        {"256 bytes without a terminator", std::string(256, 'b'), std::string(256, 'b')},
        {"zero inside the data", std::string("ab\0cd", 5), "ab"},
        {"raw bytes unconverted", sz("\xE9\xFF"), "\xE9\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sFakeDevice device = qualifyingDevice();
        device.deviceProperties["modelName"] = c.data;
        // Initialising appends, so without this the second round would count two devices and index
        // 0 would still answer with the first case's name.
        plugin.finalize();
        initializeWith(device);
        EXPECT_EQ(text(kVyrPluginAttrModelName), c.expected);
    }
}

TEST_F(TumoPluginFake, TooLongTerminalDeviceNameLeavesTheMarker)
{
    sFakeDevice device = qualifyingDevice();
    // With its zero this is 257 bytes, one over the limit. A modelName of that size drops the
    // device, but this text is optional: the device stays listed and the value counts as absent.
    device.deviceProperties["vyrTerminalDeviceName"] = sz(std::string(256, 't'));
    initializeWith(device);
    EXPECT_EQ(text(kVyrPluginAttrTerminalDeviceName), "_");
}

TEST_F(TumoPluginFake, NumbersAreTakenFromTheRawBytes)
{
    sFakeDevice device = qualifyingDevice();
    // Stored as 05 01 00 00. The answer below is 5, so just the first byte of a PCI number is
    // used.
    device.busProperties["pciBusNumber"] = dword(0x105);
    device.busProperties["pciDeviceNumber"] = std::string("\x1F", 1);
    // The value exists but is empty. That still satisfies the check for a function number, and it
    // reads as 0.
    device.busProperties["pciFunctionNumber"] = std::string();  // no data at all
    // Two bytes, lowest first: 34 12 gives 0x1234.
    device.deviceProperties["vyrDeviceCategory"] = std::string("\x34\x12", 2);
    initializeWith(device);
    EXPECT_EQ(i32(kVyrPluginAttrPciBusNumber), 5);
    EXPECT_EQ(i32(kVyrPluginAttrPciDeviceNumber), 0x1F);
    EXPECT_EQ(i32(kVyrPluginAttrPciFunctionNumber), 0);
    // Missing high bytes of a short category read as zero.
    EXPECT_EQ(i32(kVyrPluginAttrDeviceCategory), 0x1234);
}

TEST_F(TumoPluginFake, CategoryTakesItsFirstFourBytesLittleEndian)
{
    sFakeDevice device = qualifyingDevice();
    // Six bytes, within the 11 allowed. The first four, 01 02 03 84, give 0x84030201, and 55 66
    // are ignored. The literal holds no zero byte, so the assignment from a C string does not cut
    // it short.
    device.deviceProperties["vyrDeviceCategory"] = "\x01\x02\x03\x84\x55\x66";
    initializeWith(device);
    // The top bit is set, so the signed answer is negative; the cast compares the bit pattern
    // instead.
    EXPECT_EQ(static_cast<uint32_t>(i32(kVyrPluginAttrDeviceCategory)), 0x84030201u);
}

TEST_F(TumoPluginFake, PortsAreTheGapFreeRunFromPortZero)
{
    sFakeDevice device = qualifyingDevice();
    addPort(device, 0);
    addPort(device, 1);
    // A map without a visible name ends the run here. Port 3 is complete but lies behind the
    // break, so the count is 2.
    addPort(device, 2, true, false);
    addPort(device, 3);
    initializeWith(device);
    EXPECT_EQ(i32(kVyrPluginAttrDownstreamPortCount), 2);
    // A port's attribute is the base identifier plus the port number.
    EXPECT_EQ(text(kVyrPluginAttrDownstreamPortMap + 1), "d1f0");
    EXPECT_EQ(text(kVyrPluginAttrDownstreamPortVisibleName + 1), "Port1");
}

TEST_F(TumoPluginFake, AtMost256PortsAreRead)
{
    sFakeDevice device = qualifyingDevice();
    // Goes past the last port that is read, so ports 256 to 299 must be ignored without costing
    // the device its place.
    for (uint32_t port = 0; port < 300; ++port) {
        addPort(device, port);
    }
    initializeWith(device);
    EXPECT_EQ(i32(kVyrPluginAttrDownstreamPortCount), 256);
    // A two-digit port shows that ports are found by number: in text order, "vyrDsPortMap10" would
    // come before "vyrDsPortMap2".
    EXPECT_EQ(text(kVyrPluginAttrDownstreamPortMap + 10), "d10f0");
    EXPECT_EQ(text(kVyrPluginAttrDownstreamPortVisibleName + 255), "Port255");
}

// --- Answers ----------------------------------------------------------------------------------

class TumoPluginAnswers : public TumoPluginFake {
protected:
    void SetUp() override
    {
        // The base must run first, since it sets the machine pointer that the walk below uses.
        TumoPluginFake::SetUp();
        sFakeDevice device = qualifyingDevice();
        device.deviceProperties["vyrTerminalDeviceName"] = sz("Host");
        addPort(device, 0);
        addPort(device, 1);
        // The bare device comes first, so index 0 in these tests means the first listed device,
        // not the first one walked.
        machine.devices = {sFakeDevice{}, device};
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no answer is checked
        // against an empty list.
        ASSERT_EQ(initializeAndCount(), 1u);
    }
};

TEST_F(TumoPluginAnswers, IntegerAttributes)
{
    const std::pair<uint32_t, int32_t> cases[] = {
        {kVyrPluginAttrDeviceCategory, 2},
        {kVyrPluginAttrPciBusNumber, 3},
        {kVyrPluginAttrPciDeviceNumber, 4},
        {kVyrPluginAttrPciFunctionNumber, 1},
        {kVyrPluginAttrUpstreamLinkId, -1},
        {kVyrPluginAttrDownstreamPortCount, 2},
        {kVyrPluginAttrDownstreamPortLinkId, -1},
        {kVyrPluginAttrDownstreamPortLinkId + 1, -1},
        // Not compared with the port count.
        {kVyrPluginAttrDownstreamPortLinkId + 5, -1},
        {kVyrPluginAttrDownstreamPortLinkId + 255, -1},
    };
    for (const auto& [attribute, expected] : cases) {
        // Several expected answers are -1, so the start value is one that no row expects; a call
        // that wrote nothing would then fail.
        int32_t value = 12345;
        plugin.getDeviceAttributeI32(0, attribute, value);
        EXPECT_EQ(value, expected) << std::hex << attribute;
    }
}

TEST_F(TumoPluginAnswers, TextAttributes)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {kVyrPluginAttrModelName, "Chassis"},
        {kVyrPluginAttrUpstreamMap, "d0f0"},
        {kVyrPluginAttrDownstreamPortMap, "d0f0"},
        {kVyrPluginAttrDownstreamPortMap + 1, "d1f0"},
        {kVyrPluginAttrDownstreamPortVisibleName, "Port0"},
        {kVyrPluginAttrDownstreamPortVisibleName + 1, "Port1"},
        {kVyrPluginAttrTerminalDeviceName, "Host"},
    };
    for (const auto& [attribute, expected] : cases) {
        EXPECT_EQ(text(attribute), expected) << std::hex << attribute;
    }
}

TEST_F(TumoPluginFake, MissingUpstreamMapAnswersTheMarker)
{
    sFakeDevice device = qualifyingDevice();
    device.deviceProperties.erase("vyrUpstreamMap");
    // Port 0 keeps the device listed now that its upstream map is gone. Asking for an absent text
    // raises nothing and leaves the output as it was.
    addPort(device, 0);
    initializeWith(device);
    EXPECT_EQ(text(kVyrPluginAttrUpstreamMap), "_");
    EXPECT_EQ(text(kVyrPluginAttrTerminalDeviceName), "_");
}

// --- What the trace says of a node ---------------------------------------------------------

struct sTraceCase {
    const char* name;
    // Applied to a qualifying device, as in the qualification cases, but here the change may also
    // set a registry type that does not fit the value.
    std::function<void(sFakeDevice&)> change;
    // An empty list is a demand in itself: the trace must then stay completely empty.
    std::vector<std::string> lines;  // each part of one line of the trace
};

class TumoPluginTrace : public TumoPluginFake, public ::testing::WithParamInterface<sTraceCase> {};

// The node's prefix in every line the cases expect.
constexpr const char* kNode = "device node 03:04.1 (PCI\\VEN_7E55&DEV_0401\\FAKE)";

TEST_P(TumoPluginTrace, NamesWhatANodeHoldsAmiss)
{
    sFakeDevice device = qualifyingDevice();
    GetParam().change(device);
    machine.devices = {sFakeDevice{}, device, sFakeDevice{}};
    // Must exist before initialize. The node is described during the walk, and with no collector
    // listening nothing more is read of it.
    const nKoTestSupport::cTraceCollector trace;
    plugin.initialize();
    if (GetParam().lines.empty()) {
        EXPECT_EQ(trace.lines, "");
    }
    for (const std::string& line : GetParam().lines) {
        // The sentence, then an event that reads back whole.
        const size_t at = trace.lines.find("\"TUMO Plugin\": " + line +
                                           std::string(nKoTumo_15_0::kTraceEventSeparator));
        // Has to be fatal, because the substr below throws when its start is npos.
        ASSERT_NE(at, std::string::npos) << "no line " << line << " in:\n" << trace.lines;
        // Cuts out this one line, so the event is read back without the text of later lines. If no
        // newline follows, the length is still large enough to reach the end.
        const std::string message = trace.lines.substr(at, trace.lines.find('\n', at) - at);
        EXPECT_TRUE(nKoTumo_15_0::readTraceEvent(message)) << message;
    }
}

// Fits cases that leave the PCI numbers and the instance id alone; the others spell out their
// whole prefix, such as 03:04.31 or 03:04.?.
std::string node(const std::string& rest)
{
    return kNode + rest;
}

// Names that start with "pci" go to the bus properties and the rest to the device properties. The
// type is kept by name alone, whichever map holds the data.
void setTyped(sFakeDevice& d, const std::string& name, uint32_t type, const std::string& data)
{
    (name.rfind("pci", 0) == 0 ? d.busProperties : d.deviceProperties)[name] = data;
    d.types[name] = type;
}

// Expected numbers follow from the raw bytes. The text "2" is 32 00, read as 0x32 or 50, and "two"
// is 74 77 6f 00, read as 0x006f7774 or 7305076. The suggested replacement is the number the text
// spells, or the value as read when it spells none.
const sTraceCase kTraceCases[] = {
    {"DocumentedTypesSayNothing", [](sFakeDevice&) {}, {}},
    {"CategoryAsText",
     [](sFakeDevice& d) { setTyped(d, "vyrDeviceCategory", REG_SZ, sz("2")); },
     {node(
         ": \"vyrDeviceCategory\" is REG_SZ \"2\", not a REG_DWORD: read as category 50; write it "
         "as \"vyrDeviceCategory\"=dword:00000002")}},
    {"CategoryAsTextThatIsNoNumber",
     [](sFakeDevice& d) { setTyped(d, "vyrDeviceCategory", REG_SZ, sz("two")); },
     {node(": \"vyrDeviceCategory\" is REG_SZ \"two\", not a REG_DWORD: read as category 7305076; "
           "write it as \"vyrDeviceCategory\"=dword:006f7774")}},
    {"CategoryBigEndian",
     [](sFakeDevice& d) {
         // The explicit length is needed because the data starts with zeros. Read lowest byte
         // first, 00 00 00 02 is 0x02000000 or 33554432, while the suggestion keeps the intended
         // 2.
         setTyped(d, "vyrDeviceCategory", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\2", 4));
     },
     {node(": \"vyrDeviceCategory\" is REG_DWORD_BIG_ENDIAN, not a REG_DWORD: read as category "
           "33554432; write it as \"vyrDeviceCategory\"=dword:00000002")}},
    {"CategoryTooLong",
     [](sFakeDevice& d) {
         // Two faults in one value give two lines: the wrong type, and 12 bytes where at most 11
         // are read. The second one drops the device.
         setTyped(d, "vyrDeviceCategory", REG_BINARY, std::string("\2\0\0\0\0\0\0\0\0\0\0\0", 12));
     },
     {node(": \"vyrDeviceCategory\" is REG_BINARY, not a REG_DWORD: read as nothing, it is too "
           "long; write it as \"vyrDeviceCategory\"=dword:00000002"),
      node(" left out: vyrDeviceCategory holds 12 bytes, more than the 11 that are read")}},
    {"PciNumberAsText",
     [](sFakeDevice& d) { setTyped(d, "pciFunctionNumber", REG_SZ, sz("1")); },
     {"device node 03:04.31 (PCI\\VEN_7E55&DEV_0401\\FAKE): \"pciFunctionNumber\" is REG_SZ \"1\", "
      "not a REG_DWORD: read as 0x31; write it as \"pciFunctionNumber\"=dword:00000001"}},
    {"TextAsDword",
     [](sFakeDevice& d) { setTyped(d, "modelName", REG_DWORD, dword(2)); },
     {node(": \"modelName\" is REG_DWORD, not a REG_SZ: read as the text \"\\x02\"; write it as "
           "\"modelName\"=\"<the text>\"")}},
    {"TextExpandable",
     [](sFakeDevice& d) { setTyped(d, "vyrUpstreamMap", REG_EXPAND_SZ, sz("%MAP%\\\"")); },
     {node(
         ": \"vyrUpstreamMap\" is REG_EXPAND_SZ, not a REG_SZ: read as the text \"%MAP%\\\\\\\"\"; "
         "write it as \"vyrUpstreamMap\"=\"%MAP%\\\\\\\"\"")}},
    {"PortNameAsMultiString",
     [](sFakeDevice& d) {
         addPort(d, 0);
         // Runs after addPort so that it replaces the plain name. Reading stops at the first zero,
         // which leaves "A" of the two strings.
         setTyped(d, "vyrDsPortVisibleName0", REG_MULTI_SZ, std::string("A\0B\0\0", 5));
     },
     {node(": \"vyrDsPortVisibleName0\" is REG_MULTI_SZ, not a REG_SZ: read as the text \"A\"; "
           "write it as \"vyrDsPortVisibleName0\"=\"A\"")}},
    {"PortWithoutVisibleName",
     [](sFakeDevice& d) {
         addPort(d, 0);
         addPort(d, 1, true, false);
     },
     {node(": port 1 left out: it has vyrDsPortMap1 but no vyrDsPortVisibleName1")}},
    {"PortWithoutMap",
     [](sFakeDevice& d) { addPort(d, 0, false, true); },
     {node(": port 0 left out: it has vyrDsPortVisibleName0 but no vyrDsPortMap0")}},
    {"PortAfterAGap",
     [](sFakeDevice& d) {
         addPort(d, 0);
         // Port 1 has neither half, so the trace names the whole range 1 to 2 although port 2 is
         // complete.
         addPort(d, 2);
     },
     {node(": ports 1 to 2 left out: port 1 has neither vyrDsPortMap1 nor vyrDsPortVisibleName1, "
           "and a port after a gap is not read")}},
    {"PortMapTooLong",
     [](sFakeDevice& d) {
         addPort(d, 0);
         // 301 bytes with the zero. The trace must call the map too long rather than missing, as
         // the value is there.
         d.deviceProperties["vyrDsPortMap0"] = sz(std::string(300, 'd'));
     },
     {node(": port 0 left out: it has vyrDsPortVisibleName0 but a too long vyrDsPortMap0")}},
    {"PortsBeyond255",
     [](sFakeDevice& d) {
         // Creates 258 ports, 0 to 257, so exactly two lie beyond the last identifier.
         for (uint32_t port = 0; port <= 257; ++port) {
             addPort(d, port);
         }
     },
     {node(": ports 256 to 257 left out: port identifiers name ports 0 to 255 only")}},
    {"NoModelName",
     [](sFakeDevice& d) { d.deviceProperties.erase("modelName"); },
     {node(" left out: modelName is missing")}},
    {"NoModelNameNorInstanceId",
     [](sFakeDevice& d) {
         d.deviceProperties.erase("modelName");
         // With no instance id the trace drops the parentheses as well, leaving just the PCI
         // address to name the node.
         d.instanceId.clear();
     },
     {"device node 03:04.1 left out: modelName is missing"}},
    {"ModelNameTooLong",
     [](sFakeDevice& d) { d.deviceProperties["modelName"] = sz(std::string(256, 'm')); },
     {node(" left out: modelName holds 257 bytes, more than the 256 that are read")}},
    {"ModelNameInBusProperties",
     [](sFakeDevice& d) {
         d.busProperties["modelName"] = d.deviceProperties["modelName"];
         d.deviceProperties.erase("modelName");
     },
     {node(" left out: modelName sits in BusProperties instead of DeviceProperties")}},
    {"NoPciFunctionNumber",
     [](sFakeDevice& d) { d.busProperties.erase("pciFunctionNumber"); },
     {"device node 03:04.? (PCI\\VEN_7E55&DEV_0401\\FAKE) left out: pciFunctionNumber is missing"}},
    {"PciNumbersInDeviceProperties",
     [](sFakeDevice& d) {
         d.deviceProperties.insert(d.busProperties.begin(), d.busProperties.end());
         d.busProperties.clear();
     },
     {"device node ??:??.? (PCI\\VEN_7E55&DEV_0401\\FAKE) left out: pciBusNumber, pciDeviceNumber "
      "and pciFunctionNumber sit in DeviceProperties instead of BusProperties"}},
    {"ModelNameButNoMap",
     [](sFakeDevice& d) {
         d.deviceProperties.erase("vyrUpstreamMap");
         // The half port is reported first, then the device itself, because that port was its last
         // chance to qualify.
         addPort(d, 0, true, false);
     },
     {node(": port 0 left out: it has vyrDsPortMap0 but no vyrDsPortVisibleName0"),
      node(" left out: it has a modelName but neither vyrUpstreamMap nor vyrDsPortMap0 with "
           "vyrDsPortVisibleName0")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TumoPluginTrace, ::testing::ValuesIn(kTraceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TumoPluginFake, ASilentTraceReadsNothingMoreOfANode)
{
    sFakeDevice device = qualifyingDevice();
    setTyped(device, "vyrDeviceCategory", REG_SZ, sz("2"));
    machine.devices = {device};
    plugin.initialize();
    // The category has the wrong type and would be worth a line, yet with no collector alive the
    // extra listing of values must not happen.
    EXPECT_EQ(machine.listings, 0);
    plugin.finalize();
    const nKoTestSupport::cTraceCollector trace;
    plugin.initialize();
    // The same device is walked again, now with a collector. The counter stood at 0, so any rise
    // comes from this second pass.
    EXPECT_GT(machine.listings, 0);
}

// Each call must raise kVyrManErrInvalidParam from cTumoPlugin, with "stdexception" exactly
// when a range error was behind it, and leave the output alone.
struct sErrorCase {
    uint32_t index;
    uint32_t attribute;
    // True when the device index or the port number is past the end of its list, false when the
    // attribute itself is not one the operation knows.
    bool rangeError;
};

void expectInvalidParam(const std::function<void()>& call, bool rangeError)
{
    try {
        call();
        // Reached when the call returns normally. It records a failure without throwing, so the
        // caller's check of the output still runs.
        ADD_FAILURE() << "nothing raised";
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(error.status.code, koerr::kVyrManErrInvalidParam);
        const std::string json = error.what();
        EXPECT_NE(json.find(R"("error_constant":"kVyrManErrInvalidParam")"), std::string::npos)
            << json;
        EXPECT_NE(json.find(R"("file":"cTumoPlugin")"), std::string::npos) << json;
        const bool hasRange =
            json.find(R"("component":"kovyrmgr","stdexception":"invalid vector<T> subscript"})") !=
            std::string::npos;
        EXPECT_EQ(hasRange, rangeError) << json;
        // Complements the check above: a range error with some other text would go unnoticed there
        // when none is expected, so here the key itself must be absent.
        EXPECT_EQ(rangeError, json.find("stdexception") != std::string::npos) << json;
    }
}

TEST_F(TumoPluginAnswers, IntegerErrors)
{
    // Covers identifiers next to valid ones, a text attribute asked for as an integer, and bad
    // device indexes. With one device listed, index 1 is the first one out of range.
    const sErrorCase cases[] = {
        {0, kVyrPluginAttrPciBusNumber + 1, false},
        {0, kVyrPluginAttrDeviceCategory + 1, false},
        {0, kVyrPluginAttrUpstreamLinkId + 1, false},
        {0, kVyrPluginAttrDownstreamPortCount + 2, false},
        {0, 0x01000800, false},
        {0, 0x01000000, false},
        {0, kVyrPluginAttrModelName, false},
        {1, kVyrPluginAttrPciBusNumber, true},  // index equal to the count
        {0xFFFFFFFF, kVyrPluginAttrPciBusNumber, true},
        {1, 0x01000800, true},  // the index is checked first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " " << std::hex << c.attribute);
        // Any value the plug-in would not answer here will do; it must still be there after the
        // exception.
        int32_t value = 77;
        expectInvalidParam([&] { plugin.getDeviceAttributeI32(c.index, c.attribute, value); },
                           c.rangeError);
        EXPECT_EQ(value, 77);
    }
}

TEST_F(TumoPluginAnswers, TextErrors)
{
    // Unlike link identifiers, port texts are checked against the port count: with ports 0 and 1
    // present, base + 2 is the first that raises a range error.
    const sErrorCase cases[] = {
        {0, kVyrPluginAttrModelName + 1, false},
        {0, kVyrPluginAttrUpstreamMap + 1, false},
        {0, kVyrPluginAttrTerminalDeviceName + 1, false},
        {0, 0x02000600, false},
        {0, kVyrPluginAttrPciBusNumber, false},
        {0, kVyrPluginAttrDownstreamPortMap + 2, true},  // port number equal to the port count
        {0, kVyrPluginAttrDownstreamPortMap + 5, true},
        {0, kVyrPluginAttrDownstreamPortVisibleName + 2, true},
        {1, kVyrPluginAttrModelName, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " " << std::hex << c.attribute);
        std::string value = "unchanged";
        expectInvalidParam([&] { plugin.getDeviceAttributeUTF8(c.index, c.attribute, value); },
                           c.rangeError);
        EXPECT_EQ(value, "unchanged");
    }
}

TEST_F(TumoPluginFake, NoDeviceMeansEveryIndexIsOutOfRange)
{
    // The machine has no devices at all, which is a successful walk with an empty result and not
    // an error.
    EXPECT_EQ(initializeAndCount(), 0u);
    int32_t value = -1;
    expectInvalidParam([&] { plugin.getDeviceAttributeI32(0, kVyrPluginAttrPciBusNumber, value); },
                       true);
}

// --- Lifecycle ------------------------------------------------------------------------------

TEST_F(TumoPluginFake, DevicesKeepTheOrderOfTheWalkAndFinalizeEmptiesTheList)
{
    sFakeDevice first = qualifyingDevice();
    sFakeDevice second = qualifyingDevice();
    second.deviceProperties["modelName"] = sz("Second");
    // The bare device in the middle takes no index, so the second listed device answers at 1
    // although it is third in the walk.
    machine.devices = {first, sFakeDevice{}, second};
    ASSERT_EQ(initializeAndCount(), 2u);
    EXPECT_EQ(text(kVyrPluginAttrModelName, 1), "Second");

    // initialize appends; the plug-in manager always finalises first.
    EXPECT_EQ(initializeAndCount(), 4u);
    plugin.finalize();
    // A start value other than 0 proves that the count was really written.
    uint32_t count = 99;
    plugin.getDeviceCount(count);
    EXPECT_EQ(count, 0u);
    // Two again, not six: finalize dropped all four entries, and the plug-in can be initialised
    // anew afterwards.
    EXPECT_EQ(initializeAndCount(), 2u);
}

TEST_F(TumoPluginFake, FailureToStartTheWalkIsRaisedAndKeepsTheList)
{
    machine.devices = {qualifyingDevice()};
    // Shows first that the machine yields a device, so the count of 0 at the end cannot come from
    // a device that fails to qualify.
    ASSERT_EQ(initializeAndCount(), 1u);
    plugin.finalize();
    // Makes the walk fail to start. The error must reach the caller with its own code and with
    // tDeviceIterator as its source, not turned into an error of the plug-in.
    machine.creationError = koerr::kTumoErrAccessDenied;
    try {
        plugin.initialize();
        ADD_FAILURE() << "nothing raised";
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(error.status.code, koerr::kTumoErrAccessDenied);
        EXPECT_NE(std::string(error.what()).find(R"("file":"tDeviceIterator")"), std::string::npos);
    }
    uint32_t count = 99;
    plugin.getDeviceCount(count);
    // The list was emptied before the failed call, so 0 means that call added nothing.
    EXPECT_EQ(count, 0u);
}

}  // namespace
