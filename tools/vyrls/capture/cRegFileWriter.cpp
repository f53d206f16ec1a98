#include "tools/vyrls/capture/cRegFileWriter.h"

#include <cstdio>

namespace nKoVyrLs_15_0 {
namespace {

constexpr char16_t kHeader[] = u"Windows Registry Editor Version 5.00";
constexpr size_t kHexBytesPerLine = 25;

std::u16string fromAscii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The ANSI bytes as UTF-16, the way the registry's wide side holds them.
std::u16string fromAnsi(const char* bytes, size_t size)
{
    if (size == 0) {
        return std::u16string();
    }
    const int count = static_cast<int>(size);
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes, count, nullptr, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(length > 0 ? length : 0));
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, bytes, count, wide.data(), length);
    }
    std::u16string text;
    for (const WCHAR unit : wide) {
        text += static_cast<char16_t>(unit);
    }
    return text;
}

std::u16string fromAnsi(const std::string& text)
{
    return fromAnsi(text.data(), text.size());
}

// Whether the ANSI bytes come back unchanged from their UTF-16 form.
bool survivesAnsi(const std::string& text, const std::u16string& wide)
{
    if (wide.empty()) {
        return text.empty();
    }
    std::vector<WCHAR> units(wide.begin(), wide.end());
    const int count = static_cast<int>(units.size());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return false;
    }
    std::string back(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, units.data(), count, back.data(), length, nullptr, nullptr);
    return back == text;
}

std::u16string quoted(const std::u16string& text)
{
    std::u16string out = u"\"";
    for (const char16_t c : text) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    return out + u"\"";
}

std::u16string valueName(const std::string& name)
{
    return name.empty() ? std::u16string(u"@") : quoted(fromAnsi(name));
}

std::u16string hexByte(BYTE byte)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
    return fromAscii(digits);
}

// "hex:" or "hex(N):" and the bytes, continued over lines as regedit does.
std::u16string hexData(DWORD type, const std::vector<BYTE>& data)
{
    char prefix[24] = "hex:";
    if (type != REG_BINARY) {
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    }
    std::u16string out = fromAscii(prefix);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += i % kHexBytesPerLine == 0 ? u",\\\r\n  " : u",";
        }
        out += hexByte(data[i]);
    }
    return out;
}

bool isTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Text data in a version 5 file is UTF-16LE; readers turn it back into ANSI.
std::vector<BYTE> wideBytes(const std::vector<BYTE>& ansi)
{
    std::vector<BYTE> bytes;
    for (const char16_t unit : fromAnsi(reinterpret_cast<const char*>(ansi.data()), ansi.size())) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// The quoted form, when the data is one terminated text that it carries exactly.
bool quotable(const std::vector<BYTE>& data, std::u16string& text)
{
    if (data.empty() || data.back() != 0) {
        return false;
    }
    const std::string ansi(data.begin(), data.end() - 1);
    if (ansi.find('\0') != std::string::npos) {
        return false;
    }
    text = fromAnsi(ansi);
    for (const char16_t c : text) {
        if (c < 0x20) {
            return false;
        }
    }
    return survivesAnsi(ansi, text);
}

std::u16string data(DWORD type, const std::vector<BYTE>& bytes)
{
    std::u16string text;
    if (type == REG_SZ && quotable(bytes, text)) {
        return quoted(text);
    }
    if (type == REG_DWORD && bytes.size() == 4) {
        char number[16];
        const uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                               uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(value));
        return fromAscii(number);
    }
    return hexData(type, isTextType(type) ? wideBytes(bytes) : bytes);
}

}  // namespace

void cRegFileWriter::line(const std::u16string& text)
{
    if (content.empty()) {
        content = std::u16string(kHeader) + u"\r\n";
    }
    content += text + u"\r\n";
}

void cRegFileWriter::comment(const std::string& text)
{
    line(u"; " + fromAnsi(text));
}

void cRegFileWriter::beginKey(const std::string& path)
{
    line(u"");
    line(u"[HKEY_LOCAL_MACHINE\\" + fromAnsi(path) + u"]");
}

void cRegFileWriter::value(const std::string& name, DWORD type, const std::vector<BYTE>& bytes)
{
    line(valueName(name) + u"=" + data(type, bytes));
}

void cRegFileWriter::dwordValue(const std::string& name, uint32_t number)
{
    value(name, REG_DWORD,
          {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
           static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)});
}

void cRegFileWriter::textValue(const std::string& name, const std::string& text)
{
    std::vector<BYTE> bytes(text.begin(), text.end());
    bytes.push_back(0);
    value(name, REG_SZ, bytes);
}

std::string cRegFileWriter::bytes() const
{
    std::string out = "\xFF\xFE";
    const std::u16string all = content.empty() ? std::u16string(kHeader) + u"\r\n" : content;
    out.reserve(out.size() + 2 * (all.size() + 2));
    for (const char16_t unit : all + u"\r\n") {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

}  // namespace nKoVyrLs_15_0
