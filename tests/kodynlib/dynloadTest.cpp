// Loading libraries and looking up their exports through the system's loader,
// with the test library built beside this program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kodynlib/dynload.h"
#include "koerr/koerrStatusCodes.h"
#include "tests/support/cLoaderScene.h"
#include "tests/support/cMachineFixture.h"
#include "tests/support/librarySearchCases.h"

namespace {

using namespace nKoDynLib_15_0;
using nKoTumo_15_0::tModuleHandle;

// This is only the base name: libraryPath turns it into the path given to the loader, and the
// search tests plant the same library under another name.
constexpr const char* kTestLibrary = "kodynlibtest";

std::string jsonEscaped(const std::string& text)
{
    std::string out;
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative, pass the
    // c < 0x20 test and be escaped instead of copied.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // Six characters and the terminating NUL need seven bytes, so eight are
                    // enough.
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", c);
                    out += code;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// The system's own text for an error, as the loader is expected to record it.
std::string systemMessage(DWORD error)
{
    char* text = nullptr;
    // The call allocates the text itself and stores its address through the cast pointer. That is
    // why the size is 0 and why LocalFree has to release the result.
    FormatMessageA(0x1300, nullptr, error, 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // The pointer stays null when the system has no text for the error. The empty result makes
    // expectedContext leave out the "string" member.
    if (text == nullptr) {
        return {};
    }
    std::string message(text);
    LocalFree(text);
    return message;
}

// The context with the digits of "line" replaced by N.
std::string withoutLine(const char* json)
{
    // A missing context becomes an empty string, so a comparison fails normally instead of
    // building a std::string from null.
    std::string text = json != nullptr ? json : "";
    const std::string key = "\"line\":";
    // The first match is the one wanted: "line" stands before the debug member, so nothing in a
    // path or message is reached earlier.
    const size_t at = text.find(key);
    if (at == std::string::npos) {
        return text;
    }
    const size_t digits = at + key.size();
    // Something must follow the digits, as the comma does in "line":32,"component"; otherwise end
    // would be npos and the last substr would throw.
    const size_t end = text.find_first_not_of("-0123456789", digits);
    return text.substr(0, digits) + "N" + text.substr(end);
}

// The Win32 error that a failure's context records under "code".
DWORD recordedError(const char* json)
{
    const std::string text = json != nullptr ? json : "";
    const std::string key = "\"code\":";
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::stoul(text.substr(at + key.size()));
}

// Builds the whole context as one string, so member order and the absence of whitespace are
// checked too. Loading reports its detail under "path", a symbol lookup under "kodynlib_symbol".
// The line number is already N, so the actual text has to go through withoutLine first.
std::string expectedContext(const std::string& detailKey, const std::string& detail, DWORD error)
{
    const std::string message = systemMessage(error);
    return "{\"error_constant\":\"kotumoerr_invalidParameter\",\"file\":\"dynload\",\"line\":N,"
           "\"component\":\"kovyrmgr\",\"kodynlib_debug\":{\"debug\":\"failed to kodynlib_load "
           "library\",\"" +
           detailKey + "\":\"" + jsonEscaped(detail) +
           "\"},\"internal_error\":{"
           "\"api\":\"win32\",\"code\":" +
           std::to_string(error) +
           (message.empty() ? "" : ",\"string\":\"" + jsonEscaped(message) + "\"") + "}}";
}

TEST(DynLoadTest, LoadsALibraryAndFindsItsExport)
{
    koerr::ErrorStatus status;
    tModuleHandle library(kodynlib_load(nKoTestSupport::libraryPath(kTestLibrary).c_str(), status));
    ASSERT_TRUE(library) << (status.json != nullptr ? status.json : "");
    using tAnswer = int (*)();
    void* symbol = kodynlib_findSymbol(library.get(), "kodynlibTestAnswer", status);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(reinterpret_cast<tAnswer>(symbol)(), 42);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.json, nullptr);

    tModuleHandle moved(std::move(library));
    EXPECT_FALSE(library);
    EXPECT_TRUE(moved);
    moved.reset();
    EXPECT_FALSE(moved);
}

TEST(DynLoadTest, AMissingLibraryRecordsTheSystemError)
{
    const std::string path = nKoTestSupport::libraryPath("kodynlib_no_such_library");
    koerr::ErrorStatus status;
    EXPECT_EQ(kodynlib_load(path.c_str(), status), nullptr);
    EXPECT_EQ(status.code, koerr::kotumoerr_invalidParameter);
    // 126 is the Win32 error for a module that was not found. The full path has to come back in
    // the context, with its backslashes escaped.
    EXPECT_EQ(withoutLine(status.json), expectedContext("path", path, 126));
}

TEST(DynLoadTest, AnEmptyPathFailsWithAWin32Code)
{
    koerr::ErrorStatus status;
    EXPECT_EQ(kodynlib_load("", status), nullptr);
    EXPECT_EQ(status.code, koerr::kotumoerr_invalidParameter);
    ASSERT_NE(status.json, nullptr);
    // The fragment stops right after "code": because the error number for an empty path is left
    // open. Only the empty path and the win32 origin are required.
    EXPECT_NE(
        std::strstr(status.json, "\"path\":\"\"},\"internal_error\":{\"api\":\"win32\",\"code\":"),
        nullptr)
        << status.json;
}

TEST(DynLoadTest, AMissingExportRecordsTheSymbolName)
{
    koerr::ErrorStatus status;
    const tModuleHandle library(
        kodynlib_load(nKoTestSupport::libraryPath(kTestLibrary).c_str(), status));
    ASSERT_TRUE(library);
    EXPECT_EQ(kodynlib_findSymbol(library.get(), "vyrPlugin_finalize", status), nullptr);
    EXPECT_EQ(status.code, koerr::kotumoerr_invalidParameter);
    EXPECT_EQ(withoutLine(status.json),
              expectedContext("kodynlib_symbol", "vyrPlugin_finalize", 127));
}

// A warning is replaced by the failure; an error stays with its context.
TEST(DynLoadTest, AnEarlierStatusDecidesWhetherAnythingHappens)
{
    const std::string missing = nKoTestSupport::libraryPath("kodynlib_no_such_library");
    koerr::ErrorStatus warned;
    // Positive codes are warnings and negative ones errors, so the failed load may replace this
    // one.
    warned.code = 388801;
    EXPECT_EQ(kodynlib_load(missing.c_str(), warned), nullptr);
    EXPECT_EQ(warned.code, koerr::kotumoerr_invalidParameter);

    koerr::ErrorStatus status;
    kodynlib_load(missing.c_str(), status);
    ASSERT_NE(status.json, nullptr);
    // Copied as a string, so the later comparison looks at the characters and not at the pointer.
    const std::string first = status.json;
    // This library loads with a fresh status, so the null result shows that the earlier error
    // alone stops the call.
    EXPECT_EQ(kodynlib_load(nKoTestSupport::libraryPath(kTestLibrary).c_str(), status), nullptr);
    // The handle of the running program is valid and needs no release, which leaves the status as
    // the reason for doing nothing.
    EXPECT_EQ(kodynlib_findSymbol(GetModuleHandleA(nullptr), "kodynlibTestAnswer", status),
              nullptr);
    EXPECT_EQ(status.code, koerr::kotumoerr_invalidParameter);
    EXPECT_EQ(status.json, first);
}

// A library named without a folder is looked for beside the application, in the
// system's folders and in the absolute folders of PATH: never in the current
// directory or a folder relative to it, where anyone may have left one.
TEST(DynLoadTest, ABareNameIsNotTakenFromTheCurrentDirectory)
{
    nKoTestSupport::expectTheLibrarySearch([](const std::string& name, DWORD& error) {
        koerr::ErrorStatus status;
        const HMODULE module = kodynlib_load(name.c_str(), status);
        if (module == nullptr) {
            EXPECT_EQ(status.code, koerr::kotumoerr_invalidParameter);
            error = recordedError(status.json);
            EXPECT_EQ(withoutLine(status.json), expectedContext("path", name, error));
        }
        return module;
    });
}

// A path with a folder part is the registrant's choice and is loaded as given.
TEST(DynLoadTest, APathWithAFolderIsLoadedAsGiven)
{
    nKoTestSupport::cLoaderScene scene;
    scene.plant(nKoTestSupport::libraryPath(kTestLibrary), "planted", "kovyrplanted");
    scene.enter("");
    koerr::ErrorStatus status;
    const tModuleHandle library(kodynlib_load("planted\\kovyrplanted.dll", status));
    EXPECT_TRUE(library) << (status.json != nullptr ? status.json : "");
}

// Runs the decoder on the bytes and returns its units. The decoder gets no length and stops at the
// NUL, so a zero byte among the input would end the text early.
std::vector<uint16_t> decode(const std::vector<uint8_t>& bytes)
{
    // An exact-size copy, so reading past the terminator is caught by the sanitizer.
    auto text = std::make_unique<char[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), text.get());
    text[bytes.size()] = '\0';
    koerr::ErrorStatus status;
    nKoTumo_15_0::tWideBuffer buffer;
    kodynlib_decodeUtf8(text.get(), buffer, status);
    EXPECT_EQ(status.code, 0);
    if (buffer.pointer == nullptr) {
        // No case expects this unit, so a missing buffer cannot pass for the empty result of an
        // empty text.
        return {0xFFFF};
    }
    // The terminator lies at index length and is not counted in it.
    EXPECT_EQ(buffer.pointer[buffer.length], 0);
    return std::vector<uint16_t>(buffer.pointer, buffer.pointer + buffer.length);
}

// Worked values: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. F0 9F 98 80 gives 0x1F600; less 0x10000
// that is 0xF600, split into the pair D83D and DE00. Continuation bytes are masked without a
// check, so C3 'A' gives 0xC0 | 0x01 = 0xC1. Bytes that cannot start a complete sequence become
// one unit each.
TEST(DynLoadTest, DecoderUnitsForEachSequenceKind)
{
    struct sCase {
        const char* label;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> units;
    } const cases[] = {
        {"empty", {}, {}},
        {"ascii", {'a', '/'}, {'a', '/'}},
        {"two bytes", {0xC3, 0xA9}, {0x00E9}},
        {"three bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
        {"stray continuation", {0x80, 'a'}, {0x0080, 'a'}},
        {"invalid lead", {0xF8, 0xFF}, {0x00F8, 0x00FF}},
        {"continuations unchecked", {0xC3, 'A'}, {0x00C1}},
        // Cut off by the end of the text: the lead byte stands for itself.
        {"lone lead", {0xE9}, {0x00E9}},
        {"cut-off four bytes", {'a', 0xF0, 0x9F, 0x98}, {'a', 0x00F0, 0x009F, 0x0098}},
        {"cut-off two bytes", {'x', 0xC3}, {'x', 0x00C3}},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode(c.bytes), c.units);
    }
}

TEST(DynLoadTest, DecoderGrowsPastItsFirstBuffer)
{
    const std::vector<uint8_t> bytes(300, 'x');
    // Comparing all 300 units also shows that those written before a growth survive it.
    EXPECT_EQ(decode(bytes), std::vector<uint16_t>(300, 'x'));
}

}  // namespace
