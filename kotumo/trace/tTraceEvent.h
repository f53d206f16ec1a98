#pragma once
// The events of an enumeration that a program reads back from the trace (vyrls --check): each
// kind with its name, its fields and, for a device left out, its reason code. A line that
// carries an event keeps its sentence for people and ends in the event:
//
//   <sentence> | <name> <field>="<value>" <field>="<value>" ...
//
// A value escapes \ and " with a backslash, and |, control bytes and DEL as \xNN, so the last
// " | " of a line starts its event whatever the sentence says. An event of a device left out
// has its reason code first (code="category_zero"), then come the fields in the order of their
// kind; a field marked "?" may be absent. The sentence may be reworded freely: readers rely on
// the names, fields and codes of this table only. Header only, on the standard library alone, so
// that the tool reads through the same definition as the library writes.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nKoTumo_15_0 {

// What a reader of the enumeration makes of an event.
enum class eTraceEventGroup : uint8_t {
    kRegistrationSkipped,
    kPluginStarted,
    kPluginStartFailed,
    kBridgeSessionOpened,
    kSnapshot,
    kDeviceLeftOut,
    kPortsLeftOut,
    kWrongType,
};

// In the order of kTraceEventKinds.
enum class eTraceEvent : uint8_t {
    kRegistrationSkipped,
    kPluginStarted,
    kPluginStartFailed,
    kBridgeSessionOpened,
    kSnapshot,
    kIndexesOutOfRange,
    kLocationUnreadable,
    kLocationReportedTwice,
    kModelNameUnreadable,
    kCategoryUnreadable,
    kTerminalNameUnreadable,
    kUpstreamMapNoBridge,
    kPortCountUnreadable,
    kPortNoBridge,
    kNoModelName,
    kCategoryZero,
    kNoMapNoPort,
    kSeveralPortsNoName,
    kNoMapNoName,
    kDuplicateTerminalName,
    kNodeNotEndpoint,
    kNodeValueTooLong,
    kNodeValueMissing,
    kNodeValuesUnreadable,
    kPortsBeyondLimit,
    kNodePortsBeyondLimit,
    kNodePortsUnreadable,
    kWrongType,
};

struct sTraceEventKind {
    eTraceEvent event;
    const char* name;
    eTraceEventGroup group;
    const char* code;    // a device left out: the reason code; else null
    const char* fields;  // names separated by blanks, "?" before one that may be absent
};

// Fields of every kind about a device node of the built-in plug-in: the node's location as far
// as it can be read ("04:00.?") and its instance ID.
#define KOVYR_TRACE_NODE_FIELDS "plugin node ?instance "
// Why a node's values cannot be read; each list comma-separated, in the order asked:
// values: the names asked for; too_long: "name:size:limit" of each value longer than is read;
// key_missing: the property keys that are missing; missing: the names in neither key;
// elsewhere: the names that sit in the other key, elsewhere_in.
#define KOVYR_TRACE_UNREADABLE_FIELDS \
    KOVYR_TRACE_NODE_FIELDS "values ?too_long ?key_missing ?missing ?elsewhere ?elsewhere_in"

