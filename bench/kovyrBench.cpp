// kovyr_bench: session open against its floor, query cost and thread scaling
// over generated machines. Figures only; nothing fails on a time.
//
//   kovyr_bench [--quick] [--table=FILE] [Google Benchmark flags]
//   kovyr_bench --self-timed [--min-seconds=S] [--quick] [--filter=TEXT] [--table=FILE]
//       (--filter: only the cases whose name contains TEXT)
//   kovyr_bench --rows=LIST [--min-seconds=S] [--quick] [--cpus=N] [--table=FILE]
//       [--figures=FILE]
//       LIST: comma-separated queries, threads, writers (bench/cQueryRows.h); --cpus: the CPUs
//       the process is pinned to (rows that need more print n/a); --figures: one line per
//       query kind for bench/run.sh.
//   kovyr_bench --callgrind=KIND --endpoints=N --ports=P [--others=M] [--plugin]
//       KIND: open_cold, floor_cold, open_warm, floor_warm. Prepares the machine,
//       runs the case once, then once more inside kovyrBenchMeasured(), the one
//       function to collect (valgrind --collect-atstart=no
//       --toggle-collect=kovyrBenchMeasured).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/textJoin.h"
#include "bench/benchRunners.h"
#include "bench/cBenchContext.h"
#include "bench/cFloorEnumeration.h"
#include "bench/cQueryRows.h"

namespace {

using namespace nKoVyrBench_15_0;

// What the command line can set. An empty string means the option was not given, and main picks
// the mode from callgrind and rows being set or not.
struct sOptions {
    bool selfTimed = false;
    bool quick = false;
    double minSeconds = 0.3;
    std::string table;
    std::string callgrind;
    std::string filter;
    std::string rows;
    std::string figures;
    uint32_t cpus = 0;
    sMachineShape shape;
};

// Matches the name followed by '=' and leaves value alone otherwise. For "--table=x.md" the name
// is 7 long, arg[7] is '=' and the value starts at 8; "--tables=x" has 's' there and is refused.
// Reading arg[length] stays within the string because the first length characters matched.
bool takeValue(const char* arg, const char* name, std::string& value)
{
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') {
        return false;
    }
    value = arg + length + 1;
    return true;
}

