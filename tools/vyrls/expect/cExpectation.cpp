/*
 * Reads what a rack should hold and lists how a live rack differs from it. The bytes of a file
 * become UTF-8 text, then JSON, then one list of sExpectedDevice, whether the file was written by
 * hand or recorded; input refused on that way ends in a cExpectationFileError. cComparison then
 * pairs expected with live devices, by name first and by location second, and marks the live
 * devices that moved or were renamed. Only then does it report, because the line for one device
 * can depend on the marks of the devices above it.
 */
#include "tools/vyrls/expect/cExpectation.h"

#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cTopology.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace nKoVyrLs_15_0 {
namespace {

// The way out for a file that is refused. fromFile catches this type to put the path before the
// text, so a check that throws another type would lose the path.
[[noreturn]] void reject(const std::string& why)
{
    throw cExpectationFileError(why);
}

std::string quoted(const std::string& text)
{
    return join({"\"", sanitizeUtf8(text), "\""});
}

// --- Text ------------------------------------------------------------------

void appendUtf8(std::string& out, uint32_t code)
{
    // The size of the code decides the number of bytes: U+00E9 lies below 0x800 and becomes C3 A9,
    // U+20AC becomes E2 82 AC. The caller refuses lone surrogates, and a pair gives 0x10FFFF at
    // most, so four bytes are enough.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf16LeToUtf8(std::string_view bytes)
{
    // An even size is also what lets unit() read at + 1 without a test of its own.
    if (bytes.size() % 2 != 0) {
        reject("UTF-16 text that ends in half a character");
    }
    // The low byte comes first: 41 00 gives 0x0041. Without the casts to unsigned char, a byte
    // above 0x7F could be extended as a negative number.
    const auto unit = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 2) {
        uint32_t code = unit(at);
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        const bool low = code >= 0xDC00 && code <= 0xDFFF;
        // The size is even, so at + 2 < size means that a whole further unit follows. The pair
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step skips its
        // second half.
        if (high && at + 2 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (high || low) {
            // A pair uses up both of its units above, so a low surrogate that gets here has no
            // high one before it.
            reject("UTF-16 text with a lone surrogate at byte " + std::to_string(at));
        }
        appendUtf8(out, code);
    }
    return out;
}

// The file's text as UTF-8. It may be UTF-8 or UTF-16LE (what Windows PowerShell 5.1's `>`
// writes), either with or without its byte order mark.
std::string utf8Text(const std::string& bytes)
{
    // rfind with position 0 matches only at the start of the text. The byte order marks are tested
    // before the guess by a zero byte, and a mark is cut off because it is no part of the JSON.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        return bytes.substr(3);
    }
    if (bytes.rfind("\xFF\xFE", 0) == 0) {
        return utf16LeToUtf8(std::string_view(bytes).substr(2));
    }
    if (bytes.rfind("\xFE\xFF", 0) == 0) {
        reject("UTF-16 big-endian text; save it as UTF-8 or UTF-16LE");
    }
    // JSON starts with an ASCII character, which UTF-16LE follows with a zero byte.
    if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') {
        return utf16LeToUtf8(bytes);
    }
    // Anything else is passed on as UTF-8; the JSON parser refuses a text with ill-formed bytes.
    return bytes;
}

// Without nlohmann's "[json.exception.parse_error.101] " tag, and no byte of the file raw.
std::string withoutLibraryTag(const std::string& what)
{
    const size_t tag = what.find("] ");
    return sanitizeUtf8(tag == std::string::npos ? what : what.substr(tag + 2));
}

// Where the parser is: the device and the member whose value it reads.
class cParsePlace {
public:
    // fromText passes on each event of the parser, in the order of the document. levels is the
    // stack of the objects and arrays open at that moment, outermost first.
    void note(tJson::parse_event_t event, const tJson& parsed)
    {
        using tEvent = tJson::parse_event_t;
        // An end closes the innermost level and is no new element, so it must not reach the count
        // below.
        if (event == tEvent::object_end || event == tEvent::array_end) {
            levels.pop_back();
            return;
        }
        // The key stays in place until the next one of the same object, so it still names the
        // member while its value is read.
        if (event == tEvent::key) {
            levels.back().key = parsed.get<std::string>();
            return;
        }
        // This level is the parent of what starts now, so the count has to rise before a new level
        // is pushed. The second device thus makes the count of "devices" 2 while its own members
        // are being read.
        if (!levels.empty() && levels.back().array) {
            ++levels.back().count;  // counted as it starts
        }
        if (event == tEvent::object_start || event == tEvent::array_start) {
            levels.push_back({event == tEvent::array_start, 0, std::string()});
        }
    }