// clang-format off
inline constexpr sTraceEventKind kTraceEventKinds[] = {
    {eTraceEvent::kRegistrationSkipped, "registration_skipped", eTraceEventGroup::kRegistrationSkipped, nullptr, "registration"},
    {eTraceEvent::kPluginStarted, "plugin_started", eTraceEventGroup::kPluginStarted, nullptr, "plugin devices"},
    // step: initialize, finalize or getDeviceCount; error: the status and its name, without context
    {eTraceEvent::kPluginStartFailed, "plugin_start_failed", eTraceEventGroup::kPluginStartFailed, nullptr, "plugin step error"},
    {eTraceEvent::kBridgeSessionOpened, "bridge_session_opened", eTraceEventGroup::kBridgeSessionOpened, nullptr, "status"},
    {eTraceEvent::kSnapshot, "snapshot", eTraceEventGroup::kSnapshot, nullptr, "announced built left_out linked"},
    // The device indexes from first to last are beyond those that are read.
    {eTraceEvent::kIndexesOutOfRange, "indexes_out_of_range", eTraceEventGroup::kDeviceLeftOut, "index_out_of_range", "plugin first last"},
    {eTraceEvent::kLocationUnreadable, "location_unreadable", eTraceEventGroup::kDeviceLeftOut, "location_unreadable", "plugin index error"},
    // keeper, keeper_index: the plug-in and device index that reported the location first
    {eTraceEvent::kLocationReportedTwice, "location_reported_twice", eTraceEventGroup::kDeviceLeftOut, "location_reported_twice", "plugin index location keeper keeper_index"},
    {eTraceEvent::kModelNameUnreadable, "model_name_unreadable", eTraceEventGroup::kDeviceLeftOut, "other", "plugin device error"},
    {eTraceEvent::kCategoryUnreadable, "category_unreadable", eTraceEventGroup::kDeviceLeftOut, "other", "plugin device error"},
    {eTraceEvent::kTerminalNameUnreadable, "terminal_name_unreadable", eTraceEventGroup::kDeviceLeftOut, "other", "plugin device error"},
    {eTraceEvent::kUpstreamMapNoBridge, "upstream_map_no_bridge", eTraceEventGroup::kDeviceLeftOut, "no_bridge", "plugin device error"},
    {eTraceEvent::kPortCountUnreadable, "port_count_unreadable", eTraceEventGroup::kDeviceLeftOut, "other", "plugin device error"},
    {eTraceEvent::kPortNoBridge, "port_no_bridge", eTraceEventGroup::kDeviceLeftOut, "no_bridge", "plugin device port error"},
    {eTraceEvent::kNoModelName, "no_model_name", eTraceEventGroup::kDeviceLeftOut, "no_model_name", "plugin device"},
    {eTraceEvent::kCategoryZero, "category_zero", eTraceEventGroup::kDeviceLeftOut, "category_zero", "plugin device"},
    {eTraceEvent::kNoMapNoPort, "no_map_no_port", eTraceEventGroup::kDeviceLeftOut, "no_map", "plugin device"},
    {eTraceEvent::kSeveralPortsNoName, "several_ports_no_name", eTraceEventGroup::kDeviceLeftOut, "no_terminal_name", "plugin device"},
    {eTraceEvent::kNoMapNoName, "no_map_no_name", eTraceEventGroup::kDeviceLeftOut, "no_terminal_name", "plugin device"},
    // holder: the location of the other device with the name
    {eTraceEvent::kDuplicateTerminalName, "duplicate_terminal_name", eTraceEventGroup::kDeviceLeftOut, "duplicate_terminal_name", "plugin device name holder"},
    {eTraceEvent::kNodeNotEndpoint, "node_not_endpoint", eTraceEventGroup::kDeviceLeftOut, "no_map", KOVYR_TRACE_NODE_FIELDS},
    {eTraceEvent::kNodeValueTooLong, "node_value_too_long", eTraceEventGroup::kDeviceLeftOut, "value_too_long", KOVYR_TRACE_UNREADABLE_FIELDS},
    {eTraceEvent::kNodeValueMissing, "node_value_missing", eTraceEventGroup::kDeviceLeftOut, "value_missing", KOVYR_TRACE_UNREADABLE_FIELDS},
    {eTraceEvent::kNodeValuesUnreadable, "node_values_unreadable", eTraceEventGroup::kDeviceLeftOut, "other", KOVYR_TRACE_UNREADABLE_FIELDS},
    // The ports from first to last are beyond the highest that a port identifier names.
    {eTraceEvent::kPortsBeyondLimit, "ports_beyond_limit", eTraceEventGroup::kPortsLeftOut, nullptr, "plugin device first last highest"},
    {eTraceEvent::kNodePortsBeyondLimit, "node_ports_beyond_limit", eTraceEventGroup::kPortsLeftOut, nullptr, KOVYR_TRACE_NODE_FIELDS "first last highest"},
    // map, name: the state of port first's two values, "ok", "missing" or "too_long"
    {eTraceEvent::kNodePortsUnreadable, "node_ports_unreadable", eTraceEventGroup::kPortsLeftOut, nullptr, KOVYR_TRACE_NODE_FIELDS "first last map name"},
    // value: its name; type, documented: registry type names; data: a number value's text;
    // reading: "text", "category" or "number"; read: what was read (the text, the number in
    // decimal), absent when the value is too long; write: what to write instead (the text, the
    // number in decimal), absent when it is not known
    {eTraceEvent::kWrongType, "wrong_type", eTraceEventGroup::kWrongType, nullptr, KOVYR_TRACE_NODE_FIELDS "value type documented ?data reading ?read ?write"},
};
// clang-format on

