#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kotumo/trace/tConsoleTraceDestination.h"
#include "kotumo/trace/tTrace.h"
#include "kotumo/trace/tTraceLineLayout.h"
#include "tests/support/cDebugCapture.h"

using namespace nKoTumo_15_0;

namespace {

std::string prefixOf(const sTraceSite& site)
{
    char buffer[128];
    // The returned pointer stands on the terminator, so its distance from the start is the length.
    const char* end = writeTracePrefix(buffer, sizeof buffer, site);
    EXPECT_EQ(*end, '\0');
    return std::string(buffer, static_cast<size_t>(end - buffer));
}

std::string padded(size_t spaces, const char* text)
{
    return std::string(spaces, ' ').append(text);
}

std::string expectedPrefix(const std::string& component, const std::string& file, const char* line)
{
    std::string prefix("[");
    prefix.append(component).append("|").append(file).append("|").append(line).append("] ");
    return prefix;
}

}  // namespace

TEST(TracePrefix, AlignsAndCutsEachField)
{
    struct sCase {
        sTraceSite site;
        std::string prefix;
    };
    const sCase cases[] = {
        {{"kovyrmgr", "cVyrDevice", 42},
         expectedPrefix("  kovyrmgr", padded(22, "cVyrDevice"), "0042")},
        {{"abcdefghijkl", "f", 7}, expectedPrefix("cdefghijkl", padded(31, "f"), "0007")},
        {{"", "0123456789012345678901234567890123456789", 123456},
         expectedPrefix(padded(10, ""), "89012345678901234567890123456789", "3456")},
        {{"kovyrmgr", "x", 9999}, expectedPrefix("  kovyrmgr", padded(31, "x"), "9999")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prefixOf(c.site), c.prefix);
    }
}

TEST(TracePrefix, NeverWritesPastTheBuffer)
{
    // The whole prefix has 51 characters, so even 50 bytes cut it, to 49 and a terminator. The
    // byte just after the given space must keep its filler.
    for (size_t space : {1u, 5u, 12u, 50u}) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const char* end = writeTracePrefix(buffer, space, {"kovyrmgr", "cVyrDevice", 42});
        EXPECT_EQ(static_cast<size_t>(end - buffer), space - 1);
        EXPECT_EQ(*end, '\0');
        EXPECT_EQ(buffer[space], '#') << space;
    }
    char untouched = '#';
    // With no space there is no room even for a terminator, so nothing is written.
    EXPECT_EQ(writeTracePrefix(&untouched, 0, {"kovyrmgr", "f", 1}), &untouched);
    EXPECT_EQ(untouched, '#');
}

TEST(DebugOutput, LineIsCutAfter511Characters)
{
    const std::string text(600, 't');
    char line[kDebugLineSize];
    EXPECT_EQ(std::string(formatDebugLine(line, "%s", text.c_str())), text.substr(0, 511));

    char small[8];
    // Eight bytes hold seven characters and the terminator, so "12345-abc" ends after the "a".
    EXPECT_STREQ(kTraceLineLayout.format(small, sizeof small, "%u-%s", 12345u, "abc"), "12345-a");
}

TEST(ConsoleDestination, WritesToTheDebuggerOutput)
{
    tConsoleTraceDestination destination;
    // The capture must exist before the first write, or that text is lost to the checks.
    cDebugCapture capture;
    destination.writeString(std::string(600, 's').c_str());
    destination.writeCounted("abcdef", 3);
    // The count is an upper limit: output stops at the terminator after "ab" however large the
    // count is.
    destination.writeCounted("ab", 0xFFFFFFFFu);
    kTraceLineLayout.output("%s=%i", "n", -4);
    ASSERT_EQ(capture.texts().size(), 4u);
    EXPECT_EQ(capture.texts()[0], std::string(511, 's'));
    EXPECT_EQ(capture.texts()[1], "abc");
    EXPECT_EQ(capture.texts()[2], "ab");
    EXPECT_EQ(capture.texts()[3], "n=-4");
}

TEST(ConsoleDestination, DestinationOption)
{
    tConsoleTraceDestination destination;
    struct sCase {
        int32_t size;
        std::string contents;  // bytes up to the reported position, then the rest up to size
        size_t stoppedAt;
    };
    // The full option has 19 characters. When it fits, the returned pointer stands on the
    // terminator, at 19; when it is cut, it stands just past the terminator, at 5 for a size of 5.
    const sCase cases[] = {
        {5, std::string(" --d\0", 5), 5},
        {20, std::string(" --destination tumo\0", 20), 19},
        {1, std::string("\0", 1), 1},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        int32_t needed = 0;
        char* stopped = destination.getDestinationOption(buffer, c.size, &needed);
        // The needed size is 20, terminator included, whatever size was offered.
        EXPECT_EQ(needed, 20);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(c.size)), c.contents) << c.size;
        EXPECT_EQ(static_cast<size_t>(stopped - buffer), c.stoppedAt) << c.size;
        EXPECT_EQ(buffer[c.size], '#');
    }
    char untouched = '#';
    // The pointer for the needed size may be null.
    EXPECT_EQ(destination.getDestinationOption(&untouched, 0, nullptr), &untouched);
    EXPECT_EQ(untouched, '#');

    EXPECT_STREQ(destination.getName(), "kosdbg_printf");
    EXPECT_TRUE(destination.isAvailable());
}

TEST(Trace, LibraryTraceIsBoundToTheConsole)
{
    tTrace& trace = libraryTrace();
    ASSERT_NE(trace.destination(), nullptr);
    EXPECT_STREQ(trace.destination()->getName(), "kosdbg_printf");
    EXPECT_EQ(trace.state(), tTrace::kStateBound);
    EXPECT_FALSE(trace.ownsSection());

    tConsoleTraceDestination destination;
    tTumoStatus status;
    tTrace own(&destination);
    // A trace has its own section only after this call; the library's trace above reports none.
    own.createOwnSection(status);
    EXPECT_TRUE(own.ownsSection());
}
