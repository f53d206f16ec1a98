#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "koerr/ErrorStatus.h"
#include "koerr/koerrStatusCodes.h"

using namespace koerr;

namespace {

// The default allocator behind a different function pointer: statuses using it
// must copy texts rather than hand buffers over.
bool otherReallocate(ErrorStatus& status, uint32_t newCapacity)
{
    return ErrorStatus::defaultReallocate(status, newCapacity);
}

// Never allocates; records what it was asked. Frees nothing (the buffers are not its own).
struct sRecordingReallocate {
    // These are static because a reallocate function gets no context of its own. They carry over
    // between tests, so reset has to run before each use.
    static inline uint32_t lastRequest = 0;
    static inline int calls = 0;
    static inline bool succeed = false;
    static bool reallocate(ErrorStatus& status, uint32_t newCapacity)
    {
        // A request of 0 is a release. It only clears the fields, as the buffers are the tests'
        // own arrays, and is not counted, so cleanup does not disturb the numbers.
        if (newCapacity == 0) {
            status.json = nullptr;
            status.capacity = 0;
            return true;
        }
        ++calls;
        lastRequest = newCapacity;
        // With succeed set this reports success without having grown anything, which the writer
        // has to notice.
        return succeed;
    }
    static void reset(bool succeedFrom)
    {
        lastRequest = 0;
        calls = 0;
        succeed = succeedFrom;
    }
};

// A failed assertion in here ends only this helper; the calling test goes on. A null text leaves
// the status without a buffer.
void setUp(ErrorStatus& status, int32_t code, const char* text)
{
    status.code = code;
    if (text != nullptr) {
        ASSERT_TRUE(status.setJson(text));
    }
}

std::string textOf(const ErrorStatus& status)
{
    // The marker keeps a missing buffer apart from an empty text.
    return status.json != nullptr ? status.json : "<none>";
}

}  // namespace

// A code is stored over 0 if it is not 0 itself, and over a warning only if it is an error. So
// 52011 gives way to -52000 but not to 388801, and -388802 stays when -52000 arrives.
TEST(Precedence, FirstErrorStaysAndZeroNeverStores)
{
    struct sCase {
        int32_t current;
        int32_t incoming;
        bool stores;
    };
    const sCase cases[] = {
        {0, 0, false},         {0, 52011, true},  {0, -52000, true},        {52011, 388801, false},
        {52011, -52000, true}, {52011, 0, false}, {-388802, -52000, false}, {-52000, 388801, false},
        {-52000, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storesOver(c.current, c.incoming), c.stores) << c.current << " <- " << c.incoming;
    }
}

TEST(ErrorStatusAssign, FollowsPrecedenceAndTakesTheTextOnlyWithTheCode)
{
    struct sCase {
        int32_t destination;
        int32_t source;
        bool stored;
    };
    const sCase cases[] = {
        {-388802, -52000, false}, {52011, -52000, true}, {-52000, 388801, false},
        {0, -52000, true},        {0, 0, false},         {52011, 0, false},
    };
    for (const auto& c : cases) {
        ErrorStatus destination;
        ErrorStatus source;
        setUp(destination, c.destination, R"({"d":1})");
        setUp(source, c.source, R"({"s":2})");
        EXPECT_EQ(destination.assign(source), c.stored) << c.destination << " <- " << c.source;
        EXPECT_EQ(destination.code, c.stored ? c.source : c.destination);
        EXPECT_EQ(textOf(destination), c.stored ? R"({"s":2})" : R"({"d":1})");
        EXPECT_EQ(source.code, c.source);
        // A successful assign takes the text out of the source but leaves its code; a refused one
        // leaves both.
        EXPECT_EQ(textOf(source), c.stored ? "<none>" : R"({"s":2})");
    }
}

TEST(ErrorStatusAssign, SameReallocationMovesTheBuffer)
{
    ErrorStatus destination;
    ErrorStatus source;
    setUp(destination, 0, R"({"old":1})");
    setUp(source, -388802, R"({"a":"b"})");
    // The address is remembered to show that the buffer itself changes owner and is not copied.
    char* buffer = source.json;
    const uint32_t capacity = source.capacity;

    ASSERT_TRUE(destination.assign(source));
    EXPECT_EQ(destination.json, buffer);
    EXPECT_EQ(destination.capacity, capacity);
    EXPECT_EQ(source.json, nullptr);
    EXPECT_EQ(source.capacity, 0u);
    EXPECT_EQ(source.code, -388802);

    ErrorStatus withoutText;
    withoutText.code = -1;
    ErrorStatus taker;
    ASSERT_TRUE(taker.assign(withoutText));
    // When a buffer is handed over, a source without text leaves the destination without one too.
    EXPECT_EQ(taker.json, nullptr);
}