    // "device 2: \"category\": ", as the messages about a device begin.
    std::string text() const
    {
        // A device's members are read at the third level: the top object, the "devices" array and
        // the device itself. With keys "devices" and "category" and a count of 2, the result is
        // the text shown above.
        std::string out;
        if (levels.size() >= 3 && !levels[0].array && levels[0].key == "devices" &&
            levels[1].array) {
            out = "device " + std::to_string(levels[1].count) + ": ";
        }
        if (!levels.empty() && !levels.back().array) {
            out += quoted(levels.back().key) + ": ";
        }
        return out;
    }

private:
    struct sLevel {
        bool array;
        size_t count;     // the elements of an array so far
        std::string key;  // the member of an object being read
    };
    std::vector<sLevel> levels;
};

// --- Reading ---------------------------------------------------------------

std::optional<std::string> optionalText(const tJson& object, const char* key,
                                        const std::string& where)
{
    // A missing member and a null one give the same answer. A caller that must tell them apart, as
    // handWritten does for "below", asks contains() as well.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        reject(where + ": " + quoted(key) + " must be a text or null");
    }
    return it->get<std::string>();
}

// Whether the number lies in [low, high], whatever JSON type holds it.
bool withinRange(const tJson& number, int64_t low, int64_t high)
{
    // Compared as uint64_t, since a number above the range of int64_t would turn negative in a
    // cast. low is not tested here: the callers pass 0 or a negative low, and one with a positive
    // low would need that test too.
    if (number.is_number_unsigned()) {
        return number.get<uint64_t>() <= static_cast<uint64_t>(high);
    }
    // The parser holds whole numbers from 0 up as unsigned, so among parsed numbers this branch
    // serves the negative ones.
    if (number.is_number_integer()) {
        return number.get<int64_t>() >= low && number.get<int64_t>() <= high;
    }
    // Numbers with a fraction or an exponent, such as 2.5 or 1e3, are held as double.
    const double value = number.get<double>();
    return value >= static_cast<double>(low) && value <= static_cast<double>(high);
}

// A whole number from `low` to `high`; `what` says what it must be otherwise.
int64_t wholeNumber(const tJson& value, const char* key, const std::string& where, int64_t low,
                    int64_t high, const char* what)
{
    const std::string member = where + ": " + quoted(key);
    if (!value.is_number()) {
        reject(member + " must be " + what);
    }
    // The range goes before the test for a whole number: a category of 1e10 is called out of
    // range, while 2.5 passes here and is refused below.
    if (!withinRange(value, low, high)) {
        reject(member + ": " + value.dump() + " is out of range (" + std::to_string(low) + " to " +
               std::to_string(high) + ")");
    }
    // Goes by the way the number is held, not by its value, so 2.0 is refused too.
    if (!value.is_number_integer()) {
        reject(member + " must be " + what + ", not " + value.dump());
    }
    return value.get<int64_t>();
}

std::optional<int32_t> optionalInt(const tJson& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    // The bounds are those of int32_t itself, so the cast loses nothing.
    return static_cast<int32_t>(wholeNumber(*it, key, where, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max(),
                                            "a whole number or null"));
}

std::string normalLocation(const std::string& text, const std::string& where)
{
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    if (!parseLocation(text, bus, device, function)) {
        reject(where + ": " + quoted(text) + " is not a PCI location BB:DD.F");
    }
    // Formatting the parsed parts gives one spelling, so that locations can be compared as plain
    // texts with those of live handles. The handle has the bus above bit 16, the device above bit
    // 8 and the function below: 0a:00.1 is 0x0A0001.
    return formatLocation(bus * 65536u + device * 256u + function);
}

