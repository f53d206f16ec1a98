/*
 * Draws the devices and their cabling as an SVG picture. The layout object first measures the text
 * of each device box and port tab, then gives devices a depth, turns the depths into column
 * positions, places the boxes from the roots downwards, and only then writes any element. Boxes,
 * tabs and depths are kept in arrays that share the index of the device list. Text is measured
 * with built-in font widths, so no font is needed to compute the layout.
 */
#include "tools/vyrls/views/Views.h"

#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cTopology.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

// Advance widths of DejaVu Sans for U+0020 to U+007E, in thousandths of an em, read from the
// font's horizontal metrics (regular and bold).
// clang-format off
constexpr uint16_t kRegularWidths[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};
// Indexed like the regular table by character code minus 0x20: entry 0 is the space, entry 94 the
// tilde. Both tables must keep this order and all 95 entries.
constexpr uint16_t kBoldWidths[95] = {
    348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365,
    696, 696, 696, 696, 696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 580,
    1000, 774, 762, 734, 830, 683, 683, 821, 837, 372, 372, 775, 637, 995, 837, 850,
    733, 850, 770, 720, 682, 812, 774, 1103, 771, 724, 725, 457, 365, 457, 838, 500,
    500, 675, 716, 593, 716, 678, 435, 716, 712, 343, 343, 665, 343, 1042, 712, 687,
    716, 716, 493, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838};
// clang-format on
// Beyond ASCII the font or its fallback decides: one column is given the width of a wide
// Latin letter, and East Asian wide characters take two columns.
constexpr double kColumnEm = 0.75;

constexpr double kFontSize = 12;    // device and port names, models, locations
constexpr double kSmallSize = 10;   // slot paths
constexpr double kLineHeight = 16;  // at kFontSize
constexpr double kSmallLine = 14;
constexpr double kPad = 8;
constexpr double kTabPad = 6;
constexpr double kTabGap = 4;
// The vertical runs of the cables lie in this gap, 28 to 44 pixels left of the next column, which
// leaves at least 12 pixels to the widest tab.
constexpr double kCableGap = 56;  // between a column's widest tab and the next column
constexpr double kRowGap = 12;
constexpr double kMargin = 16;
constexpr double kMinBoxWidth = 120;

constexpr const char* kFontFamily = "DejaVu Sans";

// An XML text: the five special characters as entities, the rest valid UTF-8.
std::string xmlText(std::string_view text)
{
    std::string out;
    for (const char c : sanitizeUtf8(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Rounds to one decimal and drops a trailing ".0" to keep the picture's text short: 16 becomes
// "16" and 12.34 becomes "12.3".
std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text = buffer;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
        text.resize(text.size() - 2);
    }
    return text;
}

struct sLine {
    std::string text;
    double size = kFontSize;
    bool bold = false;
};

struct sBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::vector<sLine> lines;
};

// svgTextWidth measures at kFontSize, so other sizes are scaled from it: a text 60 pixels wide at
// size 12 takes 50 at size 10.
double textWidth(const sLine& line)
{
    return svgTextWidth(line.text, line.bold) * line.size / kFontSize;
}

double linesHeight(const std::vector<sLine>& lines)
{
    double height = 0;
    for (const sLine& line : lines) {
        // Comparing doubles for equality works here because a size is one of the constants,
        // assigned and never calculated.
        height += line.size == kFontSize ? kLineHeight : kSmallLine;
    }
    return height;
}

// The padding counts on both sides of the width but only once in the height, half above and half
// below the lines. A tab with one normal and one small line is thus 16 + 14 + 6 = 36 pixels high.
sBox boxAround(std::vector<sLine> lines, double pad, double minimum)
{
    sBox box;
    box.lines = std::move(lines);
    box.width = minimum;
    for (const sLine& line : box.lines) {
        box.width = std::max(box.width, textWidth(line) + 2 * pad);
    }
    box.height = linesHeight(box.lines) + pad;
    return box;
}

std::string textOr(const sTextValue& value, const std::string& otherwise)
{
    return value.present() ? value.value : otherwise;
}

// Where every device box, port tab and cable goes: devices in columns by depth, the
// devices below a port stacked to the right of it, in port order.
class cCablingLayout {
public:
    // Measuring needs texts only, no positions, so it is done for every device here. Positions
    // stay at 0 until write lays the boxes out.
    explicit cCablingLayout(const std::vector<sDeviceRecord>& devices)
        : devices(devices), topology(devices), boxes(devices.size()), tabs(devices.size())
    {
        for (size_t d = 0; d < devices.size(); ++d) {
            measure(d);
        }
    }

