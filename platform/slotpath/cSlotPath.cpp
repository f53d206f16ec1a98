#include "platform/slotpath/cSlotPath.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "koerr/HexDigit.h"
#include "koerr/koerrStatusCodes.h"

namespace nKoPlatform_15_0 {

namespace {
constexpr const char* kSourceFile = "cSlotPath";
constexpr const char* kAllocationFile = "memoryAllocation";
constexpr const char* kComponent = "kovyrmgr";

// The texts follow the C runtime's scanf rules, read by hand so that every C
// runtime gives the same result and nothing is read past the end of a text.

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The two upper-case digits of every byte, for writing a text.
constexpr auto kHexPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (size_t value = 0; value < 256; ++value) {
        pairs[2 * value] = kDigits[value >> 4];
        pairs[2 * value + 1] = kDigits[value & 0x0F];
    }
    return pairs;
}();

// ",XY" and a NUL for every byte: each step after the first is one four-byte store, whose
// NUL the next step overwrites, or which ends the text.
constexpr auto kCommaHexPairs = [] {
    std::array<std::array<char, 4>, 256> triples{};
    for (size_t value = 0; value < 256; ++value) {
        triples[value] = {',', kHexPairs[2 * value], kHexPairs[2 * value + 1], '\0'};
    }
    return triples;
}();

// The digits a written text uses: upper case only.
constexpr auto kWrittenDigits = [] {
    std::array<bool, 256> written{};
    for (char c : std::string_view("0123456789ABCDEF")) {
        written[static_cast<unsigned char>(c)] = true;
    }
    return written;
}();

char charAt(std::string_view text, size_t pos)
{
    return pos < text.size() ? text[pos] : '\0';
}

// "%02X" at `pos`: leading white space skipped, an optional sign that counts
// towards the width of two, at least one digit. Out of line: texts from a bridge
// library rarely need it, and the loop that reads steps stays small.
[[gnu::noinline]] bool scanHex2(std::string_view text, size_t pos, uint32_t& value)
{
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    size_t width = 2;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
        --width;
    }
    uint32_t number = 0;
    size_t digits = 0;
    for (; digits < width && pos < text.size(); ++digits, ++pos) {
        const int digit = koerr::hexDigit(text[pos]);
        if (digit < 0) {
            break;
        }
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    if (digits == 0) {
        return false;
    }
    value = negative ? 0u - number : number;
    return true;
}

// "%d" at `pos`, advancing it. A number outside the 32-bit range does not
// match: the C runtimes disagree on what it gives.
bool scanDecimal(std::string_view text, size_t& pos, int32_t& value)
{
    // One or two plain digits, the form of device and function numbers: read at once.
    const char first = charAt(text, pos);
    if (first >= '0' && first <= '9') {
        const char second = charAt(text, pos + 1);
        const bool two = second >= '0' && second <= '9';
        const char third = charAt(text, pos + 2);
        if (!two || third < '0' || third > '9') {
            value = two ? (first - '0') * 10 + (second - '0') : first - '0';
            pos += two ? 2 : 1;
            return true;
        }
    }
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    constexpr int64_t kLimit = int64_t{1} << 31;
    int64_t magnitude = 0;
    size_t digits = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (text[pos] - '0');
        }
    }
    if (digits == 0) {
        return false;
    }
    const int64_t number = negative ? -magnitude : magnitude;
    if (number < -kLimit || number >= kLimit) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

