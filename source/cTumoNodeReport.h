#pragma once
// What the trace says of a device node that the built-in plug-in reads: where the node is, why
// a value cannot be read (missing, too long, in the other property key), which ports were left
// out, and every value whose registry type is not the documented one, with what was read from
// it and how to write it. Built only while the trace speaks: it reads the node again.
//
// tIterator: the device walk of cTumoPluginTemplated, with instanceId() and
// listDeviceProperties / listBusProperties (nKoTumo_15_0::tPropertyValueList&) besides the reads.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kotumo/protons/enumeration/windows/tDeviceIterator.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/trace/tTraceEvent.h"
#include "kotumo/win32.h"

namespace nKoVyrManager_15_0 {

// One thing the trace says of a node: its sentence and its event, whose fields name the node but
// not the plug-in.
struct sNodeFinding {
    std::string text;
    nKoTumo_15_0::eTraceEvent event = nKoTumo_15_0::eTraceEvent::kNodeNotEndpoint;
    std::vector<nKoTumo_15_0::sTraceField> fields;
};

template <typename tIterator>
class cTumoNodeReportTemplated {
public:
    // The sizes of the plug-in's reads: a text and its zero byte, a number.
    static constexpr uint32_t kTextSize = 256;
    static constexpr uint32_t kNumberSize = 11;
    static constexpr uint32_t kMaxPorts = 256;

    explicit cTumoNodeReportTemplated(const tIterator& iterator);

    // "device node 04:00.? (PCI\VEN_...\...)": the location as far as it can be read and the
    // instance ID, which names the registry key to mend.
    const std::string& node() const { return description; }
    // The fields that name the node in each of its events.
    std::vector<nKoTumo_15_0::sTraceField> nodeFields() const;
    // Why the named values cannot be read: "modelName is missing", "pciBusNumber and
    // pciDeviceNumber sit in DeviceProperties instead of BusProperties", ...
    sNodeFinding whyUnreadable(std::initializer_list<const char*> names) const;
    // The ports after the `portsRead` that the scan took, when the node has values for any:
    // "port 1 left out: it has vyrDsPortMap1 but no vyrDsPortVisibleName1".
    std::optional<sNodeFinding> portsLeftOut(uint32_t portsRead) const;
    // One finding per value read whose registry type is not the documented one.
    std::vector<sNodeFinding> wrongTypes(uint32_t portsRead) const;

private:
    enum class eReading { kText, kCategory, kPciNumber };
    // What keeps values from being read, as their event names it; each list in the order asked.
    struct sUnreadable {
        std::vector<std::string> tooLong;  // "name:size:limit"
        std::vector<std::string> keysMissing;
        std::vector<std::string> missing;
        std::vector<std::string> elsewhere;
        std::optional<std::string> elsewhereIn;
    };
    struct sValueRule {
        std::string name;
        bool busGroup;
        eReading reading;
    };

    static sValueRule ruleFor(const std::string& name);
    // The buffer that the plug-in reads the value into.
    static uint32_t sizeRead(const sValueRule& rule)
    {
        return rule.reading == eReading::kText ? kTextSize : kNumberSize;
    }
    static bool sameName(const std::string& a, const char* b, size_t length);
    static const char* groupName(bool busGroup);
    static const nKoTumo_15_0::sPropertyValueInfo* find(
        const std::optional<nKoTumo_15_0::tPropertyValueList>& values, const std::string& name);
    static std::string namesText(const std::vector<std::string>& names);
    static std::optional<std::string> listField(const std::vector<std::string>& items);
    static std::string typeName(uint32_t type);
    static std::string quoted(const std::string& bytes);
    static std::string regText(const std::string& text);
    static std::optional<uint32_t> numberIn(std::string text);

