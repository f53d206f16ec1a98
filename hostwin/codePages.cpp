// Windows-1252, UTF-8 and UTF-16, and the two Win32 converters over them.

#include "hostwin/codePages.h"

#include <atomic>
#include <cstring>

#include "hostwin/cInjectedFailures.h"
#include "hostwin/hostwin.h"
#include "hostwin/hostwinTest.h"

namespace nHostWin_15_0 {
namespace {

// 0x80..0x9F of Windows-1252; the rest of the page is Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Maps a unit to its capital only where both letters are in Windows-1252, which suffices for the
// units foldAnsi passes in. Other units come back unchanged: U+0192, for example, has its capital
// outside the page.
char16_t upperUnit(char16_t unit)
{
    if (unit >= u'a' && unit <= u'z') {
        return static_cast<char16_t>(unit - 0x20);
    }
    // Capitals of the Latin-1 letters lie 0x20 lower, so 0xE9 becomes 0xC9. 0xF7 is the division
    // sign; shifted, it would become 0xD7, the multiplication sign, and names with the two signs
    // would compare equal.
    if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) {
        return static_cast<char16_t>(unit - 0x20);
    }
    // These four letters break the 0x20 pattern, so each needs its own entry.
    switch (unit) {
        case 0x00FF:
            return 0x0178;
        case 0x0161:
            return 0x0160;
        case 0x0153:
            return 0x0152;
        case 0x017E:
            return 0x017D;
        default:
            return unit;
    }
}

// The default bounds accept the full continuation range. Narrower bounds come from sequenceLength
// and apply to the second byte of a sequence only.
bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return byte >= low && byte <= high;
}

// Writes the lead byte with the topmost bits, then six bits per continuation byte: U+20AC gives E2
// 82 AC. The point is not checked, so callers must pass no surrogate and nothing above U+10FFFF;
// utf16ToUtf8 replaces lone surrogates before it calls this.
void appendUtf8(std::string& out, uint32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

void appendUtf16(std::u16string& out, uint32_t point)
{
    if (point < 0x10000) {
        out += static_cast<char16_t>(point);
        return;
    }
    // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600, which
    // gives D83D and DE00.
    point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (point >> 10));
    out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
}

// Whether a high surrogate at `i` is followed by a low one.
bool startsPair(const char16_t* text, size_t i, size_t length)
{
    // The bounds test comes before text[i + 1] is read, so a high surrogate in the last position
    // is no pair.
    return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
           text[i + 1] <= 0xDFFF;
}

// The length a lead byte announces and the range its first continuation byte
// must fall in; 0 for a byte that cannot start a sequence.
size_t sequenceLength(unsigned char lead, unsigned char& low, unsigned char& high)
{
    low = 0x80;
    high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only spell points below 0x80, which must take
    // one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0) {
            // A second byte below 0xA0 would spell a point under 0x800, which belongs in two
            // bytes.
            low = 0xA0;
        }
        if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) {
            // A second byte below 0x90 would spell a point under 0x10000, which belongs in three
            // bytes.
            low = 0x90;
        }
        if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
        return 4;
    }
    return 0;
}

}  // namespace

char16_t ansiToUnit(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHighControls[byte - 0x80];
    }
    return byte;
}

// Reverses ansiToUnit. Units 0x80..0x9F can't be copied straight across, because those bytes
// belong to the table: U+0081 is found there, while U+0080 has no byte and fails. On failure
// `byte` is left as it was.
bool unitToAnsi(char16_t unit, unsigned char& byte)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        byte = static_cast<unsigned char>(unit);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControls[i] != unit) {
            continue;
        }
        byte = static_cast<unsigned char>(0x80 + i);
        return true;
    }
    return false;
}

char16_t foldAnsi(unsigned char byte)
{
    // Folding works on the character, not the byte: 0x9A is U+0161 and folds to U+0160, the same
    // key as byte 0x8A.
    return upperUnit(ansiToUnit(byte));
}