// "16 GT/s x16" or "at least 8 GT/s x8".
sExpectedLink expectedLink(const std::string& text, const std::string& where)
{
    sExpectedLink link;
    std::string rest = text;
    const std::string floor = "at least ";
    if (rest.rfind(floor, 0) == 0) {
        link.minimum = true;
        rest = rest.substr(floor.size());
    }
    char rate[16] = {};
    unsigned width = 0;
    int used = 0;
    // The scan reads at most 15 characters into rate, which leaves room for the terminating zero.
    // %n is not counted in the result, so 2 means that both fields were read, and used must reach
    // the end of the text: "16 GT/s x16 extra" is refused.
    if (std::sscanf(rest.c_str(), "%15[0-9.] GT/s x%u%n", rate, &width, &used) == 2 &&
        static_cast<size_t>(used) == rest.size() && width > 0 && width <= 32) {
        // The rate is compared as text, so it has to be spelled as speedText spells it.
        for (uint32_t code = 1; code <= 6; ++code) {
            if (speedText(code) == std::string(rate) + " GT/s") {
                link.speed = code;
            }
        }
    }
    // The speed is still 0 both when the scan failed and when no code matched, so this one test
    // covers the two cases.
    if (link.speed == 0) {
        reject(where + ": \"link\" is " + quoted(text) +
               ", not a link such as \"16 GT/s x16\" or \"at least 8 GT/s x8\" (2.5, 5, 8, 16, "
               "32 or 64 GT/s)");
    }
    link.width = width;
    // Built anew from the codes, which gives the expected link the same spelling as the found one
    // beside it in a message.
    link.text = (link.minimum ? floor : std::string()) + linkText(link.speed, link.width);
    return link;
}

sExpectedDevice handWritten(const tJson& object, const std::string& where)
{
    static const std::set<std::string> kMembers = {"name",  "location", "model", "category",
                                                   "below", "port",     "link"};
    // A misspelled member would otherwise be passed over, and what it expects would never be
    // compared.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (kMembers.count(it.key()) == 0) {
            reject(where + ": unknown member " + quoted(it.key()));
        }
    }
    sExpectedDevice device;
    device.name = optionalText(object, "name", where);
    if (const auto location = optionalText(object, "location", where)) {
        device.location = normalLocation(*location, where);
    }
    // These are the two things by which cComparison pairs a device; without both it could only
    // ever be reported as missing.
    if (!device.name && !device.location) {
        reject(where + ": needs a \"name\" or a \"location\"");
    }
    device.model = optionalText(object, "model", where);
    device.category = optionalInt(object, "category", where);
    // Presence alone counts: "below": null expects no upstream device, while a file without the
    // member says nothing about the place.
    device.placed = object.contains("below");
    device.below = optionalText(object, "below", where);
    device.port = optionalText(object, "port", where);
    // A port belongs to the device named in "below"; without one, be it absent or null, there is
    // nothing it could be a port of.
    if (device.port && !device.below) {
        reject(where + ": \"port\" needs \"below\"");
    }
    if (const auto link = optionalText(object, "link", where)) {
        device.link = expectedLink(*link, where);
    }
    return device;
}

sTextValue recordedText(const tJson& value, const std::string& where, const char* key)
{
    // Null leaves the result as it was built; only a text sets the status and the value together.
    sTextValue result;
    if (!value.is_null()) {
        if (!value.is_string()) {
            reject(where + ": " + quoted(key) + " must be a text or null");
        }
        result.status = kVyrManSuccess;
        result.value = value.get<std::string>();
    }
    return result;
}

// Finds the member by its key and treats a missing one like null.
sTextValue recordedText(const tJson& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    return it == object.end() ? sTextValue{} : recordedText(*it, where, key);
}

std::vector<sTextValue> recordedPorts(const tJson& object, const char* key,
                                      const std::string& where)
{
    std::vector<sTextValue> ports;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return ports;
    }
    if (!it->is_array()) {
        reject(where + ": " + quoted(key) + " must be an array");
    }
    // A null entry is kept as an absent value rather than skipped, because the position in the
    // array is the number of the port.
    for (const tJson& port : *it) {
        ports.push_back(recordedText(port, where, key));
    }
    return ports;
}

// A device object of a `vyrls --json` output, with what the comparison needs.
sDeviceRecord recorded(const tJson& object, const std::string& where)
{
    // Required because the handle gives the device its order, its location and, without a name,
    // its label.
    const auto handle = object.find("handle");
    if (handle == object.end()) {
        reject(where + ": \"handle\" must be a device handle");
    }
    sDeviceRecord record;
    // 0xFFFFFF is the largest handle with one byte each for bus, device and function.
    record.handle = static_cast<uint32_t>(
        wholeNumber(*handle, "handle", where, 0, 0xFFFFFF, "a device handle"));
    record.deviceName = recordedText(object, "deviceName", where);
    record.modelName = recordedText(object, "modelName", where);
    record.upstreamPortSlotPath = recordedText(object, "upstreamPortSlotPath", where);
    record.upstreamPortName = recordedText(object, "upstreamPortName", where);
    if (const auto category = optionalInt(object, "deviceCategory", where)) {
        record.deviceCategory = {kVyrManSuccess, *category};
    }
    const std::vector<sTextValue> slotPaths = recordedPorts(object, kPortSlotPathKey, where);
    const std::vector<sTextValue> names = recordedPorts(object, kPortNameKey, where);
    // The longer list decides the number of ports. With three slot paths and two names, the third
    // port has a slot path and an absent name.
    record.ports.resize(std::max(slotPaths.size(), names.size()));
    for (size_t p = 0; p < record.ports.size(); ++p) {
        record.ports[p].slotPath = p < slotPaths.size() ? slotPaths[p] : sTextValue{};
        record.ports[p].name = p < names.size() ? names[p] : sTextValue{};
    }
    return record;
}