    std::string describeLocation() const;
    const std::optional<nKoTumo_15_0::tPropertyValueList>& group(bool busGroup) const;
    std::string readBytes(const sValueRule& rule, uint32_t size) const;
    std::string tooLong(const sValueRule& rule, uint32_t size) const;
    std::string portValue(const char* prefix, uint32_t port, const char*& state) const;
    std::optional<uint32_t> lastPortValue(uint32_t portsRead) const;
    sNodeFinding unreadableFinding(std::string text, std::initializer_list<const char*> names,
                                   const sUnreadable& unreadable) const;
    sNodeFinding portsFinding(const std::string& text, nKoTumo_15_0::eTraceEvent event,
                              uint32_t first, uint32_t last,
                              std::vector<nKoTumo_15_0::sTraceField> fields) const;
    std::optional<sNodeFinding> wrongType(const sValueRule& rule) const;
    static std::string readText(const sValueRule& rule, const std::string& data,
                                const std::string& text);
    static const char* readingName(eReading reading);
    static std::optional<std::string> readValue(const sValueRule& rule, const std::string& data,
                                                const std::string& text);
    static std::optional<uint32_t> meantNumber(const sValueRule& rule,
                                               const nKoTumo_15_0::sPropertyValueInfo& value,
                                               const std::string& data, const std::string& text);
    static uint32_t littleEndian(const std::string& data);

