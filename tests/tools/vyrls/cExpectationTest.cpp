// vyrls --expect: what a file says against a rack built here, and the files it refuses.

#include "tests/tools/vyrls/recordValues.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/expect/cExpectation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

// Host 01:00.1 with ports A and B; HostPortADev1 03:00.1 on A with port Out; Far 05:00.1 on Out,
// without a category.
std::vector<sDeviceRecord> rack()
{
    // All three records start out empty, and what is not set below stays absent. Host thus has no
    // upstream port, and Far has no category.
    std::vector<sDeviceRecord> devices(3);
    // A handle packs the location into three bytes: 0x010001 is bus 01, device 00, function 1,
    // that is 01:00.1.
    devices[0].handle = 0x010001;
    devices[0].deviceName = text("Host");
    devices[0].modelName = text("HA-2");
    devices[0].deviceCategory = number(1);
    devices[0].ports = {{text("A"), text("MR00:00,E0")}, {text("B"), text("MR00:08,E0")}};
    devices[1].handle = 0x030001;
    devices[1].deviceName = text("HostPortADev1");
    devices[1].modelName = text("XC-4");
    devices[1].deviceCategory = number(2);
    // Path and name repeat those of Host's first port. They place this device on port A, which the
    // expectation states as "below" and "port".
    devices[1].upstreamPortSlotPath = text("MR00:00,E0");
    devices[1].upstreamPortName = text("A");
    devices[1].ports = {{text("Out"), text("MR00:00,00,E0")}};
    devices[2].handle = 0x050001;
    devices[2].deviceName = text("Far");
    // Written as bytes, so the text does not depend on the encoding of the source file. It has a
    // character of two bytes and one of four, which the encoding test below needs.
    devices[2].modelName = text("EP-1 \xC2\xB5\xF0\x9F\x98\x80");  // "EP-1 µ😀"
    // Repeats the path of port Out in the same way, one level deeper.
    devices[2].upstreamPortSlotPath = text("MR00:00,00,E0");
    devices[2].upstreamPortName = text("Out");
    return devices;
}

// The rack as it is, with `far` as the third device.
std::string fileWith(const std::string& host, const std::string& chassis, const std::string& far)
{
    // All three devices are listed in every file, so a case can change one of them while the other
    // two still agree with the rack.
    return "{\"devices\": [" + host + ", " + chassis + ", " + far + "]}";
}

// Here null is a statement of its own: nothing is above this device. It differs from leaving
// "below" out.
const std::string kHost = R"({"name": "Host", "model": "HA-2", "category": 1, "below": null})";
// The model and the category are left out, and what a file does not mention is not compared.
const std::string kChassis =
    R"({"name": "HostPortADev1", "location": "03:00.1", "below": "Host", "port": "A"})";
// Far has no category in the rack. Not mentioning it gives no difference, while asking for
// category 3 gives "found (none)".
const std::string kFar = R"({"name": "Far", "below": "HostPortADev1", "port": "Out"})";

TEST(cExpectation, ReportsEachThingTheRackDoesOtherwise)
{
    struct sCase {
        const char* what;
        std::string file;
        // One kind for each difference, in the same order as the lines.
        std::vector<std::string> kinds;
        std::vector<std::string> lines;
    };
    const std::vector<sCase> cases = {
        {"the rack as it is", fileWith(kHost, kChassis, kFar), {}, {}},
        {"another model",
         fileWith(kHost, R"({"name": "HostPortADev1", "model": "XC-9"})", kFar),
         {"model"},
         {"HostPortADev1: expected model XC-9, found XC-4"}},
        {"another location",
         fileWith(kHost, R"({"name": "HostPortADev1", "location": "04:00.1"})", kFar),
         {"location"},
         {"HostPortADev1 (XC-4): expected at 04:00.1, found at 03:00.1"}},
        {"a category that the device does not have",
         fileWith(kHost, kChassis, R"({"name": "Far", "category": 3})"),
         {"category"},
         {"Far (EP-1 \xC2\xB5\xF0\x9F\x98\x80): expected category 3, found (none)"}},
        {"another category",
         fileWith(R"({"name": "Host", "category": 4})", kChassis, kFar),
         {"category"},
         {"Host (HA-2): expected category 4, found 1"}},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is parsed and the rack built anew for each case, so nothing carries over from
        // the case before.
        const std::vector<sDifference> differences = cExpectation::fromText(c.file).compare(rack());
        std::vector<std::string> kinds;
        std::vector<std::string> lines;
        for (const sDifference& difference : differences) {
            kinds.push_back(difference.kind);
            lines.push_back(difference.text);
        }
        // The whole lists are compared, so a surplus difference or another order fails as well.
        // The first case, with empty lists, shows that a matching rack gives none.
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(lines, c.lines);
    }
}