std::string recordLabel(const sDeviceRecord& record)
{
    // Used for recorded and live devices alike, so a device without a name is referred to by its
    // location on both sides.
    return record.deviceName.present() ? record.deviceName.value : formatLocation(record.handle);
}

// What a recorded rack says about every device, its place included.
std::vector<sExpectedDevice> fromRecords(std::vector<sDeviceRecord> records)
{
    // topology.below answers with positions in records, so the order has to be settled before the
    // topology is built.
    std::sort(records.begin(), records.end(),
              [](const sDeviceRecord& a, const sDeviceRecord& b) { return a.handle < b.handle; });
    const cTopology topology(records);
    // devices[d] describes records[d], which lets the loop write the place of a child by its
    // index. The child's own turn does not touch below or port, so it does not matter which of the
    // two comes first.
    std::vector<sExpectedDevice> devices(records.size());
    for (size_t d = 0; d < records.size(); ++d) {
        const sDeviceRecord& record = records[d];
        sExpectedDevice& device = devices[d];
        if (record.deviceName.present()) {
            device.name = record.deviceName.value;
        }
        device.location = formatLocation(record.handle);
        if (record.modelName.present()) {
            device.model = record.modelName.value;
        }
        if (record.deviceCategory.present()) {
            device.category = record.deviceCategory.value;
        }
        // Set for top devices as well: with below left empty, they are expected to have no
        // upstream device.
        device.placed = true;
        for (size_t p = 0; p < record.ports.size(); ++p) {
            for (const size_t child : topology.below(d, p)) {
                devices[child].below = recordLabel(record);
                // Without a recorded name the port stays open, and placementAgrees compares the
                // upstream device alone.
                if (record.ports[p].name.present()) {
                    devices[child].port = record.ports[p].name.value;
                }
            }
        }
    }
    return devices;
}

// The comparison pairs one expected device with one live device, and resolve() takes the first
// that fits, so a name or location used twice would be ambiguous. insert().second is false when
// the text is in the set already.
void rejectDuplicates(const std::vector<sExpectedDevice>& devices)
{
    std::set<std::string> names;
    std::set<std::string> locations;
    for (const sExpectedDevice& device : devices) {
        if (device.name && !names.insert(*device.name).second) {
            reject("two devices are named " + quoted(*device.name));
        }
        if (device.location && !locations.insert(*device.location).second) {
            reject("two devices are at " + *device.location);
        }
    }
}

std::vector<sExpectedDevice> readDocument(const tJson& document)
{
    // The member is looked for before it is read, because operator[] on a constant tJson needs a
    // key that exists.
    if (!document.is_object() || !document.contains("devices") || !document["devices"].is_array()) {
        reject("expected an object with a \"devices\" array");
    }
    const tJson& list = document["devices"];
    // A single device with a "handle" makes the whole list a recorded one. The other entries then
    // need a handle too, or recorded() refuses them.
    const bool recordedForm = std::any_of(list.begin(), list.end(), [](const tJson& d) {
        return d.is_object() && d.contains("handle");
    });
    std::vector<sDeviceRecord> records;
    std::vector<sExpectedDevice> devices;
    for (size_t i = 0; i < list.size(); ++i) {
        // Counts from 1, in step with the number that cParsePlace::text gives.
        const std::string where = "device " + std::to_string(i + 1);
        if (!list[i].is_object()) {
            reject(where + ": expected an object");
        }
        if (recordedForm) {
            records.push_back(recorded(list[i], where));
        } else {
            devices.push_back(handWritten(list[i], where));
        }
    }
    // Waits until the whole list is read, since the place of a device follows from the ports of
    // the others.
    if (recordedForm) {
        devices = fromRecords(std::move(records));
    }
    rejectDuplicates(devices);
    return devices;
}

