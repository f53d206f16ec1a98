// vyrls --svg: every text inside the box it belongs to, whatever its width or script, and
// nothing in a text that breaks the XML.

#include "tools/vyrls/views/Views.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

sTextValue present(const std::string& value)
{
    return {kVyrManSuccess, value, false};
}

// A null upstream makes a root: zero hops and no upstream slot path. Otherwise the device is given
// one hop, whatever its path. Each port is a pair of its name and the slot path it leads to.
sDeviceRecord chassis(uint32_t handle, const std::string& name, const std::string& model,
                      const char* upstream, std::vector<std::pair<std::string, std::string>> ports)
{
    sDeviceRecord record;
    record.handle = handle;
    record.deviceName = present(name);
    record.modelName = present(model);
    record.hopsFromTerminal = {kVyrManSuccess, upstream == nullptr ? 0 : 1};
    if (upstream != nullptr) {
        record.upstreamPortSlotPath = present(upstream);
    }
    for (const auto& [port, slotPath] : ports) {
        record.ports.push_back({present(port), present(slotPath)});
    }
    return record;
}

// One text element as drawn, with its entities turned back into characters; size is the font size,
// 12 where the element gives none.
struct sText {
    double x;
    double size;
    bool bold;
    std::string text;
};

struct sGroup {
    std::string kind;
    double x = 0;
    double width = 0;
    std::vector<sText> texts;
};

std::string unescaped(std::string text)
{
    // The ampersand entity must come last. Were it first, "&amp;lt;" would turn into "&lt;" and
    // then into "<", though the text drawn is "&lt;".
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at)) {
            text.replace(at, entity.size(), character);
            // Moves past the character just put in, so that "&amp;amp;" becomes "&amp;" and is not
            // unescaped a second time.
            at += character.size();
        }
    }
    return text;
}

// The boxes of the picture with the texts drawn inside them, read back from the SVG.
std::vector<sGroup> groups(const std::string& svg)
{
    // Matches up to the nearest closing tag, so it relies on these groups not being nested. [\s\S]
    // is used because a dot does not match a line break.
    static const std::regex group(R"re(<g class="(\w+)">([\s\S]*?)</g>)re");
    static const std::regex rect(R"re(<rect x="([\d.]+)" y="[\d.]+" width="([\d.]+)")re");
    // Attributes are expected in exactly this order, so a change to how printSvg writes them has
    // to be followed here. Captures 1, 3, 4 and 5 are position, size, boldness and content; 2
    // merely makes the size optional.
    static const std::regex text(
        R"re(<text x="([\d.]+)" y="[\d.]+"( font-size="([\d.]+)")?( font-weight="bold")?>([^<]*)</text>)re");
    std::vector<sGroup> found;
    for (auto g = std::sregex_iterator(svg.begin(), svg.end(), group); g != std::sregex_iterator();
         ++g) {
        sGroup box;
        box.kind = (*g)[1];
        // Needs to be a named copy: the matches and iterators below point into this string and
        // must not outlive it.
        const std::string body = (*g)[2];
        std::smatch r;
        EXPECT_TRUE(std::regex_search(body, r, rect)) << body;
        box.x = std::stod(r[1]);
        box.width = std::stod(r[2]);
        for (auto t = std::sregex_iterator(body.begin(), body.end(), text);
             t != std::sregex_iterator(); ++t) {
            box.texts.push_back({std::stod((*t)[1]), (*t)[3].matched ? std::stod((*t)[3]) : 12.0,
                                 (*t)[4].matched, unescaped((*t)[5])});
        }
        found.push_back(box);
    }
    return found;
}

std::string svgOf(const std::vector<sDeviceRecord>& devices)
{
    std::ostringstream out;
    printSvg(out, devices);
    return out.str();
}

