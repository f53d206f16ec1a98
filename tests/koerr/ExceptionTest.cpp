/*
 * Raises errors through throwError() and the KOERR macros, then compares status code and JSON text
 * of what arrives with expected values. caught() turns a throw into a returned Exception, and
 * textOf() makes its text comparable even when there is none. The functions in nRaiseSite report
 * the line of their own throw, so the expected text can be built at run time. The later tests
 * follow the text buffer by its address as it passes from a status to an exception or from one
 * exception to another.
 */
#include <gtest/gtest.h>

#include <string>

#include "koerr/Exception.h"

using namespace koerr;

namespace nRaiseSite {

// No function here passes this string, yet the expected texts carry it as "file": the macros pick
// the name up from the scope in which they expand.
constexpr const char* kSourceFile = "cRaiseSite";

[[noreturn]] void raiseInvalidParam(int& line)
{
    // The macro must stay on the very next line, since the recorded number is this line plus one.
    // It is stored before the throw, so the caller has it after unwinding.
    line = __LINE__ + 1;
    KOERR_THROW(kVyrManErrInvalidParam);
}

[[noreturn]] void raiseWithMessage(int& line)
{
    line = __LINE__ + 1;
    KOERR_THROW_EXTRA(kVyrManErrInvalidParam, {{"Message", "Tried."}, {"stdexception", "range"}});
}

[[noreturn]] void raiseStatus(int32_t status, int& line)
{
    line = __LINE__ + 1;
    KOERR_THROW_STATUS(status);
}

}  // namespace nRaiseSite

namespace {

template <class tRaise>
Exception caught(tRaise raise)
{
    try {
        raise();
    } catch (const Exception& e) {
        // Returning by value copies the caught object, and that copy takes the text over, as
        // CopyTakesTheContext shows.
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return Exception();
}

std::string textOf(const Exception& e)
{
    // getJson() may be null, and a std::string must not be built from a null pointer.
    return e.getJson() != nullptr ? e.getJson() : "<none>";
}

}  // namespace

TEST(ThrowError, WritesTheStandardMembersThenTheExtras)
{
    struct sCase {
        tExtraMembers extra;
        std::string tail;
    };
    const sCase cases[] = {
        {{}, ""},
        {{{"Message", "Tried to specify an index on a non-indexable attribute."}},
         R"(,"Message":"Tried to specify an index on a non-indexable attribute.")"},
        {{{"a", "1"}, {"b", "q\"uote"}}, R"(,"a":"1","b":"q\"uote")"},
    };
    for (const auto& c : cases) {
        const Exception e = caught(
            [&] { throwError(-388803, "kVyrManErrInvalidDevice", "cVyrDevice", 42, c.extra); });
        EXPECT_EQ(e.status.code, -388803);
        EXPECT_EQ(textOf(e),
                  R"({"error_constant":"kVyrManErrInvalidDevice","file":"cVyrDevice","line":42,)"
                  R"("component":"kovyrmgr")" +
                      c.tail + "}");
        EXPECT_STREQ(e.what(), e.getJson());
    }
}

TEST(ThrowError, LongMembersGrowTheBuffer)
{
    // 3000 characters plus the fixed members fit the expected capacity of 4096.
    const std::string message(3000, 'm');
    const Exception e = caught([&] {
        throwError(-1, "k", "f", 1, {{"Message", message.c_str()}});
    });
    EXPECT_EQ(e.status.capacity, 4096u);
    EXPECT_EQ(textOf(e),
              R"({"error_constant":"k","file":"f","line":1,"component":"kovyrmgr","Message":")" +
                  message + "\"}");
}

TEST(ThrowError, MacrosNameTheRaiseSite)
{
    int line = 0;
    const Exception plain = caught([&] { nRaiseSite::raiseInvalidParam(line); });
    EXPECT_EQ(plain.status.code, kVyrManErrInvalidParam);
    EXPECT_EQ(textOf(plain),
              R"({"error_constant":"kVyrManErrInvalidParam","file":"cRaiseSite","line":)" +
                  std::to_string(line) + R"(,"component":"kovyrmgr"})");

    const Exception extra = caught([&] { nRaiseSite::raiseWithMessage(line); });
    EXPECT_EQ(textOf(extra),
              R"({"error_constant":"kVyrManErrInvalidParam","file":"cRaiseSite","line":)" +
                  std::to_string(line) +
                  R"(,"component":"kovyrmgr","Message":"Tried.","stdexception":"range"})");

    const Exception status = caught([&] { nRaiseSite::raiseStatus(-313002, line); });
    EXPECT_EQ(status.status.code, -313002);
    // The constant's name is the same fixed word whatever status is passed; only the code
    // identifies the error.
    EXPECT_EQ(textOf(status), R"({"error_constant":"l_MacroStatus","file":"cRaiseSite","line":)" +
                                  std::to_string(line) + R"(,"component":"kovyrmgr"})");
}

TEST(Exception, CaughtThroughEitherBase)
{
    try {
        throwError(-388801, "kVyrManErrSoftwareFault", "f", 1);
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // rfind() with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(text.rfind(R"({"error_constant":"kVyrManErrSoftwareFault",)", 0), 0u) << text;
        EXPECT_NE(text.find(R"("component":"kovyrmgr"})"), std::string::npos) << text;
    }
    try {
        throwError(-388801, "kVyrManErrSoftwareFault", "f", 1);
    } catch (const ExceptionBase& e) {
        EXPECT_EQ(e.status.code, -388801);
        EXPECT_NE(e.getJson(), nullptr);
    }
}

TEST(Exception, CopyTakesTheContext)
{
    Exception original = caught([] { throwError(-2, "k", "f", 1); });
    const char* buffer = original.getJson();
    ASSERT_NE(buffer, nullptr);
    const Exception copy(original);
    // Equal addresses show that the buffer itself changed hands. The source loses its text but
    // keeps its code.
    EXPECT_EQ(copy.getJson(), buffer);
    EXPECT_EQ(copy.status.code, -2);
    EXPECT_EQ(original.getJson(), nullptr);
    EXPECT_EQ(original.status.code, -2);
}

TEST(Exception, WithoutTextWhatIsEmpty)
{
    Exception e;
    e.status.code = -1;
    EXPECT_EQ(e.getJson(), nullptr);
    EXPECT_STREQ(e.what(), "");
}

TEST(ErrorStatusThrow, MovesTheContextIntoTheException)
{
    ErrorStatus status;
    status.code = -52005;
    ASSERT_TRUE(status.setJson(R"({"loader":1})"));
    const char* buffer = status.json;
    const Exception e = caught([&] { status.throwIfError(); });
    EXPECT_EQ(e.status.code, -52005);
    EXPECT_EQ(e.getJson(), buffer);
    EXPECT_EQ(status.code, -52005);
    EXPECT_EQ(status.json, nullptr);

    // Zero and positive codes do not throw; only the negative code above does.
    for (const int32_t code : {0, 52011}) {
        ErrorStatus quiet;
        quiet.code = code;
        EXPECT_NO_THROW(quiet.throwIfError()) << code;
    }
}