// --- Comparing -------------------------------------------------------------

constexpr size_t kNone = static_cast<size_t>(-1);

// Both members are positions: of a device in the live list and of a port in that device's ports.
// port means something only when device is not kNone.
struct sLivePlace {
    size_t device = kNone;  // kNone: below no device
    size_t port = 0;
};

// Serves one comparison, in which e is a position in the expected list and l one in the live list.
// Both lists are held by reference and must outlive the object. The pairs and differences are not
// reset, so run() is for a single call.
class cComparison {
public:
    cComparison(const std::vector<sExpectedDevice>& expected,
                const std::vector<sDeviceRecord>& live)
        : expectedDevices(expected),
          liveDevices(live),
          places(live.size()),
          match(expected.size(), kNone),
          matchedByLocation(expected.size(), false),
          liveMatch(live.size(), kNone),
          moved(live.size(), false),
          renamed(live.size(), false)
    {
        // Turns the downward lists of the topology into one upward link per device. A device that
        // is below no port keeps kNone.
        const cTopology topology(live);
        for (size_t d = 0; d < live.size(); ++d) {
            for (size_t p = 0; p < live[d].ports.size(); ++p) {
                for (const size_t child : topology.below(d, p)) {
                    places[child] = {d, p};
                }
            }
        }
    }

    std::vector<sDifference> run()
    {
        // Names come first, so a location decides only about devices that no name has paired.
        matchByName();
        matchByLocation();
        // The marks are complete before the first report, because nameExplained reads those of
        // upstream devices, which may stand later in the list.
        for (size_t e = 0; e < expectedDevices.size(); ++e) {
            if (match[e] != kNone) {
                moved[match[e]] = !placementAgrees(e);
                renamed[match[e]] = nameDiffers(e);
            }
        }
        for (size_t e = 0; e < expectedDevices.size(); ++e) {
            if (match[e] == kNone) {
                reportMissing(e);
                continue;
            }
            reportName(e);
            reportPlacement(e);
            reportAttributes(e);
        }
        // What no expected device has claimed by now is unexpected; these lines follow those of
        // the expected devices.
        for (size_t l = 0; l < liveDevices.size(); ++l) {
            if (liveMatch[l] == kNone) {
                reportUnexpected(l);
            }
        }
        return differences;
    }

private:
    // Keeps match and liveMatch the inverse of each other. The two searches test liveMatch before
    // they call this, so a live device is never given to two expected ones.
    void pair(size_t e, size_t l, bool byLocation)
    {
        match[e] = l;
        liveMatch[l] = e;
        matchedByLocation[e] = byLocation;
    }

    void matchByName()
    {
        for (size_t e = 0; e < expectedDevices.size(); ++e) {
            // An expected device without a name leaves the loop at once. When two live devices
            // share a name, the first free one is taken and the other is left for matchByLocation
            // or the unexpected ones.
            for (size_t l = 0; expectedDevices[e].name && l < liveDevices.size(); ++l) {
                const sTextValue& name = liveDevices[l].deviceName;
                if (liveMatch[l] == kNone && name.present() &&
                    name.value == *expectedDevices[e].name) {
                    pair(e, l, false);
                    break;
                }
            }
        }
    }

    // A device whose name changed is still found where it is plugged in.
    void matchByLocation()
    {
        for (size_t e = 0; e < expectedDevices.size(); ++e) {
            // The first condition skips devices paired by name and also ends the search after a
            // hit. An expected A at 05:00.1 is paired with a live B at 05:00.1, which nameDiffers
            // notices later.
            for (size_t l = 0;
                 match[e] == kNone && expectedDevices[e].location && l < liveDevices.size(); ++l) {
                if (liveMatch[l] == kNone &&
                    formatLocation(liveDevices[l].handle) == *expectedDevices[e].location) {
                    pair(e, l, true);
                }
            }
        }
    }

    std::optional<size_t> resolve(const std::string& reference) const
    {
        // Names go first, so a name that looks like a location is still found as a name. A device
        // without a name equals no reference.
        for (size_t e = 0; e < expectedDevices.size(); ++e) {
            if (expectedDevices[e].name == reference) {
                return e;
            }
        }
        uint8_t bus = 0;
        uint8_t device = 0;
        uint8_t function = 0;
        if (!parseLocation(reference, bus, device, function)) {
            return std::nullopt;
        }
        const std::string location = formatLocation(bus * 65536u + device * 256u + function);
        for (size_t e = 0; e < expectedDevices.size(); ++e) {
            if (expectedDevices[e].location == location) {
                return e;
            }
        }
        return std::nullopt;
    }

