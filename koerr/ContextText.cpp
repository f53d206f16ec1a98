#include "koerr/ContextText.h"

#include <cstdio>
#include <cstring>

#include "koerr/HexDigit.h"

namespace koerr {
namespace {

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isOpening(char c)
{
    return c == '{' || c == '[';
}
bool isClosing(char c)
{
    return c == '}' || c == ']';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Short escapes; 0 where the byte has none.
char shortEscape(unsigned char c)
{
    switch (c) {
        case 8:
            return 'b';
        case 9:
            return 't';
        case 10:
            return 'n';
        case 12:
            return 'f';
        case 13:
            return 'r';
        case '"':
            return '"';
        case '\\':
            return '\\';
        default:
            return 0;
    }
}

bool needsUnicodeEscape(unsigned char c)
{
    return c < 32 || c == 127;
}

// Must agree with what escapeText writes, because gaps are sized from it: a newline counts 2, byte
// 1 counts 6 and a letter counts 1.
size_t escapedByteLength(unsigned char c)
{
    if (shortEscape(c) != 0) {
        return 2;
    }
    return needsUnicodeEscape(c) ? 6 : 1;
}

// --- Reader -----------------------------------------------------------------
// Each read function gets the first byte of its construct and returns the byte
// after it, or null. None of them looks past the text's NUL: every test below
// fails on a NUL before stepping over it.

const char* readValue(const char* p);

const char* skipWhitespace(const char* p)
{
    while (isWhitespace(*p)) {
        ++p;
    }
    return p;
}

const char* readString(const char* p)
{
    ++p;  // opening quote
    while (*p != '"') {
        const auto c = static_cast<unsigned char>(*p);
        if (needsUnicodeEscape(c)) {
            return nullptr;  // includes the NUL
        }
        if (c != '\\') {
            ++p;
            continue;
        }
        ++p;
        if (*p == 'u') {
            for (int i = 1; i <= 4; ++i) {
                if (hexDigit(p[i]) < 0) {
                    return nullptr;
                }
            }
            p += 5;
            continue;
        }
        if (*p == '\0' || std::strchr("\"\\/bfnrt", *p) == nullptr) {
            return nullptr;
        }
        ++p;
    }
    return p + 1;
}

const char* readDigits(const char* p)
{
    while (isDigit(*p)) {
        ++p;
    }
    return p;
}

// Lenient on purpose: "-", "1.", "007" and "1e+" pass.
const char* readNumber(const char* p)
{
    p = readDigits(p + 1);
    if (*p == '.') {
        p = readDigits(p + 1);
    }
    if (*p != 'e' && *p != 'E') {
        return p;
    }
    ++p;
    if (*p != '+' && *p != '-' && !isDigit(*p)) {
        return nullptr;
    }
    return readDigits(p + 1);
}

// Leaves the byte after the word unchecked; in [truex] the container body then fails on the x,
// which is neither a comma nor the closing bracket.
const char* readLiteral(const char* p, const char* word)
{
    for (; *word != '\0'; ++word, ++p) {
        if (*p != *word) {
            return nullptr;
        }
    }
    return p;
}

// Reads the members (or elements) after the opening bracket up to the closing one.
const char* readContainerBody(const char* p, char closing, bool withKeys)
{
    p = skipWhitespace(p);
    if (*p == closing) {
        return p + 1;
    }
    for (;;) {
        if (withKeys) {
            if (*p != '"' || (p = readString(p)) == nullptr) {
                return nullptr;
            }
            p = skipWhitespace(p);
            if (*p != ':') {
                return nullptr;
            }
            p = skipWhitespace(p + 1);
        }
        if ((p = readValue(p)) == nullptr) {
            return nullptr;
        }
        p = skipWhitespace(p);
        if (*p == closing) {
            return p + 1;
        }
        if (*p != ',') {
            return nullptr;
        }
        p = skipWhitespace(p + 1);
        if (*p == closing) {
            return nullptr;  // trailing comma
        }
    }
}

const char* readValue(const char* p)
{
    switch (*p) {
        case '"':
            return readString(p);
        case '{':
            return readContainerBody(p + 1, '}', true);
        case '[':
            return readContainerBody(p + 1, ']', false);
        case 't':
            return readLiteral(p, "true");
        case 'f':
            return readLiteral(p, "false");
        case 'n':
            return readLiteral(p, "null");
        default:
            break;
    }
    if (*p == '-' || isDigit(*p)) {
        return readNumber(p);
    }
    return nullptr;
}

// --- Writer -----------------------------------------------------------------

// Free bytes between the NUL at `nul` and the sentinel; 0 without a sentinel.
size_t freeSpaceAfter(const char* nul)
{
    // In an 8-byte buffer holding "{}" the NUL is at 2 and the sentinel at 7, which gives 7 - 2 -
    // 1 = 4 free bytes.
    const char* p = nul + 1;
    while (*p == '\0') {
        ++p;
    }
    return *p == kContextSentinel ? static_cast<size_t>(p - nul - 1) : 0;
}

size_t keyLength(const char* key)
{
    return key == nullptr ? 0 : escapedLength(key) + 3;
}

char* writeKey(char* p, const char* key)
{
    if (key == nullptr) {
        return p;
    }
    *p++ = '"';
    p = escapeText(p, key);
    *p++ = '"';
    *p++ = ':';
    return p;
}

char* insertRaw(char* position, const char* key, const char* raw, size_t rawLength)
{
    if (position == nullptr) {
        return nullptr;
    }
    char* p = makeRoom(position, keyLength(key) + rawLength);
    if (p == nullptr) {
        return nullptr;
    }
    p = writeKey(p, key);
    std::memcpy(p, raw, rawLength);
    return p + rawLength;
}

// Retries the insert after each growth until it fits or the buffer cannot grow.
template <class tInsert>
char* addGrowing(char* position, const GrowthHook& hook, tInsert insert)
{
    // A failed insert leaves the text untouched, so it can be repeated at the position the hook
    // returns. A null position falls through, which lets additions be chained without checks.
    while (position != nullptr) {
        if (char* next = insert(position)) {
            return next;
        }
        if (hook.grow == nullptr) {
            return nullptr;
        }
        position = hook.grow(position, hook.context);
    }
    return nullptr;
}

}  // namespace

bool layOutContext(char* buffer, size_t capacity, const char* text)
{
    const size_t length = std::strlen(text);
    // Two bytes are needed beyond the text, for the NUL and the sentinel, so "{}" fits from
    // capacity 4. On false the buffer is unchanged.
    if (capacity <= length + 1) {
        return false;
    }
    std::memmove(buffer, text, length + 1);
    std::memset(buffer + length + 1, 0, capacity - length - 2);
    buffer[capacity - 1] = kContextSentinel;
    return true;
}

// The text must begin with its bracket, without leading whitespace. readValue returns the byte
// after the closing bracket, hence end - 1; what follows the root is not examined.
const char* findRootEnd(const char* text)
{
    if (text == nullptr || !isOpening(*text)) {
        return nullptr;
    }
    const char* end = readValue(text);
    return end == nullptr ? nullptr : end - 1;
}

char* findRootEnd(char* text)
{
    return const_cast<char*>(findRootEnd(static_cast<const char*>(text)));
}

size_t escapedLength(const char* text)
{
    size_t length = 0;
    for (; *text != '\0'; ++text) {
        length += escapedByteLength(static_cast<unsigned char>(*text));
    }
    return length;
}

// Writes no NUL, because the bytes after a gap are live text. The destination must have room for
// escapedLength(text) bytes.
char* escapeText(char* destination, const char* text)
{
    for (; *text != '\0'; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        if (const char e = shortEscape(c)) {
            *destination++ = '\\';
            *destination++ = e;
        } else if (needsUnicodeEscape(c)) {
            // snprintf adds a NUL that would overwrite the byte after the escape, so only the six
            // wanted bytes are copied from here.
            char scratch[8];
            std::snprintf(scratch, sizeof scratch, "\\u%04x", c);
            std::memcpy(destination, scratch, 6);
            destination += 6;
        } else {
            *destination++ = static_cast<char>(c);
        }
    }
    return destination;
}

bool isEmptyContainerAt(const char* p)
{
    char open = 0;
    char close = 0;
    if (isOpening(*p)) {
        open = *p;
        close = *skipWhitespace(p + 1);
    } else if (isClosing(*p)) {
        close = *p;
        const char* q = p - 1;
        // This backward scan has no bound of its own; it relies on an opening bracket standing
        // before the closing one.
        while (isWhitespace(*q)) {
            --q;
        }
        open = *q;
    }
    return (open == '{' && close == '}') || (open == '[' && close == ']');
}

// Opens a gap of exactly n bytes and returns its start; the caller must fill all of it. Appending
// 5 bytes to {"a":1} takes 6 with the comma: the closing bracket moves from 6 to 12, the comma
// goes to 6, and 7 is returned. A position on a comma, as a front insertion can leave, also works
// and inserts before the next member.
char* makeRoom(char* position, size_t n)
{
    if (position == nullptr) {
        return nullptr;
    }
    const bool atFront = isOpening(*position);
    char* insertion = atFront ? position + 1 : position;
    // At the front, ask the container itself: the byte after its bracket may be
    // whitespace or the bracket of a first element that is itself a container.
    const bool empty = isEmptyContainerAt(atFront ? position : insertion) || *insertion == '\0';
    const size_t needed = n + (empty ? 0 : 1);
    const size_t tail = std::strlen(insertion);
    // Checked before a byte moves, so null means an unchanged text. The NUL advances into the zero
    // bytes while the sentinel stays put, which keeps the next count right.
    if (freeSpaceAfter(insertion + tail) < needed) {
        return nullptr;
    }
    std::memmove(insertion + needed, insertion, tail);
    insertion[needed + tail] = '\0';
    if (empty) {
        return insertion;
    }
    if (!atFront) {
        *insertion = ',';
        return insertion + 1;
    }
    // At the front the comma ends the gap instead: for [1] and n = 1 the gap is at 1, the comma at
    // 2 and the old element at 3.
    insertion[needed - 1] = ',';
    return insertion;
}

char* insertString(char* position, const char* key, const char* value)
{
    if (position == nullptr) {
        return nullptr;
    }
    // The 2 is for the value's quotes. Only the key may be null.
    char* p = makeRoom(position, keyLength(key) + escapedLength(value) + 2);
    if (p == nullptr) {
        return nullptr;
    }
    p = writeKey(p, key);
    *p++ = '"';
    p = escapeText(p, value);
    *p++ = '"';
    return p;
}

char* insertInt(char* position, const char* key, int32_t value)
{
    char digits[64];
    // The longest value, -2147483648, takes 11 characters, so the output is never cut and length
    // is the byte count to copy.
    const int length = std::snprintf(digits, sizeof digits, "%i", static_cast<int>(value));
    return insertRaw(position, key, digits, static_cast<size_t>(length));
}

char* insertUInt(char* position, const char* key, uint32_t value)
{
    char digits[64];
    const int length = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
    return insertRaw(position, key, digits, static_cast<size_t>(length));
}

// The returned position is just after the new object. To fill the object, continue from the byte
// before it, its closing bracket.
char* insertObject(char* position, const char* key)
{
    return insertRaw(position, key, "{}", 2);
}

// The key and value must not point into the context buffer: they are read again on each attempt,
// when a growth may already have freed it.
char* addString(char* position, const char* key, const char* value, const GrowthHook& hook)
{
    return addGrowing(position, hook, [&](char* p) { return insertString(p, key, value); });
}

char* addInt(char* position, const char* key, int32_t value, const GrowthHook& hook)
{
    return addGrowing(position, hook, [&](char* p) { return insertInt(p, key, value); });
}

char* addUInt(char* position, const char* key, uint32_t value, const GrowthHook& hook)
{
    return addGrowing(position, hook, [&](char* p) { return insertUInt(p, key, value); });
}

// After a growth, positions saved earlier, such as the bracket of an enclosing container, may be
// stale; continue from the returned one.
char* addObject(char* position, const char* key, const GrowthHook& hook)
{
    return addGrowing(position, hook, [&](char* p) { return insertObject(p, key); });
}

}  // namespace koerr