    const tIterator& iterator;
    std::optional<nKoTumo_15_0::tPropertyValueList> deviceValues;  // none: no such key
    std::optional<nKoTumo_15_0::tPropertyValueList> busValues;
    std::string location;  // "04:00.?"
    std::string instance;
    std::string description;
};

template <typename tIterator>
cTumoNodeReportTemplated<tIterator>::cTumoNodeReportTemplated(const tIterator& iterator)
    : iterator(iterator)
{
    nKoTumo_15_0::tPropertyValueList values;
    if (iterator.listDeviceProperties(values)) {
        deviceValues = std::move(values);
    }
    if (iterator.listBusProperties(values)) {
        busValues = std::move(values);
    }
    location = describeLocation();
    instance = iterator.instanceId();
    description = "device node " + location;
    if (!instance.empty()) {
        description += " (" + instance + ")";
    }
}

// "04:00.?": a part that cannot be read is a question mark.
template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::describeLocation() const
{
    std::string text;
    const char* const names[] = {"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber"};
    const char* const separators[] = {":", ".", ""};
    for (size_t part = 0; part < 3; ++part) {
        nKoTumo_15_0::tTumoStatus status;
        uint8_t buffer[kNumberSize] = {};
        iterator.getBusProperty(names[part], buffer, kNumberSize, status);
        char digits[8];
        std::snprintf(digits, sizeof digits, part == 2 ? "%x" : "%02x", unsigned(buffer[0]));
        text.append(status.isError() ? (part == 2 ? "?" : "??") : digits).append(separators[part]);
    }
    return text;
}

template <typename tIterator>
std::vector<nKoTumo_15_0::sTraceField> cTumoNodeReportTemplated<tIterator>::nodeFields() const
{
    return {{"node", location},
            {"instance", instance.empty() ? std::nullopt : std::optional<std::string>(instance)}};
}

template <typename tIterator>
sNodeFinding cTumoNodeReportTemplated<tIterator>::whyUnreadable(
    std::initializer_list<const char*> names) const
{
    std::vector<std::string> clauses;
    sUnreadable unreadable;
    std::vector<std::string>& missing = unreadable.missing;
    std::vector<std::string>& elsewhere = unreadable.elsewhere;
    bool keyMissing[2] = {false, false};  // DeviceProperties, BusProperties
    for (const char* name : names) {
        const sValueRule rule = ruleFor(name);
        if (const auto* value = find(group(rule.busGroup), rule.name)) {
            if (value->size > sizeRead(rule)) {
                clauses.push_back(tooLong(rule, value->size));
                unreadable.tooLong.push_back(rule.name + ":" + std::to_string(value->size) + ":" +
                                             std::to_string(sizeRead(rule)));
            }
        } else if (find(group(!rule.busGroup), rule.name) != nullptr) {
            elsewhere.push_back(rule.name);
        } else if (!group(rule.busGroup)) {
            keyMissing[rule.busGroup] = true;
        } else {
            missing.push_back(rule.name);
        }
    }
    for (const bool busGroup : {false, true}) {
        if (keyMissing[busGroup]) {
            clauses.push_back(std::string("the key ") + groupName(busGroup) + " is missing");
            unreadable.keysMissing.push_back(groupName(busGroup));
        }
    }
    if (!missing.empty()) {
        clauses.push_back(namesText(missing) + (missing.size() == 1 ? " is" : " are") + " missing");
    }
    if (!elsewhere.empty()) {
        // The names asked for together belong to one key.
        const bool inBus = !ruleFor(elsewhere.front()).busGroup;
        unreadable.elsewhereIn = groupName(inBus);
        clauses.push_back(namesText(elsewhere) +
                          (elsewhere.size() == 1 ? " sits in " : " sit in ") + groupName(inBus) +
                          " instead of " + groupName(!inBus));
    }
    std::string text;
    for (const std::string& clause : clauses) {
        text += (text.empty() ? "" : "; ") + clause;
    }
    if (clauses.empty()) {
        text = namesText(std::vector<std::string>(names.begin(), names.end())) + " cannot be read";
    }
    return unreadableFinding(std::move(text), names, unreadable);
}

template <typename tIterator>
sNodeFinding cTumoNodeReportTemplated<tIterator>::unreadableFinding(
    std::string text, std::initializer_list<const char*> names, const sUnreadable& unreadable) const
{
    using nKoTumo_15_0::eTraceEvent;
    const eTraceEvent event = !unreadable.tooLong.empty() ? eTraceEvent::kNodeValueTooLong
                              : !unreadable.keysMissing.empty() || unreadable.missing.size() == 1
                                  ? eTraceEvent::kNodeValueMissing
                                  : eTraceEvent::kNodeValuesUnreadable;
    std::vector<nKoTumo_15_0::sTraceField> fields = nodeFields();
    fields.insert(fields.end(),
                  {{"values", listField(std::vector<std::string>(names.begin(), names.end()))},
                   {"too_long", listField(unreadable.tooLong)},
                   {"key_missing", listField(unreadable.keysMissing)},
                   {"missing", listField(unreadable.missing)},
                   {"elsewhere", listField(unreadable.elsewhere)},
                   {"elsewhere_in", unreadable.elsewhereIn}});
    return {std::move(text), event, std::move(fields)};
}

// The highest port at or after `portsRead` that the node has a value for.
template <typename tIterator>
std::optional<uint32_t> cTumoNodeReportTemplated<tIterator>::lastPortValue(uint32_t portsRead) const
{
    if (!deviceValues) {
        return std::nullopt;
    }
    std::optional<uint32_t> last;
    for (const nKoTumo_15_0::sPropertyValueInfo& value : *deviceValues) {
        for (const char* prefix : {"vyrDsPortMap", "vyrDsPortVisibleName"}) {
            const size_t length = std::strlen(prefix);
            const std::string digits = value.name.substr(std::min(length, value.name.size()));
            if (value.name.size() <= length || !sameName(value.name, prefix, length) ||
                digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
                (digits.size() > 1 && digits[0] == '0')) {
                continue;
            }
            const uint32_t port = uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
            if (port >= portsRead && (!last || port > *last)) {
                last = port;
            }
        }
    }
    return last;
}

template <typename tIterator>
std::optional<sNodeFinding> cTumoNodeReportTemplated<tIterator>::portsLeftOut(
    uint32_t portsRead) const
{
    const std::optional<uint32_t> last = lastPortValue(portsRead);
    if (!last) {
        return std::nullopt;
    }
    const std::string first = std::to_string(portsRead);
    const std::string ports =
        *last == portsRead ? "port " + first : "ports " + first + " to " + std::to_string(*last);
    using nKoTumo_15_0::eTraceEvent;
    if (portsRead >= kMaxPorts) {
        return portsFinding(ports + " left out: port identifiers name ports 0 to 255 only",
                            eTraceEvent::kNodePortsBeyondLimit, portsRead, *last,
                            {{"highest", std::to_string(kMaxPorts - 1)}});
    }
    const char* mapState = nullptr;
    const char* nameState = nullptr;
    const std::string map = portValue("vyrDsPortMap", portsRead, mapState);
    const std::string name = portValue("vyrDsPortVisibleName", portsRead, nameState);
    std::string clause;
    if (mapState != nullptr && nameState != nullptr) {
        clause = "has neither " + map + " nor " + name;
    } else if (mapState != nullptr || nameState != nullptr) {
        const bool mapBroken = mapState != nullptr;
        clause = "has " + (mapBroken ? name : map) + " but " + (mapBroken ? mapState : nameState) +
                 " " + (mapBroken ? map : name);
    } else {
        clause = "cannot be read";
    }
    const auto state = [](const char* said) {
        return std::string(said == nullptr ? "ok" : (said[0] == 'n' ? "missing" : "too_long"));
    };
    const std::string text = *last == portsRead
                                 ? ports + " left out: it " + clause
                                 : ports + " left out: port " + first + " " + clause +
                                       ", and a port after a gap is not read";
    return portsFinding(text, eTraceEvent::kNodePortsUnreadable, portsRead, *last,
                        {{"map", state(mapState)}, {"name", state(nameState)}});
}

template <typename tIterator>
sNodeFinding cTumoNodeReportTemplated<tIterator>::portsFinding(
    const std::string& text, nKoTumo_15_0::eTraceEvent event, uint32_t first, uint32_t last,
    std::vector<nKoTumo_15_0::sTraceField> fields) const
{
    std::vector<nKoTumo_15_0::sTraceField> all = nodeFields();
    all.insert(all.end(), {{"first", std::to_string(first)}, {"last", std::to_string(last)}});
    all.insert(all.end(), fields.begin(), fields.end());
    return {text, event, std::move(all)};
}

// The value's name; `state` is null when it can be read, else "no" or "a too long".
template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::portValue(const char* prefix, uint32_t port,
                                                           const char*& state) const
{
    const std::string name = prefix + std::to_string(port);
    const auto* value = find(deviceValues, name);
    state = value == nullptr ? "no" : (value->size > kTextSize ? "a too long" : nullptr);
    return name;
}

template <typename tIterator>
std::vector<sNodeFinding> cTumoNodeReportTemplated<tIterator>::wrongTypes(uint32_t portsRead) const
{
    std::vector<sNodeFinding> texts;
    std::vector<std::string> names = {"modelName", "vyrDeviceCategory", "vyrUpstreamMap",
                                      "vyrTerminalDeviceName"};
    for (uint32_t port = 0; port < portsRead; ++port) {
        names.push_back("vyrDsPortMap" + std::to_string(port));
        names.push_back("vyrDsPortVisibleName" + std::to_string(port));
    }
    names.insert(names.end(), {"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber"});
    for (const std::string& name : names) {
        if (auto text = wrongType(ruleFor(name))) {
            texts.push_back(std::move(*text));
        }
    }
    return texts;
}

// "vyrDeviceCategory" is REG_SZ "2", not a REG_DWORD: read as category 50; write it as
// "vyrDeviceCategory"=dword:00000002
template <typename tIterator>
std::optional<sNodeFinding> cTumoNodeReportTemplated<tIterator>::wrongType(
    const sValueRule& rule) const
{
    const auto* value = find(group(rule.busGroup), rule.name);
    const uint32_t documented = rule.reading == eReading::kText ? REG_SZ : REG_DWORD;
    if (value == nullptr || value->type == documented) {
        return std::nullopt;
    }
    const bool textData =
        value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_MULTI_SZ;
    // The whole data, as far as a text buffer holds it; what the plug-in read is its start.
    const std::string data = readBytes(rule, value->size <= kTextSize ? kTextSize : 0);
    const std::string text = data.substr(0, strnlen(data.c_str(), data.size()));
    const bool tooLarge = value->size > sizeRead(rule);
    std::vector<nKoTumo_15_0::sTraceField> fields = nodeFields();
    fields.insert(fields.end(), {{"value", rule.name},
                                 {"type", typeName(value->type)},
                                 {"documented", typeName(documented)}});
    std::string line = "\"" + rule.name + "\" is " + typeName(value->type);
    if (textData && rule.reading != eReading::kText && !data.empty()) {
        line += " " + quoted(text);
        fields.push_back({"data", text});
    }
    line += ", not a " + typeName(documented) + ": read as " +
            (tooLarge ? std::string("nothing, it is too long") : readText(rule, data, text)) +
            "; write it as ";
    fields.push_back({"reading", readingName(rule.reading)});
    fields.push_back({"read", tooLarge ? std::nullopt : readValue(rule, data, text)});
    const auto finding = [&](const std::string& write, std::optional<std::string> written) {
        fields.push_back({"write", std::move(written)});
        return sNodeFinding{line + write, nKoTumo_15_0::eTraceEvent::kWrongType, fields};
    };
    if (rule.reading == eReading::kText) {
        const bool printable = !tooLarge && std::none_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
        });
        return finding("\"" + rule.name + "\"=\"" +
                           (printable ? regText(text) : std::string("<the text>")) + "\"",
                       printable ? std::optional<std::string>(text) : std::nullopt);
    }
    const std::optional<uint32_t> meant = meantNumber(rule, *value, data, text);
    if (!meant) {
        return finding("a " + typeName(documented), std::nullopt);
    }
    char dword[16];
    std::snprintf(dword, sizeof dword, "%08x", unsigned(*meant));
    return finding("\"" + rule.name + "\"=dword:" + dword, std::to_string(*meant));
}