    // A reference to a device that the file does not list is taken as a live name or location.
    bool isReferenced(size_t l, const std::string& reference) const
    {
        // A listed device is followed through its pair, whatever the live device is called now, so
        // renaming an upstream device does not make those below it count as moved. If the listed
        // device is missing, no live device fits.
        if (const auto e = resolve(reference)) {
            return match[*e] == l;
        }
        return liveLabel(l) == reference || formatLocation(liveDevices[l].handle) == reference;
    }

    bool placementAgrees(size_t e) const
    {
        // Needs a paired e, since match[e] is used as an index; nameDiffers and title need the
        // same.
        const sExpectedDevice& device = expectedDevices[e];
        const sLivePlace& place = places[match[e]];
        if (!device.placed) {
            return true;
        }
        // When either side has no upstream device, the two agree only if neither has one.
        if (!device.below || place.device == kNone) {
            return !device.below && place.device == kNone;
        }
        // A port that the file leaves out is not compared. A live port without a name is compared
        // as "#" and its position, so "#2" can be expected.
        return isReferenced(place.device, *device.below) &&
               (!device.port || portLabel(place) == *device.port);
    }

    bool nameDiffers(size_t e) const
    {
        // A pair made by name agrees in the name already, so only pairs made by location can
        // differ. A live device without a name counts as different.
        const sTextValue& found = liveDevices[match[e]].deviceName;
        return matchedByLocation[e] && expectedDevices[e].name &&
               (!found.present() || found.value != *expectedDevices[e].name);
    }

    // A name derived from the cabling follows a move, or a renamed device upstream,
    // that has its own line already.
    bool nameExplained(size_t l) const
    {
        // A device's own renamed mark is not asked for, as that is what the caller wants
        // explained. If a chassis and two devices below it have new names, the chassis gets a line
        // and the two do not.
        if (moved[l]) {
            return true;
        }
        // Climbs from one upstream device to the next until one has none, so it relies on places
        // holding no cycle.
        for (size_t at = places[l].device; at != kNone; at = places[at].device) {
            if (moved[at] || renamed[at]) {
                return true;
            }
        }
        return false;
    }

    std::string liveLabel(size_t l) const { return recordLabel(liveDevices[l]); }

    // Needs a place whose device is not kNone. The position in the substitute label counts from 0.
    std::string portLabel(const sLivePlace& place) const
    {
        const sTextValue& name = liveDevices[place.device].ports[place.port].name;
        return name.present() ? name.value : join({"#", std::to_string(place.port)});
    }

    // The two overloads give the live and the expected place the same members, with null for what
    // is absent, so that both sides of a difference can be compared member by member.
    tJson placeJson(const sLivePlace& place) const
    {
        if (place.device == kNone) {
            return {{"below", nullptr}, {"port", nullptr}};
        }
        return {{"below", liveLabel(place.device)}, {"port", portLabel(place)}};
    }

    static tJson placeJson(const sExpectedDevice& device)
    {
        return {{"below", device.below ? tJson(*device.below) : tJson(nullptr)},
                {"port", device.port ? tJson(*device.port) : tJson(nullptr)}};
    }

    std::string placeText(const sLivePlace& place) const
    {
        if (place.device == kNone) {
            return "without an upstream device";
        }
        return "below " + sanitizeUtf8(liveLabel(place.device)) + " port " +
               sanitizeUtf8(portLabel(place));
    }

    static std::string placeText(const sExpectedDevice& device)
    {
        if (!device.below) {
            return "without an upstream device";
        }
        return "below " + sanitizeUtf8(*device.below) +
               (device.port ? " port " + sanitizeUtf8(*device.port) : "");
    }

    // "HostPortADev2 (Tessaro XC-4 Expansion Chassis)", the model as the rack has it.
    std::string title(size_t e) const
    {
        const sExpectedDevice& device = expectedDevices[e];
        const sTextValue& model = liveDevices[match[e]].modelName;
        // The expected model stands in only when the live device has none.
        const std::optional<std::string> shown =
            model.present() ? std::optional(model.value) : device.model;
        return sanitizeUtf8(device.label()) + (shown ? " (" + sanitizeUtf8(*shown) + ")" : "");
    }