std::string utf16le(const std::u16string& text, bool mark)
{
    // Without the mark the text starts right with its first character, and the reader has to
    // recognize the encoding from the bytes alone.
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (const char16_t unit : text) {
        // The low byte goes first. U+00B5 becomes B5 00, and U+1F600, which takes the two units
        // D83D and DE00, becomes 3D D8 00 DE.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(cExpectation, ReadsUtf8AndUtf16LeWithOrWithoutAMark)
{
    // Windows PowerShell 5.1's `vyrls --json > rack.json` writes UTF-16LE with its mark.
    const std::u16string file =
        u"{\"devices\": [{\"name\": \"Host\"}, {\"name\": \"HostPortADev1\"},"
        u" {\"name\": \"Far\", \"model\": \"EP-1 \u00B5\U0001F600\"}]}";
    // The same text as above in UTF-8, so all four encodings must give the same result.
    const std::string utf8 =
        "{\"devices\": [{\"name\": \"Host\"}, {\"name\": \"HostPortADev1\"},"
        " {\"name\": \"Far\", \"model\": \"EP-1 \xC2\xB5\xF0\x9F\x98\x80\"}]}";
    const std::vector<std::pair<const char*, std::string>> encodings = {
        {"UTF-8", utf8},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16LE with its mark", utf16le(file, true)},
        {"UTF-16LE", utf16le(file, false)},
    };
    for (const auto& [what, bytes] : encodings) {
        std::vector<sDifference> differences;
        // The assignment happens inside the macro, so the variable is declared before it. A thrown
        // error ends the test and names the encoding.
        ASSERT_NO_THROW(differences = cExpectation::fromText(bytes).compare(rack())) << what;
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list. The list is empty only if both characters of the model survived decoding.
        EXPECT_TRUE(differences.empty()) << what << ": " << differences.front().text;
    }
}

TEST(cExpectation, RefusesAFileItCannotUseAndSaysWhere)
{
    struct sCase {
        const char* what;
        std::string file;
        std::string message;
    };
    // Devices are counted from 1 in the messages. The large numbers must be refused, not cut down:
    // 4294967295 would turn into -1 in 32 bits, and 16777216 needs one bit more than the three
    // bytes of a location. The texts with zero bytes are given with their length, as a plain
    // literal would end at the first zero; the last has five bytes, a mark, one whole unit and
    // half of another.
    const std::vector<sCase> cases = {
        {"two devices at one location",
         R"({"devices": [{"name": "A", "location": "03:00.1"}, {"name": "B", "location": "03:00.1"}]})",
         "two devices are at 03:00.1"},
        {"two devices of one name", R"({"devices": [{"name": "A"}, {"name": "A"}]})",
         "two devices are named \"A\""},
        {"a port without the device it belongs to",
         R"({"devices": [{"name": "A", "port": "Out"}]})", "device 1: \"port\" needs \"below\""},
        {"a link at a speed that PCI Express has not",
         R"({"devices": [{"name": "A", "link": "12 GT/s x16"}]})",
         "device 1: \"link\" is \"12 GT/s x16\", not a link such as \"16 GT/s x16\" or \"at least 8 GT/s "
         "x8\" (2.5, 5, 8, 16, 32 or 64 GT/s)"},
        {"a link without its width", R"({"devices": [{"name": "A", "link": "at least 8 GT/s"}]})",
         "device 1: \"link\" is \"at least 8 GT/s\", not a link such as \"16 GT/s x16\" or \"at least 8 "
         "GT/s x8\" (2.5, 5, 8, 16, 32 or 64 GT/s)"},
        {"a number beyond a double",
         R"({"devices": [{"name": "A"}, {"name": "B", "category": 1e400}]})",
         "device 2: \"category\": 1e400 is out of range"},
        {"the largest unsigned number",
         R"({"devices": [{"name": "A", "category": 18446744073709551615}]})",
         "device 1: \"category\": 18446744073709551615 is out of range (-2147483648 to 2147483647)"},
        {"one above the range", R"({"devices": [{"name": "A", "category": 2147483648}]})",
         "device 1: \"category\": 2147483648 is out of range (-2147483648 to 2147483647)"},
        {"one below the range", R"({"devices": [{"name": "A", "category": -2147483649}]})",
         "device 1: \"category\": -2147483649 is out of range (-2147483648 to 2147483647)"},
        {"a fraction", R"({"devices": [{"name": "A", "category": 2.5}]})",
         "device 1: \"category\" must be a whole number or null, not 2.5"},
        {"a recorded handle beyond a location", R"({"devices": [{"handle": 16777216}]})",
         "device 1: \"handle\": 16777216 is out of range (0 to 16777215)"},
        {"a recorded category beyond the range",
         R"({"devices": [{"handle": 65537, "deviceCategory": 4294967295}]})",
         "device 1: \"deviceCategory\": 4294967295 is out of range (-2147483648 to 2147483647)"},
        {"UTF-16BE", std::string("\xFE\xFF\0{", 4),
         "UTF-16 big-endian text; save it as UTF-8 or UTF-16LE"},
        {"half a UTF-16 character", std::string("\xFF\xFE{\0\"", 5),
         "UTF-16 text that ends in half a character"},
    };
    for (const sCase& c : cases) {
        try {
            cExpectation::fromText(c.file);
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const cExpectationFileError& error) {
            // The message is compared in full, including the place it names.
            EXPECT_EQ(error.what(), c.message) << c.what;
        }
    }
}

TEST(cExpectation, EchoesNoByteOfAFileThatIsNoText)
{
    // The first text starts with bytes that are no mark of an encoding; the second is proper JSON
    // except for one byte inside a string.
    for (const std::string& file :
         {std::string("\xFF\xFF{}"), std::string("{\"devices\": [{\"name\": \"\xFF\"}]}")}) {
        try {
            cExpectation::fromText(file);
            ADD_FAILURE() << "accepted";
        } catch (const cExpectationFileError& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 can match only at the start, so this checks the
            // prefix.
            EXPECT_EQ(message.rfind("not JSON: ", 0), 0u) << message;
            // sanitizeUtf8 must find nothing to change, which means that the bad byte was not
            // copied into the message as it is.
            EXPECT_EQ(message, sanitizeUtf8(message));
        }
    }
}

}  // namespace
}  // namespace nKoVyrLs_15_0
