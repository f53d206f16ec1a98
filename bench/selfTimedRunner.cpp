// The program's own timer: each open case runs for at least the given time
// (and at least three times); each query case runs its threads together for
// that long and counts the calls.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <latch>
#include <thread>

#include "bench/benchRunners.h"
#include "bench/cBenchContext.h"
#include "bench/cFloorEnumeration.h"

namespace nKoVyrBench_15_0 {
namespace {

using tClock = std::chrono::steady_clock;

double secondsSince(tClock::time_point start)
{
    return std::chrono::duration<double>(tClock::now() - start).count();
}

// Times open and floor as pairs in one loop, so that slow drifts of the machine touch both sides.
// The case must be a floor kind, since the loop dereferences the floor.
sResult timePairCase(const sCase& c, double minSeconds)
{
    std::unique_ptr<cFloorEnumeration> floor;
    prepareOpenCase(c, floor);
    std::vector<sPairSample> samples;
    const tClock::time_point start = tClock::now();
    do {
        // Stopping needs both enough time and enough pairs, so a slow case may run well past
        // minSeconds. The last argument flips with each sample.
        samples.push_back(runPair(c.kind, *floor, samples.size() % 2 == 1));
    } while (secondsSince(start) < minSeconds || samples.size() < 5);
    return summarisePairs(std::move(samples));
}

sResult timeQueryCase(const sCase& c, double minSeconds)
{
    cBenchContext& context = cBenchContext::instance();
    context.prepare(c.shape, true);
    const std::vector<uint32_t>& handles = context.machine().chainedHandles();
    // One place more than the threads, for the timing thread itself. Sessions are opened before
    // the wait, so their cost stays out of the measured time.
    std::latch ready(static_cast<std::ptrdiff_t>(c.threads) + 1);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<int32_t> failed{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < c.threads; ++t) {
        // The index is copied because the loop goes on changing it. The rest is captured by
        // reference and stays valid because the threads are joined before this function returns.
        threads.emplace_back([&, t] {
            const bool own = c.sessions == eSessions::kPerThread;
            const uint32_t session = own ? openSession() : context.heldSession();
            size_t cursor = (t * 97u) % handles.size();
            int32_t status = 0;
            uint64_t done = 0;
            ready.arrive_and_wait();
            while (!stop.load(std::memory_order_relaxed)) {
                // Reading the stop flag once in 256 calls keeps its cost out of the figure. Counts
                // and statuses stay local until the end, so the threads do not contend for shared
                // counters.
                for (int i = 0; i < 256; ++i) {
                    status |= runQuery(*c.query, session, handles, cursor);
                }
                done += 256;
            }
            calls += done;
            failed |= status;
            if (own) {
                closeSession(session);
            }
        });
    }
    ready.arrive_and_wait();
    const tClock::time_point start = tClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(minSeconds));
    stop = true;
    // Taken before the joins, so closing sessions and ending threads do not lengthen the time.
    const double elapsed = secondsSince(start);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Checked after the joins: throwing with a thread still joinable would end the process.
    if (failed != 0) {
        throw std::runtime_error("a query did not return 0");
    }
    const double rate = static_cast<double>(calls.load()) / elapsed;
    // The rate is for the threads together, the time for one call as its own thread sees it. With
    // 4 threads and 40 million calls in 0.5 s, the rate is 80 million per second and the time 4 /
    // 80 million = 50 ns.
    return sResult{1.0 / rate * c.threads, rate};
}

}  // namespace

void runSelfTimed(const std::vector<sCase>& cases, double minSeconds, cResultTable& table)
{
    for (const sCase& c : cases) {
        // The try sits inside the loop, so a failing case prints its message, leaves no table
        // entry and lets the next one run.
        try {
            const sResult result = c.kind == eCaseKind::kQuery ? timeQueryCase(c, minSeconds)
                                                               : timePairCase(c, minSeconds);
            table.record(c.name(), c.threads, result);
            if (c.kind == eCaseKind::kQuery) {
                std::printf("%-44s threads %2u  %10.1f ns  %8.3f Mcalls/s\n", c.name().c_str(),
                            c.threads, result.seconds * 1e9, result.callsPerSecond / 1e6);
            } else {
                std::printf("%-44s open %10.3f ms  floor %10.3f ms  open/floor %5.2f\n",
                            c.name().c_str(), result.seconds * 1e3, result.floorSeconds * 1e3,
                            result.ratio);
            }
        } catch (const std::exception& e) {
            std::printf("%-60s threads %2u  failed: %s\n", c.name().c_str(), c.threads, e.what());
        }
        // Shows each line as its case ends, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    cBenchContext::instance().release();
}

}  // namespace nKoVyrBench_15_0