    // The text is for people, and callers sanitize names and models for it; device, expected and
    // found carry them as they are. A null expected or found stands for a side that has nothing.
    void add(const char* kind, const std::string& device, tJson expected, tJson found,
             std::string text)
    {
        differences.push_back(
            {kind, device, std::move(expected), std::move(found), std::move(text)});
    }

    void reportMissing(size_t e)
    {
        // title() cannot be used here, as it reads the live device of the pair and there is none.
        const sExpectedDevice& device = expectedDevices[e];
        tJson expected = {{"name", device.name ? tJson(*device.name) : tJson(nullptr)},
                          {"location", device.location ? tJson(*device.location) : tJson(nullptr)},
                          {"model", device.model ? tJson(*device.model) : tJson(nullptr)}};
        expected.update(placeJson(device));
        std::string text = "missing: " + sanitizeUtf8(device.label());
        text += device.model ? " (" + sanitizeUtf8(*device.model) + ")" : "";
        // The place is mentioned only when the file says something about it.
        text += device.placed ? ", expected " + placeText(device) : "";
        add("missing", device.label(), expected, nullptr, text);
    }

    void reportUnexpected(size_t l)
    {
        const sDeviceRecord& device = liveDevices[l];
        tJson found = {
            {"name", device.deviceName.present() ? tJson(device.deviceName.value) : tJson(nullptr)},
            {"location", formatLocation(device.handle)},
            {"model", device.modelName.present() ? tJson(device.modelName.value) : tJson(nullptr)}};
        found.update(placeJson(places[l]));
        // Starts with the location, which a live device has even when it lacks a name and a model.
        std::string text = "unexpected: " + formatLocation(device.handle) + " ";
        text += device.modelName.present() ? sanitizeUtf8(device.modelName.value) : kAbsent;
        text +=
            device.deviceName.present() ? " (" + sanitizeUtf8(device.deviceName.value) + ")" : "";
        text += " " + placeText(places[l]);
        add("unexpected", liveLabel(l), nullptr, found, text);
    }

    void reportName(size_t e)
    {
        const size_t l = match[e];
        // A new name gets a line only where it starts; below a moved or renamed device it is taken
        // as a consequence.
        if (!renamed[l] || nameExplained(l)) {
            return;
        }
        const sTextValue& found = liveDevices[l].deviceName;
        const std::string text =
            title(e) + ": " + formatLocation(liveDevices[l].handle) +
            (found.present() ? " is named " + sanitizeUtf8(found.value) : " has no name");
        // The expected name is present here, because nameDiffers sets the mark only for a device
        // that has one.
        add("name", expectedDevices[e].label(), *expectedDevices[e].name,
            found.present() ? tJson(found.value) : tJson(nullptr), text);
    }

    void reportPlacement(size_t e)
    {
        const size_t l = match[e];
        if (!moved[l]) {
            return;
        }
        add("placement", expectedDevices[e].label(), placeJson(expectedDevices[e]),
            placeJson(places[l]),
            title(e) + ": expected " + placeText(expectedDevices[e]) + ", found " +
                placeText(places[l]));
    }

    void reportAttributes(size_t e)
    {
        const sExpectedDevice& device = expectedDevices[e];
        const sDeviceRecord& found = liveDevices[match[e]];
        const std::string location = formatLocation(found.handle);
        // Only a pair made by name can differ here; the others were found by this very location.
        if (device.location && location != *device.location) {
            add("location", device.label(), *device.location, location,
                title(e) + ": expected at " + *device.location + ", found at " + location);
        }
        // A live device without a model counts as a difference, not as unknown; the category below
        // is treated the same way.
        if (device.model &&
            (!found.modelName.present() || found.modelName.value != *device.model)) {
            const std::string shown =
                found.modelName.present() ? sanitizeUtf8(found.modelName.value) : kAbsent;
            // title() would put the found model in front of the expected one, so the label stands
            // alone here.
            add("model", device.label(), *device.model,
                found.modelName.present() ? tJson(found.modelName.value) : tJson(nullptr),
                sanitizeUtf8(device.label()) + ": expected model " + sanitizeUtf8(*device.model) +
                    ", found " + shown);
        }
        if (device.category &&
            (!found.deviceCategory.present() || found.deviceCategory.value != *device.category)) {
            const bool present = found.deviceCategory.present();
            add("category", device.label(), *device.category,
                present ? tJson(found.deviceCategory.value) : tJson(nullptr),
                title(e) + ": expected category " + std::to_string(*device.category) + ", found " +
                    (present ? std::to_string(found.deviceCategory.value) : kAbsent));
        }
        reportLink(e, found);
    }

