// vyrls' command line: what each accepted one sets, what is said of each it refuses, and the
// README's option table against the options vyrls has.

#include "tools/vyrls/Options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

namespace {

// Indexed by the numeric value of options.mode, so the names must stay in the order of that enum's
// values.
const char* const kModeNames[] = {"tree",  "list",    "json",   "dot",   "svg",  "device",
                                  "check", "capture", "expect", "watch", "help", "version"};

// The fields that differ from a bare `vyrls`, in one line, so that a failure shows them all.
std::string described(const sOptions& options)
{
    // Defaults come from a fresh sOptions instead of being repeated here, so a changed default
    // needs no change in this function.
    const sOptions bare;
    std::ostringstream text;
    text << kModeNames[static_cast<size_t>(options.mode)];
    if (options.bus != bare.bus || options.device != bare.device ||
        options.function != bare.function) {
        // The conversion to int makes a byte-sized field print as a number and not as a character.
        // Output is decimal, so 0a:1f.7 appears as 10:31.7.
        text << " at " << int{options.bus} << ":" << int{options.device} << "."
             << int{options.function};
    }
    // The flags are held twice, in the options and in their watch part. Either one differing
    // prints both, so a parser that set just one copy would show up as two unequal numbers.
    if (options.flags != bare.flags || options.watch.flags != bare.watch.flags) {
        text << ", flags " << options.flags << " (watch " << options.watch.flags << ")";
    }
    if (options.json || options.watch.json) {
        text << ", json (watch " << options.watch.json << ")";
    }
    if (!options.expectFile.empty()) {
        text << ", expect " << options.expectFile;
    }
    if (!options.captureFile.empty()) {
        text << ", capture to " << options.captureFile;
    }
    // Whether metrics were asked for is kept apart from the file name, because --metrics may come
    // without one; the quotes make that empty name visible.
    if (options.metrics) {
        text << ", metrics to '" << options.metricsFile << "'";
    }
    if (options.watch.seconds != bare.watch.seconds) {
        text << ", every " << options.watch.seconds << " s";
    }
    // Tests whether a count was given, not whether it is nonzero.
    if (options.watch.count) {
        text << ", " << *options.watch.count << " polls";
    }
    return text.str();
}

std::string commandLine(const std::vector<std::string>& args)
{
    // Each argument is quoted so that an empty one, or one with spaces, can be told apart in the
    // failure trace.
    std::string line = "vyrls";
    for (const std::string& arg : args) {
        line += " '" + arg + "'";
    }
    return line;
}

struct sAccepted {
    std::vector<std::string> args;
    const char* expected;
};

// Numbers follow C prefixes: 0x10 is 16 and 010 is octal 8. A repeated --flags takes the later
// value, while a second --metrics without a file keeps the m.prom given before. 86400 and
// 4294967295 are the largest values accepted for --watch and --count.
const sAccepted kAccepted[] = {
    {{}, "tree"},
    {{"--list"}, "list"},
    {{"--svg", "--flags", "0x10"}, "svg, flags 16 (watch 16)"},
    {{"--flags", "7", "--flags", "010"}, "tree, flags 8 (watch 8)"},
    {{"--device", "0a:1f.7"}, "device at 10:31.7"},
    // --json is a view of its own, and joins the modes that have a JSON form in either order.
    {{"--json", "--json"}, "json, json (watch 1)"},
    {{"--json", "--check"}, "check, json (watch 1)"},
    {{"--expect", "f.json", "--json"}, "expect, json (watch 1), expect f.json"},
    // An optional number is not taken from what looks like an option; a file only from "--".
    {{"--watch", "--json"}, "watch, json (watch 1)"},
    {{"--watch", "5", "--count", "3"}, "watch, every 5 s, 3 polls"},
    {{"--count", "4294967295", "--watch", "86400"}, "watch, every 86400 s, 4294967295 polls"},
    {{"--capture"}, "capture"},
    {{"--capture", "-x"}, "capture, capture to -x"},
    {{"--capture", "--flags", "3"}, "capture, flags 3 (watch 3)"},
    {{"--metrics"}, "tree, metrics to ''"},
    {{"--metrics", "m.prom", "--metrics"}, "tree, metrics to 'm.prom'"},
    {{"--metrics", "m.prom", "--expect", "f.json"}, "expect, expect f.json, metrics to 'm.prom'"},
    {{"--watch", "1", "--metrics", "m.prom"}, "watch, metrics to 'm.prom', every 1 s"},
    // --help and --version answer whatever follows or came before.
    {{"-h"}, "help"},
    {{"--list", "--help", "--bogus"}, "help"},
    {{"--version", "--dot", "--dot"}, "version"},
};

TEST(Options, AcceptedCommandLinesSetWhatTheySay)
{
    for (const sAccepted& accepted : kAccepted) {
        SCOPED_TRACE(commandLine(accepted.args));
        // A row that parseOptions wrongly refuses throws out of this loop, so the test fails there
        // and the later rows are not run.
        EXPECT_EQ(described(parseOptions(accepted.args)), accepted.expected);
    }
}

struct sRefused {
    std::vector<std::string> args;
    const char* message;
};

// Arguments are judged from left to right, so --bogus is refused before --help is seen. After
// --watch, -1 is not taken as the optional number and is then read as an option of its own,
// whereas --flags needs a value and takes -1 as one. 86401 and 4294967296 lie one past their
// limits, and 0x100000000 is the first value that needs more than 32 bits. The byte FF is not
// valid UTF-8, so the message shows the replacement character EF BF BD in its place.
const sRefused kRefused[] = {
    {{"--tree"}, "unknown option '--tree'"},
    {{""}, "unknown option ''"},
    {{"--watch", "-1"}, "unknown option '-1'"},
    {{"--bogus", "--help"}, "unknown option '--bogus'"},
    {{"--json", "--dot"}, "--dot cannot be combined with --json"},
    {{"--list", "--json"}, "--json cannot be combined with --list"},
    {{"--list", "--list"}, "--list cannot be combined with --list"},
    {{"--json", "--check", "--expect", "f"}, "--expect cannot be combined with --check"},
    {{"--capture", "-x", "--list"}, "--list cannot be combined with --capture"},
    // The mode is checked before its value is taken.
    {{"--expect", "--list", "--dot"}, "--dot cannot be combined with --expect"},
    {{"--svg", "--device"}, "--device cannot be combined with --svg"},
    {{"--expect"}, "--expect needs a value"},
    {{"--watch", "--count"}, "--count needs a value"},
    {{"--flags"}, "--flags needs a value"},
    {{"--device", "3:0"}, "'3:0' is not a PCI location BB:DD.F"},
    {{"--device", "--list"}, "'--list' is not a PCI location BB:DD.F"},
    {{"--watch", "0"}, "--watch takes a number from 1 to 86400, not '0'"},
    {{"--watch", "86401"}, "--watch takes a number from 1 to 86400, not '86401'"},
    {{"--watch", "x1"}, "--watch takes a number from 1 to 86400, not 'x1'"},
    {{"--watch", "--count", "4294967296"},
     "--count takes a number from 1 to 4294967295, not '4294967296'"},
    {{"--flags", "12z"}, "--flags takes a number, not '12z'"},
    {{"--flags", "-1"}, "--flags takes a number, not '-1'"},
    {{"--flags", "0x100000000"}, "--flags takes a number, not '0x100000000'"},
    {{"--flags", "\xff"}, "--flags takes a number, not '\xEF\xBF\xBD'"},
    // What needs another option is judged once the whole line is read, --count first.
    {{"--count", "2"}, "--count needs --watch"},
    {{"--count", "2", "--metrics", "--list"}, "--count needs --watch"},
    {{"--list", "--metrics"}, "--metrics combines with --expect and --watch only"},
    {{"--metrics", "--capture"}, "--metrics combines with --expect and --watch only"},
    {{"--watch", "--metrics"}, "--watch --metrics needs a FILE to rewrite every poll"},
    {{"--watch", "--metrics", ""}, "--watch --metrics needs a FILE to rewrite every poll"},
};

TEST(Options, RefusedCommandLinesSayWhy)
{
    for (const sRefused& refused : kRefused) {
        SCOPED_TRACE(commandLine(refused.args));
        try {
            const sOptions options = parseOptions(refused.args);
            // Says what the line was taken to mean, which usually points at the rule that did not
            // apply.
            ADD_FAILURE() << "accepted: " << described(options);
        } catch (const cUsageError& error) {
            // Compares the characters of the whole message; EXPECT_EQ on two C strings would
            // compare their addresses.
            EXPECT_STREQ(error.what(), refused.message);
        }
    }
}

// The first code span of each row of the option table under "## vyrls": "--device BB:DD.F".
std::vector<std::string> readmeOptions()
{
    std::ifstream readme(KOVYR_SOURCE_DIR "/README.md");
    // An ASSERT cannot be used in a function that returns a value. If the file does not open, the
    // loop below reads nothing and the caller stops on the empty list.
    EXPECT_TRUE(readme) << "cannot read " KOVYR_SOURCE_DIR "/README.md";
    std::vector<std::string> options;
    std::string line;
    bool inSection = false;
    bool inTable = false;
    while (std::getline(readme, line)) {
        // rfind with position 0 is a starts-with test. A "### " heading does not match, so
        // subsections stay within the section, while the next "## " heading ends it.
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## vyrls";
        } else if (inSection && line.rfind("| Option |", 0) == 0) {
            inTable = true;
        } else if (inTable && line.rfind("|", 0) != 0) {
            // The first line that does not start with a bar ends the table, so later tables in the
            // section are not read.
            break;
        } else if (inTable && line.rfind("| `", 0) == 0) {
            // Three characters, "| `", come before the option. For a row starting "| `--device
            // BB:DD.F`" the closing backquote is at 19, and the 16 characters from 3 are taken.
            // The header's dashed separator row lacks the backquote and is skipped.
            const size_t end = line.find('`', 3);
            options.push_back(line.substr(3, end - 3));
        }
    }
    return options;
}

TEST(Options, TheReadmeListsEveryOptionAndNoOther)
{
    const std::vector<std::string> table = optionSynopses();
    const std::vector<std::string> readme = readmeOptions();
    // Sets allow a lookup in both directions, so a failure names each option that one side lacks.
    // They also drop duplicates, which is why the list read from the README is kept for the size
    // check at the end.
    const std::set<std::string> inTable(table.begin(), table.end());
    const std::set<std::string> inReadme(readme.begin(), readme.end());
    // Stops here when the heading or the table header was not found; going on would report each
    // option as missing and hide the real cause.
    ASSERT_FALSE(inReadme.empty()) << "no option table under \"## vyrls\" in the README";
    for (const std::string& option : inTable) {
        EXPECT_EQ(inReadme.count(option), 1u) << option << " is missing from the README's table";
    }
    for (const std::string& option : inReadme) {
        EXPECT_EQ(inTable.count(option), 1u) << option << " is in the README but not an option";
    }
    EXPECT_EQ(readme.size(), inReadme.size()) << "an option is listed twice in the README";
}

}  // namespace
}  // namespace nKoVyrLs_15_0