template <typename tIterator>
const char* cTumoNodeReportTemplated<tIterator>::readingName(eReading reading)
{
    return reading == eReading::kText ? "text"
                                      : (reading == eReading::kCategory ? "category" : "number");
}

// What the plug-in took from the data as an event field: the text, or the number in decimal.
template <typename tIterator>
std::optional<std::string> cTumoNodeReportTemplated<tIterator>::readValue(const sValueRule& rule,
                                                                          const std::string& data,
                                                                          const std::string& text)
{
    if (rule.reading == eReading::kText) {
        return text;
    }
    return std::to_string(rule.reading == eReading::kCategory
                              ? littleEndian(data)
                              : (data.empty() ? 0u : static_cast<unsigned char>(data[0])));
}

// What the plug-in took from the data: the text, the category or the PCI number.
template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::readText(const sValueRule& rule,
                                                          const std::string& data,
                                                          const std::string& text)
{
    if (rule.reading == eReading::kText) {
        return "the text " + quoted(text);
    }
    char number[24];
    if (rule.reading == eReading::kCategory) {
        std::snprintf(number, sizeof number, "category %u", unsigned(littleEndian(data)));
    } else {
        std::snprintf(number, sizeof number, "0x%02x",
                      unsigned(data.empty() ? 0 : static_cast<unsigned char>(data[0])));
    }
    return number;
}

