#include "tools/vyrls/capture/JsonRecords.h"

#include "tools/vyrls/AnsiText.h"
#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/TextUtil.h"

#include <algorithm>
#include <set>

namespace nKoVyrLs_15_0 {
namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what)
{
    throw cJsonRecordsError(where + ": " + what);
}

bool markedAnsi(const tJson& marker)
{
    return marker.is_string() && marker.get<std::string>() == kAnsiEncoding;
}

sTextValue textValue(const tJson& value, const tJson& encoding, const std::string& where)
{
    sTextValue text;
    if (value.is_null()) {
        return text;
    }
    if (!value.is_string()) {
        fail(where, "not a text or null");
    }
    text.status = kVyrManSuccess;
    text.value = value.get<std::string>();
    text.ansi = markedAnsi(encoding);
    return text;
}

sIntValue intValue(const tJson& value, const std::string& where)
{
    sIntValue number;
    if (value.is_null()) {
        return number;
    }
    if (!value.is_number_integer()) {
        fail(where, "not a whole number or null");
    }
    number.status = kVyrManSuccess;
    number.value = value.get<int32_t>();
    return number;
}

const tJson& member(const tJson& object, const std::string& key)
{
    static const tJson kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::vector<sTextValue> portTexts(const tJson& object, const char* key, const std::string& where)
{
    const tJson& values = member(object, key);
    const tJson& encodings = member(object, std::string(key) + "Encoding");
    std::vector<sTextValue> texts;
    if (values.is_null()) {
        return texts;
    }
    if (!values.is_array()) {
        fail(where + " " + key, "not an array");
    }
    for (size_t p = 0; p < values.size(); ++p) {
        const tJson& encoding =
            encodings.is_array() && p < encodings.size() ? encodings[p] : tJson();
        texts.push_back(
            textValue(values[p], encoding, join({where, " ", key, "[", std::to_string(p), "]"})));
    }
    return texts;
}

uint32_t handleOf(const tJson& object, const std::string& where)
{
    const tJson& handle = member(object, "handle");
    if (handle.is_number_unsigned() && handle.get<uint64_t>() <= 0xFFFFFF) {
        return handle.get<uint32_t>();
    }
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    const tJson& location = member(object, "location");
    if (location.is_string() && parseLocation(location.get<std::string>(), bus, device, function)) {
        return (uint32_t{bus} << 16) | (uint32_t{device} << 8) | function;
    }
    fail(where, "has neither a handle nor a location BB:DD.F");
}

// "errors": {"deviceName": -388801, "downstreamPortName[1]": ...}
void applyErrors(const tJson& object, sDeviceRecord& record, const std::string& where)
{
    const tJson& errors = member(object, "errors");
    if (!errors.is_object()) {
        return;
    }
    for (const auto& [key, status] : errors.items()) {
        if (!status.is_number_integer()) {
            fail(where + " errors", key + " is not a status");
        }
        const int32_t code = status.get<int32_t>();
        for (const auto& attribute : kIntAttributes) {
            if (key == attribute.key) {
                (record.*attribute.member).status = code;
            }
        }
        for (const auto& attribute : kTextAttributes) {
            if (key == attribute.key) {
                (record.*attribute.member).status = code;
            }
        }
        for (size_t p = 0; p < record.ports.size(); ++p) {
            const std::string index = join({"[", std::to_string(p), "]"});
            if (key == kPortNameKey + index) {
                record.ports[p].name.status = code;
            }
            if (key == kPortSlotPathKey + index) {
                record.ports[p].slotPath.status = code;
            }
        }
    }
}

// "link": {"speed": 16, "width": 16, "maxSpeed": 16, "maxWidth": 16}, back to the device's own
// end: the maxima written are the link's, which give the same views again.
sLinkEnd linkOf(const tJson& object, const std::string& where)
{
    const tJson& link = member(object, "link");
    if (link.is_null()) {
        return {};
    }
    if (!link.is_object()) {
        fail(where + " link", "not an object or null");
    }
    const auto speed = [&](const char* key) -> std::optional<uint32_t> {
        const tJson& value = member(link, key);
        if (value.is_null()) {
            return std::nullopt;
        }
        for (uint32_t code = 1; value.is_number() && gigaTransfers(code); ++code) {
            if (*gigaTransfers(code) == value.get<double>()) {
                return code;
            }
        }
        fail(where + " link " + key, "not a speed in GT/s (2.5, 5, 8, 16, 32, 64) or null");
    };
    const auto lanes = [&](const char* key) -> std::optional<uint32_t> {
        const sIntValue value = intValue(member(link, key), where + " link " + key);
        if (!value.present()) {
            return std::nullopt;
        }
        if (value.value < 0) {
            fail(where + " link " + key, "not a number of lanes");
        }
        return static_cast<uint32_t>(value.value);
    };
    return {speed("speed"), lanes("width"), speed("maxSpeed"), lanes("maxWidth")};
}

sDeviceRecord deviceRecord(const tJson& object, const std::string& where)
{
    if (!object.is_object()) {
        fail(where, "not an object");
    }
    sDeviceRecord record;
    record.handle = handleOf(object, where);
    for (const auto& attribute : kIntAttributes) {
        record.*attribute.member =
            intValue(member(object, attribute.key), where + " " + attribute.key);
    }
    for (const auto& attribute : kTextAttributes) {
        record.*attribute.member = textValue(
            member(object, attribute.key), member(object, std::string(attribute.key) + "Encoding"),
            where + " " + attribute.key);
    }
    const std::vector<sTextValue> slotPaths = portTexts(object, kPortSlotPathKey, where);
    const std::vector<sTextValue> names = portTexts(object, kPortNameKey, where);
    record.ports.resize(std::max(slotPaths.size(), names.size()));
    for (size_t p = 0; p < record.ports.size(); ++p) {
        record.ports[p].slotPath = p < slotPaths.size() ? slotPaths[p] : sTextValue{};
        record.ports[p].name = p < names.size() ? names[p] : sTextValue{};
    }
    applyErrors(object, record, where);
    record.link.device = linkOf(object, where);
    return record;
}

}  // namespace

std::vector<sDeviceRecord> devicesFromJson(const std::string& text)
{
    const tJson document = tJson::parse(text, nullptr, false);
    if (document.is_discarded()) {
        throw cJsonRecordsError("not JSON");
    }
    const tJson& list = document.is_object() ? member(document, "devices") : tJson();
    if (!list.is_array()) {
        throw cJsonRecordsError("no \"devices\" array, as vyrls --json writes it");
    }
    std::vector<sDeviceRecord> devices;
    std::set<uint32_t> handles;
    for (size_t i = 0; i < list.size(); ++i) {
        devices.push_back(deviceRecord(list[i], "device " + std::to_string(i + 1)));
        if (!handles.insert(devices.back().handle).second) {
            fail("device " + std::to_string(i + 1),
                 formatLocation(devices.back().handle) + " appears twice");
        }
    }
    std::sort(devices.begin(), devices.end(),
              [](const sDeviceRecord& a, const sDeviceRecord& b) { return a.handle < b.handle; });
    return devices;
}

}  // namespace nKoVyrLs_15_0