TEST(SvgView, EveryTextFitsItsBox)
{
    // Five characters of three bytes each, which count double in width, so the name made of two of
    // these is as wide as twenty narrow characters.
    const std::string wide = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x83\xA9\xE3\x83\x83\xE3\x82\xAF";
    // The first machine has ordinary names. The second strains the layout with wide script, long
    // runs of the broad letters W and M, accented and Cyrillic letters, and markup characters that
    // take more room escaped than drawn.
    const std::vector<std::vector<sDeviceRecord>> machines = {
        {chassis(0x010001, "Host", "Tessaro HA-2 Host Adapter", nullptr, {{"A", "MR00:00,00,E0"}}),
         chassis(0x030001, "HostPortADev1", "Tessaro XC-4 Expansion Chassis", "MR00:00,00,E0",
                 {{"Out", "MR00:00,00,00,00,E0"}})},
        {chassis(0x010001, wide + wide, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", nullptr,
                 {{wide, "MR00:00,00,E0"}, {"MMMMMMMMMMMMMMMMMMMM", "MR00:08,00,E0"}}),
         chassis(0x030001, "Caf\xC3\xA9 \xC3\x89tag\xC3\xA8re \xD0\x96\xD0\x96\xD0\x96",
                 "<Rack & \"Co\">", "MR00:00,00,E0", {})},
    };
    for (const std::vector<sDeviceRecord>& devices : machines) {
        const std::vector<sGroup> boxes = groups(svgOf(devices));
        // Without this check and the one on texts below, a picture from which nothing was read
        // would pass, since the loops would have nothing to test.
        ASSERT_FALSE(boxes.empty());
        for (const sGroup& box : boxes) {
            ASSERT_FALSE(box.texts.empty()) << box.kind;
            for (const sText& text : box.texts) {
                SCOPED_TRACE(text.text);
                EXPECT_GE(text.x, box.x);
                // svgTextWidth gives the width at font size 12, so it is scaled: a text 80 wide
                // there takes 60 at size 9. Adding the width to x holds because the texts start at
                // their x.
                EXPECT_LE(text.x + svgTextWidth(text.text, text.bold) * text.size / 12,
                          box.x + box.width);
            }
        }
    }
}

TEST(SvgView, WidthTableCountsWideCharactersTwice)
{
    // An accented letter of two bytes against an ideograph of three: the ratio of exactly two
    // shows that characters are measured, not bytes.
    const double narrow = svgTextWidth("\xC3\xA9", false);
    EXPECT_DOUBLE_EQ(svgTextWidth("\xE6\x9D\xB1", false), 2 * narrow);
    EXPECT_GT(svgTextWidth("W", true), svgTextWidth("W", false));
    EXPECT_GT(svgTextWidth("MMMM", false), svgTextWidth("iiii", false));
}

TEST(SvgView, EscapesTextAndSetsApartDevicesNoRootReaches)
{
    sDeviceRecord orphan = chassis(0x070001, "", "Tessaro XC-4 Expansion Chassis",
                                   "MR00:00,00,00,00,E0", {{"Out", "MR00:00,00,00,00,00,00,E0"}});
    // Clears what chassis() filled in, leaving a device with neither a name nor a hop count. Its
    // upstream path also differs from the one port of the root, so nothing links the two.
    orphan.deviceName = {};
    orphan.hopsFromTerminal = {};
    const std::string svg = svgOf(
        {chassis(0x010001, "A&B<C>", "\"Q\" 'R'", nullptr, {{"A", "MR00:00,00,E0"}}), orphan});
    // The pattern runs from the tag's closing bracket to the end tag, so the whole content must
    // match and not just a part of it.
    EXPECT_NE(svg.find(">A&amp;B&lt;C&gt;</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">&quot;Q&quot; &apos;R&apos;</text>"), std::string::npos) << svg;
    const size_t apart = svg.find("Not reached from a naming root");
    ASSERT_NE(apart, std::string::npos) << svg;
    // The search starts at the heading, so a dashed outline drawn earlier in the picture would not
    // satisfy it.
    EXPECT_NE(svg.find("stroke-dasharray=\"5 3\"", apart), std::string::npos)
        << "the unreached device is drawn dashed";
    EXPECT_EQ(svg.find("class=\"cable\""), std::string::npos) << "nothing is cabled";
}

}  // namespace
}  // namespace nKoVyrLs_15_0
