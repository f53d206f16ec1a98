/*
 * Exercises the status record from storing an error to throwing it, and the wide buffers that
 * report through a koerr status. set(), setFromWin32() and merge() follow one rule: a negative
 * code already stored is kept together with its location. raised() turns a stored error into an
 * exception, so that the JSON built from component, file and line can be compared. The allocation
 * tests check growth steps, and that a failed request leaves the existing buffer usable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "koerr/Exception.h"
#include "koerr/koerrStatusCodes.h"
#include "kotumo/tTumoStatus.h"

using nKoTumo_15_0::tTumoStatus;
using nKoTumo_15_0::tWideBuffer;

namespace {

std::string repeatedDigits(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // Running digits differ from place to place, so a cut at the wrong position changes the
        // text.
        text += static_cast<char>('0' + i % 10);
    }
    return text;
}

koerr::Exception raised(const tTumoStatus& status)
{
    try {
        status.throwIfError();
    } catch (const koerr::Exception& e) {
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return koerr::Exception();
}

std::string textOf(const koerr::Exception& e)
{
    return e.getJson() != nullptr ? e.getJson() : "<none>";
}

}  // namespace

// A component keeps its first 9 characters. A file name of up to 100 is kept whole; one of 101
// becomes its first 49, two dots and its last 49, which makes 100 again.
TEST(TumoStatusSet, CutsComponentAndFile)
{
    const std::string file100 = repeatedDigits(100);
    const std::string file101 = repeatedDigits(101);
    struct sCase {
        std::string component;
        std::string file;
        std::string keptComponent;
        std::string keptFile;
    };
    const sCase cases[] = {
        {"kovyrmgr", "cSlotPath", "kovyrmgr", "cSlotPath"},
        {"abcdefghijkl", "f", "abcdefghi", "f"},
        {"x", file100, "x", file100},
        {"x", file101, "x", file101.substr(0, 49) + ".." + file101.substr(101 - 49)},
    };
    for (const auto& c : cases) {
        tTumoStatus status;
        EXPECT_TRUE(status.set(-52003, c.component.c_str(), c.file.c_str(), 77));
        EXPECT_EQ(status.code, -52003);
        EXPECT_EQ(std::string(status.component), c.keptComponent);
        EXPECT_EQ(std::string(status.file), c.keptFile);
        // The terminator's place when the name has the full 100 characters.
        EXPECT_EQ(status.file[100], '\0');
        EXPECT_EQ(status.line, 77u);
    }
}

TEST(TumoStatusSet, KeepsTheFirstErrorWithItsLocation)
{
    tTumoStatus status;
    // Zero is no outcome to record: the call returns false and leaves the location empty.
    EXPECT_FALSE(status.set(0, "zero", "zero", 1));
    EXPECT_EQ(status.component[0], '\0');
    EXPECT_TRUE(status.set(52011, "warn", "w", 2));
    // A positive code does not count as an error, so a negative one may replace it. After that,
    // neither a further error nor a positive code gets in.
    EXPECT_TRUE(status.set(-52006, "first", "a", 3));
    EXPECT_FALSE(status.set(-52003, "second", "b", 4));
    EXPECT_FALSE(status.set(52011, "warn", "w", 5));
    EXPECT_EQ(status.code, -52006);
    EXPECT_STREQ(status.component, "first");
    EXPECT_STREQ(status.file, "a");
    EXPECT_EQ(status.line, 3u);
}

TEST(TumoStatusSet, ShortRecordTakesOnlyTheCode)
{
    tTumoStatus status;
    // The record states a size too small for the location fields, so set() must write nothing but
    // the code, though it still reports success.
    status.structSize = 100;
    EXPECT_TRUE(status.set(-313325, "kovyrmgr", "cSlotPath", 9));
    EXPECT_EQ(status.code, -313325);
    EXPECT_EQ(status.component[0], '\0');
    EXPECT_EQ(status.file[0], '\0');
    EXPECT_EQ(status.line, 0u);

    const koerr::Exception e = raised(status);
    EXPECT_EQ(e.status.code, -313325);
    // Without a location there is nothing to put into a text, so the exception carries none.
    EXPECT_EQ(e.getJson(), nullptr);
}

TEST(TumoStatusWin32, MapsThroughTheTable)
{
    struct sCase {
        int32_t before;
        uint32_t win32Error;
        int32_t after;
    };
    // Win32 error 0 changes nothing. 997 gives the positive 52011, which is stored over 0 but not
    // over -52003, while 8 replaces an earlier 52011 with -52000.
    const sCase cases[] = {
        {0, 0, 0},        {-52003, 0, -52003},      {0, 997, 52011},    {-52003, 997, -52003},
        {0, 6, -52003},   {0, 0xE0000204u, -52006}, {52011, 8, -52000}, {0, 1450, -52000},
        {0, 170, -52031}, {0, 0xFFFFFFFFu, -52003},
    };
    for (const auto& c : cases) {
        tTumoStatus status;
        status.code = c.before;
        status.setFromWin32(c.win32Error, "tDeviceIterator", 31);
        EXPECT_EQ(status.code, c.after) << c.win32Error;
        // Component and file are written only along with a new code; otherwise they stay empty, as
        // this test sets the earlier code directly.
        const bool stored = c.after != c.before;
        EXPECT_STREQ(status.component, stored ? "kovyrmgr" : "") << c.win32Error;
        EXPECT_STREQ(status.file, stored ? "tDeviceIterator" : "") << c.win32Error;
    }
}

TEST(TumoStatusThrow, CarriesTheLocationButNoErrorConstant)
{
    struct sCase {
        const char* component;
        const char* file;
        std::string text;
    };
    // An empty file drops the line as well, since a line number means nothing without it. With
    // both names empty there is no text at all.
    const sCase cases[] = {
        {"kovyrmgr", "cRegistryHelper",
         R"({"file":"cRegistryHelper","line":12,"component":"kovyrmgr"})"},
        {"", "cSlotPath", R"({"file":"cSlotPath","line":12})"},
        {"kovyrmgr", "", R"({"component":"kovyrmgr"})"},
        {"", "", "<none>"},
        {"kovyrmgr", "a\"b", R"({"file":"a\"b","line":12,"component":"kovyrmgr"})"},
    };
    for (const auto& c : cases) {
        tTumoStatus status;
        status.set(-52006, c.component, c.file, 12);
        const koerr::Exception e = raised(status);
        EXPECT_EQ(e.status.code, -52006);
        EXPECT_EQ(textOf(e), c.text);
    }
}

TEST(TumoStatusThrow, MemberThatDoesNotFitIsLeftOut)
{
    // 100 control bytes escape to 600 bytes, more than the 512-byte buffer.
    const std::string controls(100, '\x01');
    tTumoStatus status;
    status.set(-52003, "kovyrmgr", controls.c_str(), 1);
    const koerr::Exception e = raised(status);
    // The line goes with the file it belongs to, while the component, which still fits, is
    // written.
    EXPECT_EQ(textOf(e), R"({"component":"kovyrmgr"})");
}

TEST(TumoStatusThrow, NoErrorNoThrow)
{
    // Positive codes pass without a throw, just as zero does.
    for (const int32_t code : {0, 52011, 388801}) {
        tTumoStatus status;
        status.code = code;
        EXPECT_NO_THROW(status.throwIfError()) << code;
    }
}

TEST(TumoStatusMerge, PassesTheInnerOutcomeOn)
{
    tTumoStatus inner;
    inner.set(-313325, "kovyrmgr", "cSlotPath", 40);
    inner.extension[0] = 7;
    inner.extension[1] = 8;
    // The list ends at the first zero, here index 2, so merge() copies 7 and 8 but not this value.
    inner.extension[3] = 9;  // after the list's end

    tTumoStatus outer;
    EXPECT_TRUE(outer.merge(inner));
    EXPECT_EQ(outer.code, -313325);
    EXPECT_STREQ(outer.file, "cSlotPath");
    EXPECT_EQ(outer.line, 40u);
    EXPECT_EQ(outer.extension[0], 7u);
    EXPECT_EQ(outer.extension[1], 8u);
    EXPECT_EQ(outer.extension[3], 0u);

    tTumoStatus failed;
    failed.set(-52000, "kovyrmgr", "cAllocator", 1);
    // The outer record already holds an error, so the inner one is refused, location included.
    EXPECT_FALSE(failed.merge(inner));
    EXPECT_EQ(failed.code, -52000);
    EXPECT_STREQ(failed.file, "cAllocator");

    tTumoStatus shortInner;
    // A size of 8 leaves room for the code only, so merge() must not take the extension set below.
    shortInner.structSize = 8;
    shortInner.code = -52006;
    shortInner.extension[0] = 5;
    tTumoStatus fromShort;
    EXPECT_TRUE(fromShort.merge(shortInner));
    EXPECT_EQ(fromShort.code, -52006);
    EXPECT_STREQ(fromShort.file, "");
    EXPECT_EQ(fromShort.extension[0], 0u);
}

TEST(WideAllocation, ReportsThroughTheStatus)
{
    koerr::ErrorStatus status;
    // A request for zero units still yields a real block, which the caller releases with free().
    char16_t* units = nKoTumo_15_0::allocateWide(0, status);
    ASSERT_NE(units, nullptr);
    std::free(units);

    // 2^63 units of two bytes exceed a 64-bit size. The multiplication would wrap to 0, so the
    // request must be refused before it.
    EXPECT_EQ(nKoTumo_15_0::allocateWide(0x8000000000000000ull, status), nullptr);
    EXPECT_EQ(status.code, koerr::kotumoerr_memoryFull);
    ASSERT_NE(status.json, nullptr);
    EXPECT_EQ(std::string(status.json)
                  .rfind(R"({"error_constant":"kotumoerr_memoryFull","file":"tTumoStatus",)", 0),
              0u);

    // An earlier error: nothing is allocated.
    EXPECT_EQ(nKoTumo_15_0::allocateWide(4, status), nullptr);
}

TEST(WideAllocation, BufferGrowsAndKeepsItsText)
{
    koerr::ErrorStatus status;
    tWideBuffer buffer;
    nKoTumo_15_0::growWideBuffer(buffer, 3, status);
    ASSERT_NE(buffer.pointer, nullptr);
    // The first allocation gives at least 127 units, even for a request of 3.
    EXPECT_EQ(buffer.capacity, 127u);
    EXPECT_EQ(buffer.pointer[0], 0);

    for (size_t i = 0; i < 127; ++i) {
        buffer.pointer[i] = static_cast<char16_t>(u'a' + i % 26);
    }
    buffer.length = 127;
    char16_t* before = buffer.pointer;
    nKoTumo_15_0::growWideBuffer(buffer, 100, status);
    // 100 units fit into the 127 present, so the block does not move.
    EXPECT_EQ(buffer.pointer, before);

    nKoTumo_15_0::growWideBuffer(buffer, 128, status);
    // Growth is by half of the old capacity: 127 + 63 = 190, enough for the 128 asked for.
    EXPECT_EQ(buffer.capacity, 190u);
    EXPECT_EQ(buffer.pointer[126], static_cast<char16_t>(u'a' + 126 % 26));
    // The unit after the text is zero, so the text stays terminated in the new block.
    EXPECT_EQ(buffer.pointer[127], 0);

    nKoTumo_15_0::growWideBuffer(buffer, 1000, status);
    // Half as much again would give 285, less than the request, so the request itself becomes the
    // capacity.
    EXPECT_EQ(buffer.capacity, 1000u);
    EXPECT_EQ(status.code, 0);

    char16_t* kept = buffer.pointer;
    nKoTumo_15_0::growWideBuffer(buffer, SIZE_MAX, status);
    EXPECT_EQ(status.code, koerr::kotumoerr_memoryFull);
    // A failed growth leaves pointer and capacity as they were, so the old text remains valid and
    // still has to be released.
    EXPECT_EQ(buffer.pointer, kept);
    EXPECT_EQ(buffer.capacity, 1000u);
}