namespace {

// Names are compared on every registry lookup: fold each byte once, by table.
struct sFoldTable {
    char16_t units[256];
    sFoldTable()
    {
        for (unsigned byte = 0; byte < 256; ++byte) {
            units[byte] = foldAnsi(static_cast<unsigned char>(byte));
        }
    }
};

const sFoldTable& foldTable()
{
    // Built on the first call; C++ makes that initialisation thread-safe, and the table is
    // constant afterwards, so readers need no lock.
    static const sFoldTable table;
    return table;
}

}  // namespace

// Orders by folded unit, not by byte value: byte 0x80 is U+20AC and sorts after 0xFF, which folds
// to U+0178. When one name is a prefix of the other, the shorter comes first.
int compareNames(std::string_view a, std::string_view b)
{
    const char16_t* const fold = foldTable().units;
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
        // index.
        const char16_t x = fold[static_cast<unsigned char>(a[i])];
        const char16_t y = fold[static_cast<unsigned char>(b[i])];
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool sameName(std::string_view a, std::string_view b)
{
    // Each byte folds to exactly one unit, so names of different length can't be equal and the
    // comparison is skipped.
    return a.size() == b.size() && compareNames(a, b) == 0;
}

uint32_t nameHash(std::string_view name)
{
    const char16_t* const fold = foldTable().units;
    uint32_t hash = 2166136261u;  // FNV-1a over the folded units
    for (const char c : name) {
        // Mixes in the whole 16-bit unit at once and wraps modulo 2^32. Different names can share
        // a hash, so a match still has to be confirmed by sameName.
        hash = (hash ^ fold[static_cast<unsigned char>(c)]) * 16777619u;
    }
    return hash;
}

std::u16string utf8ToUtf16(const char* text, size_t length, bool& invalid)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::u16string out;
    invalid = false;
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += lead;
            ++i;
            continue;
        }
        unsigned char low = 0;
        unsigned char high = 0;
        const size_t need = sequenceLength(lead, low, high);
        // Keeps the payload bits of the lead byte. For a byte that cannot start a sequence the
        // value is meaningless, but it is never appended.
        uint32_t point = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
        size_t taken = 1;
        // Stops at the first byte that doesn't fit and leaves it unconsumed, so it can start a
        // sequence of its own. E2 82 41 takes two bytes, yields one U+FFFD, and then reads 41 as
        // 'A'.
        while (
            need != 0 && taken < need && i + taken < length &&
            isContinuation(bytes[i + taken], taken == 1 ? low : 0x80, taken == 1 ? high : 0xBF)) {
            point = (point << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        // `taken` is at least 1, even for an impossible lead byte, so the outer loop always
        // advances.
        i += taken;
        if (need != 0 && taken == need) {
            appendUtf16(out, point);
            continue;
        }
        invalid = true;
        out += u'\xFFFD';
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* text)
{
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    bool invalid = false;
    return utf16ToUtf8(text, length, invalid);
}

std::string utf16ToUtf8(const char16_t* text, size_t length, bool& invalid)
{
    std::string out;
    invalid = false;
    for (size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (startsPair(text, i, length)) {
            // Joins the pair's two ten-bit halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {  // a lone surrogate
            invalid = true;
            appendUtf8(out, 0xFFFD);
            continue;
        }
        appendUtf8(out, unit);
    }
    return out;
}

std::string utf16ToAnsi(const char16_t* text, size_t length, char replacement, bool& usedDefault)
{
    std::string out;
    usedDefault = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = 0;
        if (unitToAnsi(text[i], byte)) {
            out += static_cast<char>(byte);
            continue;
        }
        usedDefault = true;
        out += replacement;
        if (startsPair(text, i, length)) {
            ++i;  // one character, one '?'
        }
    }
    return out;
}

}  // namespace nHostWin_15_0

using namespace nHostWin_15_0;

