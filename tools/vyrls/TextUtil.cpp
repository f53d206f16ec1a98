#include "tools/vyrls/TextUtil.h"

#include <cstdio>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `text`, 0 if there is none.
size_t validSequenceLength(std::string_view text)
{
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
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    uint32_t codePoint = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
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
        const bool control = length == 1 && ((first < 0x20 && first != '\t') || first == 0x7F);
        out.append(control ? std::string_view("?") : text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string dotString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : sanitizeUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

size_t displayWidth(std::string_view text)
{
    size_t width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

std::string formatLocation(uint32_t handle)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02x:%02x.%x", (handle >> 16) & 0xFF,
                  (handle >> 8) & 0xFF, handle & 0xFF);
    return buffer;
}

namespace {

bool parseHex(std::string_view text, unsigned limit, unsigned& value)
{
    if (text.empty() || text.size() > 2) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    return value <= limit;
}

}  // namespace

bool parseLocation(std::string_view text, uint8_t& bus, uint8_t& device, uint8_t& function)
{
    const size_t colon = text.find(':');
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
    bus = static_cast<uint8_t>(b);
    device = static_cast<uint8_t>(d);
    function = static_cast<uint8_t>(f);
    return true;
}

}  // namespace nKoVyrLs_15_0
