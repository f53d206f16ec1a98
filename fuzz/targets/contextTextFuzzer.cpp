// The context text reader and writer.
// Reader: over any bytes it stays inside the text, and what it accepts is a
// prefix that it accepts alone too. Writer: any sequence of insertions into a
// status's context leaves one well-formed object in the documented layout, and
// a string written into an empty object decodes back to its bytes.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/cFuzzInput.h"
#include "koerr/ContextText.h"
#include "koerr/HexDigit.h"
#include "koerr/ErrorStatus.h"

namespace {

using nKoFuzz::cFuzzInput;

// An exact-size copy with its NUL, so that any read past it is reported.
std::vector<char> asText(const std::string& bytes)
{
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
    return text;
}

void checkReader(const std::string& bytes)
{
    std::vector<char> text = asText(bytes.substr(0, bytes.find('\0')));
    const char* end = koerr::findRootEnd(text.data());
    if (end == nullptr) {
        return;
    }
    const size_t offset = static_cast<size_t>(end - text.data());
    FUZZ_CHECK(offset + 1 < text.size());
    FUZZ_CHECK(*end == (text[0] == '{' ? '}' : ']'));
    // Bytes after the root are not examined: the root alone reads the same.
    std::vector<char> root = asText(std::string(text.data(), offset + 1));
    const char* rootEnd = koerr::findRootEnd(root.data());
    FUZZ_CHECK(rootEnd == root.data() + offset);
}

// Decodes one JSON string written by the writer (lower-case \u escapes only)
// starting at its opening quote; returns the position after the closing quote.
const char* decodeString(const char* p, std::string& out)
{
    FUZZ_CHECK(*p == '"');
    for (++p; *p != '"'; ++p) {
        FUZZ_CHECK(*p != '\0');
        const unsigned char c = static_cast<unsigned char>(*p);
        FUZZ_CHECK(c >= 32 && c != 127);
        if (c != '\\') {
            out.push_back(*p);
            continue;
        }
        switch (*++p) {
            case 'b':
                out.push_back('\b');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case 'u': {
                int value = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int digit = koerr::hexDigit(p[i]);
                    FUZZ_CHECK(digit >= 0 && !(p[i] >= 'A' && p[i] <= 'F'));
                    value = value * 16 + digit;
                }
                FUZZ_CHECK(value < 32 || value == 127);
                out.push_back(static_cast<char>(value));
                p += 4;
                break;
            }
            default:
                FUZZ_CHECK(!"unknown escape");
        }
    }
    return p + 1;
}

void checkLayout(const koerr::ErrorStatus& status)
{
    FUZZ_CHECK(status.json != nullptr);
    const size_t length = std::strlen(status.json);
    FUZZ_CHECK(length + 2 <= status.capacity);
    FUZZ_CHECK(status.json[status.capacity - 1] == koerr::kContextSentinel);
    for (size_t i = length + 1; i + 1 < status.capacity; ++i) {
        FUZZ_CHECK(status.json[i] == '\0');
    }
    const char* end = koerr::findRootEnd(status.json);
    FUZZ_CHECK(end == status.json + length - 1);
}

// A single member into "{}" reads back as exactly that member.
void checkEscaping(const std::string& key, const std::string& value)
{
    koerr::ErrorStatus status;
    koerr::sContextCursor cursor = status.beginContext();
    FUZZ_CHECK(koerr::addString(cursor.position, key.c_str(), value.c_str(), cursor.hook) !=
               nullptr);
    checkLayout(status);
    FUZZ_CHECK(status.json[0] == '{');
    std::string readKey;
    std::string readValue;
    const char* p = decodeString(status.json + 1, readKey);
    FUZZ_CHECK(*p == ':');
    p = decodeString(p + 1, readValue);
    FUZZ_CHECK(p[0] == '}' && p[1] == '\0');
    FUZZ_CHECK(readKey == key);
    FUZZ_CHECK(readValue == value);
}

// Insertions at the root end, into and out of nested objects and at the root's
// front, driven by the input.
void checkWriter(cFuzzInput& input)
{
    koerr::ErrorStatus status;
    koerr::sContextCursor cursor = status.beginContext();
    char* position = cursor.position;
    FUZZ_CHECK(position != nullptr);
    int depth = 0;
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        const std::string key = input.text(40);
        switch (input.pickSmall(7)) {
            case 0:
                position =
                    koerr::addString(position, key.c_str(), input.text().c_str(), cursor.hook);
                break;
            case 1:
                position = koerr::addInt(position, key.c_str(),
                                         static_cast<int32_t>(input.word32()), cursor.hook);
                break;
            case 2:
                position = koerr::addUInt(position, key.c_str(), input.word32(), cursor.hook);
                break;
            case 3:
                position = koerr::addObject(position, key.c_str(), cursor.hook);
                break;
            case 4:  // into the object just added
                if (position != nullptr && position > status.json && position[-1] == '}') {
                    --position;
                    ++depth;
                }
                break;
            case 5:  // back out to the enclosing object
                if (depth > 0) {
                    ++position;
                    --depth;
                }
                break;
            case 6:  // at the front of the root object; growth may move the text
                if (depth == 0) {
                    FUZZ_CHECK(koerr::addString(status.json, key.c_str(), input.text().c_str(),
                                                cursor.hook) != nullptr);
                    position = koerr::findRootEnd(status.json);
                }
                break;
        }
        FUZZ_CHECK(position != nullptr);
        FUZZ_CHECK(*position == '}');
        checkLayout(status);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkReader(bytes);
    cFuzzInput input(data, size);
    const std::string key = input.text();
    checkEscaping(key, input.text());
    checkWriter(input);
    return 0;
}
