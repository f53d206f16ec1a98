// Text conversion through the system's converters, under the ANSI code page of
// the target: 1252 on the host and in the default Wine prefix, 932 in the
// Japanese one.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "koerr/koerrStatusCodes.h"
#include "platform/StringUtil.h"
#include "tests/support/codePageSamples.h"
#ifndef _WIN32
#include "tests/platform/cUtf8AnsiCodePage.h"
#endif

namespace {

using namespace nKoPlatform_15_0;
using nKoTestSupport::activeCodePageSample;
using nKoTestSupport::sCodePageSample;

// Checks ansiToUtf8, ansiToWide and wideToUtf8 on good text, on malformed text and with a status
// that already holds an error. Text that depends on the code page comes from sampleOrFail, so the
// same cases run under different code pages, while wide builds UTF-16 text unit by unit, which
// lets a case hold a lone surrogate. Outputs start out as a marker such as "before" or "kept",
// which tells a result that was written from one that was left alone.
tWideString wide(std::initializer_list<unsigned> units)
{
    tWideString text;
    for (unsigned unit : units) {
        text.push_back(static_cast<WCHAR>(unit));
    }
    return text;
}

// A function that returns a value cannot use ASSERT_NE, so a missing sample is recorded as a
// failure and the caller still goes on with the sample it gets.
sCodePageSample sampleOrFail()
{
    const sCodePageSample sample = activeCodePageSample();
    EXPECT_NE(sample.codePage, 0u) << "no sample text for code page " << GetACP();
    return sample;
}

TEST(StringUtilTest, AnsiTextConvertsToUtf8)
{
    const sCodePageSample sample = sampleOrFail();
    struct sCase {
        std::string ansi;
        std::string utf8;
    };
    // The empty text has to replace "before" as well: an empty input is a conversion with an empty
    // result, not a call that does nothing.
    std::vector<sCase> cases = {
        {"", ""}, {"VyrPluginPath", "VyrPluginPath"}, {sample.ansi, sample.utf8}};
    // In 1252 the byte FF is U+00FF and A0 is U+00A0, each two bytes in UTF-8: C3 BF and C2 A0.
    // Other code pages read these bytes differently, so the row holds for 1252 alone.
    if (sample.codePage == 1252) {
        cases.push_back({"\xFF\xA0", "\xC3\xBF\xC2\xA0"});
    }
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.utf8);
        tTumoStatus status;
        std::string out = "before";
        ansiToUtf8(c.ansi.c_str(), out, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(out, c.utf8);
    }
}

TEST(StringUtilTest, AnsiToWideGivesUtf16Units)
{
    const sCodePageSample sample = sampleOrFail();
    tTumoStatus status;
    tWideString out;
    ansiToWide(("a" + sample.ansi).c_str(), out, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(out, wide({'a'}) + tWideString(sample.utf16.begin(), sample.utf16.end()));
}

// Code page 1252 gives every byte a character; a double-byte page does not, nor
// does UTF-8, which the host takes for this case.
TEST(StringUtilTest, AnsiBytesTheCodePageRefusesAreMalformedText)
{
#ifndef _WIN32
    // Has to stand before sampleOrFail, which picks its sample by the code page active at that
    // moment, and has to live until the conversion is done.
    const nKoPlatformTest::cUtf8AnsiCodePage utf8;
#endif
    const sCodePageSample sample = sampleOrFail();
    if (sample.malformed.empty()) {
        GTEST_SKIP() << "code page " << sample.codePage << " refuses no byte";
    }
    tTumoStatus status;
    std::string out = "kept";
    ansiToUtf8(sample.malformed.c_str(), out, status);
    EXPECT_EQ(status.code, koerr::kPlatformErrMalformedText);
    EXPECT_STREQ(status.file, "StringUtil");
    EXPECT_EQ(out, "kept");
}

// Buffers of 2, 4 and 8 bytes a unit: text needing up to 3 bytes a unit fits the second.
TEST(StringUtilTest, WideTextConvertsThroughTheBufferSizes)
{
    // The surrogate pair D83D DE00 is U+1F600, 4 bytes for 2 units, so 2 bytes a unit hold its
    // text. Ten euro signs take 30 bytes, more than the 20 that 2 bytes a unit give and less than
    // the 40 of the next size.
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
             for (int i = 0; i < 10; ++i) {
                 s += "\xE2\x82\xAC";
             }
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
    // A high surrogate at the end of the text, one followed by an ordinary unit, and a low
    // surrogate with no high one before it.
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
    const tTumoStatus before = status;
    std::string out = "kept";
    tWideString wideOut = wide({'k'});
    ansiToUtf8("abc", out, status);
    wideToUtf8(wide({'a'}).c_str(), out, status);
    ansiToWide("abc", wideOut, status);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(wideOut, wide({'k'}));
    // Compares the whole status and not just its code, so a call that kept the code but recorded
    // its own file or component would fail here.
    EXPECT_EQ(std::memcmp(&status, &before, sizeof status), 0);
}

}  // namespace
