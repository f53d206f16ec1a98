// The parts of vyrls that decide what a user sees beyond what the golden
// machines reach: where an ambiguous or cyclic device lands in the tree, and
// text that would break the JSON or the terminal.

#include "kotumo/win32.h"
#include "tests/tools/vyrls/recordValues.h"
#include "tools/vyrls/AnsiText.h"
#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/views/Views.h"
#include "tools/vyrls/cTopology.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

// Either text may be null, which text() turns into an attribute the device does not have.
struct sPortSpec {
    const char* name;
    const char* slotPath;
};

// Builds a record with only what cTopology needs to place a device: the handle, the two upstream
// attributes and the ports in their order. A null upstream slot path stands for a device that
// names nothing above it.
sDeviceRecord device(uint32_t handle, const char* upstreamSlotPath, const char* upstreamName,
                     std::vector<sPortSpec> ports)
{
    sDeviceRecord record;
    record.handle = handle;
    record.upstreamPortSlotPath = text(upstreamSlotPath);
    record.upstreamPortName = text(upstreamName);
    for (const sPortSpec& port : ports) {
        record.ports.push_back({text(port.name), text(port.slotPath)});
    }
    return record;
}

// The numbers are positions in the case's `devices`, not handles: {1, {{0, 1}}, false} says that
// the second device hangs below the first one's second port and that the choice was clear.
struct sPlacement {
    size_t device;
    std::optional<std::pair<size_t, size_t>> below;  // device and port, or a root
    bool ambiguous;
};

// `expected` has to name each device of the case, because the test derives the number of roots
// from it.
struct sTopologyCase {
    const char* what;
    std::vector<sDeviceRecord> devices;
    std::vector<sPlacement> expected;
};

// Turns the question around: cTopology tells what hangs below a port, and this searches the ports
// of the devices for the child. Nothing found means that the child hangs nowhere and should be a
// root.
std::optional<std::pair<size_t, size_t>> placeOf(const cTopology& topology,
                                                 const std::vector<sDeviceRecord>& devices,
                                                 size_t child)
{
    for (size_t d = 0; d < devices.size(); ++d) {
        for (size_t p = 0; p < devices[d].ports.size(); ++p) {
            for (const size_t below : topology.below(d, p)) {
                if (below == child) {
                    return std::make_pair(d, p);
                }
            }
        }
    }
    return std::nullopt;
}

// The slot path is looked at first, then the upstream port name among the ports that share it. If
// several remain, the device with the lowest handle or the first port wins and the place is marked
// ambiguous.
TEST(cTopology, PlacesEveryDeviceOnceAndNeverInACycle)
{
    const std::vector<sTopologyCase> cases = {
        {"a chain",
         {device(1, nullptr, nullptr, {{"A", "S1"}}), device(2, "S1", "A", {{"Out", "S2"}}),
          device(3, "S2", "Out", {})},
         {{0, std::nullopt, false}, {1, {{0, 0}}, false}, {2, {{1, 0}}, false}}},
        {"two ports with the slot path: the upstream port name decides",
         {device(1, nullptr, nullptr, {{"A", "S"}, {"B", "S"}}), device(2, "S", "B", {})},
         {{0, std::nullopt, false}, {1, {{0, 1}}, false}}},
        {"two devices with the slot path and no name to tell: the lowest handle",
         {device(1, nullptr, nullptr, {{"A", "S"}}), device(2, nullptr, nullptr, {{"A", "S"}}),
          device(3, "S", "A", {})},
         {{0, std::nullopt, false}, {1, std::nullopt, false}, {2, {{0, 0}}, true}}},
        {"a name that matches no port leaves the slot path to decide",
         {device(1, nullptr, nullptr, {{"A", "S"}, {"B", "S"}}), device(2, "S", "C", {})},
         {{0, std::nullopt, false}, {1, {{0, 0}}, true}}},
        {"two devices on each other's port: the first hangs below the second, the second is a root",
         {device(1, "S2", "B", {{"A", "S1"}}), device(2, "S1", "A", {{"B", "S2"}})},
         {{0, {{1, 0}}, false}, {1, std::nullopt, false}}},
        {"a device whose upstream slot path is only its own port's",
         {device(1, "S", "A", {{"A", "S"}})},
         {{0, std::nullopt, false}}},
        {"a device whose upstream slot path matches no port",
         {device(1, nullptr, nullptr, {{"A", "S1"}}), device(2, "S9", "A", {})},
         {{0, std::nullopt, false}, {1, std::nullopt, false}}},
    };
    for (const sTopologyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const cTopology topology(c.devices);
        size_t roots = 0;
        for (const sPlacement& expected : c.expected) {
            EXPECT_EQ(placeOf(topology, c.devices, expected.device), expected.below)
                << "device " << expected.device;
            EXPECT_EQ(topology.ambiguous(expected.device), expected.ambiguous)
                << "device " << expected.device;
            // Adds one for each device expected to hang nowhere. In the case of two devices on
            // each other's port that gives 1, so the topology has to break the cycle at exactly
            // one of them.
            roots += expected.below ? 0 : 1;
        }
        EXPECT_EQ(topology.roots().size(), roots);
    }
}

