#include "bench/cResultTable.h"

#include <cstdio>
#include <set>
#include <thread>
#include <tuple>

namespace nKoVyrBench_15_0 {
namespace {

constexpr double kOpenTarget = 1.2;     // open / floor
constexpr double kGrowthTarget = 11.0;  // t(N = 1,000) / t(N = 100)
constexpr double kQueryTarget = 100e-9;
constexpr double kScalingTarget = 4.0;  // 8 threads / 1 thread, on 8 cores or more

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Milliseconds with three significant digits or so.
std::string duration(double seconds)
{
    if (seconds >= 1e-3) return fixed(seconds * 1e3, seconds >= 0.1 ? 1 : 3) + " ms";
    return fixed(seconds * 1e6, 1) + " µs";
}

std::string verdict(bool met) { return met ? "yes" : "**no**"; }

struct sShapeKey {
    uint32_t ports, others;
    bool plugin;
    bool operator<(const sShapeKey& o) const
    {
        return std::tie(ports, others, plugin) < std::tie(o.ports, o.others, o.plugin);
    }
};

}  // namespace

void cResultTable::record(const std::string& caseName, uint32_t threads, const sResult& result)
{
    mResults[{caseName, threads}] = result;
}

const sResult* cResultTable::find(const sCase& c) const
{
    const auto it = mResults.find({c.name(), c.threads});
    return it == mResults.end() ? nullptr : &it->second;
}

const sResult* cResultTable::findOpen(eCaseKind kind, const sMachineShape& shape) const
{
    sCase c;
    c.kind = kind;
    c.shape = shape;
    return find(c);
}

void cResultTable::print(std::ostream& out, const std::string& heading) const
{
    out << "# " << heading << "\n\n";
    out << "Cores (std::thread::hardware_concurrency): " << std::thread::hardware_concurrency() << "\n\n";
    printOpen(out, false);
    printOpen(out, true);
    printGrowth(out);
    printQueries(out);
    printScaling(out);
}

void cResultTable::printOpen(std::ostream& out, bool warm) const
{
    const eCaseKind openKind = warm ? eCaseKind::kOpenWarm : eCaseKind::kOpenCold;
    const eCaseKind floorKind = warm ? eCaseKind::kFloorWarm : eCaseKind::kFloorCold;
    out << (warm ? "## Session open while another session is open (re-enumeration and cache build)\n\n"
                 : "## Session open with no other session (manager built and destroyed as well)\n\n");
    out << "vyrManager_initialize + vyrManager_finalize; floor = the same platform, bridge and plug-in "
           "calls alone. Per added device = (t(N) - t(1)) / (N - 1). Target: open/floor <= "
        << fixed(kOpenTarget, 1) << ".\n\n";
    out << "| N | P | M | plug-in | open | floor | open/floor | per added device (open) | per added device "
           "(floor) | within target |\n";
    out << "|---:|---:|---:|:---:|---:|---:|---:|---:|---:|:---:|\n";
    for (const sCase& c : mCases) {
        if (c.kind != openKind) continue;
        const sResult* open = find(c);
        const sResult* floor = findOpen(floorKind, c.shape);
        if (open == nullptr || floor == nullptr) continue;
        const double ratio = open->seconds / floor->seconds;
        sMachineShape one = c.shape;
        one.endpoints = 1;
        const sResult* openOne = findOpen(openKind, one);
        const sResult* floorOne = findOpen(floorKind, one);
        std::string perOpen, perFloor;
        if (c.shape.endpoints > 1 && openOne != nullptr && floorOne != nullptr) {
            perOpen = duration((open->seconds - openOne->seconds) / (c.shape.endpoints - 1));
            perFloor = duration((floor->seconds - floorOne->seconds) / (c.shape.endpoints - 1));
        }
        out << "| " << c.shape.endpoints << " | " << c.shape.ports << " | " << c.shape.others << " | "
            << (c.shape.plugin ? "yes" : "no") << " | " << duration(open->seconds) << " | "
            << duration(floor->seconds) << " | " << fixed(ratio, 2) << " | " << perOpen << " | " << perFloor
            << " | " << verdict(ratio <= kOpenTarget) << " |\n";
    }
    out << "\n";
}

void cResultTable::printGrowth(std::ostream& out) const
{
    std::set<sShapeKey> shapes;
    for (const sCase& c : mCases)
        if (c.kind == eCaseKind::kOpenCold) shapes.insert({c.shape.ports, c.shape.others, c.shape.plugin});
    out << "## Growth from N = 100 to N = 1,000 (target: at most " << fixed(kGrowthTarget, 0)
        << " times)\n\n";
    out << "| P | M | plug-in | open, cold | floor, cold | open, warm | floor, warm | within target |\n";
    out << "|---:|---:|:---:|---:|---:|---:|---:|:---:|\n";
    for (const sShapeKey& key : shapes) {
        const sMachineShape small{100, key.ports, key.others, key.plugin};
        const sMachineShape large{1000, key.ports, key.others, key.plugin};
        double growth[4] = {};
        bool complete = true;
        const eCaseKind kinds[4] = {eCaseKind::kOpenCold, eCaseKind::kFloorCold, eCaseKind::kOpenWarm,
                                    eCaseKind::kFloorWarm};
        for (int i = 0; i < 4; ++i) {
            const sResult* a = findOpen(kinds[i], small);
            const sResult* b = findOpen(kinds[i], large);
            if (a == nullptr || b == nullptr) {
                complete = false;
                break;
            }
            growth[i] = b->seconds / a->seconds;
        }
        if (!complete) continue;
        out << "| " << key.ports << " | " << key.others << " | " << (key.plugin ? "yes" : "no") << " | "
            << fixed(growth[0], 2) << " | " << fixed(growth[1], 2) << " | " << fixed(growth[2], 2) << " | "
            << fixed(growth[3], 2) << " | " << verdict(growth[0] <= kGrowthTarget && growth[2] <= kGrowthTarget)
            << " |\n";
    }
    out << "\n";
}

void cResultTable::printQueries(std::ostream& out) const
{
    const sMachineShape shape = queryShape();
    out << "## One query, one thread (" << shape.label() << "; target: under 100 ns where no plug-in is "
        << "reached)\n\n";
    out << "| attribute | identifier | reaches a plug-in | time per call | within target |\n";
    out << "|---|---:|:---:|---:|:---:|\n";
    for (const sCase& c : mCases) {
        if (c.kind != eCaseKind::kQuery || c.threads != 1) continue;
        const sResult* r = find(c);
        if (r == nullptr) continue;
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", c.query->attribute);
        out << "| " << c.query->label << " | " << id << " | " << (c.query->reachesPlugin ? "yes" : "no")
            << " | " << fixed(r->seconds * 1e9, 1) << " ns | "
            << (c.query->reachesPlugin ? "(no target)" : verdict(r->seconds < kQueryTarget)) << " |\n";
    }
    out << "\n";
}

void cResultTable::printScaling(std::ostream& out) const
{
    const unsigned cores = std::thread::hardware_concurrency();
    out << "## Query throughput by threads (target: 8 threads at least " << fixed(kScalingTarget, 0)
        << " times one thread, where the machine has 8 cores)\n\n";
    out << "| attribute | sessions | threads | million calls/s | × one thread | within target |\n";
    out << "|---|---|---:|---:|---:|:---:|\n";
    for (const sCase& c : mCases) {
        if (c.kind != eCaseKind::kQuery) continue;
        const sResult* r = find(c);
        sCase single = c;
        single.threads = 1;
        single.sessions = eSessions::kShared;
        const sResult* one = find(single);
        if (r == nullptr || one == nullptr) continue;
        const double speedUp = r->callsPerSecond / one->callsPerSecond;
        std::string target;
        if (c.threads == 8) target = cores >= 8 ? verdict(speedUp >= kScalingTarget) : "(fewer than 8 cores)";
        out << "| " << c.query->label << " | " << (c.sessions == eSessions::kShared ? "one" : "one per thread")
            << " | " << c.threads << " | " << fixed(r->callsPerSecond / 1e6, 2) << " | " << fixed(speedUp, 2)
            << " | " << target << " |\n";
    }
    out << "\n";
}

}  // namespace nKoVyrBench_15_0
