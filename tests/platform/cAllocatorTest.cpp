/*
 * Exercises a growable text buffer: the capacity that each reservation leads to, appends that
 * cross a growth or read from the buffer itself, and what is left after a request fails. Growth
 * and failure are tables run through parameterised tests, the rest are single tests. Several calls
 * share one status that is checked after them, which works because an error stays in it and stops
 * the calls that follow.
 */
#include "platform/containers/cAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "koerr/koerrStatusCodes.h"

// The out-of-memory case asks malloc for more than any machine has; under
// ASan or TSan that has to come back as null instead of ending the program.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    // The sanitizer runtime finds this function by its unmangled name, hence the C linkage and no
    // caller here.
    return "allocator_may_return_null=1";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

using nKoPlatform_15_0::cAllocator;
using nKoTumo_15_0::tTumoStatus;

namespace {

// Adding one to this for the NUL wraps to 0, which the failure cases build on.
constexpr size_t kMaxSize = SIZE_MAX;

struct sGrowthCase {
    size_t start;  // capacity reached first (0: no block yet)
    size_t request;
    size_t capacity;  // expected afterwards
};

class AllocatorGrowth : public testing::TestWithParam<sGrowthCase> {};

TEST_P(AllocatorGrowth, TakesTheLargestOfRequestMinimumAndOneAndAHalf)
{
    const sGrowthCase& c = GetParam();
    cAllocator buffer;
    tTumoStatus status;
    if (c.start != 0) {
        buffer.reserve(c.start, status);
        // A start has to be 0 or at least the minimum of 127, because a smaller one would come out
        // as 127 and stop the test here.
        ASSERT_EQ(buffer.capacity(), c.start);
        buffer.append("kept", status);
    }
    buffer.reserve(c.request, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(buffer.capacity(), c.capacity);
    ASSERT_NE(buffer.data(), nullptr);
    // Even a request for 0 makes a block, and it must already hold a NUL so that it reads as "".
    EXPECT_STREQ(buffer.c_str(), c.start != 0 ? "kept" : "");
}

// From 127, a request for 128 gives 127 + 63 = 190, half being rounded down. From 1000, 4000 beats
// 1500 and is taken as it is, while 100 fits in 127 and changes nothing.
INSTANTIATE_TEST_SUITE_P(Requests, AllocatorGrowth,
                         testing::Values(sGrowthCase{0, 0, 127}, sGrowthCase{0, 200, 200},
                                         sGrowthCase{127, 100, 127}, sGrowthCase{127, 128, 190},
                                         sGrowthCase{190, 191, 285}, sGrowthCase{1000, 1001, 1500},
                                         sGrowthCase{1000, 4000, 4000}));

TEST(Allocator, NewBufferReadsAsEmptyText)
{
    const cAllocator buffer;
    // There is no block yet, so c_str() must supply an empty text of its own instead of passing on
    // the null.
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_STREQ(buffer.c_str(), "");
}

TEST(Allocator, AppendsAcrossGrowthAndKeepsTheNul)
{
    cAllocator buffer;
    tTumoStatus status;
    std::string expected;
    // One character at a time, the text passes the capacities 127, 190 and 285, so it is carried
    // over to a new block several times.
    for (int i = 0; i < 300; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        buffer.append(c, status);
        expected += c;
    }
    // Two upper-case digits a byte, with the leading zero kept: 0x0A gives "0A".
    buffer.appendHexByte(0x0A, status);
    buffer.appendHexByte(0xF0, status);
    expected += "0AF0";
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(buffer.size(), expected.size());
    EXPECT_EQ(std::string(buffer.c_str()), expected);

    buffer.truncate(3);
    EXPECT_STREQ(buffer.c_str(), "abc");
    buffer.clear();
    EXPECT_STREQ(buffer.c_str(), "");
}

// A range of the buffer's own text appended to it, with and without a new block.
TEST(Allocator, AppendsItsOwnText)
{
    cAllocator buffer;
    tTumoStatus status;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        expected += static_cast<char>('0' + i % 10);
    }
    buffer.append(expected.c_str(), status);
    ASSERT_EQ(buffer.capacity(), 127u);

    // 110 characters still fit in 127, so the source stays in place while text is added behind it.
    buffer.append(buffer.data() + 5, 10, status);
    expected += expected.substr(5, 10);
    EXPECT_EQ(buffer.capacity(), 127u);

    const char* before = buffer.data();
    // Doubling 110 to 220 exceeds 127. The source points into the old block, so its text must
    // still be readable once the new block is there.
    buffer.append(buffer.data(), buffer.size(), status);
    expected += expected;
    ASSERT_EQ(status.code, 0);
    // Without a move, the case would not test a source left in the old block.
    EXPECT_NE(buffer.data(), before);
    EXPECT_EQ(std::string(buffer.c_str()), expected);
}

struct sFailureCase {
    const char* name;
    void (*run)(cAllocator&, tTumoStatus&);
};

class AllocatorFailure : public testing::TestWithParam<sFailureCase> {};

TEST_P(AllocatorFailure, RecordsMemoryFullAndKeepsTheText)
{
    cAllocator buffer;
    tTumoStatus status;
    buffer.append("kept", status);
    const size_t capacity = buffer.capacity();

    GetParam().run(buffer, status);

    EXPECT_EQ(status.code, koerr::kotumoerr_memoryFull);
    EXPECT_STREQ(status.component, "kovyrmgr");
    EXPECT_STREQ(status.file, "cAllocator");
    EXPECT_STREQ(buffer.c_str(), "kept");
    EXPECT_EQ(buffer.capacity(), capacity);

    // Nothing more happens once the status holds the error.
    const uint32_t line = status.line;
    buffer.append("more", status);
    EXPECT_STREQ(buffer.c_str(), "kept");
    // The line tells a second record of the same error from the first one.
    EXPECT_EQ(status.line, line);
}

// SIZE_MAX + 1 wraps to 0. In the append, 4 kept characters and SIZE_MAX - 4 more make exactly
// SIZE_MAX, so only the NUL overflows, and this must be noticed before the source is read.
// SIZE_MAX / 4 passes the arithmetic and fails in malloc.
INSTANTIATE_TEST_SUITE_P(
    Requests, AllocatorFailure,
    testing::Values(
        sFailureCase{"SizePlusNulOverflows",
                     [](cAllocator& b, tTumoStatus& s) { b.reserve(kMaxSize, s); }},
        sFailureCase{"AppendOverflows",
                     [](cAllocator& b, tTumoStatus& s) { b.append(b.data(), kMaxSize - 4, s); }},
        sFailureCase{"BlockNotAvailable",
                     [](cAllocator& b, tTumoStatus& s) { b.reserve(kMaxSize / 4, s); }}),
    [](const testing::TestParamInfo<sFailureCase>& info) { return std::string(info.param.name); });

}  // namespace