#undef KOVYR_TRACE_NODE_FIELDS
#undef KOVYR_TRACE_UNREADABLE_FIELDS

constexpr const sTraceEventKind& traceEventKind(eTraceEvent event)
{
    return kTraceEventKinds[static_cast<size_t>(event)];
}

constexpr bool traceEventKindsInOrder()
{
    for (size_t index = 0; index < std::size(kTraceEventKinds); ++index) {
        if (static_cast<size_t>(kTraceEventKinds[index].event) != index) {
            return false;
        }
    }
    return true;
}
static_assert(traceEventKindsInOrder());

// What separates the sentence of a line from its event.
// A value as the trace's sentences quote it and --check repeats it: a quote, a backslash and
// any byte outside printable ASCII escaped (\xNN), so that every byte a plug-in or the registry
// gave can be read.
inline std::string printableText(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text.append(1, '\\').append(1, c);
        } else if (byte < 0x20 || byte >= 0x7F) {
            constexpr char kDigits[] = "0123456789abcdef";
            text.append("\\x").append(1, kDigits[byte >> 4]).append(1, kDigits[byte & 0xF]);
        } else {
            text += c;
        }
    }
    return text;
}

inline constexpr std::string_view kTraceEventSeparator = " | ";

struct sTraceField {
    const char* name;
    std::optional<std::string> value;  // none: the field is absent
};

namespace nTraceEventDetail {

// Calls `each(name, optional)` for every field name of the kind.
template <typename tEach>
void forEachFieldName(const sTraceEventKind& kind, tEach each)
{
    const std::string_view names = kind.fields;
    size_t at = 0;
    while (at < names.size()) {
        const size_t end = std::min(names.find(' ', at), names.size());
        std::string_view name = names.substr(at, end - at);
        const bool optional = !name.empty() && name.front() == '?';
        if (optional) {
            name.remove_prefix(1);
        }
        if (!name.empty()) {
            each(name, optional);
        }
        at = end + 1;
    }
}

inline bool plainByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != '|' && c != '"' && c != '\\';
}

inline void appendEscaped(std::string& out, const std::string& value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (plainByte(c)) {
            out += c;
        } else if (c == '"' || c == '\\') {
            out.append(1, '\\').append(1, c);
        } else {
            out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
        }
    }
}

// `"value"` at `at`, escapes decoded; returns the position after it, npos when malformed.
inline size_t readValue(std::string_view text, size_t at, std::string& value)
{
    if (at >= text.size() || text[at] != '"') {
        return std::string_view::npos;
    }
    for (size_t index = at + 1; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '"') {
            return index + 1;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        if (index + 1 >= text.size()) {
            return std::string_view::npos;
        }
        const char next = text[++index];
        if (next == '"' || next == '\\') {
            value += next;
            continue;
        }
        unsigned byte = 0;
        const char* digits = text.data() + index + 1;
        if (next != 'x' || index + 2 >= text.size() ||
            std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) {
            return std::string_view::npos;
        }
        value += static_cast<char>(byte);
        index += 2;
    }
    return std::string_view::npos;
}

}  // namespace nTraceEventDetail

