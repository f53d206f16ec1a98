/*
 * Turns the bytes of a registry script into a list of edits, and can apply that list to a
 * registry. Decoding comes first and yields trimmed, numbered lines; then the header fixes the
 * version, and the remaining lines are taken one by one as keys or values. A key line sets the
 * root and path that the value lines below it use, so line order matters. The line index is
 * shared, because hex data may run over several lines and moves it forward. Edits reach the
 * registry after the whole text has parsed, so a bad line leaves it untouched.
 */
#include "hostwin/cRegFileParser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hostwin/codePages.h"
#include "hostwin/hexDigit.h"

namespace nHostWin_15_0 {
namespace {

constexpr char16_t kHeader4[] = u"REGEDIT4";
constexpr char16_t kHeader5[] = u"Windows Registry Editor Version 5.00";

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t';
}

size_t skipSpaces(const std::u16string& text, size_t at)
{
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    return at;
}

// Dropping the carriage return as well makes CRLF files look like LF ones. The exact header
// comparison and the test for text after a continuation backslash rely on this.
std::u16string trimRight(const std::u16string& text)
{
    size_t end = text.size();
    while (end > 0 && (isSpace(text[end - 1]) || text[end - 1] == u'\r')) {
        --end;
    }
    return text.substr(0, end);
}

// Nothing but spaces or a ; comment from `at` on.
bool onlyTrailer(const std::u16string& text, size_t at)
{
    at = skipSpaces(text, at);
    return at == text.size() || text[at] == u';';
}

char16_t upperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
}

bool startsWithNoCase(const std::u16string& text, size_t at, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    // The subtraction is unsigned, so `at` must not lie beyond the end of the text; at the end
    // itself it gives 0 and any non-empty prefix fails.
    if (text.size() - at < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (upperAscii(text[at + i]) != upperAscii(static_cast<char16_t>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// 1 to `maxDigits` hex digits from `at`; false when there are none or more.
bool readHexNumber(const std::u16string& text, size_t& at, size_t maxDigits, uint32_t& value)
{
    value = 0;
    size_t digits = 0;
    // All hex digits are consumed before they are counted, so an overlong number is refused
    // instead of being split. With maxDigits 2, "0a" gives 10, while "0a1" moves `at` past three
    // digits and returns false.
    while (at < text.size() && hexDigit(text[at]) >= 0) {
        value = (value << 4) | static_cast<uint32_t>(hexDigit(text[at]));
        ++at;
        ++digits;
    }
    return digits >= 1 && digits <= maxDigits;
}

// The flag for replaced characters is dropped on purpose of the format: a character that does not
// fit is no parse error.
std::string toAnsi(const std::u16string& text)
{
    bool usedDefault = false;
    return utf16ToAnsi(text.data(), text.size(), '?', usedDefault);
}

// UTF-16LE bytes as units; an odd last byte is dropped.
std::u16string littleEndianUnits(const unsigned char* bytes, size_t size)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return units;
}

// Data that version 5 files write as UTF-16LE bytes, as an ANSI reader gets it.
std::vector<BYTE> wideBytesToAnsi(const std::vector<BYTE>& bytes)
{
    // The length is explicit, so embedded and final zeros survive: 41 00 42 00 00 00 becomes 41 42
    // 00.
    const std::string ansi = toAnsi(littleEndianUnits(bytes.data(), bytes.size()));
    return std::vector<BYTE>(ansi.begin(), ansi.end());
}

// Only these types hold characters; the bytes of other types must stay as written, so they are not
// converted.
bool isTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<std::u16string> splitLines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    for (const char16_t c : text) {
        if (c != u'\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // The last piece is added even when it is empty. The result thus has at least one line, which
    // parseHeader needs for lines.front(), and an empty file fails there as a bad header.
    lines.push_back(line);
    return lines;
}

}  // namespace

// Takes the line number as an argument because decode and parseHeader can fail before currentLine
// refers to a line of this text. Edits collected so far are dropped, and the false result lets
// callers return the call directly.
bool cRegFileParser::failAt(size_t line, const std::string& reason)
{
    parsedEdits.clear();
    errorText = fileName + ":" + std::to_string(line) + ": " + reason;
    return false;
}

bool cRegFileParser::decode(const char* bytes, size_t size)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        // The two mark bytes do not change whether the size is even, so the whole size can be
        // tested before they are skipped.
        if (size % 2 != 0) {
            return failAt(1, "UTF-16 text with an odd number of bytes");
        }
        text = littleEndianUnits(data + 2, size - 2);
    } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        return failAt(1, "big-endian UTF-16 is not supported");
    } else if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        bool invalid = false;
        text = utf8ToUtf16(bytes + 3, size - 3, invalid);
        if (invalid) {
            const size_t bad = text.find(u'\xFFFD');
            size_t line = 1;
            for (size_t i = 0; i < bad && i < text.size(); ++i) {
                line += text[i] == u'\n' ? 1 : 0;
            }
            return failAt(line, "invalid UTF-8");
        }
    } else {
        // Without a mark each byte becomes exactly one unit, so this branch has no invalid input.
        for (size_t i = 0; i < size; ++i) {
            text += ansiToUnit(data[i]);
        }
    }
    size_t number = 0;
    for (const std::u16string& line : splitLines(text)) {
        // Numbers start at 1 while indexes start at 0, and blank lines are kept, so reported
        // numbers match the file.
        lines.push_back(sLine{trimRight(line), ++number});
    }
    return true;
}

