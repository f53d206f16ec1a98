/*
 * Builds the whole metrics page in memory as one string and leaves writing it to disk to a
 * separate call. metricsText hands one cExposition to a helper per group of families; a helper
 * opens a family and then adds its samples, which take their name from the family opened last.
 * Label values go through metricsLabel on the way in, so the exposition itself escapes nothing.
 * The two session families are written even when no session opened, while the others depend on
 * what the input holds.
 */
#include "tools/vyrls/metrics/MetricsView.h"

#include "tools/vyrls/AtomicFile.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cTopology.h"

#include <cstdio>
#include <map>

namespace nKoVyrLs_15_0 {
namespace {

// The kinds of --expect differences, as cExpectation names them.
// clang-format off
constexpr const char* kDifferenceKinds[] = {
    "missing", "unexpected", "placement", "name", "location", "model", "category", "link",
};
// clang-format on

class cExposition {
public:
    // One HELP and TYPE per family, all gauges; the samples follow.
    void family(const std::string& name, const std::string& help)
    {
        // Name and help go in unescaped, so a line break in either would split the header line;
        // the callers here pass literals.
        text += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
        current = name;
    }

    // Needs a family() call first, since the line starts with the current name. The labels must
    // arrive escaped and joined by commas; an empty string drops the braces as well.
    void sample(const std::string& labels, double value)
    {
        char number[32];
        // 17 significant digits let a double be read back exactly, and whole numbers below that
        // length print without an exponent: 16e9 gives 16000000000.
        std::snprintf(number, sizeof number, "%.17g", value);
        text += current + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
    }

