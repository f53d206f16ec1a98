/*
 * Keeps the figures of a benchmark run and prints them as markdown tables, with a verdict beside
 * the figures that have a target. Results are stored under case name and thread count, and the
 * same key is rebuilt from a case description when a table needs its figure. Printing walks the
 * case list given at construction, so rows follow that order, except in the growth table, which is
 * ordered by machine shape. A case without a recorded result is skipped, so a partial run still
 * prints.
 */
#include "bench/cResultTable.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace nKoVyrBench_15_0 {
namespace {

// An open may take up to 20% longer than its floor.
constexpr double kOpenTarget = 1.2;     // open / floor
// A cost exactly proportional to N grows 10 times from 100 to 1,000, and a fixed part pulls that
// lower, so 10.5 leaves 5% for noise or slight superlinearity.
constexpr double kGrowthTarget = 10.5;  // t(N = 1,000) / t(N = 100)
// In seconds, like the results it is compared with; the tables multiply by 1e9 to show
// nanoseconds.
constexpr double kQueryTarget = 30e-9;
// Throughput of n threads against one thread, on n cores or more.
struct sScalingTarget {
    uint32_t threads;
    double times;
};
constexpr sScalingTarget kScalingTargets[] = {{8, 7.0}, {16, 12.0}};

// Output is cut to fit the buffer, so a very long number loses its tail rather than overrunning.
std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Milliseconds with three significant digits or so.
std::string duration(double seconds)
{
    // 0.25 gives "250.0 ms", 0.0123 gives "12.300 ms" and 0.0005 gives "500.0 µs". A negative
    // difference between two timings falls through to microseconds whatever its size.
    if (seconds >= 1e-3) {
        return fixed(seconds * 1e3, seconds >= 0.1 ? 1 : 3) + " ms";
    }
    return fixed(seconds * 1e6, 1) + " µs";
}

std::string verdict(bool met)
{
    return met ? "yes" : "**no**";
}

// A machine shape without its endpoint count, so that the N = 100 and N = 1,000 cases of one shape
// collapse into a single growth row. The ordering must cover every field, or the set would drop
// shapes that differ only in the one left out.
struct sShapeKey {
    uint32_t ports, others;
    bool plugin;
    bool operator<(const sShapeKey& o) const
    {
        return std::tie(ports, others, plugin) < std::tie(o.ports, o.others, o.plugin);
    }
};

// Takes its argument by value because the selection reorders it. An empty sample set gives 0.
double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const size_t middle = values.size() / 2;
    // Only a partial ordering is needed: afterwards the middle element is in its sorted place and
    // nothing before it is larger.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    if (values.size() % 2 == 1) {
        return values[middle];
    }
    // With an even count, the lower middle value is the largest of the front half. For {4, 1, 3,
    // 2} the middle index is 2, the upper value 3 and the largest before it 2, giving 2.5.
    const double upper = values[middle];
    return (upper + *std::max_element(values.begin(),
                                      values.begin() + static_cast<std::ptrdiff_t>(middle))) /
           2;
}

}  // namespace

// The ratio is the median of each pair's own ratio, not the quotient of the two medians, so a
// disturbance that slows both halves of a pair largely cancels. For open/floor pairs 2/1, 3/3 and
// 10/4 the ratios are 2, 1 and 2.5, so the result is 2, while both medians are 3 and would give 1.
sResult summarisePairs(std::vector<sPairSample> samples)
{
    std::vector<double> open, floor, ratio;
    for (const sPairSample& sample : samples) {
        open.push_back(sample.open);
        floor.push_back(sample.floor);
        ratio.push_back(sample.open / sample.floor);
    }
    sResult result;
    result.seconds = median(open);
    result.floorSeconds = median(floor);
    result.ratio = median(ratio);
    return result;
}

// Recording the same name and thread count again replaces the earlier result.
void cResultTable::record(const std::string& caseName, uint32_t threads, const sResult& result)
{
    results[{caseName, threads}] = result;
}

// Returns a pointer into the map, or null when the case has no result, which callers take as a
// reason to leave out a row or cell.
const sResult* cResultTable::find(const sCase& c) const
{
    const auto it = results.find({c.name(), c.threads});
    return it == results.end() ? nullptr : &it->second;
}

