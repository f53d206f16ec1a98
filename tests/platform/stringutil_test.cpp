// Text conversion through the system's converters (code page 1252 on both
// targets: Wine's prefix and hostwin).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "koerr/koerrStatusCodes.h"
#include "platform/StringUtil.h"

namespace {

using namespace nKoPlatform_15_0;

// Units are given as numbers so that a test can write unpaired surrogates and values such as
// 0xFFFF. Each one is cut to a WCHAR without a check, so a code point above 0xFFFF must be passed
// as its two surrogates: U+1F600 as 0xD83D, 0xDE00.
tWideString wide(std::initializer_list<unsigned> units)
{
    tWideString text;
    for (unsigned unit : units)
        text.push_back(static_cast<WCHAR>(unit));
    return text;
}

TEST(StringUtilTest, AnsiTextConvertsToUtf8)
{
    // Under another code page the table proves nothing: 0x80 is the euro sign, U+20AC, only in
    // code pages such as 1252. The ASSERT therefore ends the test before the first case.
    ASSERT_EQ(GetACP(), 1252u) << "the cases below are code page 1252";
    struct sCase {
        const char* ansi;
        const char* utf8;
    } const cases[] = {
        {"", ""},
        {"VyrPluginPath", "VyrPluginPath"},
        {"\x80", "\xE2\x82\xAC"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xFF\xA0", "\xC3\xBF\xC2\xA0"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.utf8);
        tTumoStatus status;
        // The start value matters for the empty case, which must clear the string rather than
        // leave it as it was.
        std::string out = "before";
        ansiToUtf8(c.ansi, out, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(out, c.utf8);
    }
}

TEST(StringUtilTest, AnsiToWideGivesUtf16Units)
{
    tTumoStatus status;
    tWideString out;
    ansiToWide("a\x80", out, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(out, wide({'a', 0x20AC}));
}

// Buffers of 2, 4 and 8 bytes a unit: text needing up to 3 bytes a unit fits the second.
TEST(StringUtilTest, WideTextConvertsThroughTheBufferSizes)
{
    struct sCase {
        const char* label;
        tWideString text;
        std::string utf8;
    } const cases[] = {
        {"empty", wide({}), ""},
        {"ascii", wide({'a', 'b'}), "ab"},
        {"surrogate pair", wide({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
        {"ten euro signs", tWideString(10, static_cast<WCHAR>(0x20AC)),
         [] {
             std::string s;
             // Ten units become 30 bytes: too many for 2 bytes a unit (20), but within 4 bytes a
             // unit (40).
             for (int i = 0; i < 10; ++i)
                 s += "\xE2\x82\xAC";
             return s;
         }()},
        {"one three-byte unit", wide({0xFFFF}), "\xEF\xBF\xBF"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.label);
        tTumoStatus status;
        std::string out = "before";
        wideToUtf8(c.text.c_str(), out, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(out, c.utf8);
    }
}

TEST(StringUtilTest, InvalidUtf16IsRejectedAndTheOutputKept)
{
    // The three ways to break a pair: a high surrogate at the end, one followed by an ordinary
    // unit, and a low surrogate with no high one before it.
    const tWideString cases[] = {wide({0xD800}), wide({'a', 0xD83D, 'b'}), wide({0xDE00})};
    for (const tWideString& text : cases) {
        tTumoStatus status;
        std::string out = "kept";
        wideToUtf8(text.c_str(), out, status);
        EXPECT_EQ(status.code, koerr::kPlatformErrMalformedText);
        EXPECT_STREQ(status.file, "StringUtil");
        EXPECT_STREQ(status.component, "kovyrmgr");
        EXPECT_EQ(out, "kept");
    }
}

TEST(StringUtilTest, NothingHappensAfterAnEarlierError)
{
    tTumoStatus status;
    status.set(koerr::kTumoErrNotFound, "kovyrmgr", "earlier", 7);
    // Copied after the error is set, so that the memcmp below notices a change to any part of the
    // status, not just to its code.
    const tTumoStatus before = status;
    std::string out = "kept";
    tWideString wideOut = wide({'k'});
    ansiToUtf8("abc", out, status);
    wideToUtf8(wide({'a'}).c_str(), out, status);
    ansiToWide("abc", wideOut, status);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(wideOut, wide({'k'}));
    EXPECT_EQ(std::memcmp(&status, &before, sizeof status), 0);
}

}  // namespace
