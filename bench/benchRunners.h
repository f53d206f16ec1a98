#pragma once
// The two ways the case list is measured: Google Benchmark where the build has
// it, and the program's own timer (the Windows build under Wine, or
// --self-timed on the host).

#include <memory>
#include <vector>

#include "bench/cBenchCases.h"
#include "bench/cResultTable.h"

namespace nKoVyrBench_15_0 {

class cFloorEnumeration;

bool googleBenchmarkAvailable();
// Takes Google Benchmark's own flags from argv.
void runGoogleBenchmarks(int& argc, char** argv, const std::vector<sCase>& cases,
                         cResultTable& table);
void runSelfTimed(const std::vector<sCase>& cases, double minSeconds, cResultTable& table);

// Machine, held session and (for the floor cases) a checked floor object,
// ready for runOpenCase.
void prepareOpenCase(const sCase& c, std::unique_ptr<cFloorEnumeration>& floor);

}  // namespace nKoVyrBench_15_0