    void reportLink(size_t e, const sDeviceRecord& found)
    {
        const sExpectedDevice& device = expectedDevices[e];
        if (!device.link) {
            return;
        }
        const std::optional<uint32_t> speed = found.link.speed();
        const std::optional<uint32_t> width = found.link.width();
        const bool known = speed && width;
        // A minimum has to be met by speed and width alike: "at least 8 GT/s x8" accepts 16 GT/s
        // x8 but not 16 GT/s x4. Without "at least", a faster or wider link is a difference too.
        // An unknown link state never agrees.
        const bool agrees =
            known &&
            (device.link->minimum ? *speed >= device.link->speed && *width >= device.link->width
                                  : *speed == device.link->speed && *width == device.link->width);
        if (agrees) {
            return;
        }
        const std::string shown = known ? linkText(speed, width) : "no link state";
        add("link", device.label(), device.link->text,
            known ? tJson(linkText(speed, width)) : tJson(nullptr),
            title(e) + ": expected link " + device.link->text + ", found " + shown);
    }

    const std::vector<sExpectedDevice>& expectedDevices;
    const std::vector<sDeviceRecord>& liveDevices;
    std::vector<sLivePlace> places;
    std::vector<size_t> match;            // expected -> live
    std::vector<bool> matchedByLocation;  // expected
    std::vector<size_t> liveMatch;        // live -> expected
    std::vector<bool> moved;              // live: its placement differs
    std::vector<bool> renamed;            // live: found at the place of a device of another name
    std::vector<sDifference> differences;
};

}  // namespace

cExpectation cExpectation::fromText(const std::string& bytes)
{
    const std::string text = utf8Text(bytes);
    // Declared outside the try, so that it still holds the position when the parser throws.
    cParsePlace place;
    tJson document;
    // The out_of_range handler has to stand before the one for tJson::exception, its base class,
    // which would otherwise take these errors as well.
    try {
        // Comments are welcome in a hand-written file.
        document = tJson::parse(
            text,
            [&place](int, tJson::parse_event_t event, tJson& parsed) {
                place.note(event, parsed);
                // Returning false would drop the value from the document.
                return true;
            },
            true, true);
    } catch (const tJson::out_of_range& error) {
        // A number beyond what a double holds ("number overflow parsing '1e400'").
        const std::string what = error.what();
        const size_t open = what.find('\'');
        const size_t close = what.rfind('\'');
        // Without quotes both positions are npos, and with a single one they are equal; either way
        // the general wording is used.
        const std::string number =
            open < close ? what.substr(open + 1, close - open - 1) : std::string("a number");
        // A 1e400 as the category of the second device reads: device 2: "category": 1e400 is out
        // of range.
        reject(place.text() + sanitizeUtf8(number) + " is out of range");
    } catch (const tJson::exception& error) {
        reject("not JSON: " + withoutLibraryTag(error.what()));
    }
    return cExpectation(readDocument(document));
}

cExpectation cExpectation::fromFile(const std::string& path)
{
    // Text mode on Windows changes line ends and stops at a byte 1A, and such bytes can be parts
    // of UTF-16 characters; utf8Text needs them as stored.
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        reject(sanitizeUtf8(path) + ": cannot be opened");
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    try {
        // Reasons found in the text know nothing of the file, so the path is put before them here.
        return fromText(bytes.str());
    } catch (const cExpectationFileError& error) {
        reject(sanitizeUtf8(path) + ": " + error.what());
    }
}

std::vector<sDifference> cExpectation::compare(const std::vector<sDeviceRecord>& live) const
{
    // Each call builds its own comparison, so nothing carries over from one live rack to the next.
    return cComparison(devices, live).run();
}

tJson differencesJson(const std::vector<sDifference>& differences)
{
    // An explicit array, so that a rack without differences gives [] and not null.
    tJson list = tJson::array();
    for (const sDifference& difference : differences) {
        list.push_back({{"kind", difference.kind},
                        {"device", difference.device},
                        {"expected", difference.expected},
                        {"found", difference.found},
                        {"text", difference.text}});
    }
    // "agrees" is taken from the same list, so it is true exactly when "differences" is empty.
    return {{"formatVersion", kJsonFormatVersion},
            {"agrees", differences.empty()},
            {"differences", list}};
}

}  // namespace nKoVyrLs_15_0