// The number the value was meant to hold, where its type tells: a number written as text, a
// big-endian DWORD, or the bytes that a DWORD would hold; none when the data cannot be read.
template <typename tIterator>
std::optional<uint32_t> cTumoNodeReportTemplated<tIterator>::meantNumber(
    const sValueRule& rule, const nKoTumo_15_0::sPropertyValueInfo& value, const std::string& data,
    const std::string& text)
{
    if (data.empty()) {
        return std::nullopt;
    }
    const bool textData =
        value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
    if (textData) {
        if (const auto number = numberIn(text)) {
            return number;
        }
    }
    if (value.type == REG_DWORD_BIG_ENDIAN && value.size == 4) {
        const uint32_t little = littleEndian(data);
        return (little & 0xFF) << 24 | (little & 0xFF00) << 8 | (little >> 8 & 0xFF00) |
               little >> 24;
    }
    return rule.reading == eReading::kCategory ? littleEndian(data)
                                               : static_cast<unsigned char>(data[0]);
}

template <typename tIterator>
uint32_t cTumoNodeReportTemplated<tIterator>::littleEndian(const std::string& data)
{
    uint32_t number = 0;
    for (size_t index = std::min<size_t>(data.size(), 4); index > 0; --index) {
        number = number << 8 | static_cast<unsigned char>(data[index - 1]);
    }
    return number;
}