// The event part of a line, separator first: the fields in the order of the kind, those
// without a value left out, names the kind does not have ignored.
inline std::string formatTraceEvent(eTraceEvent event, const sTraceField* begin,
                                    const sTraceField* end)
{
    const sTraceEventKind& kind = traceEventKind(event);
    std::string out(kTraceEventSeparator);
    out += kind.name;
    if (kind.code != nullptr) {
        out.append(" code=\"").append(kind.code).append("\"");
    }
    nTraceEventDetail::forEachFieldName(kind, [&](std::string_view name, bool) {
        for (const sTraceField* field = begin; field != end; ++field) {
            if (field->value && name == field->name) {
                out.append(1, ' ').append(name).append("=\"");
                nTraceEventDetail::appendEscaped(out, *field->value);
                out += '"';
                return;
            }
        }
    });
    return out;
}

inline std::string formatTraceEvent(eTraceEvent event, std::initializer_list<sTraceField> fields)
{
    return formatTraceEvent(event, fields.begin(), fields.end());
}

inline std::string formatTraceEvent(eTraceEvent event, const std::vector<sTraceField>& fields)
{
    return formatTraceEvent(event, fields.data(), fields.data() + fields.size());
}

// An event read back from a line.
struct sTraceEvent {
    const sTraceEventKind* kind = nullptr;
    std::vector<std::pair<std::string, std::string>> fields;

    eTraceEvent event() const { return kind->event; }
    // The value of a field; none when the line does not have it.
    std::optional<std::string> field(std::string_view name) const
    {
        for (const auto& [each, value] : fields) {
            if (each == name) {
                return value;
            }
        }
        return std::nullopt;
    }
    // A field that the kind always has (empty if a reader asks for one it does not have).
    std::string operator[](std::string_view name) const { return field(name).value_or(""); }
};

// The event of a message (a line without its prefix); none when it carries none, or one that
// is not whole: a name of another kind, a field the kind does not have or lacks.
inline std::optional<sTraceEvent> readTraceEvent(std::string_view message)
{
    const size_t separator = message.rfind(kTraceEventSeparator);
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = message.substr(separator + kTraceEventSeparator.size());
    const std::string_view name = rest.substr(0, std::min(rest.find(' '), rest.size()));
    sTraceEvent event;
    for (const sTraceEventKind& kind : kTraceEventKinds) {
        event.kind = name == kind.name ? &kind : event.kind;
    }
    if (event.kind == nullptr) {
        return std::nullopt;
    }
    size_t at = name.size();
    while (at < rest.size()) {
        const size_t equals = rest.find('=', at + 1);
        if (rest[at] != ' ' || equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string value;
        const size_t end = nTraceEventDetail::readValue(rest, equals + 1, value);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        event.fields.emplace_back(std::string(rest.substr(at + 1, equals - at - 1)),
                                  std::move(value));
        at = end;
    }
    // The code is the kind's: a line that says another is not whole.
    bool whole = event.kind->code == nullptr || event.field("code") == event.kind->code;
    size_t known = event.kind->code == nullptr ? 0 : 1;
    nTraceEventDetail::forEachFieldName(*event.kind, [&](std::string_view field, bool optional) {
        const bool present = event.field(field).has_value();
        known += present ? 1 : 0;
        whole = whole && (optional || present);
    });
    if (!whole || known != event.fields.size()) {
        return std::nullopt;
    }
    return event;
}

// The sentence of a message, without the event it carries.
inline std::string_view traceEventSentence(std::string_view message)
{
    return readTraceEvent(message) ? message.substr(0, message.rfind(kTraceEventSeparator))
                                   : message;
}

}  // namespace nKoTumo_15_0