bool cRegFileParser::parseHeader()
{
    // The match is exact, including case; only trailing blanks and the carriage return are already
    // gone. The version decides later how hex text data is read.
    const std::u16string& first = lines.front().text;
    if (first == kHeader4 || first == kHeader5) {
        version = first == kHeader4 ? 4 : 5;
        return true;
    }
    return failAt(1,
                  "bad header: expected \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\"");
}

bool cRegFileParser::parse(const char* bytes, size_t size, const std::string& name)
{
    // All state of an earlier parse is reset, so one parser can be used again. The version needs
    // no reset, as parseHeader sets it before any value is read.
    fileName = name;
    lines.clear();
    parsedEdits.clear();
    errorText.clear();
    inKey = false;
    inDeleted = false;
    if (!decode(bytes, size) || !parseHeader()) {
        return false;
    }
    // Index 0 is the header. parseHex may advance currentLine inside the loop, so that
    // continuation lines are not taken for lines of their own.
    for (currentLine = 1; currentLine < lines.size(); ++currentLine) {
        const std::u16string& line = lines[currentLine].text;
        const size_t at = skipSpaces(line, 0);
        if (at == line.size() || line[at] == u';') {
            continue;
        }
        // A copy without the indentation, so the parsers below can rely on the first character
        // being the one tested here.
        const std::u16string text = line.substr(at);
        bool ok = false;
        if (text[0] == u'[') {
            ok = parseKey(text);
        } else if (text[0] == u'"' || text[0] == u'@') {
            ok = parseValue(text);
        } else {
            ok = fail("unexpected text; expected a [key] or a value");
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool cRegFileParser::parseKey(const std::u16string& text)
{
    // Key names may hold ']', so the name ends at the line's last one.
    const size_t close = text.rfind(u']');
    if (close == std::u16string::npos) {
        return fail("unterminated key name: missing ']'");
    }
    if (!onlyTrailer(text, close + 1)) {
        return fail("unexpected text after the key name");
    }
    // In "[-HKEY_CURRENT_USER\A]" the name starts at index 2, after the bracket and the minus; in
    // a plain key line it starts at index 1.
    const bool deletion = text.size() > 1 && text[1] == u'-';
    const size_t start = deletion ? 2 : 1;
    const std::string full = toAnsi(text.substr(start, close - start));
    const size_t slash = full.find('\\');
    const std::string rootName = full.substr(0, slash);
    HKEY root = nullptr;
    if (sameName(rootName, "HKEY_LOCAL_MACHINE")) {
        root = HKEY_LOCAL_MACHINE;
    }
    if (sameName(rootName, "HKEY_CURRENT_USER")) {
        root = HKEY_CURRENT_USER;
    }
    if (root == nullptr) {
        return fail("unknown root key \"" + rootName + "\"");
    }
    std::string path = slash == std::string::npos ? std::string() : full.substr(slash + 1);
    // Trailing backslashes go before the deletion test, so a root written with one still counts as
    // a root and cannot be deleted.
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    if (deletion && path.empty()) {
        return fail("a root key cannot be deleted");
    }
    if (!path.empty() && path.front() == '\\') {
        return fail("empty key name in the path");
    }
    // Measures each part between backslashes. For the path "A\BC" the parts are 0 to 1 and 2 to 4;
    // the last `end` is the path size, so `begin` passes it and the loop stops. An empty path
    // makes one harmless round.
    for (size_t begin = 0; begin <= path.size();) {
        const size_t end = std::min(path.find('\\', begin), path.size());
        if (end - begin > 255) {
            return fail("key name longer than 255 characters");
        }
        begin = end + 1;
    }
    // From here on value lines belong to this key, until the next key line replaces these four
    // fields.
    inKey = true;
    inDeleted = deletion;
    keyRoot = root;
    keyPath = path;
    // The key gets an edit of its own, so a section without values still creates its key.
    sRegEdit edit;
    edit.kind = deletion ? sRegEdit::eKind::kDeleteTree : sRegEdit::eKind::kCreateKey;
    edit.root = root;
    edit.path = path;
    parsedEdits.push_back(edit);
    return true;
}

// Expects `at` on the opening quote and leaves it just behind the closing one. An escaped quote
// does not end the string: "a\"b" yields a"b. A string cannot continue on the next line.
bool cRegFileParser::parseQuoted(const std::u16string& text, size_t& at, std::u16string& out)
{
    out.clear();
    for (++at; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c == u'"') {
            ++at;
            return true;
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the string counts as
        // unterminated.
        if (++at == text.size()) {
            break;
        }
        switch (text[at]) {
            case u'\\':
                out += u'\\';
                break;
            case u'"':
                out += u'"';
                break;
            case u'n':
                out += u'\n';
                break;  // as Wine's regedit writes line breaks
            case u'r':
                out += u'\r';
                break;
            default:
                return fail("bad escape sequence in a string");
        }
    }
    return fail("unterminated string: missing '\"'");
}

bool cRegFileParser::parseValue(const std::u16string& text)
{
    if (!inKey) {
        return fail("value outside a key");
    }
    sRegEdit edit;
    edit.root = keyRoot;
    edit.path = keyPath;
    size_t at = 0;
    // The @ sign stands for the key's default value, whose name is empty; edit.name is left that
    // way.
    if (text[0] == u'@') {
        at = 1;
    } else {
        std::u16string name;
        if (!parseQuoted(text, at, name)) {
            return false;
        }
        edit.name = toAnsi(name);
    }
    at = skipSpaces(text, at);
    if (at == text.size() || text[at] != u'=') {
        return fail("expected '=' after the value name");
    }
    at = skipSpaces(text, at + 1);
    // Runs for deleted sections too: their values are still checked, and continued hex lines must
    // be consumed so that parse resumes behind them.
    if (!parseData(text, at, edit)) {
        return false;
    }
    // regedit skips the values of a section that deletes its key.
    if (!inDeleted) {
        parsedEdits.push_back(edit);
    }
    return true;
}

bool cRegFileParser::parseData(const std::u16string& text, size_t at, sRegEdit& edit)
{
    if (at < text.size() && text[at] == u'-') {
        edit.kind = sRegEdit::eKind::kDeleteValue;
        return onlyTrailer(text, at + 1) || fail("unexpected text after '-'");
    }
    edit.kind = sRegEdit::eKind::kSetValue;
    if (at < text.size() && text[at] == u'"') {
        std::u16string value;
        if (!parseQuoted(text, at, value)) {
            return false;
        }
        if (!onlyTrailer(text, at)) {
            return fail("unexpected text after the string");
        }
        const std::string ansi = toAnsi(value);
        edit.type = REG_SZ;
        edit.data.assign(ansi.begin(), ansi.end());
        // The terminator is part of the stored data, so "ab" takes 3 bytes and an empty string
        // takes 1.
        edit.data.push_back(0);
        return true;
    }
    if (startsWithNoCase(text, at, "dword:")) {
        at += 6;
        uint32_t value = 0;
        // The whole number must fit in 8 digits; nine digits are an error, not a truncated value.
        if (!readHexNumber(text, at, 8, value) || !onlyTrailer(text, at)) {
            return fail("bad dword value: expected 1 to 8 hex digits");
        }
        edit.type = REG_DWORD;
        // Lowest byte first, as REG_DWORD is stored: dword:0000012c becomes 2c 01 00 00.
        edit.data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                     static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
        return true;
    }
    edit.type = REG_BINARY;
    // This longer prefix has to be tested before plain "hex", which matches it too. The number in
    // the brackets is hex and replaces REG_BINARY: hex(7) gives REG_MULTI_SZ.
    if (startsWithNoCase(text, at, "hex(")) {
        at += 4;
        uint32_t type = 0;
        if (!readHexNumber(text, at, 8, type) || at >= text.size() || text[at] != u')') {
            return fail("bad value type in hex(...)");
        }
        edit.type = type;
        ++at;
    } else if (!startsWithNoCase(text, at, "hex")) {
        return fail("unknown value type");
    } else {
        at += 3;
    }
    if (at >= text.size() || text[at] != u':') {
        return fail("expected ':' after the value type");
    }
    if (!parseHex(text, at + 1, edit.data)) {
        return false;
    }
    // Conversion waits until all continuation lines are joined, because a two-byte unit may be
    // split between two lines. Version 4 data is kept byte for byte.
    if (version == 5 && isTextType(edit.type)) {
        edit.data = wideBytesToAnsi(edit.data);
    }
    return true;
}

// Appends bytes until a line ends without a continuation backslash. No bytes at all is valid and
// gives empty data, and so is a comma after the last byte.
bool cRegFileParser::parseHex(const std::u16string& first, size_t at, std::vector<BYTE>& out)
{
    const std::u16string* text = &first;
    for (;;) {
        at = skipSpaces(*text, at);
        if (at == text->size() || (*text)[at] == u';') {
            return true;
        }
        if ((*text)[at] == u'\\') {
            if (!onlyTrailer(*text, at + 1)) {
                return fail("unexpected text after '\\'");
            }
            if (currentLine + 1 >= lines.size()) {
                return fail("continued value at the end of the file");
            }
            // Points into `lines`, which does not change while values are parsed. Advancing
            // currentLine also makes fail report the continuation line.
            text = &lines[++currentLine].text;
            at = 0;
            continue;
        }
        uint32_t byte = 0;
        if (!readHexNumber(*text, at, 2, byte)) {
            return fail("bad hex data: expected bytes like 0a,ff");
        }
        out.push_back(static_cast<BYTE>(byte));
        at = skipSpaces(*text, at);
        if (at < text->size() && (*text)[at] == u',') {
            ++at;
            continue;
        }
        // Two bytes need a comma between them, so "0a 0b" is refused. A backslash or a comment may
        // follow a byte directly; the top of the loop handles it.
        if (at < text->size() && (*text)[at] != u'\\' && (*text)[at] != u';') {
            return fail("bad hex data: expected bytes like 0a,ff");
        }
    }
}

namespace {

bool readFile(const std::string& path, std::string& bytes, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ":0: cannot open the file: " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = path + ":0: cannot read the file";
        return false;
    }
    return true;
}

}  // namespace

std::string importRegistryText(cRegistry& registry, const char* text, size_t size,
                               const std::string& name)
{
    cRegFileParser parser;
    if (!parser.parse(text, size, name)) {
        return parser.error();
    }
    registry.apply(parser.edits());
    return std::string();
}

std::string parseRegistryFile(const std::string& path, std::vector<sRegEdit>& edits)
{
    std::string bytes;
    std::string error;
    if (!readFile(path, bytes, error)) {
        return error;
    }
    cRegFileParser parser;
    if (!parser.parse(bytes.data(), bytes.size(), path)) {
        return parser.error();
    }
    // Assigned on success only; after an error the caller's list is as it was.
    edits = parser.edits();
    return std::string();
}

// Merges into what the registry already holds: keys and values that the file does not mention
// stay.
std::string importRegistryFile(cRegistry& registry, const std::string& path)
{
    std::vector<sRegEdit> edits;
    const std::string error = parseRegistryFile(path, edits);
    if (error.empty()) {
        registry.apply(edits);
    }
    return error;
}

}  // namespace nHostWin_15_0