TEST(ErrorStatusAssign, DifferentReallocationCopiesTheText)
{
    ErrorStatus destination;
    ErrorStatus source;
    // Set before setUp allocates, so that the same function both creates and releases the buffer.
    source.reallocate = &otherReallocate;
    setUp(source, -388802, R"({"a":"b"})");

    ASSERT_TRUE(destination.assign(source));
    EXPECT_NE(destination.json, source.json);
    EXPECT_EQ(textOf(destination), R"({"a":"b"})");
    EXPECT_EQ(textOf(source), R"({"a":"b"})");

    ErrorStatus withoutText;
    withoutText.reallocate = &otherReallocate;
    withoutText.code = -1;
    ErrorStatus taker;
    ASSERT_TRUE(taker.assign(withoutText));
    // Copying goes differently from handing over here: a missing text arrives as an empty object,
    // not as null.
    EXPECT_EQ(textOf(taker), "{}");
}

// Capacities start at 512 and double until the request fits, so 513 gives 1024 and 4097 gives
// 8192. A request of 0x80000000 is refused and leaves the capacity at 0.
TEST(ErrorStatusBuffer, DefaultReallocationRoundsAndRefuses)
{
    struct sCase {
        uint32_t request;
        uint32_t capacity;  // 0: refused
    };
    const sCase cases[] = {{1, 512}, {512, 512}, {513, 1024}, {4097, 8192}, {0x80000000u, 0}};
    for (const auto& c : cases) {
        ErrorStatus status;
        EXPECT_EQ(ErrorStatus::defaultReallocate(status, c.request), c.capacity != 0) << c.request;
        EXPECT_EQ(status.capacity, c.capacity);
        if (c.capacity != 0) {
            EXPECT_EQ(textOf(status), "{}");
        }
    }

    ErrorStatus status;
    setUp(status, -1, R"({"keep":1})");
    char* buffer = status.json;
    // 100 bytes already fit into the 512, so the buffer stays where it is.
    EXPECT_TRUE(ErrorStatus::defaultReallocate(status, 100));
    EXPECT_EQ(status.json, buffer);
    EXPECT_TRUE(ErrorStatus::defaultReallocate(status, 600));
    EXPECT_EQ(status.capacity, 1024u);
    EXPECT_EQ(textOf(status), R"({"keep":1})");
    // The sentinel has to stand in the last byte of the new capacity, or the writer would misjudge
    // the free space.
    EXPECT_EQ(status.json[1023], kContextSentinel);
    EXPECT_TRUE(ErrorStatus::defaultReallocate(status, 0));
    EXPECT_EQ(status.json, nullptr);
    EXPECT_EQ(status.capacity, 0u);
}

TEST(ErrorStatusBuffer, ContextGrowsByDoubling)
{
    ErrorStatus status;
    status.code = -1;
    sContextCursor cursor = status.beginContext();
    EXPECT_EQ(status.capacity, 512u);
    const std::string value(600, 'x');
    // The member makes 608 characters, 610 bytes with NUL and sentinel, so 512 doubles once. The
    // old position is stale after that, and the chain must go on from the returned p.
    char* p = addString(cursor.position, "a", value.c_str(), cursor.hook);
    EXPECT_EQ(status.capacity, 1024u);
    p = addString(p, "b", value.c_str(), cursor.hook);
    ASSERT_NE(p, nullptr);
    // The second member adds 607 characters; 1217 bytes no longer fit into 1024.
    EXPECT_EQ(status.capacity, 2048u);
    EXPECT_EQ(textOf(status), "{\"a\":\"" + value + "\",\"b\":\"" + value + "\"}");
    EXPECT_EQ(status.json[2047], kContextSentinel);
}