    const std::string& str() const { return text; }

private:
    std::string text;
    std::string current;
};

std::string label(const std::string& name, const std::string& value)
{
    return name + "=\"" + metricsLabel(value) + "\"";
}

// An absent value and a failed read both end as an empty label, which Prometheus treats like a
// label that is not there.
std::string textOf(const sTextValue& value)
{
    return value.present() ? value.value : "";
}

void deviceFamilies(cExposition& out, const std::vector<sDeviceRecord>& devices)
{
    // The topology answers with indexes into this same vector, so the device and port of a
    // placement serve directly as subscripts below.
    const cTopology topology(devices);
    out.family("kovyrmgr_device_info",
               "A device of the session, with its descriptive labels; always 1.");
    for (size_t d = 0; d < devices.size(); ++d) {
        const sDeviceRecord& device = devices[d];
        // Both stay empty for a device without a placement; the labels are still written, so the
        // info samples share one set of label names.
        std::string parent;
        std::string port;
        if (const auto place = topology.placement(d)) {
            parent = formatLocation(devices[place->device].handle);
            const sTextValue& name = devices[place->device].ports[place->port].name;
            // A port whose name could not be read is shown by its index: port 2 becomes "#2".
            port = name.present() ? name.value : join({"#", std::to_string(place->port)});
        }
        out.sample(label("location", formatLocation(device.handle)) + "," +
                       label("device_name", textOf(device.deviceName)) + "," +
                       label("model", textOf(device.modelName)) + "," +
                       label("category", device.deviceCategory.present()
                                             ? std::to_string(device.deviceCategory.value)
                                             : "") +
                       "," + label("parent", parent) + "," + label("port", port),
                   1);
    }
    out.family("kovyrmgr_device_hops", "Links between the device and its naming root.");
    for (const sDeviceRecord& device : devices) {
        // Without this test the default of -1 would be exported as if it were a hop count.
        if (device.hopsFromTerminal.present()) {
            out.sample(label("location", formatLocation(device.handle)),
                       device.hopsFromTerminal.value);
        }
    }
    // The callback picks one reading from the link state. A device for which it returns nothing
    // gets no sample, but the family's header is written regardless.
    const auto linkFamily = [&](const char* name, const char* help, auto value) {
        out.family(name, help);
        for (const sDeviceRecord& device : devices) {
            if (const std::optional<double> v = value(device.link)) {
                out.sample(label("location", formatLocation(device.handle)), *v);
            }
        }
    };
    // Goes from speed code to transfers per second: code 4 is 16 GT/s and gives 1.6e10. An unknown
    // speed, or a code outside the table such as 7, gives no value instead of a 0 that would read
    // as a dead link.
    const auto rate = [](std::optional<uint32_t> speed) -> std::optional<double> {
        const std::optional<double> giga = speed ? gigaTransfers(*speed) : std::nullopt;
        return giga ? std::optional<double>(*giga * 1e9) : std::nullopt;
    };
    const auto lanes = [](std::optional<uint32_t> width) -> std::optional<double> {
        return width ? std::optional<double>(*width) : std::nullopt;
    };
    linkFamily("kovyrmgr_device_current_link_transfers_per_second",
               "Transfers per second of the device's upstream link as trained.",
               [&](const sLinkState& link) { return rate(link.speed()); });
    linkFamily("kovyrmgr_device_max_link_transfers_per_second",
               "Transfers per second the link can reach: the lower of both ends' maxima.",
               [&](const sLinkState& link) { return rate(link.maxSpeed()); });
    linkFamily("kovyrmgr_device_current_link_width",
               "Lanes of the device's upstream link as trained.",
               [&](const sLinkState& link) { return lanes(link.width()); });
    linkFamily("kovyrmgr_device_max_link_width",
               "Lanes the link can reach: the lower of both ends' maxima.",
               [&](const sLinkState& link) { return lanes(link.maxWidth()); });
}

void leftOutFamily(cExposition& out, const sEnumerationReport& report)
{
    std::map<std::string, size_t> counts;
    // Starting each known code at 0 keeps its series present when nothing was left out for that
    // reason.
    for (const char* code : kLeftOutReasonCodes) {
        counts[code] = 0;
    }
    for (const sPluginEnumeration& plugin : report.plugins) {
        for (const sLeftOutDevice& device : plugin.leftOut) {
            // Adds up over the plugins: two plugins that each leave out one device for the same
            // reason give 2. A code outside kLeftOutReasonCodes is counted here but not exported,
            // because the loop below walks the closed list.
            ++counts[device.code];
        }
    }
    out.family("kovyrmgr_devices_left_out",
               "Announced devices that the session left out, by reason code.");
    for (const char* code : kLeftOutReasonCodes) {
        out.sample(label("reason", code), static_cast<double>(counts[code]));
    }
}

void differenceFamily(cExposition& out, const std::vector<sDifference>& differences)
{
    out.family("kovyrmgr_expect_differences",
               "Differences between the machine and the expected file, by kind.");
    // Kinds without a difference are written as 0, so an empty list still gives a full family. A
    // new kind needs an entry in kDifferenceKinds to be exported.
    for (const char* kind : kDifferenceKinds) {
        size_t count = 0;
        for (const sDifference& difference : differences) {
            count += difference.kind == kind ? 1u : 0u;
        }
        out.sample(label("kind", kind), static_cast<double>(count));
    }
}

}  // namespace

std::string metricsLabel(const std::string& value)
{
    // Line breaks are escaped, not replaced as the other control characters are.
    std::string escaped;
    size_t start = 0;
    // No loop condition, because the piece after the last line break must still be handled before
    // returning. With a value of "a", a line break and "b", the first pass adds "a" and the two
    // characters of the escape, the second adds "b" and returns. After a trailing line break,
    // start equals the size, which substr accepts and answers with an empty piece.
    for (size_t end = value.find('\n');; end = value.find('\n', start)) {
        const std::string piece = sanitizeUtf8(std::string_view(value).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        for (const char c : piece) {
            // Escaping follows the clean-up of the piece, so the clean-up works on the original
            // text and not on added backslashes. Testing single bytes is enough, as the bytes of a
            // longer UTF-8 character are all above the ASCII range.
            if (c == '\\' || c == '"') {
                escaped += '\\';
            }
            escaped += c;
        }
        if (end == std::string::npos) {
            return escaped;
        }
        escaped += "\\n";
        start = end + 1;
    }
}

std::string metricsText(const sMetricsInput& input)
{
    cExposition out;
    out.family("kovyrmgr_session_opened",
               "1 when a session of kovyrmgr opened and its devices were read, else 0.");
    out.sample("", input.opened ? 1 : 0);
    out.family("kovyrmgr_session_status",
               "The status of the kovyrmgr call that failed (negative), else 0.");
    out.sample("", input.status);
    // Without a session the device count is left out, not written as 0, so a failed open differs
    // from a machine with no devices.
    if (input.opened) {
        out.family("kovyrmgr_devices", "Devices in the session's snapshot.");
        out.sample("", static_cast<double>(input.devices.size()));
        deviceFamilies(out, input.devices);
    }
    // Does not depend on opened: the trace can still be reported when the session failed.
    if (input.trace) {
        leftOutFamily(out, *input.trace);
    }
    if (input.differences) {
        differenceFamily(out, *input.differences);
    }
    return out.str();
}

void writeMetricsFile(const std::string& path, const std::string& text)
{
    writeFileAtomically(path, text);
}

}  // namespace nKoVyrLs_15_0