TEST(TextUtil, KeepsOutputValidWhateverAPluginReported)
{
    // The two results differ on purpose. Control characters become "?" for the terminal but an
    // escape in JSON, and the sequence cut short becomes three replacement characters in one and a
    // single one in the other.
    struct sCase {
        std::string input;
        std::string sanitized;
        std::string json;
    };
    const std::vector<sCase> cases = {
        {"HostPortADev2", "HostPortADev2", "\"HostPortADev2\""},
        {"Caf\xC3\xA9", "Caf\xC3\xA9", "\"Caf\xC3\xA9\""},
        {"Caf\xE9", "Caf\xEF\xBF\xBD", "\"Caf\xEF\xBF\xBD\""},  // Windows-1252, not UTF-8
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // surrogate
        {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // cut short
        {"a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\x1b[2J", "line?break?[2J", "\"line\\nbreak\\u001b[2J\""},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitizeUtf8(c.input), c.sanitized);
        EXPECT_EQ(jsonString(c.input), c.json);
    }
}

// Width is neither the number of bytes nor of code points: "Cafe" with a combining accent has 6
// bytes and 5 code points but fills 4 columns.
TEST(TextUtil, MeasuresTextInTerminalColumns)
{
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"HostPortADev2", 13},
        {"Caf\xC3\xA9", 4},
        {"Cafe\xCC\x81", 4},              // e and a combining acute accent
        {"\xE6\x9D\xB1\xE4\xBA\xAC", 4},  // two CJK ideographs
        {"\xEF\xBC\xA1\xEF\xBC\xA2", 4},  // fullwidth A B
        {"\xED\x95\x9C", 2},              // a Hangul syllable
        {"\xEF\xBD\xB1", 1},              // halfwidth katakana
        {"\xF0\x9F\x98\x80", 2},          // an emoji
        {"Caf\xE9", 4},                   // an invalid byte shows as one U+FFFD
    };
    for (const auto& [text, width] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(displayWidth(text), width);
    }
}

TEST(ListView, AlignsColumnsByDisplayWidth)
{
    // One name is wide and one is plain ASCII, so padding by bytes or by code points would put the
    // model at different columns in the two rows.
    std::vector<sDeviceRecord> devices = {device(0x010001, nullptr, nullptr, {}),
                                          device(0x030001, nullptr, nullptr, {})};
    devices[0].deviceName = text("\xE6\x9D\xB1\xE4\xBA\xAC");  // four columns in two code points
    devices[0].modelName = text("Wide");
    devices[1].deviceName = text("Lab");
    devices[1].modelName = text("Narrow");
    std::ostringstream out;
    printList(out, devices);
    std::istringstream lines(out.str());
    std::string line;
    std::vector<size_t> modelColumns;
    // The header comes first and then the rows in the order of `devices`, so each line is searched
    // for the one word it must contain.
    for (const char* model : {"MODEL", "Wide", "Narrow"}) {
        ASSERT_TRUE(std::getline(lines, line));
        const size_t at = line.find(model);
        ASSERT_NE(at, std::string::npos) << line;
        // The byte position is converted to columns. On the line of the wide name the two differ
        // by two, as its two characters take 6 bytes but 4 columns.
        modelColumns.push_back(displayWidth(line.substr(0, at)));
    }
    EXPECT_EQ(modelColumns, (std::vector<size_t>{23, 23, 23}));
}

// The parts are hexadecimal, with or without a leading zero. The first value beyond each limit is
// refused: bus 100, device 20 and function 8. So are a missing part, a wrong separator and a
// letter that is no hex digit.
TEST(TextUtil, ReadsOnlyWellFormedLocations)
{
    struct sCase {
        const char* text;
        bool valid;
        uint8_t bus, device, function;
    };
    const std::vector<sCase> cases = {
        {"0f:1f.7", true, 0x0F, 0x1F, 7}, {"FF:00.0", true, 0xFF, 0, 0},
        {"3:0.1", true, 3, 0, 1},         {"0f:20.0", false, 0, 0, 0},
        {"0f:1f.8", false, 0, 0, 0},      {"100:00.0", false, 0, 0, 0},
        {"3:0", false, 0, 0, 0},          {"03-00.1", false, 0, 0, 0},
        {":00.0", false, 0, 0, 0},        {"0g:00.0", false, 0, 0, 0},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t bus = 0;
        uint8_t deviceNumber = 0;
        uint8_t function = 0;
        ASSERT_EQ(parseLocation(c.text, bus, deviceNumber, function), c.valid);
        // For a refused text only the return value counts; the test asks nothing of the three
        // output variables then.
        if (c.valid) {
            EXPECT_EQ(bus, c.bus);
            EXPECT_EQ(deviceNumber, c.device);
            EXPECT_EQ(function, c.function);
        }
    }
}

// The library passes device-tree texts on in the ANSI code page (1252 here):
// only a text that is no UTF-8 is decoded.
TEST(AnsiText, OnlyTextThatIsNoUtf8IsDecodedFromTheCodePage)
{
    // The first case holds only for this code page, in which the bytes F4 and 80 are o with
    // circumflex and the euro sign. Under another one the expected texts would be wrong, so the
    // test stops.
    ASSERT_EQ(GetACP(), 1252u) << "the cases are code page 1252";
    // The first two cases show the same text, once in the code page and once already in UTF-8; the
    // second must pass through unchanged, or it would be decoded twice.
    struct sCase {
        const char* text;
        const char* shown;
        bool decoded;
    } const cases[] = {
        {"H\xF4te\x80", "H\xC3\xB4te\xE2\x82\xAC", true},
        {"H\xC3\xB4te\xE2\x82\xAC", "H\xC3\xB4te\xE2\x82\xAC", false},
        {"Host", "Host", false},
        {"", "", false},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.shown);
        // Starts with the opposite of the expected answer, so a function that forgets to set the
        // flag fails whichever answer is right.
        bool decoded = !c.decoded;
        EXPECT_EQ(decodeAnsiText(c.text, decoded), c.shown);
        EXPECT_EQ(decoded, c.decoded);
    }
}

}  // namespace
}  // namespace nKoVyrLs_15_0