// "d%df%d%c" giving exactly two values: nothing may follow the function number.
bool scanDownItem(std::string_view item, int32_t& device, int32_t& function)
{
    size_t pos = 0;
    if (item.empty() || item[pos++] != 'd') {
        return false;
    }
    if (!scanDecimal(item, pos, device)) {
        return false;
    }
    if (pos >= item.size() || item[pos++] != 'f') {
        return false;
    }
    if (!scanDecimal(item, pos, function)) {
        return false;
    }
    return pos == item.size();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "d<device>f<function>" with numbers of one or two plain digits, the form of every map that
// a plug-in gives, read without the scanf rules; anything else is left to scanDownItem, which
// gives the same numbers for this form.
bool readShortDownItem(std::string_view item, int32_t& device, int32_t& function)
{
    if (item.size() < 4 || item[0] != 'd') {
        return false;
    }
    size_t pos = 1;
    const auto readNumber = [&](int32_t& value) {
        if (pos >= item.size() || !isDigit(item[pos])) {
            return false;
        }
        value = item[pos++] - '0';
        if (pos < item.size() && isDigit(item[pos])) {
            value = value * 10 + (item[pos++] - '0');
        }
        return true;
    };
    if (!readNumber(device) || pos >= item.size() || item[pos++] != 'f') {
        return false;
    }
    return readNumber(function) && pos == item.size();
}

// Two hexadecimal digits at `pos`, the form every bridge library writes: read at once.
// Anything else goes the general way, which gives the same value for these.
[[gnu::always_inline]] inline bool scanStep(std::string_view text, size_t pos, uint32_t& value)
{
    if (pos + 1 < text.size()) {
        const int high = koerr::hexDigit(text[pos]);
        const int low = high < 0 ? -1 : koerr::hexDigit(text[pos + 1]);
        if (low >= 0) {
            value = static_cast<uint32_t>(high * 16 + low);
            return true;
        }
    }
    return scanHex2(text, pos, value);
}
}  // namespace

cSlotPath::~cSlotPath() = default;

void cSlotPath::clear() noexcept
{
    stepCount = 0;
    std::vector<uint8_t>().swap(overflow);
}