// The request is twice the capacity less 2: 512 asks for 1022, which the default function rounds
// up to 1024. A capacity of 1 would ask for 0, which means release, so it is refused beforehand,
// as are capacities above 0x40000000.
TEST(ErrorStatusBuffer, GrowthIsRefusedOutsideItsLimits)
{
    struct sCase {
        uint32_t capacity;
        uint32_t request;  // 0: refused before asking
    };
    const sCase cases[] = {
        {0, 0},           {1, 0},           {2, 2}, {512, 1022}, {0x40000000u, 0x7FFFFFFEu},
        {0x40000001u, 0}, {0x80000000u, 0},
    };
    char text[] = "{}\0J";
    for (const auto& c : cases) {
        sRecordingReallocate::reset(false);
        ErrorStatus status;
        status.reallocate = &sRecordingReallocate::reallocate;
        status.json = text;
        // The capacity is only a claim; the recording function does not touch the memory, so huge
        // values cost nothing.
        status.capacity = c.capacity;
        EXPECT_EQ(ErrorStatus::growContext(text + 1, &status), nullptr);
        EXPECT_EQ(sRecordingReallocate::calls, c.request != 0 ? 1 : 0) << c.capacity;
        EXPECT_EQ(sRecordingReallocate::lastRequest, c.request) << c.capacity;
    }
}

// Success without more room must end the addition after one call, as repeating it would never
// finish.
TEST(ErrorStatusBuffer, ReallocationThatDoesNotGrowEndsTheAddition)
{
    sRecordingReallocate::reset(true);
    char text[16];
    layOutContext(text, sizeof text, "{}");
    ErrorStatus status;
    status.reallocate = &sRecordingReallocate::reallocate;
    status.json = text;
    status.capacity = sizeof text;
    sContextCursor cursor = status.beginContext();
    EXPECT_EQ(addString(cursor.position, "key", "a value longer than the buffer", cursor.hook),
              nullptr);
    EXPECT_EQ(sRecordingReallocate::calls, 1);
    EXPECT_STREQ(text, "{}");
}

TEST(ErrorStatusText, SetJson)
{
    ErrorStatus status;
    EXPECT_TRUE(status.setJson(nullptr));
    EXPECT_EQ(textOf(status), "{}");
    const std::string longText = "[\"" + std::string(3000, 'y') + "\"]";
    EXPECT_TRUE(status.setJson(longText.c_str()));
    // The text is 3004 characters long, so 3006 bytes are needed and 2048 would be too small.
    EXPECT_EQ(status.capacity, 4096u);
    EXPECT_EQ(textOf(status), longText);

    sRecordingReallocate::reset(false);
    ErrorStatus failing;
    failing.reallocate = &sRecordingReallocate::reallocate;
    EXPECT_FALSE(failing.setJson("{}"));
    EXPECT_EQ(failing.json, nullptr);
}

TEST(ErrorStatusText, MalformedTextTakesNoMembers)
{
    ErrorStatus status;
    // setJson stores the text without parsing it. beginContext then finds no closing bracket and
    // returns a null position, so additions leave the text alone.
    setUp(status, -1, "not json");
    sContextCursor cursor = status.beginContext();
    EXPECT_EQ(cursor.position, nullptr);
    EXPECT_EQ(addString(cursor.position, "k", "v", cursor.hook), nullptr);
    EXPECT_EQ(textOf(status), "not json");
}

TEST(ErrorStatusMemoryFull, RecordsTheAllocationSiteUnlessAnErrorIsThere)
{
    ErrorStatus fresh;
    fresh.setMemoryFull("allocator", 12);
    EXPECT_EQ(fresh.code, kotumoerr_memoryFull);
    EXPECT_EQ(
        textOf(fresh),
        R"({"error_constant":"kotumoerr_memoryFull","file":"allocator","line":12,"component":"kovyrmgr"})");

    ErrorStatus warned;
    setUp(warned, kTumoWarnPending, R"({"w":1})");
    warned.setMemoryFull("allocator", 12);
    EXPECT_EQ(warned.code, kotumoerr_memoryFull);
    // The warning's own context is gone as well: the text equals that of a fresh status.
    EXPECT_EQ(textOf(warned), textOf(fresh));

    ErrorStatus failed;
    setUp(failed, kVyrManErrInvalidParam, R"({"e":1})");
    failed.setMemoryFull("allocator", 12);
    EXPECT_EQ(failed.code, kVyrManErrInvalidParam);
    EXPECT_EQ(textOf(failed), R"({"e":1})");

    sRecordingReallocate::reset(false);
    ErrorStatus noMemory;
    noMemory.reallocate = &sRecordingReallocate::reallocate;
    noMemory.setMemoryFull("allocator", 12);
    // The code is set even when there is no memory for the context, so the failure itself is still
    // reported.
    EXPECT_EQ(noMemory.code, kotumoerr_memoryFull);
    EXPECT_EQ(noMemory.json, nullptr);
}