    // The order of the steps matters: columnStarts reads the depths, place reads the columns, and
    // a cable needs the final box of the device it leads to, so writing starts after the last
    // placement.
    void write(std::ostream& out)
    {
        std::vector<size_t> reached;
        std::vector<size_t> apart;
        // Roots with a hop count of 0 are drawn first; all other roots, also those without a hop
        // count, form a second group under a dashed line.
        for (const size_t root : topology.roots()) {
            (isNamingRoot(devices[root]) ? reached : apart).push_back(root);
        }
        assignDepths(reached, apart);
        columnStarts();
        double y = kMargin + kLineHeight + kRowGap;
        for (const size_t root : reached) {
            y += place(root, y) + 2 * kRowGap;
        }
        double apartY = 0;
        if (!apart.empty()) {
            // Remembers where the second group starts, since the line and its caption can be
            // written only after the header, which needs the final height.
            apartY = y;
            y += kLineHeight + kRowGap;
            for (const size_t root : apart) {
                y += place(root, y) + 2 * kRowGap;
            }
        }
        // Whole pixels, so that a rasterised picture has exactly the size the SVG names.
        const double width = std::ceil(std::max(totalWidth(), 360.0));
        // Without devices y is the baseline of the message rather than the end of a layout, so
        // room for one line is added: 44 + 16 gives 60.
        const double height = std::ceil(devices.empty() ? y + kLineHeight : y);
        header(out, width, height);
        if (devices.empty()) {
            out << "  " << textElement(kMargin, y, {"No link endpoint devices."}) << '\n';
        }
        if (!apart.empty()) {
            out << "  <line x1=\"" << number(kMargin) << "\" y1=\"" << number(apartY - kRowGap)
                << "\" x2=\"" << number(width - kMargin) << "\" y2=\"" << number(apartY - kRowGap)
                << "\" stroke=\"#999999\" stroke-dasharray=\"4 3\"/>\n"
                << "  " << textElement(kMargin, apartY + 12, {"Not reached from a naming root"})
                << '\n';
        }
        for (size_t d = 0; d < devices.size(); ++d) {
            writeDevice(out, d, isApart(d, apart));
        }
        out << "</svg>\n";
    }

private:
    static bool isNamingRoot(const sDeviceRecord& device)
    {
        return device.hopsFromTerminal.present() && device.hopsFromTerminal.value == 0;
    }

    void measure(size_t d)
    {
        const sDeviceRecord& device = devices[d];
        std::vector<sLine> lines = {{textOr(device.deviceName, kAbsent), kFontSize, true},
                                    {textOr(device.modelName, kAbsent)},
                                    {formatLocation(device.handle)}};
        if (device.link.known()) {
            lines.push_back({"link " + linkSummary(device.link) +
                             (device.link.degraded() ? " (degraded)" : "")});
        }
        boxes[d] = boxAround(std::move(lines), kPad, kMinBoxWidth);
        // A gap precedes the first tab and follows each one. Two tabs of 36 pixels need 4 + 40 +
        // 40 = 84, and the box is raised to that if its own lines need less, so tabs never stick
        // out below it.
        double tabsHeight = kTabGap;
        for (size_t p = 0; p < device.ports.size(); ++p) {
            const sPortRecord& port = device.ports[p];
            // A port without a name shows its zero-based index, such as #0, so that each tab can
            // still be told apart.
            std::vector<sLine> lines = {
                {textOr(port.name, join({"#", std::to_string(p)})), kFontSize, true}};
            lines.push_back({textOr(port.slotPath, kAbsent), kSmallSize});
            tabs[d].push_back(boxAround(std::move(lines), kTabPad, 0));
            tabsHeight += tabs[d].back().height + kTabGap;
        }
        boxes[d].height = std::max(boxes[d].height, tabsHeight);
    }

    void assignDepths(const std::vector<size_t>& reached, const std::vector<size_t>& apart)
    {
        // Gives each device an entry before the walk, as columnStarts reads the depth of every
        // index.
        depth.assign(devices.size(), 0);
        for (const auto* roots : {&reached, &apart}) {
            for (const size_t root : *roots) {
                setDepth(root, 0);
            }
        }
    }

