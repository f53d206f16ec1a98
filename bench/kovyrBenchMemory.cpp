// kovyr_bench_memory: heap and resident memory of open sessions on the query
// machine (N = 1,000, P = 16). Prints a markdown table.
//
// Heap: the counting malloc hook of heapCounter.cpp, cross-checked with glibc's
// mallinfo2 (bytes in use). Resident memory: VmRSS and VmHWM of
// /proc/self/status, the peak cleared before each open (clear_refs 5).

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/textJoin.h"
#include "bench/cBenchContext.h"
#include "bench/cBenchCases.h"
#include "bench/heapCounter.h"

namespace {

using namespace nKoVyrBench_15_0;

// Finds one field of the status file and returns its number in kB, or -1 when no line has it. The
// colon in the prefix keeps a name from matching a longer one. From "VmRSS:   12345 kB" stoll
// skips the blanks and stops at the unit, giving 12345.
int64_t statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = joined({field, ":"});
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::stoll(line.substr(prefix.size()));
        }
    }
    return -1;
}

bool resetResidentPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The write reaches the kernel only on the flush, so the stream state is not meaningful before
    // it.
    clear.flush();
    return static_cast<bool>(clear);
}

int64_t mallocInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that glibc maps separately are counted in hblkhd and not in uordblks, so both
    // are needed.
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Heap figures are in bytes, the two resident ones in kB; printRow brings them together.
struct sSnapshot {
    int64_t heap, heapPeak, mallinfo, rss, rssPeak;
};

sSnapshot snapshot()
{
    // Braces evaluate from left to right, so the heap figures are read before the status reader
    // allocates its stream and strings.
    return {heapLiveBytes(), heapPeakBytes(), mallocInUse(), statusKilobytes("VmRSS"),
            statusKilobytes("VmHWM")};
}

// Formats bytes with one decimal: 1536 gives "1.5 KiB". A negative change keeps its sign.
std::string kib(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    return text;
}

struct sRow {
    std::string label;
    sSnapshot before, after;
};

// Writes one table line in the column order of the header in main. Peaks are taken against the
// held memory before the step, not against the earlier peak. Resident values go from kB to bytes
// first: 10240 to 10340 kB prints as 100.0 KiB.
void printRow(std::ostream& out, const sRow& row)
{
    out << "| " << row.label << " | " << kib(row.after.heap - row.before.heap) << " | "
        << kib(row.after.mallinfo - row.before.mallinfo) << " | "
        << kib(row.after.heapPeak - row.before.heap) << " | "
        << kib((row.after.rss - row.before.rss) * 1024) << " | "
        << kib((row.after.rssPeak - row.before.rss) * 1024) << " |\n";
}

// Snapshot, reset both peaks, run, snapshot.
template <typename F>
sRow measure(const std::string& label, F&& step)
{
    // The label is copied before the first snapshot, so its storage does not count as part of the
    // step.
    sRow row{label, {}, {}};
    resetHeapPeak();
    resetResidentPeak();
    row.before = snapshot();
    step();
    row.after = snapshot();
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const sMachineShape shape = queryShape();
        // No session is held by the context, so the first measured open has to set up the manager
        // as well.
        cBenchContext::instance().prepare(shape, false);
        // One open and close first, so that what stays loaded or cached after
        // a session (libraries the process keeps, lazily built tables) does
        // not count as the session's.
        closeSession(openSession());
        uint32_t first = 0;
        uint32_t second = 0;
        // The rows depend on their order: the first open pays for the manager and its cache, the
        // second for a cache alone, and the third needs both sessions still open.
        const sRow firstRow =
            measure("first session (manager and cache)", [&] { first = openSession(); });
        const sRow secondRow =
            measure("second session (its cache only)", [&] { second = openSession(); });
        // Memory is given back here, so the held columns are expected to be negative.
        const sRow closeRow = measure("closing both (change)", [&] {
            closeSession(second);
            closeSession(first);
        });
        std::ostringstream out;
        out << "## Memory of open sessions (" << shape.label() << ")\n\n";
        out << "Heap: a counting malloc hook (malloc, calloc, realloc, the memalign family; usable sizes), "
               "beside glibc's mallinfo2 bytes in use. Resident: VmRSS, and VmHWM with the peak cleared "
               "before each step. Peak columns are relative to the memory in use before the step.\n\n";
        out << "| step | heap held (hook) | heap held (mallinfo2) | heap peak during the step | resident "
               "held | resident peak during the step |\n";
        out << "|---|---:|---:|---:|---:|---:|\n";
        printRow(out, firstRow);
        printRow(out, secondRow);
        printRow(out, closeRow);
        // Uses the second session, whose growth does not include the manager. With 1,000
        // endpoints, 2,048,000 bytes give 2,048 each; the division drops a fraction.
        const int64_t perEndpoint =
            (secondRow.after.heap - secondRow.before.heap) / shape.endpoints;
        out << "\nHeap held per endpoint by a session's cache: " << kib(perEndpoint) << " ("
            << perEndpoint << " bytes).\n\n";
        out << "Process resident memory: " << kib(firstRow.before.rss * 1024)
            << " before the first open (program, libraries, and the machine in hostwin's registry), peak "
            << kib(firstRow.after.rssPeak * 1024) << " during it, "
            << kib(secondRow.after.rss * 1024) << " with both sessions open.\n\n";
        std::cout << out.str();
        // An optional first argument names a file that gets the same report as the console.
        if (argc > 1) {
            std::ofstream(argv[1]) << out.str();
        }
        cBenchContext::instance().release();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kovyr_bench_memory: " << e.what() << "\n";
        return 1;
    }
}