// Reads our own flags and leaves the others (Google Benchmark's) in argv.
sOptions parseOptions(int& argc, char** argv)
{
    sOptions options;
    // argv[0] stays in place. kept never runs ahead of i, so a kept argument overwrites just
    // entries already read: "--quick --other --table=f" leaves argc at 2 with "--other" in
    // argv[1].
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::string value;
        if (std::strcmp(arg, "--self-timed") == 0) {
            options.selfTimed = true;
        } else if (std::strcmp(arg, "--quick") == 0) {
            options.quick = true;
        } else if (std::strcmp(arg, "--plugin") == 0) {
            options.shape.plugin = true;
        } else if (takeValue(arg, "--min-seconds", value)) {
            options.minSeconds = std::atof(value.c_str());
        } else if (takeValue(arg, "--table", value)) {
            options.table = value;
        } else if (takeValue(arg, "--callgrind", value)) {
            options.callgrind = value;
        } else if (takeValue(arg, "--rows", value)) {
            options.rows = value;
        } else if (takeValue(arg, "--figures", value)) {
            options.figures = value;
        } else if (takeValue(arg, "--cpus", value)) {
            // stoul throws on text that does not start with a number; main catches it and exits
            // with 1.
            options.cpus = uint32_t(std::stoul(value));
        } else if (takeValue(arg, "--filter", value)) {
            options.filter = value;
        } else if (takeValue(arg, "--endpoints", value)) {
            options.shape.endpoints = std::stoul(value);
        } else if (takeValue(arg, "--ports", value)) {
            options.shape.ports = std::stoul(value);
        } else if (takeValue(arg, "--others", value)) {
            options.shape.others = std::stoul(value);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

sCaseOptions caseOptions(const sOptions& options)
{
    sCaseOptions cases;
    // Without --quick the defaults of sCaseOptions stand.
    if (options.quick) {
        cases.endpoints = {1, 100};
        cases.ports = {1, 16};
        cases.others = {0};
        cases.threads = {1, 2};
        cases.pluginVariants = false;
    }
    return cases;
}

eCaseKind kindNamed(const std::string& name)
{
    if (name == "open_cold") {
        return eCaseKind::kOpenCold;
    }
    if (name == "floor_cold") {
        return eCaseKind::kFloorCold;
    }
    if (name == "open_warm") {
        return eCaseKind::kOpenWarm;
    }
    if (name == "floor_warm") {
        return eCaseKind::kFloorWarm;
    }
    // Ends up in main's catch, which prints the message and exits with 1.
    throw std::invalid_argument(joined({"unknown case kind ", name}));
}

}  // namespace

// The one call that callgrind counts; not inlined so that its name stays.
extern "C" __attribute__((noinline)) void kovyrBenchMeasured(int kind, cFloorEnumeration* floor)
{
    // All work done here is counted, so preparation, the first run and cleanup stay in the caller.
    runOpenCase(static_cast<eCaseKind>(kind), floor);
}

namespace {

int runCallgrindCase(const sOptions& options)
{
    sCase c;
    c.kind = kindNamed(options.callgrind);
    c.shape = options.shape;
    std::unique_ptr<cFloorEnumeration> floor;
    prepareOpenCase(c, floor);
    // A first run outside the counted function keeps one-time costs, such as lazy symbol binding,
    // out of the counted one.
    runOpenCase(c.kind, floor.get());
    kovyrBenchMeasured(static_cast<int>(c.kind), floor.get());
    floor.reset();
    cBenchContext::instance().release();
    std::printf("measured %s on %s\n", options.callgrind.c_str(), c.shape.label().c_str());
    return 0;
}

// The commas around both sides make whole names match: "queries,writers" becomes
// ",queries,writers,", which holds ",writers," but not ",write,". Names must be separated by bare
// commas, without spaces.
bool listed(const std::string& list, const char* name)
{
    return ("," + list + ",").find(joined({",", name, ","})) != std::string::npos;
}

int writeText(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    // One test covers a file that could not be opened as well, because writing to a failed stream
    // leaves it failed. The result doubles as the exit code.
    if (!file) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

// The order is fixed as queries, threads, writers, whatever the order in the list. Tables collect
// in memory and reach stdout only after all have run, so an exception from a row prints none of
// them.
int runRows(const sOptions& options)
{
    sRowOptions rowOptions;
    rowOptions.seconds = options.minSeconds;
    rowOptions.cpus = options.cpus;
    rowOptions.quick = options.quick;
    std::ostringstream text;
    std::ostringstream figures;
    if (listed(options.rows, "queries")) {
        printQueryRows(text, &figures, rowOptions);
    }
    if (listed(options.rows, "threads")) {
        printThreadRows(text, rowOptions);
    }
    if (listed(options.rows, "writers")) {
        printWriterRows(text, rowOptions);
    }
    cBenchContext::instance().release();
    std::cout << text.str();
    int failed = options.table.empty() ? 0 : writeText(options.table, text.str());
    // ORed so that a failure with either file gives exit code 1, and the second is tried even if
    // the first failed. Without the queries rows the figures file is written empty.
    if (!options.figures.empty()) {
        failed |= writeText(options.figures, figures.str());
    }
    return failed;
}

int runBenchmarks(int& argc, char** argv, const sOptions& options)
{
    std::vector<sCase> cases = buildCases(caseOptions(options));
    // Filtered before the table is made, since the table takes its own copy of the list.
    if (!options.filter.empty()) {
        std::erase_if(cases, [&](const sCase& c) {
            return c.name().find(options.filter) == std::string::npos;
        });
    }
    cResultTable table(cases);
    // Checked before the call because the build without Google Benchmark throws from
    // runGoogleBenchmarks. minSeconds is passed to just the self-timed runner.
    const bool google = !options.selfTimed && googleBenchmarkAvailable();
    if (google) {
        runGoogleBenchmarks(argc, argv, cases, table);
    } else {
        runSelfTimed(cases, options.minSeconds, table);
    }
    std::ostringstream text;
    table.print(text, google ? "kovyrmgr benchmarks (Google Benchmark)"
                             : "kovyrmgr benchmarks (self-timed)");
    std::cout << "\n" << text.str();
    if (!options.table.empty()) {
        std::ofstream file(options.table);
        file << text.str();
        if (!file) {
            std::cerr << "cannot write " << options.table << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Parsing is inside the try so that a bad number is reported like any other error. --callgrind
    // wins over --rows, and either one wins over the benchmark run.
    try {
        const sOptions options = parseOptions(argc, argv);
        if (!options.callgrind.empty()) {
            return runCallgrindCase(options);
        }
        if (!options.rows.empty()) {
            return runRows(options);
        }
        return runBenchmarks(argc, argv, options);
    } catch (const std::exception& e) {
        std::cerr << "kovyr_bench: " << e.what() << "\n";
        return 1;
    }
}
