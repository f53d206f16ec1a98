// Google Benchmark over the case list, with a reporter that also hands every
// figure to the result table.

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>

#include "bench/benchRunners.h"
#include "bench/cBenchContext.h"
#include "bench/cFloorEnumeration.h"

namespace nKoVyrBench_15_0 {
namespace {

// Prints as the console reporter does, then turns each accepted run into a table entry in seconds.
// The table is held by reference and must outlive the reporter.
class cRecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit cRecordingReporter(cResultTable& table) : table(table) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // With repetitions the median stands for the case.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            sResult result;
            // The adjusted time is per iteration in the run's own unit. Dividing by the units in a
            // second gives seconds: 250 ms / 1000 = 0.25.
            result.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto counter = [&](const char* name) {
                const auto found = run.counters.find(name);
                // An absent counter reads as 0, as the call rate does for open cases, which set no
                // item count.
                return found == run.counters.end() ? 0.0 : found->second.value;
            };
            result.callsPerSecond = counter("items_per_second");
            // For a pair the iteration time spans the whole runPair call, both sides together, so
            // the counters set by openBenchmark replace it.
            if (run.counters.count("ratio") != 0) {
                result.seconds = counter("open_s");
                result.floorSeconds = counter("floor_s");
                result.ratio = counter("ratio");
            }
            table.record(run.run_name.function_name, static_cast<uint32_t>(run.threads), result);
        }
    }

private:
    cResultTable& table;
};

void openBenchmark(benchmark::State& state, const sCase& c)
{
    std::unique_ptr<cFloorEnumeration> floor;
    try {
        // Stays outside the timed loop. Google Benchmark may call this function several times
        // while it looks for an iteration count, and each call prepares again and starts with no
        // samples.
        prepareOpenCase(c, floor);
        std::vector<sPairSample> samples;
        for (auto _ : state) {
            // The last argument alternates false, true, false and so on, because the size is read
            // before the new sample is added.
            samples.push_back(runPair(c.kind, *floor, samples.size() % 2 == 1));
        }
        const sResult result = summarisePairs(std::move(samples));
        state.counters["open_s"] = result.seconds;
        state.counters["floor_s"] = result.floorSeconds;
        state.counters["ratio"] = result.ratio;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void queryBenchmark(benchmark::State& state, const sCase& c)
{
    cBenchContext& context = cBenchContext::instance();
    uint32_t session = 0;
    try {
        context.prepare(c.shape, true);
        session = c.sessions == eSessions::kShared ? context.heldSession() : openSession();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::vector<uint32_t>& handles = context.machine().chainedHandles();
    // Spreads the threads over the handles: with 1,000 handles, threads 0, 1 and 2 start at 0, 97
    // and 194. The list must not be empty, or the remainder divides by zero.
    size_t cursor = (static_cast<size_t>(state.thread_index()) * 97) % handles.size();
    int32_t failed = 0;
    for (auto _ : state) {
        const int32_t status = runQuery(*c.query, session, handles, cursor);
        // Non-zero bits stick, so one failing query is still seen after the loop, without a branch
        // inside the timing.
        failed |= status;
        benchmark::DoNotOptimize(status);
    }
    if (c.sessions == eSessions::kPerThread) {
        closeSession(session);
    }
    if (failed != 0) {
        state.SkipWithError("a query did not return 0");
    }
    // Google Benchmark sums the items of the threads and divides by the time, which gives the
    // items_per_second that the reporter reads.
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

bool googleBenchmarkAvailable()
{
    return true;
}

void runGoogleBenchmarks(int& argc, char** argv, const std::vector<sCase>& cases,
                         cResultTable& table)
{
    benchmark::Initialize(&argc, argv);
    for (const sCase& c : cases) {
        benchmark::internal::Benchmark* b = nullptr;
        if (c.kind == eCaseKind::kQuery) {
            // The case is captured by value, because the function is stored here and runs later,
            // in RunSpecifiedBenchmarks.
            b = benchmark::RegisterBenchmark(c.name().c_str(),
                                             [c](benchmark::State& s) { queryBenchmark(s, c); });
            b->Threads(static_cast<int>(c.threads))->Unit(benchmark::kNanosecond);
        } else {
            b = benchmark::RegisterBenchmark(c.name().c_str(),
                                             [c](benchmark::State& s) { openBenchmark(s, c); });
            b->Unit(benchmark::kMillisecond);
        }
        // Goes by the wall clock, since CPU time would leave out the time a thread spends blocked.
        b->UseRealTime();
    }
    cRecordingReporter reporter(table);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    cBenchContext::instance().release();
}

}  // namespace nKoVyrBench_15_0