    // Recurses through the ports without marking devices as visited, as place and within do too,
    // and so relies on the topology having no loops.
    void setDepth(size_t d, size_t level)
    {
        depth[d] = level;
        for (size_t p = 0; p < devices[d].ports.size(); ++p) {
            for (const size_t child : topology.below(d, p)) {
                setDepth(child, level + 1);
            }
        }
    }

    double tabsWidth(size_t d) const
    {
        double width = 0;
        for (const sBox& tab : tabs[d]) {
            width = std::max(width, tab.width);
        }
        return width;
    }

    // A column is as wide as its widest box and tabs together, taken per device. The list ends
    // with one start more than there are depths, the place where a further column would begin,
    // which totalWidth builds on.
    void columnStarts()
    {
        std::vector<double> widths;
        for (size_t d = 0; d < devices.size(); ++d) {
            if (widths.size() <= depth[d]) {
                widths.resize(depth[d] + 1, 0);
            }
            widths[depth[d]] = std::max(widths[depth[d]], boxes[d].width + tabsWidth(d));
        }
        columns.assign(1, kMargin);
        for (const double width : widths) {
            columns.push_back(columns.back() + width + kCableGap);
        }
    }

    // Takes back the gap after the last column and adds the right margin: one column 200 wide
    // gives starts 16 and 272, so 272 - 56 + 16 = 232. With no devices the result is negative, and
    // the minimum in write takes over.
    double totalWidth() const { return columns.back() - kCableGap + kMargin; }

    // Lays out the device and everything below it from `top`; the height it takes.
    double place(size_t d, double top)
    {
        sBox& box = boxes[d];
        box.x = columns[depth[d]];
        box.y = top;
        double tabY = top + kTabGap;
        for (sBox& tab : tabs[d]) {
            // Tabs sit directly on the right edge of their own box, not on a common line of the
            // column.
            tab.x = box.x + box.width;
            tab.y = tabY;
            tabY += tab.height + kTabGap;
        }
        double childY = top;
        for (size_t p = 0; p < devices[d].ports.size(); ++p) {
            for (const size_t child : topology.below(d, p)) {
                childY += place(child, childY) + kRowGap;
            }
        }
        // Each child added a gap, so the one after the last is taken off: children of 56 and 84
        // take 56 + 12 + 84 = 152. Without children the second value is -12 and the box's own
        // height wins.
        return std::max(box.height, childY - top - kRowGap);
    }

    // Placement does not record the group of a device, so it is found by searching down from each
    // root of the second group.
    bool isApart(size_t d, const std::vector<size_t>& apart) const
    {
        for (const size_t root : apart) {
            if (within(d, root)) {
                return true;
            }
        }
        return false;
    }

    bool within(size_t d, size_t root) const
    {
        if (d == root) {
            return true;
        }
        for (size_t p = 0; p < devices[root].ports.size(); ++p) {
            for (const size_t child : topology.below(root, p)) {
                if (within(d, child)) {
                    return true;
                }
            }
        }
        return false;
    }

    static void header(std::ostream& out, double width, double height)
    {
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(width)
            << "\" height=\"" << number(height) << "\" viewBox=\"0 0 " << number(width) << ' '
            << number(height) << "\" font-family=\"" << kFontFamily << "\" font-size=\""
            << number(kFontSize) << "\">\n"
            << "  <title>Link endpoint devices and their cabling</title>\n"
            << "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
            << "  "
            << textElement(kMargin, kMargin + 12,
                           {"Link endpoint devices and their cabling", kFontSize, true})
            << '\n';
    }

    // The y given is the text's baseline, not its top. The size is written only where it differs
    // from the one set on the svg element, which the texts inherit.
    static std::string textElement(double x, double baseline, const sLine& line)
    {
        std::string element = "<text x=\"" + number(x) + "\" y=\"" + number(baseline) + "\"";
        if (line.size != kFontSize) {
            element += " font-size=\"" + number(line.size) + "\"";
        }
        if (line.bold) {
            element += " font-weight=\"bold\"";
        }
        return element + ">" + xmlText(line.text) + "</text>";
    }

