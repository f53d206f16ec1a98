/*
 * Checks the writer and reader of JSON contexts that live in fixed-size buffers. A buffer holds
 * the text, zero bytes and a sentinel in its last byte, which is how the writer finds the free
 * space without being given a capacity. Insertions take a position at a bracket and return the
 * position for the next one, so calls are chained, and null means failure. The insert functions
 * give up when space runs out, while the add functions ask a growth hook for a larger buffer.
 * findRootEnd supplies the usual starting position and also serves to check that written text can
 * be read back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "koerr/ContextText.h"

using namespace koerr;

namespace {

// A laid-out context buffer of a fixed capacity.
struct sBuffer {
    // The buffer starts filled with 0xEE, so the zero bytes that wellLaidOut looks for must come
    // from layOutContext. EXPECT is used because ASSERT returns from its function, which a
    // constructor does not allow.
    explicit sBuffer(const char* text, size_t capacity = 512) : bytes(capacity, '\xEE')
    {
        EXPECT_TRUE(layOutContext(bytes.data(), bytes.size(), text));
    }
    // Gives the root's closing bracket, where an insertion appends. Positions stay valid because
    // bytes is not resized after construction.
    char* root() { return findRootEnd(bytes.data()); }
    std::string text() const { return bytes.data(); }
    // The layout after the text: zero bytes up to the sentinel in the last byte.
    bool wellLaidOut() const
    {
        const size_t length = std::strlen(bytes.data());
        // The bound i + 1 leaves out the last byte, which holds the sentinel and is checked
        // separately.
        for (size_t i = length; i + 1 < bytes.size(); ++i) {
            if (bytes[i] != '\0') {
                return false;
            }
        }
        return bytes.back() == kContextSentinel;
    }
    std::vector<char> bytes;
};

// A growth hook that refuses each request and counts them, to show whether and how often the
// writer asks.
struct sCountingHook {
    static char* refuse(char*, void* context)
    {
        ++static_cast<sCountingHook*>(context)->calls;
        return nullptr;
    }
    // The hook keeps a pointer to this object, which must outlive its use.
    GrowthHook hook() { return GrowthHook{&refuse, this}; }
    int calls = 0;
};

}  // namespace

TEST(ContextLayout, NeedsRoomForTextNulAndSentinel)
{
    // Two characters, the NUL and the sentinel make four bytes, the least that "{}" can live in.
    char buffer[4];
    EXPECT_FALSE(layOutContext(buffer, 3, "{}"));
    ASSERT_TRUE(layOutContext(buffer, 4, "{}"));
    // The length is given explicitly because a plain string literal would end at the embedded NUL.
    EXPECT_EQ(std::string(buffer, 4), std::string("{}\0J", 4));
}

TEST(ContextWriter, MembersFollowInInsertionOrderWithoutWhitespace)
{
    sBuffer b("{}");
    char* p = insertString(b.root(), "component", "kovyrmgr");
    p = insertInt(p, "line", 32);
    ASSERT_NE(p, nullptr);
    // The returned position is again the closing bracket, ready for the next member.
    EXPECT_EQ(*p, '}');
    EXPECT_EQ(b.text(), R"({"component":"kovyrmgr","line":32})");
    EXPECT_TRUE(b.wellLaidOut());
}

TEST(ContextWriter, IntegersSignedAndUnsigned)
{
    sBuffer b("[]");
    char* p = insertInt(b.root(), "a", -5);
    // The largest 32-bit unsigned value would come out as -1 if it were written as signed.
    p = insertUInt(p, "b", 4294967295u);
    // A null key writes the bare value. The writer does not tie keys to the kind of container, so
    // keyed and bare entries can both stand in an array.
    insertInt(p, nullptr, 0);
    EXPECT_EQ(b.text(), R"(["a":-5,"b":4294967295,0])");
}

// A position at the opening bracket puts the new member first. A comma follows it only if the
// container already has an element: {"old":1} gets one, while { } does not and keeps its space.
TEST(ContextWriter, InsertionAtOpeningBracketGoesFirst)
{
    struct sCase {
        const char* start;
        const char* expected;
    };
    const sCase cases[] = {
        {R"({"old":1})", R"({"new":"v","old":1})"},
        {"{}", R"({"new":"v"})"},
        // The first element is itself a container, or whitespace follows the bracket.
        {"[{}]", R"(["new":"v",{}])"},
        {"[[],1]", R"(["new":"v",[],1])"},
        {"{ }", R"({"new":"v" })"},
    };
    for (const auto& c : cases) {
        sBuffer b(c.start);
        EXPECT_NE(insertString(b.bytes.data(), "new", "v"), nullptr) << c.start;
        EXPECT_EQ(b.text(), c.expected) << c.start;
    }
}

TEST(ContextWriter, ContinuingFromFrontInsertionKeepsOrder)
{
    sBuffer b(R"({"old":1})");
    char* p = insertString(b.bytes.data(), "a", "1");
    // The returned position lies after "a" and before "old", so the next member lands between them
    // and not at the front again.
    insertString(p, "b", "2");
    EXPECT_EQ(b.text(), R"({"a":"1","b":"2","old":1})");
}

TEST(ContextWriter, NestedObjects)
{
    sBuffer b("{}");
    char* p = insertObject(b.root(), "internal_error");
    ASSERT_NE(p, nullptr);
    // p is just past the new object's closing bracket, so p - 1 is that bracket and members
    // inserted there go inside.
    char* inner = insertString(p - 1, "api", "win32");
    inner = insertInt(inner, "code", 5);
    ASSERT_NE(inner, nullptr);
    // Inserting inside moved the outer bracket to the right, so p is out of date. inner is at the
    // inner closing bracket, and one further on is the outer one.
    insertInt(inner + 1, "line", 1);
    EXPECT_EQ(b.text(), R"({"internal_error":{"api":"win32","code":5},"line":1})");
    EXPECT_NE(findRootEnd(b.bytes.data()), nullptr);
}

TEST(ContextWriter, EscapesEveryByteClass)
{
    struct sCase {
        std::string value;
        std::string written;
    };
    const sCase cases[] = {
        {"\t\"\\\x01", R"(\t\"\\\u0001)"},
        {"\b\f\n\r", R"(\b\f\n\r)"},
        {"\x7f", R"(\u007f)"},
        {"\x1f\x0b", R"(\u001f\u000b)"},
        {"/\xC3\xA9", "/\xC3\xA9"},
        {"\xff\x80 ~", "\xff\x80 ~"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The length computed beforehand must match what escapeText really writes, or the check
        // for free space would be wrong.
        EXPECT_EQ(escapedLength(c.value.c_str()), c.written.size()) << c.written;
        std::string out(c.written.size() + 8, '#');
        char* end = escapeText(out.data(), c.value.c_str());
        EXPECT_EQ(std::string(out.data(), end), c.written);

        sBuffer b("{}");
        // The same text serves as key and value, since both are escaped.
        ASSERT_NE(insertString(b.root(), c.value.c_str(), c.value.c_str()), nullptr);
        EXPECT_EQ(b.text(), "{\"" + c.written + "\":\"" + c.written + "\"}");
        EXPECT_NE(findRootEnd(b.bytes.data()), nullptr) << c.written;
    }
}

TEST(ContextWriter, FillsExactlyTheFreeSpace)
{
    // "{}" in 512 bytes leaves 508 free; "key":"..." costs 8 bytes around the value.
    const std::string fits(500, 'x');
    const std::string tooLong(501, 'x');

    sBuffer full("{}");
    char* p = insertString(full.root(), "key", fits.c_str());
    ASSERT_NE(p, nullptr);
    // The two brackets, 8 bytes around the value and 500 characters make 510; the NUL and the
    // sentinel fill the 512.
    EXPECT_EQ(full.text().size(), 510u);
    EXPECT_TRUE(full.wellLaidOut());
    EXPECT_EQ(insertInt(p, nullptr, 1), nullptr);  // not even a comma is left

    sBuffer over("{}");
    EXPECT_EQ(insertString(over.root(), "key", tooLong.c_str()), nullptr);
    // Room is checked before anything moves, so a refused insertion leaves text and layout as they
    // were.
    EXPECT_EQ(over.text(), "{}");
    EXPECT_TRUE(over.wellLaidOut());

    sCountingHook counter;
    EXPECT_EQ(addString(over.root(), "key", tooLong.c_str(), counter.hook()), nullptr);
    // After one refusal the writer stops asking.
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(over.text(), "{}");
}

TEST(ContextWriter, GrowingFormRetriesInTheGrownBuffer)
{
    // Moves the text into a larger buffer on each call, as a status does.
    struct sGrower {
        static char* grow(char* position, void* context)
        {
            auto& self = *static_cast<sGrower*>(context);
            // The position is kept as an offset, because the hook must return the same place in
            // the new buffer.
            const ptrdiff_t offset = position - self.current->data();
            self.buffers.emplace_back(self.current->size() * 2);
            layOutContext(self.buffers.back().data(), self.buffers.back().size(),
                          self.current->data());
            self.current = &self.buffers.back();
            return self.current->data() + offset;
        }
        std::vector<std::vector<char>> buffers;
        std::vector<char>* current = nullptr;
    };
    sGrower grower;
    // current points at an element of buffers; without the reserve, a later emplace_back could
    // move the elements and leave it dangling.
    grower.buffers.reserve(8);
    grower.buffers.emplace_back(16);
    grower.current = &grower.buffers.back();
    layOutContext(grower.current->data(), 16, "{}");

    const std::string value(40, 'v');
    char* p = addString(findRootEnd(grower.current->data()), "k", value.c_str(),
                        {&sGrower::grow, &grower});
    p = addUInt(p, "n", 7, {&sGrower::grow, &grower});
    ASSERT_NE(p, nullptr);
    // The first member makes 48 characters, so 50 bytes with NUL and sentinel: 16 grows to 32,
    // then to 64. The second adds 6 and still fits.
    EXPECT_EQ(grower.current->size(), 64u);
    EXPECT_EQ(std::string(grower.current->data()), "{\"k\":\"" + value + "\",\"n\":7}");
}

// Null passes through each call, so a chain can be checked once at its end. The hook is not asked,
// since more room cannot help without a position.
TEST(ContextWriter, NullPositionChangesNothing)
{
    sCountingHook counter;
    EXPECT_EQ(insertString(nullptr, "k", "v"), nullptr);
    EXPECT_EQ(insertInt(nullptr, "k", 1), nullptr);
    EXPECT_EQ(insertObject(nullptr, "k"), nullptr);
    EXPECT_EQ(addString(nullptr, "k", "v", counter.hook()), nullptr);
    EXPECT_EQ(addObject(nullptr, "k", counter.hook()), nullptr);
    EXPECT_EQ(counter.calls, 0);
}

// The sentinel is the letter J, which may also occur in keys and values and must not be taken for
// the end of the buffer there.
TEST(ContextWriter, SentinelIsLookedForOnlyAfterTheNul)
{
    sBuffer b("{}", 64);
    char* p = insertString(b.root(), "JJ", "J\x4AJ");
    p = insertString(p, "J", "");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.text(), R"({"JJ":"JJJ","J":""})");
    EXPECT_TRUE(b.wellLaidOut());
    EXPECT_EQ(findRootEnd(b.bytes.data()), b.bytes.data() + b.text().size() - 1);
}

// The position may be at either bracket. Only whitespace may lie between the two, and they must be
// of the same kind.
TEST(ContextText, IsEmptyContainerAt)
{
    struct sCase {
        const char* text;
        size_t at;
        bool empty;
    };
    const sCase cases[] = {
        {"{}", 0, true},  {"{}", 1, true},        {"[ \t\r\n]", 0, true},  {"[ \t\r\n]", 5, true},
        {"{]", 0, false}, {"[}", 1, false},       {"{\"a\":1}", 0, false}, {"{\"a\":1}", 6, false},
        {"x", 0, false},  {"{ \"a\"}", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEmptyContainerAt(c.text + c.at), c.empty) << c.text << " at " << c.at;
    }
}

// The root must be an object or array starting at the first byte; leading whitespace is rejected,
// while bytes after the closing bracket are ignored. In {"a":1}trailing bytes the end is therefore
// offset 6.
TEST(ContextReader, FindsTheRootEnd)
{
    struct sCase {
        const char* text;
        long end;  // offset of the closing bracket, -1 for rejection
    };
    const sCase cases[] = {
        {R"({"a":[1.5e3,true,null,"s"]})", 26},
        {"{\"a\":1}trailing bytes", 6},
        {"[]", 1},
        {"[ 1 , -2 ]", 9},
        {R"({"a":{"b":{}}})", 13},
        {R"({"k":"\"\\\/\b\f\n\r\t\u00aF"})", 29},
        {"{\"\xC3\xA9\":false}", 11},
        {R"([-,1.,007,1e+,2E-5])", 18},  // the reader is lenient about numbers
        {"{ \"a\" : 1 }", 10},
        {"", -1},
        {" {}", -1},
        {"{", -1},
        {"[", -1},
        {"[ ", -1},
        {R"({"a":})", -1},
        {R"({"a":1,})", -1},
        {"[1,]", -1},
        {R"({"a" 1})", -1},
        {"{a:1}", -1},
        {R"({"a":1 "b":2})", -1},
        {R"({"a":tru})", -1},
        {R"({"a":"\x"})", -1},
        {R"({"a":"\u12g4"})", -1},
        {R"({"a":"\u12)", -1},
        {"{\"a\":\"\t\"}", -1},
        {"{\"a\":\"\x7f\"}", -1},
        {R"({"a":"open)", -1},
        {R"({"a":1e})", -1},
        {R"({"a":[1,2})", -1},
        {"true", -1},
        {"\"s\"", -1},
    };
    for (const auto& c : cases) {
        const char* end = findRootEnd(c.text);
        if (c.end < 0) {
            EXPECT_EQ(end, nullptr) << c.text;
        } else {
            EXPECT_EQ(end, c.text + c.end) << c.text;
        }
    }
    // The cast picks the const form of the function, which a bare nullptr would not settle.
    EXPECT_EQ(findRootEnd(static_cast<const char*>(nullptr)), nullptr);
}