// Grows once by half again as many steps, never one step at a time.
bool cSlotPath::grow() noexcept
{
    const size_t capacity = overflow.empty() ? kInlineSteps : overflow.size();
    if (stepCount < capacity) {
        return true;
    }
    try {
        std::vector<uint8_t> grown(capacity + capacity / 2);
        std::memcpy(grown.data(), steps(), stepCount);
        overflow.swap(grown);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void cSlotPath::recordFailure(int32_t code, nKoTumo_15_0::tTumoStatus& status)
{
    if (code == koerr::kotumoerr_memoryFull) {
        status.set(code, kComponent, kAllocationFile, __LINE__);
        return;
    }
    status.set(code, kComponent, kSourceFile, __LINE__);
}

bool cSlotPath::growAndAppend(uint8_t step) noexcept
{
    if (!grow()) {
        return false;
    }
    steps()[stepCount++] = step;
    return true;
}

int32_t cSlotPath::addStep(bool atFront, uint8_t step) noexcept
{
    const bool roomInPlace = overflow.empty() && stepCount < kInlineSteps;
    if (roomInPlace && atFront) {
        shiftInline(1);
        inlineSteps[0] = step;
        ++stepCount;
        return 0;
    }
    if (!roomInPlace && !grow()) {
        return koerr::kotumoerr_memoryFull;
    }
    uint8_t* const held = steps();
    if (atFront) {
        std::memmove(held + 1, held, stepCount);
        held[0] = step;
    } else {
        held[stepCount] = step;
    }
    ++stepCount;
    return 0;
}

void cSlotPath::removeFront() noexcept
{
    if (stepCount == 0) {
        return;
    }
    if (overflow.empty()) {
        shiftInline(-1);
    } else {
        std::memmove(overflow.data(), overflow.data() + 1, stepCount - 1);
    }
    --stepCount;
}

// The whole inline room moved by one step, in fixed-size copies that need no call; what
// moves in at the far end is never read as a step.
void cSlotPath::shiftInline(int direction) noexcept
{
    uint8_t moved[kInlineSteps - 1];
    if (direction > 0) {
        std::memcpy(moved, inlineSteps, sizeof moved);
        std::memcpy(inlineSteps + 1, moved, sizeof moved);
    } else {
        std::memcpy(moved, inlineSteps + 1, sizeof moved);
        std::memcpy(inlineSteps, moved, sizeof moved);
    }
}

void cSlotPath::setFromText(const char* text, nKoTumo_15_0::tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    const int32_t code = readText(text);
    if (code == koerr::kotumoerr_memoryFull) {
        status.set(code, kComponent, kAllocationFile, __LINE__);
    } else if (code < 0) {
        status.set(code, kComponent, kSourceFile, __LINE__);
    }
}

// The form every bridge library writes, "MRhh:hh,hh", read straight off the C text into the
// inline room: each byte is looked at only once the one before it is known not to be its NUL.
// Anything else, or a path too deep for the inline room, is read again from the start the
// general way, which gives the same path for this form.
int32_t cSlotPath::readText(const char* text) noexcept
{
    if (text == nullptr || text[0] != 'M' || text[1] != 'R' || !overflow.empty()) {
        return readAnyText(text != nullptr ? text : "");
    }
    const int rootHigh = koerr::hexDigit(text[2]);
    const int rootLow = rootHigh < 0 ? -1 : koerr::hexDigit(text[3]);
    if (rootLow < 0) {
        return readAnyText(text);
    }
    rootBusNumber = static_cast<uint8_t>(rootHigh * 16 + rootLow);
    size_t count = 0;
    if (text[4] != '\0') {
        for (const char* at = text + 5; *at != '\0'; at += 3) {
            const int high = koerr::hexDigit(at[0]);
            const int low = high < 0 ? -1 : koerr::hexDigit(at[1]);
            if (low < 0 || count == kInlineSteps) {
                return readAnyText(text);
            }
            inlineSteps[count++] = static_cast<uint8_t>(high * 16 + low);
            if (at[2] != ',' || at[3] == '\0') {
                break;
            }
        }
    }
    stepCount = count;
    return 0;
}

int32_t cSlotPath::readAnyText(std::string_view view) noexcept
{
    stepCount = 0;
    uint32_t value = 0;
    size_t pos = 0;
    // The steps start at offset 5 whatever the number of root bus digits read.
    if (view.starts_with("MR") && scanStep(view, 2, value)) {
        rootBusNumber = static_cast<uint8_t>(value);
        pos = view.size() < 5 ? view.size() : 5;
    } else {
        rootBusNumber = 0;
    }
    while (pos < view.size()) {
        if (!scanStep(view, pos, value)) {
            return koerr::kPlatformErrMalformedText;
        }
        if (!appendStep(static_cast<uint8_t>(value))) {
            return koerr::kotumoerr_memoryFull;
        }
        // Steps are taken to be two digits wide: a shorter one ends the path.
        if (charAt(view, pos + 2) != ',' || charAt(view, pos + 3) == '\0') {
            return 0;
        }
        pos += 3;
    }
    return 0;
}

size_t cSlotPath::textLength() const noexcept
{
    return stepCount == 0 ? 5 : 5 + 3 * stepCount - 1;
}

size_t cSlotPath::writeText(char* out, size_t capacity) const noexcept
{
    const size_t length = textLength();
    if (capacity <= length) {
        return length;
    }
    out[0] = 'M';
    out[1] = 'R';
    std::memcpy(out + 2, &kHexPairs[2 * rootBusNumber], 2);
    out[4] = ':';
    if (stepCount == 0) {
        out[5] = '\0';
        return length;
    }
    const uint8_t* const held = steps();
    std::memcpy(out + 5, &kHexPairs[2 * held[0]], 2);
    out[7] = '\0';
    // The last store ends at out[length], the NUL's place, which `capacity` holds.
    char* write = out + 7;
    for (size_t i = 1; i < stepCount; ++i, write += 3) {
        std::memcpy(write, kCommaHexPairs[held[i]].data(), 4);
    }
    return length;
}

void cSlotPath::toText(cAllocator& buffer, nKoTumo_15_0::tTumoStatus& status) const
{
    if (status.isError()) {
        return;
    }
    buffer.clear();
    const size_t length = textLength();
    buffer.reserve(length, status);
    if (status.isError()) {
        return;
    }
    writeText(buffer.data(), length + 1);
    buffer.setLength(length);
}

size_t cSlotPath::writtenFormLength(const char* text) noexcept
{
    const auto isUpperHex = [](char c) { return kWrittenDigits[static_cast<unsigned char>(c)]; };
    if (text[0] != 'M' || text[1] != 'R' || !isUpperHex(text[2]) || !isUpperHex(text[3]) ||
        text[4] != ':') {
        return 0;
    }
    const char* at = text + 5;
    if (*at == '\0') {
        return 5;
    }
    for (size_t steps = 1; steps <= kInlineSteps; ++steps, at += 3) {
        if (!isUpperHex(at[0]) || !isUpperHex(at[1])) {
            return 0;
        }
        if (at[2] == '\0') {
            return static_cast<size_t>(at + 2 - text);
        }
        if (at[2] != ',') {
            return 0;
        }
    }
    return 0;
}

bool cSlotPath::copyText(std::string& out, std::string_view text) noexcept
{
    try {
        out.assign(text.data(), text.size());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void cSlotPath::recordCopyFailure(nKoTumo_15_0::tTumoStatus& status)
{
    status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
}

void cSlotPath::toString(std::string& out, nKoTumo_15_0::tTumoStatus& status) const
{
    if (status.isError()) {
        return;
    }
    char text[kInlineTextSize];
    const size_t length = writeText(text, sizeof text);
    if (length < sizeof text) {
        if (!copyText(out, std::string_view(text, length))) {
            recordCopyFailure(status);
        }
        return;
    }
    try {
        std::string longer(length, '\0');
        writeText(longer.data(), length + 1);
        out.swap(longer);
    } catch (const std::bad_alloc&) {
        recordCopyFailure(status);
    }
}

int32_t cSlotPath::pushChildStep(uint8_t device, uint8_t function) noexcept
{
    return addStep(true, static_cast<uint8_t>((device << 3) | function));
}

void cSlotPath::pushChild(uint8_t device, uint8_t function, nKoTumo_15_0::tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    if (const int32_t code = pushChildStep(device, function); code != 0) {
        recordFailure(code, status);
    }
}

int32_t cSlotPath::applyItem(std::string_view item) noexcept
{
    // No down item starts with "-", so it can be asked first.
    if (item == "-") {
        removeFront();
        return 0;
    }
    int32_t device = 0;
    int32_t function = 0;
    if (readShortDownItem(item, device, function) || scanDownItem(item, device, function)) {
        // Not validated: device 32 gives the step of device 0.
        return pushChildStep(static_cast<uint8_t>(device), static_cast<uint8_t>(function));
    }
    return koerr::kPlatformErrMalformedText;
}

int32_t cSlotPath::applyRelativeItems(const std::string& text) noexcept
{
    // Read as a C text, in place: an embedded NUL ends it. Items are a few characters long,
    // so each is scanned for its end here rather than searched for.
    const char* at = text.c_str();
    if (*at == '\0') {
        return 0;
    }
    for (;;) {
        const char* end = at;
        while (*end != ',' && *end != '\0') {
            ++end;
        }
        if (const int32_t code = applyItem(std::string_view(at, static_cast<size_t>(end - at)));
            code != 0) {
            return code;
        }
        if (*end == '\0' || end[1] == '\0') {
            return 0;
        }
        at = end + 1;
    }
}

void cSlotPath::applyRelativePath(const std::string& text, nKoTumo_15_0::tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    if (const int32_t code = applyRelativeItems(text); code != 0) {
        recordFailure(code, status);
    }
}

int32_t cSlotPath::descend(uint8_t device, uint8_t function,
                           const std::string& relativePath) noexcept
{
    const int32_t code = pushChildStep(device, function);
    return code != 0 ? code : applyRelativeItems(relativePath);
}

}  // namespace nKoPlatform_15_0
