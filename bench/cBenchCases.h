#pragma once
// What the benchmark program measures, as one list shared by the Google
// Benchmark runner and the self-timed runner, and the measured operations.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/cBenchMachine.h"

namespace nKoVyrBench_15_0 {

// The single kinds are what callgrind counts; the pairs measure an open and its
// floor alternately, so that load from outside hits both alike.
enum class eCaseKind { kOpenCold, kFloorCold, kOpenWarm, kFloorWarm, kPairCold, kPairWarm, kQuery };

bool isFloorKind(eCaseKind kind);  // the floor runs in it (floor or pair)
eCaseKind openKindOf(eCaseKind kind);
eCaseKind floorKindOf(eCaseKind kind);
enum class eSessions { kShared, kPerThread };

struct sQuery {
    const char* label;
    uint32_t attribute;
    bool text;
    bool reachesPlugin;
};

// Handle-derived integer, device integer, stored string, stored port string, string from
// the plug-in.
extern const sQuery kQueries[5];

struct sCase {
    eCaseKind kind = eCaseKind::kOpenCold;
    sMachineShape shape;
    const sQuery* query = nullptr;
    uint32_t threads = 1;
    eSessions sessions = eSessions::kShared;

    bool holdsSession() const { return !isCold(); }
    bool isCold() const
    {
        return kind == eCaseKind::kOpenCold || kind == eCaseKind::kFloorCold ||
               kind == eCaseKind::kPairCold;
    }
    // Unique, and what Google Benchmark calls the benchmark (without threads).
    std::string name() const;
};

struct sCaseOptions {
    std::vector<uint32_t> endpoints{1, 10, 100, 1000};
    std::vector<uint32_t> ports{1, 16};
    std::vector<uint32_t> others{0, 200};
    std::vector<uint32_t> threads{1, 2, 4, 8, 16};
    bool pluginVariants = true;
};

// The machine the queries run on: N = 1,000, P = 16, no other devices.
sMachineShape queryShape();

// Open-and-floor pairs grouped by shape (cold, warm), then queries.
std::vector<sCase> buildCases(const sCaseOptions& options);

// One measured operation: a session open and close, or its floor.
class cFloorEnumeration;
void runOpenCase(eCaseKind kind, cFloorEnumeration* floor);

// One open and one floor of a pair, timed; `floorFirst` alternates the order.
struct sPairSample {
    double open = 0;
    double floor = 0;
};
sPairSample runPair(eCaseKind pairKind, cFloorEnumeration& floor, bool floorFirst);

// One query; `cursor` walks the query handles. Returns the status.
int32_t runQuery(const sQuery& query, uint32_t session, const std::vector<uint32_t>& handles,
                 size_t& cursor);

}  // namespace nKoVyrBench_15_0