// Everything but kind and shape keeps its default, including the thread count, which is part of
// the key; a pair result recorded under another thread count is not found here.
const sResult* cResultTable::findPair(eCaseKind kind, const sMachineShape& shape) const
{
    sCase c;
    c.kind = kind;
    c.shape = shape;
    return find(c);
}

void cResultTable::print(std::ostream& out, const std::string& heading) const
{
    out << "# " << heading << "\n\n";
    out << "Cores (std::thread::hardware_concurrency): " << std::thread::hardware_concurrency()
        << "\n\n";
    printOpen(out, false);
    printOpen(out, true);
    printGrowth(out);
    printQueries(out);
    printScaling(out);
}

// Unlike the other tables, the heading is printed even when no row follows.
void cResultTable::printOpen(std::ostream& out, bool warm) const
{
    const eCaseKind kind = warm ? eCaseKind::kPairWarm : eCaseKind::kPairCold;
    out << (warm
                ? "## Session open while another session is open (re-enumeration and cache build)\n\n"
                : "## Session open with no other session (manager built and destroyed as well)\n\n");
    out << "vyrManager_initialize + vyrManager_finalize, and its floor (the same platform, bridge and plug-in "
           "calls alone), run alternately; medians, and the median of the pairwise open/floor. Per added "
           "device = (t(N) - t(1)) / (N - 1). Target: open/floor <= "
        << fixed(kOpenTarget, 1) << ".\n\n";
    out << "| N | P | M | plug-in | open | floor | open/floor | per added device (open) | per added device "
           "(floor) | within target |\n";
    out << "|---:|---:|---:|:---:|---:|---:|---:|---:|---:|:---:|\n";
    for (const sCase& c : cases) {
        if (c.kind != kind) {
            continue;
        }
        const sResult* pair = find(c);
        if (pair == nullptr) {
            continue;
        }
        // The same shape with one endpoint is the baseline, which removes the fixed cost of an
        // open from the per-device figure.
        sMachineShape one = c.shape;
        one.endpoints = 1;
        const sResult* pairOne = findPair(kind, one);
        std::string perOpen, perFloor;
        // With N = 1 the divisor would be zero, so the cells stay blank, as they do without a
        // baseline. For t(1) = 2 ms and t(101) = 12 ms the figure is 10 ms / 100 = 100.0 µs.
        if (c.shape.endpoints > 1 && pairOne != nullptr) {
            perOpen = duration((pair->seconds - pairOne->seconds) / (c.shape.endpoints - 1));
            perFloor =
                duration((pair->floorSeconds - pairOne->floorSeconds) / (c.shape.endpoints - 1));
        }
        out << "| " << c.shape.endpoints << " | " << c.shape.ports << " | " << c.shape.others
            << " | " << (c.shape.plugin ? "yes" : "no") << " | " << duration(pair->seconds) << " | "
            << duration(pair->floorSeconds) << " | " << fixed(pair->ratio, 2) << " | " << perOpen
            << " | " << perFloor << " | " << verdict(pair->ratio <= kOpenTarget) << " |\n";
    }
    out << "\n";
}

void cResultTable::printGrowth(std::ostream& out) const
{
    std::set<sShapeKey> shapes;
    for (const sCase& c : cases) {
        if (c.kind == eCaseKind::kPairCold) {
            shapes.insert({c.shape.ports, c.shape.others, c.shape.plugin});
        }
    }
    std::ostringstream rows;
    for (const sShapeKey& key : shapes) {
        const sMachineShape small{100, key.ports, key.others, key.plugin};
        const sMachineShape large{1000, key.ports, key.others, key.plugin};
        const sResult* coldSmall = findPair(eCaseKind::kPairCold, small);
        const sResult* coldLarge = findPair(eCaseKind::kPairCold, large);
        const sResult* warmSmall = findPair(eCaseKind::kPairWarm, small);
        const sResult* warmLarge = findPair(eCaseKind::kPairWarm, large);
        // All four results are needed, since each ratio divides a large case by its small one.
        if (!coldSmall || !coldLarge || !warmSmall || !warmLarge) {
            continue;
        }
        const double growth[4] = {coldLarge->seconds / coldSmall->seconds,
                                  coldLarge->floorSeconds / coldSmall->floorSeconds,
                                  warmLarge->seconds / warmSmall->seconds,
                                  warmLarge->floorSeconds / warmSmall->floorSeconds};
        // Only the two open figures decide the verdict; the floor's growth is shown for
        // comparison.
        rows << "| " << key.ports << " | " << key.others << " | " << (key.plugin ? "yes" : "no")
             << " | " << fixed(growth[0], 2) << " | " << fixed(growth[1], 2) << " | "
             << fixed(growth[2], 2) << " | " << fixed(growth[3], 2) << " | "
             << verdict(growth[0] <= kGrowthTarget && growth[2] <= kGrowthTarget) << " |\n";
    }
    // Rows are collected first so that a run without them prints no heading or empty table.
    if (rows.str().empty()) {
        return;
    }
    out << "## Growth from N = 100 to N = 1,000 (target: at most " << fixed(kGrowthTarget, 1)
        << " times)\n\n";
    out << "| P | M | plug-in | open, cold | floor, cold | open, warm | floor, warm | within target |\n";
    out << "|---:|---:|:---:|---:|---:|---:|---:|:---:|\n";
    out << rows.str() << "\n";
}