    static void writeBox(std::ostream& out, const char* kind, const sBox& box, double pad,
                         const char* fill, bool dashed)
    {
        out << "  <g class=\"" << kind << "\">\n"
            << "    <rect x=\"" << number(box.x) << "\" y=\"" << number(box.y) << "\" width=\""
            << number(box.width) << "\" height=\"" << number(box.height) << "\" rx=\"3\" fill=\""
            << fill << "\" stroke=\"#34495e\"" << (dashed ? " stroke-dasharray=\"5 3\"" : "")
            << "/>\n";
        // Half the padding goes above the first line, and each baseline lies 4 pixels above the
        // lower end of its line, leaving room for descenders. For a tab at y 100 the baselines are
        // 115 and 129.
        double baseline = box.y + pad / 2;
        for (const sLine& line : box.lines) {
            baseline += line.size == kFontSize ? kLineHeight : kSmallLine;
            out << "    " << textElement(box.x + pad, baseline - 4, line) << '\n';
        }
        out << "  </g>\n";
    }

    void writeDevice(std::ostream& out, size_t d, bool apart)
    {
        writeBox(out, "device", boxes[d], kPad, apart ? "#f4f4f4" : "#eaf2fb", apart);
        for (size_t p = 0; p < tabs[d].size(); ++p) {
            const sBox& tab = tabs[d][p];
            writeBox(out, "port", tab, kTabPad, "#fdf3dc", false);
            // Cables are written by the upstream device, once for each device below the port. The
            // child's box may not be written yet, but it already has its place.
            for (const size_t child : topology.below(d, p)) {
                writeCable(out, tab, boxes[child], p, devices[child].link.degraded());
            }
        }
    }

    // From the middle of the port's tab to the middle of the device's left side, with its
    // vertical run at its own distance per port, so that cables of one device do not overlap.
    // A degraded cable is drawn red.
    static void writeCable(std::ostream& out, const sBox& tab, const sBox& device, size_t port,
                           bool degraded)
    {
        const double fromY = tab.y + tab.height / 2;
        const double toY = device.y + device.height / 2;
        // With the device at x 300, port 0 turns at 272, port 1 at 268 and port 4 at 256. The
        // shift stops growing there, so the run stays right of the tabs however many ports there
        // are.
        const double run = device.x - kCableGap / 2 - double(std::min<size_t>(port, 4)) * 4;
        out << "  <path class=\"cable\" d=\"M" << number(tab.x + tab.width) << ' ' << number(fromY)
            << " H" << number(run) << " V" << number(toY) << " H" << number(device.x)
            << "\" fill=\"none\" stroke=\"" << (degraded ? "#c0392b" : "#2c3e50")
            << "\" stroke-width=\"" << (degraded ? "3" : "2") << "\"/>\n";
    }

    // Held by reference: the vector must outlive this object and stay unchanged, because the
    // topology and all the arrays below refer to devices by index.
    const std::vector<sDeviceRecord>& devices;
    cTopology topology;
    std::vector<sBox> boxes;
    std::vector<std::vector<sBox>> tabs;
    std::vector<size_t> depth;
    std::vector<double> columns;
};

// The code point at the start of a valid UTF-8 text and its length in bytes.
size_t sequenceLength(unsigned char first)
{
    // Expects the first byte of a sequence: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3. A
    // continuation byte would give 4, so the caller has to advance by whole sequences.
    return first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 4;
}

}  // namespace

double svgTextWidth(std::string_view text, bool bold)
{
    // Measures the sanitized text because xmlText writes the sanitized text as well; the box then
    // fits what is drawn.
    const std::string valid = sanitizeUtf8(text);
    const uint16_t* table = bold ? kBoldWidths : kRegularWidths;
    double em = 0;
    for (size_t i = 0; i < valid.size();) {
        const unsigned char first = static_cast<unsigned char>(valid[i]);
        // Cuts the length at the end of the text, so that i never runs past it.
        const size_t length = std::min(sequenceLength(first), valid.size() - i);
        // Only printable ASCII is in the tables. "AB" in regular is (684 + 686) / 1000 * 12 =
        // 16.44 pixels; control characters and everything beyond ASCII go by display columns
        // instead.
        if (length == 1 && first >= 0x20 && first < 0x7F) {
            em += table[first - 0x20] / 1000.0;
        } else {
            em += kColumnEm * static_cast<double>(displayWidth(valid.substr(i, length)));
        }
        i += length;
    }
    return em * kFontSize;
}

void printSvg(std::ostream& out, const std::vector<sDeviceRecord>& devices)
{
    cCablingLayout(devices).write(out);
}

}  // namespace nKoVyrLs_15_0
