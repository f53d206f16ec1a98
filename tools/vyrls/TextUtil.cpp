/*
 * Text helpers for output and for PCI locations. validSequenceLength is the base of the UTF-8
 * part: sanitizeUtf8 uses it to replace bad bytes, and displayWidth to step through text one code
 * point at a time. dotString sanitizes first and then escapes. formatLocation and parseLocation
 * turn a location into text and back, but the first takes a packed number while the second fills
 * three separate fields.
 */
#include "tools/vyrls/TextUtil.h"

#include <algorithm>
#include <cstdio>

#include "koerr/HexDigit.h"

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `text`, 0 if there is none.
size_t validSequenceLength(std::string_view text)
{
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. Reading byte 0
    // requires a text that is not empty; both callers loop while there is text left.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) {
        return 1;
    }
    size_t length = 0;
    uint32_t minimum = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    // The shift leaves the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. The bytes E2 82 AC start with 2, become 0x82 and end as 0x20AC.
    uint32_t codePoint = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (codePoint < minimum || surrogate || codePoint > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string join(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (const std::string_view piece : pieces) {
        out.append(piece);
    }
    return out;
}

// Goes on one byte after a bad one, so a cut-off sequence such as E2 82 gives two replacement
// characters. The result can outgrow the reserved size, since a replacement takes three bytes.
std::string sanitizeUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t length = validSequenceLength(text);
        if (length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        const unsigned char first = static_cast<unsigned char>(text[0]);
        // Tab is the one control character below 0x20 that is kept; a line break becomes a
        // question mark, so the result stays on one line.
        const bool control = length == 1 && ((first < 0x20 && first != '\t') || first == 0x7F);
        out.append(control ? std::string_view("?") : text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string dotString(std::string_view text)
{
    std::string out = "\"";
    // Going byte by byte is enough here, because the bytes of a longer UTF-8 sequence are all 0x80
    // or above and cannot equal a quote or backslash.
    for (const char c : sanitizeUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// Both ends belong to the range.
struct sRange {
    uint32_t first;
    uint32_t last;
};

// East Asian Width W and F (Unicode's EastAsianWidth.txt), folded into blocks.
constexpr sRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks and zero-width characters that join the one before.
constexpr sRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Tests the ranges one after another, so the tables need no particular order.
template <size_t kCount>
bool inRanges(const sRange (&ranges)[kCount], uint32_t codePoint)
{
    for (const sRange& range : ranges) {
        if (codePoint >= range.first && codePoint <= range.last) {
            return true;
        }
    }
    return false;
}

// Expects a complete sequence that validSequenceLength has accepted, and checks nothing again.
uint32_t decode(std::string_view sequence)
{
    const unsigned char first = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) {
        return first;
    }
    uint32_t codePoint = first & (0x7F >> sequence.size());
    for (size_t i = 1; i < sequence.size(); ++i) {
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    }
    return codePoint;
}

}  // namespace

size_t displayWidth(std::string_view text)
{
    size_t width = 0;
    while (!text.empty()) {
        // A byte that starts no valid sequence is shown as one replacement character.
        const size_t length = std::max<size_t>(validSequenceLength(text), 1);
        // A single byte, be it ASCII or invalid, counts as a space and so as one column.
        const uint32_t codePoint = length == 1 ? 0x20 : decode(text.substr(0, length));
        // The zero-width table has to be asked first: U+3099 also lies in the wide range 0x3041 to
        // 0x33FF and would otherwise count 2. A letter e followed by U+0301 gives 1, and U+4E2D
        // gives 2.
        width += inRanges(kZeroWidth, codePoint) ? 0u : inRanges(kWide, codePoint) ? 2u : 1u;
        text.remove_prefix(length);
    }
    return width;
}

// Bus, device and function sit in bits 16 to 23, 8 to 15 and 0 to 7, so 0x00031F02 gives 03:1f.2.
// Higher bits are ignored.
std::string formatLocation(uint32_t handle)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02x:%02x.%x", (handle >> 16) & 0xFF,
                  (handle >> 8) & 0xFF, handle & 0xFF);
    return buffer;
}

namespace {

// Takes one or two hex digits, so the value cannot pass 0xFF before it is compared with the limit,
// which is itself allowed. value may have changed even when the result is false.
bool parseHex(std::string_view text, unsigned limit, unsigned& value)
{
    if (text.empty() || text.size() > 2) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        const int digit = koerr::hexDigit(c);
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value <= limit;
}

}  // namespace

// Reads hex fields, so 3:1f.2 gives 3, 31 and 2, while 03:20.0 is refused because 0x20 exceeds
// 0x1F. A prefix as in 0000:03:00.0 is refused too: the text before the first colon has four
// digits.
bool parseLocation(std::string_view text, uint8_t& bus, uint8_t& device, uint8_t& function)
{
    const size_t colon = text.find(':');
    // The search starts at the colon so that a dot before it is passed over; otherwise dot - colon
    // - 1 could wrap.
    const size_t dot = text.find('.', colon == std::string_view::npos ? 0 : colon);
    if (colon == std::string_view::npos || dot == std::string_view::npos) {
        return false;
    }
    unsigned b = 0;
    unsigned d = 0;
    unsigned f = 0;
    if (!parseHex(text.substr(0, colon), 0xFF, b) ||
        !parseHex(text.substr(colon + 1, dot - colon - 1), 0x1F, d) ||
        !parseHex(text.substr(dot + 1), 7, f)) {
        return false;
    }
    // Stored once all three fields are valid, so a refused text leaves the caller's values as they
    // were.
    bus = static_cast<uint8_t>(b);
    device = static_cast<uint8_t>(d);
    function = static_cast<uint8_t>(f);
    return true;
}

}  // namespace nKoVyrLs_15_0