void cResultTable::printQueries(std::ostream& out) const
{
    const sMachineShape shape = queryShape();
    std::ostringstream rows;
    for (const sCase& c : cases) {
        if (c.kind != eCaseKind::kQuery || c.threads != 1) {
            continue;
        }
        const sResult* r = find(c);
        if (r == nullptr) {
            continue;
        }
        // Holds "0x", eight hex digits and the terminator, 11 bytes in all.
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", c.query->attribute);
        rows << "| " << c.query->label << " | " << id << " | "
             << (c.query->reachesPlugin ? "yes" : "no") << " | " << fixed(r->seconds * 1e9, 1)
             << " ns | "
             << (c.query->reachesPlugin ? "(no target)" : verdict(r->seconds < kQueryTarget))
             << " |\n";
    }
    if (rows.str().empty()) {
        return;
    }
    out << "## One query, one thread (" << shape.label() << "; target: under "
        << fixed(kQueryTarget * 1e9, 0) << " ns where no plug-in is reached)\n\n";
    out << "| attribute | identifier | reaches a plug-in | time per call | within target |\n";
    out << "|---|---:|:---:|---:|:---:|\n";
    out << rows.str() << "\n";
}

void cResultTable::printScaling(std::ostream& out) const
{
    const unsigned cores = std::thread::hardware_concurrency();
    std::ostringstream rows;
    for (const sCase& c : cases) {
        if (c.kind != eCaseKind::kQuery) {
            continue;
        }
        const sResult* r = find(c);
        // The baseline is the same query on one thread with a shared session, also for rows with
        // one session per thread, so both kinds of row are measured against the same figure.
        sCase single = c;
        single.threads = 1;
        single.sessions = eSessions::kShared;
        const sResult* one = find(single);
        if (r == nullptr || one == nullptr) {
            continue;
        }
        const double speedUp = r->callsPerSecond / one->callsPerSecond;
        std::string target;
        // Thread counts in the target list are distinct, so at most one entry applies; other
        // counts, and queries that reach a plug-in, leave the cell blank. At 8 threads, 36 million
        // calls/s against 5 million is 7.2 times and meets the 7.0 target.
        for (const sScalingTarget& each : kScalingTargets) {
            if (c.threads != each.threads || c.query->reachesPlugin) {
                continue;
            }
            // The core count may be reported as 0 when it is unknown, and the row then shows the
            // note about too few cores instead of a verdict.
            target = cores >= each.threads
                         ? verdict(speedUp >= each.times)
                         : "(fewer than " + std::to_string(each.threads) + " cores)";
        }
        rows << "| " << c.query->label << " | "
             << (c.sessions == eSessions::kShared ? "one" : "one per thread") << " | " << c.threads
             << " | " << fixed(r->callsPerSecond / 1e6, 2) << " | " << fixed(speedUp, 2) << " | "
             << target << " |\n";
    }
    if (rows.str().empty()) {
        return;
    }
    out << "## Query throughput by threads (targets, for queries that stay in the snapshot: 8 threads at "
           "least 7 times one thread, 16 threads at least 12 times, where the machine has the cores; "
           "a query that reaches a plug-in serialises on the plug-in manager's lock by design)\n\n";
    out << "| attribute | sessions | threads | million calls/s | × one thread | within target |\n";
    out << "|---|---|---:|---:|---:|:---:|\n";
    out << rows.str() << "\n";
}

}  // namespace nKoVyrBench_15_0
