// Builds without Google Benchmark (the Windows target): only the self-timed mode.

#include <stdexcept>

#include "bench/benchRunners.h"

namespace nKoVyrBench_15_0 {

bool googleBenchmarkAvailable()
{
    return false;
}

void runGoogleBenchmarks(int&, char**, const std::vector<sCase>&, cResultTable&)
{
    throw std::logic_error("built without Google Benchmark");
}

}  // namespace nKoVyrBench_15_0