namespace {

constexpr UINT kWindows1252 = 1252;

// The page of CP_ACP; tests may make it UTF-8.
std::atomic<UINT> ansiCodePage{kWindows1252};

// CP_ACP as the page it stands for.
UINT resolvePage(UINT codePage)
{
    return codePage == CP_ACP ? ansiCodePage.load() : codePage;
}

bool isAnsiPage(UINT codePage)
{
    return codePage == kWindows1252;
}

// A test's injected failure of this call, if it is due: 0 and the last error.
bool injected(eFailingCall call)
{
    uint32_t error = 0;
    if (!cInjectedFailures::take(call, error)) {
        return false;
    }
    SetLastError(error);
    return true;
}

// Copies a converted text out under the Win32 size rules: a zero size asks for
// the size, a short buffer fails.
template <typename tUnit>
int deliver(const std::basic_string<tUnit>& converted, tUnit* out, int outLength)
{
    const size_t needed = converted.size();
    // The result is returned as an int, so a longer text could not be reported.
    if (needed > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (outLength == 0) {
        return static_cast<int>(needed);
    }
    if (needed > static_cast<size_t>(outLength)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies exactly the converted units and adds no terminator; the output ends in one only if
    // the converted input did.
    std::memcpy(out, converted.data(), needed * sizeof(tUnit));
    return static_cast<int>(needed);
}

// Sets the last error itself, so callers just return 0. A null output is accepted only with size
// zero, the size query; an input length of -1 means null-terminated text.
template <typename tUnit>
bool checkArguments(const void* input, int inputLength, const tUnit* out, int outLength)
{
    const bool bad = input == nullptr || inputLength == 0 || inputLength < -1 || outLength < 0 ||
                     (outLength > 0 && out == nullptr);
    if (bad) {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    return !bad;
}

size_t wideLength(LPCWSTR wide)
{
    size_t n = 0;
    while (wide[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace

extern "C" {

UINT GetACP(void)
{
    return ansiCodePage.load();
}

bool hostwin_setAnsiCodePage(uint32_t codePage)
{
    if (codePage != kWindows1252 && codePage != CP_UTF8) {
        return false;
    }
    ansiCodePage.store(codePage);
    return true;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                        int wideLength)
{
    if (injected(eFailingCall::kMultiByteToWideChar) ||
        !checkArguments(text, length, wide, wideLength)) {
        return 0;
    }
    codePage = resolvePage(codePage);
    const size_t count = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    std::u16string converted;
    if (codePage == CP_UTF8) {
        if ((flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        bool invalid = false;
        converted = utf8ToUtf16(text, count, invalid);
        if (invalid && (flags & MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        return deliver(converted, wide, wideLength);
    }
    if (!isAnsiPage(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS | MB_PRECOMPOSED)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // Every 1252 byte maps, so MB_ERR_INVALID_CHARS never fires here.
    converted.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        converted += ansiToUnit(static_cast<unsigned char>(text[i]));
    }
    return deliver(converted, wide, wideLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR text,
                        int length, LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (injected(eFailingCall::kWideCharToMultiByte) ||
        !checkArguments(wide, wideCount, text, length)) {
        return 0;
    }
    codePage = resolvePage(codePage);
    const size_t count = wideCount == -1 ? wideLength(wide) + 1 : static_cast<size_t>(wideCount);
    if (codePage == CP_UTF8) {
        if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        if (defaultChar != nullptr || usedDefaultChar != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        bool invalid = false;
        const std::string converted = utf16ToUtf8(wide, count, invalid);
        if (invalid && (flags & WC_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        return deliver(converted, text, length);
    }
    if (!isAnsiPage(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & WC_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    bool usedDefault = false;
    const char replacement = defaultChar != nullptr ? defaultChar[0] : '?';
    const std::string converted = utf16ToAnsi(wide, count, replacement, usedDefault);
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    return deliver(converted, text, length);
}

}  // extern "C"
