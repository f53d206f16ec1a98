#pragma once
// The figures of one run, printed as markdown tables: session open against its
// floor, growth from N = 100 to N = 1,000, query cost and thread scaling.
// Targets are printed beside the figures; nothing here fails on a time.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/cBenchCases.h"

namespace nKoVyrBench_15_0 {

struct sResult {
    double seconds = 0;         // per open (open cases, pairs) or per call (queries)
    double callsPerSecond = 0;  // queries: all threads together
    double floorSeconds = 0;    // pairs: the floor's median
    double ratio = 0;           // pairs: median of open / floor over the pairs
};

// Medians of the samples of one pair case.
sResult summarisePairs(std::vector<sPairSample> samples);

class cResultTable {
public:
    explicit cResultTable(std::vector<sCase> cases) : cases(std::move(cases)) {}

    void record(const std::string& caseName, uint32_t threads, const sResult& result);
    void print(std::ostream& out, const std::string& heading) const;

private:
    const sResult* find(const sCase& c) const;
    const sResult* findPair(eCaseKind kind, const sMachineShape& shape) const;
    void printOpen(std::ostream& out, bool warm) const;
    void printGrowth(std::ostream& out) const;
    void printQueries(std::ostream& out) const;
    void printScaling(std::ostream& out) const;

    std::vector<sCase> cases;
    std::map<std::pair<std::string, uint32_t>, sResult> results;
};

}  // namespace nKoVyrBench_15_0