// The first `size` bytes of the value as the plug-in reads them (zeros past the data); empty
// for a size of 0 or a value that cannot be read.
template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::readBytes(const sValueRule& rule,
                                                           uint32_t size) const
{
    std::string bytes(size, '\0');
    nKoTumo_15_0::tTumoStatus status;
    if (size == 0) {
        return bytes;
    }
    if (rule.busGroup) {
        iterator.getBusProperty(rule.name.c_str(), bytes.data(), size, status);
    } else {
        iterator.getDeviceProperty(rule.name.c_str(), bytes.data(), size, status);
    }
    return status.isError() ? std::string() : bytes;
}

template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::tooLong(const sValueRule& rule,
                                                         uint32_t size) const
{
    const uint32_t limit = sizeRead(rule);
    return rule.name + " holds " + std::to_string(size) + " bytes, more than the " +
           std::to_string(limit) + " that are read";
}

template <typename tIterator>
auto cTumoNodeReportTemplated<tIterator>::ruleFor(const std::string& name) -> sValueRule
{
    if (name == "vyrDeviceCategory") {
        return sValueRule{name, false, eReading::kCategory};
    }
    if (name == "pciBusNumber" || name == "pciDeviceNumber" || name == "pciFunctionNumber") {
        return sValueRule{name, true, eReading::kPciNumber};
    }
    return sValueRule{name, false, eReading::kText};
}

template <typename tIterator>
const char* cTumoNodeReportTemplated<tIterator>::groupName(bool busGroup)
{
    return busGroup ? "BusProperties" : "DeviceProperties";
}

template <typename tIterator>
auto cTumoNodeReportTemplated<tIterator>::group(bool busGroup) const
    -> const std::optional<nKoTumo_15_0::tPropertyValueList>&
{
    return busGroup ? busValues : deviceValues;
}

// Value names compare as the registry compares them, without regard to case.
template <typename tIterator>
const nKoTumo_15_0::sPropertyValueInfo* cTumoNodeReportTemplated<tIterator>::find(
    const std::optional<nKoTumo_15_0::tPropertyValueList>& values, const std::string& name)
{
    if (!values) {
        return nullptr;
    }
    for (const nKoTumo_15_0::sPropertyValueInfo& value : *values) {
        if (value.name.size() == name.size() && sameName(value.name, name.c_str(), name.size())) {
            return &value;
        }
    }
    return nullptr;
}

// Whether the first `length` characters of `a` are `b`'s, in either case (ASCII).
template <typename tIterator>
bool cTumoNodeReportTemplated<tIterator>::sameName(const std::string& a, const char* b,
                                                   size_t length)
{
    if (a.size() < length) {
        return false;
    }
    for (size_t index = 0; index < length; ++index) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[index]) != lower(b[index])) {
            return false;
        }
    }
    return true;
}

// "a,b,c" for an event field; none for no item.
template <typename tIterator>
std::optional<std::string> cTumoNodeReportTemplated<tIterator>::listField(
    const std::vector<std::string>& items)
{
    if (items.empty()) {
        return std::nullopt;
    }
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ",") + item;
    }
    return text;
}

// "a", "a and b", "a, b and c"
template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::namesText(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t index = 0; index < names.size(); ++index) {
        text += (index == 0 ? "" : (index + 1 == names.size() ? " and " : ", ")) + names[index];
    }
    return text;
}

template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::typeName(uint32_t type)
{
    // clang-format off
    static const char* const kNames[] = {
        "REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN",
        "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR",
        "REG_RESOURCE_REQUIREMENTS_LIST", "REG_QWORD"};
    // clang-format on
    return type < std::size(kNames) ? kNames[type] : "type " + std::to_string(type);
}

// In double quotes, escaped as the trace's sentences quote every value.
template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::quoted(const std::string& bytes)
{
    return "\"" + nKoTumo_15_0::printableText(bytes) + "\"";
}

// As a .reg file writes a string: backslashes and quotes escaped.
template <typename tIterator>
std::string cTumoNodeReportTemplated<tIterator>::regText(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The number that a text such as "2", " 12 " or "0x1c" means, if it means one.
template <typename tIterator>
std::optional<uint32_t> cTumoNodeReportTemplated<tIterator>::numberIn(std::string text)
{
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return value <= 0xFFFFFFFFull ? std::optional<uint32_t>(uint32_t(value)) : std::nullopt;
}

}  // namespace nKoVyrManager_15_0
