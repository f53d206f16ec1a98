/*
 * Measures the library's queries three ways and prints markdown tables: against a bare table
 * lookup, across thread counts, and as a load beside session opens and closes. The print functions
 * prepare the shared bench context, and the measuring code takes its held session and chained
 * handles from there. Query timings come from short alternating rounds reduced to medians, so that
 * a change in the machine's speed touches both sides of a ratio; the writer rows take means and
 * worst times instead. A pool of waiting threads runs the scaling phases, while each writer timing
 * starts threads of its own.
 */
#include "bench/cQueryRows.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/cBenchCases.h"
#include "bench/cBenchContext.h"
#include "bench/cQueryFloor.h"
#include "include/kovyrmgr.h"

namespace nKoVyrBench_15_0 {
namespace {

using tClock = std::chrono::steady_clock;

constexpr double kFloorTarget = 2.5;        // a query that stays in the snapshot, times the floor
constexpr double kCpuPerCallTarget = 1.15;  // 16 threads against one, CPU time per call
constexpr double kWriterTarget = 3.0;       // mean open or close against the busy-loop control
constexpr double kWorstWriterTarget = 0.1;  // seconds
// Threads that each make one query and end between the two thread tables.
constexpr uint32_t kChurnedThreads = 200;

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string verdict(bool met)
{
    return met ? "yes" : "**no**";
}

double secondsSince(tClock::time_point start)
{
    return std::chrono::duration<double>(tClock::now() - start).count();
}

// The clock counts only the calling thread, so a worker must read it itself, before and after its
// work; time spent asleep or waiting for a CPU does not count.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Sorts its own copy, so the caller's samples stay in round order for pairing. An even count gives
// the upper middle value, not an average: {1, 2, 3, 4} gives 3. Empty input gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The system's count may come back as 0 when it cannot be told, and the writer rows then print n/a
// as they do for any count below 4.
uint32_t availableCpus(const sRowOptions& options)
{
    return options.cpus != 0 ? options.cpus : std::thread::hardware_concurrency();
}

// One kind of query on the held session: `handle` walks the chained endpoints. Called through
// a plain function pointer, as the floor is.
struct sKind {
    using tCall = int32_t (*)(uint32_t session, uint32_t handle, uint32_t attribute, char* buffer);
    const char* label;
    // Decides whether the kind is held to the floor target and whether it appears in the thread
    // tables at all.
    bool staysInSnapshot;
    tCall call;
    uint32_t attribute;
};

int32_t textQuery(uint32_t session, uint32_t handle, uint32_t attribute, char* buffer)
{
    return vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer);
}

// The value is fetched and dropped; the return code is what the caller gets. The unused buffer
// parameter makes the signature fit sKind::tCall.
int32_t integerQuery(uint32_t session, uint32_t handle, uint32_t attribute, char*)
{
    int32_t value = 0;
    return vyrManager_getDeviceAttributeI32(session, handle, attribute, &value);
}

// Splits the handle back into the three bytes the library looks it up by: 0x012A03 gives 0x01,
// 0x2A and 0x03. The casts drop higher bits.
int32_t handleQuery(uint32_t session, uint32_t handle, uint32_t, char*)
{
    uint32_t found = 0;
    return vyrManager_getDeviceHandle(session, uint8_t(handle >> 16), uint8_t(handle >> 8),
                                      uint8_t(handle), &found);
}

// The order here is the order of the table rows. A new kind needs a function that returns 0 on
// success, since timeBatch throws on anything else.
const sKind kKinds[] = {
    {"device handle (vyrManager_getDeviceHandle)", true, &handleQuery, 0},
    {"PCI bus number (from the handle)", true, &integerQuery, kVyrManAttrPciBusNumber},
    {"downstream port count (device)", true, &integerQuery, kVyrManAttrDownstreamPortCount},
    {"model name (stored text)", true, &textQuery, kVyrManAttrModelName},
    {"port 0 slot path (stored text, indexed)", true, &textQuery,
     kVyrManAttrDownstreamPortSlotPath},
    {"chain name (asks the naming root's plug-in)", false, &textQuery, kVyrManAttrChainName},
};

// The floor over the model names that the library gives for `handles`.
cQueryFloor makeFloor(uint32_t session, const std::vector<uint32_t>& handles)
{
    std::vector<std::string> texts;
    for (const uint32_t handle : handles) {
        // Zeroed for each handle, so a call that writes nothing yields an empty text rather than
        // the previous handle's.
        char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
        vyrManager_getDeviceAttributeUTF8(session, handle, kVyrManAttrModelName, buffer);
        texts.emplace_back(buffer);
    }
    // Built straight in the caller's object without a copy or move, which matters because the
    // slots point into the floor's own text store.
    return cQueryFloor(handles, texts);
}

// Seconds per call of `calls` calls of `one`, handles walked from `cursor`.
template <class tOne>
double timeBatch(const std::vector<uint32_t>& handles, size_t calls, tOne&& one)
{
    size_t cursor = 0;
    // Return codes are ORed together, so one non-zero code among thousands is still seen after the
    // loop, with no test of each result in the timed part.
    int32_t failed = 0;
    const tClock::time_point start = tClock::now();
    for (size_t i = 0; i < calls; ++i) {
        failed |= one(handles[cursor]);
        cursor = cursor + 1 == handles.size() ? 0 : cursor + 1;
    }
    const double seconds = secondsSince(start);
    if (failed != 0) {
        throw std::runtime_error("a measured call did not return 0");
    }
    return seconds / double(calls);
}

}  // namespace

void printQueryRows(std::ostream& out, std::ostream* figures, const sRowOptions& options)
{
    cBenchContext& context = cBenchContext::instance();
    const sMachineShape shape = queryShape();
    context.prepare(shape, true);
    const uint32_t session = context.heldSession();
    const std::vector<uint32_t>& handles = context.machine().chainedHandles();
    const cQueryFloor floor = makeFloor(session, handles);
    const std::vector<uint32_t> oneHandle(1, handles.front());
    // Batches short enough that the load of the moment hits a floor batch and its query
    // batch alike.
    const size_t batch = options.quick ? 5000 : 20000;
    // Rounds per kind grow with the requested time: 0.3 s gives 12, while 0.1 s would give 4 and
    // is raised to 5.
    const int rounds = std::max(5, int(options.seconds * 40));

    out << "## Queries against their floor (" << shape.label() << ", one thread)\n\n";
    out << "The floor finds the handle in an open-addressing table through a function pointer and "
           "copies the model name's text into a 256-byte buffer. Floor and query run in alternating "
           "batches of "
        << batch << " calls (" << rounds
        << " each), handles walking the chained endpoints; medians, and the ratio is the median of "
           "each round's query against its floor batch. Target for the queries that "
           "stay in the snapshot: at most "
        << fixed(kFloorTarget, 1) << " times the floor.\n\n";
    out << "| query | ns per call | one fixed handle | floor | query / floor | within target |\n";
    out << "|---|---:|---:|---:|---:|:---:|\n";
    for (const sKind& kind : kKinds) {
        std::vector<double> walked, fixedHandle, floors;
        char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
        for (int round = 0; round < rounds; ++round) {
            floors.push_back(timeBatch(handles, batch, [&](uint32_t handle) {
                return cQueryFloor::call(floor, handle, buffer);
            }));
            walked.push_back(timeBatch(handles, batch, [&](uint32_t handle) {
                return kind.call(session, handle, kind.attribute, buffer);
            }));
            // The same query on one handle over and over; it has its own column and plays no part
            // in the ratio.
            fixedHandle.push_back(timeBatch(oneHandle, batch, [&](uint32_t handle) {
                return kind.call(session, handle, kind.attribute, buffer);
            }));
        }
        const double query = median(walked);
        // Each round's query against the floor batch just before it: a machine whose speed
        // changes from moment to moment moves both.
        std::vector<double> ratios;
        // Dividing per round differs from dividing medians: floors of 10, 20, 10 ns and queries of
        // 20, 40, 30 ns give ratios 2, 2, 3 and a median of 2, while the medians, 30 over 10,
        // would give 3.
        for (size_t r = 0; r < walked.size() && r < floors.size(); ++r) {
            ratios.push_back(walked[r] / floors[r]);
        }
        const double ratio = median(ratios);
        out << "| " << kind.label << " | " << fixed(query * 1e9, 1) << " | "
            << fixed(median(fixedHandle) * 1e9, 1) << " | " << fixed(median(floors) * 1e9, 1)
            << " | " << fixed(ratio, 2) << " | "
            << (kind.staysInSnapshot ? verdict(ratio <= kFloorTarget) : "(no target)") << " |\n";
        if (figures != nullptr) {
            *figures << "query\t" << kind.label << "\t" << fixed(query * 1e9, 2) << "\n";
        }
    }
    out << "\n";
}

namespace {

// Threads made once that run phases on request: a phase runs `work` on the first `count`
// threads for a given time and sums their calls and CPU time.
class cThreadPool {
public:
    explicit cThreadPool(uint32_t size)
    {
        for (uint32_t t = 0; t < size; ++t) {
            threads.emplace_back([this, t] { serve(t); });
        }
    }
    cThreadPool(const cThreadPool&) = delete;
    cThreadPool& operator=(const cThreadPool&) = delete;
    ~cThreadPool()
    {
        {
            // The flag changes under the mutex so that a worker between testing its condition and
            // going to sleep cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(mutex);
            quitting = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    struct sPhase {
        uint64_t calls = 0;
        double cpuSeconds = 0;
        double wallSeconds = 0;
    };
    // `work(thread, stop)` runs until `stop` and returns its calls.
    sPhase run(uint32_t count, double seconds,
               std::function<uint64_t(uint32_t, const std::atomic<bool>&)> work)
    {
        {
            // No worker is inside a phase here, since the previous run() waited for all of its
            // threads. count must not exceed the pool's size, or finished would never reach active
            // and run() would not return.
            std::lock_guard<std::mutex> lock(mutex);
            this->work = std::move(work);
            active = count;
            finished = 0;
            result = sPhase{};
            stop = false;
            // A counter and not a flag: each worker compares it with the last phase it saw, so it
            // joins a phase once at most, and idle workers may sleep through several.
            ++phase;
        }
        changed.notify_all();
        const tClock::time_point start = tClock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return finished == active; });
        // Taken after the last worker is done, since the calls made after stop was set are counted
        // too.
        result.wallSeconds = secondsSince(start);
        return result;
    }

private:
    void serve(uint32_t index)
    {
        uint64_t seen = 0;
        for (;;) {
            std::function<uint64_t(uint32_t, const std::atomic<bool>&)> mine;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return quitting || phase != seen; });
                if (quitting) {
                    return;
                }
                seen = phase;
                // Threads beyond the count go back to waiting and leave finished alone; active
                // counts only those that take part.
                if (index >= active) {
                    continue;
                }
                // Copied so that the work runs without the mutex; holding it would make the
                // threads take turns.
                mine = work;
            }
            const double cpuBefore = threadCpuSeconds();
            const uint64_t calls = mine(index, stop);
            const double cpu = threadCpuSeconds() - cpuBefore;
            std::lock_guard<std::mutex> lock(mutex);
            result.calls += calls;
            result.cpuSeconds += cpu;
            // The last worker wakes run(), which then reads result under the same mutex.
            if (++finished == active) {
                done.notify_all();
            }
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable done;
    std::function<uint64_t(uint32_t, const std::atomic<bool>&)> work;
    std::atomic<bool> stop{false};
    uint32_t active = 0;
    uint32_t finished = 0;
    uint64_t phase = 0;
    bool quitting = false;
    sPhase result;
    std::vector<std::thread> threads;
};

// `call(handle, buffer)` on the first `count` threads of the pool, handles walked.
template <class tCall>
cThreadPool::sPhase runThreads(cThreadPool& pool, uint32_t count, double seconds,
                               const std::vector<uint32_t>& handles, const tCall& call)
{
    // The references captured here stay valid, as run() returns only when the last worker has left
    // the work.
    return pool.run(count, seconds, [&](uint32_t index, const std::atomic<bool>& stop) {
        char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
        // Spreads the starting points: with 1,000 handles, thread 1 starts at 97 and thread 11 at
        // 67 (1,067 less 1,000).
        size_t cursor = (index * 97u) % handles.size();
        uint64_t calls = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            // stop is read once per 256 calls to keep its cost out of the per-call figure; the
            // count stays exact because a begun block is finished.
            for (int i = 0; i < 256; ++i) {
                call(handles[cursor], buffer);
                cursor = cursor + 1 == handles.size() ? 0 : cursor + 1;
            }
            calls += 256;
        }
        return calls;
    });
}

// The floor's rows come first, as the control: what the machine gives any code that touches
// nothing shared. The library's rows are judged against one thread of the library.
void printThreadTable(std::ostream& out, cThreadPool& pool, const sRowOptions& options,
                      uint32_t session, const std::vector<uint32_t>& handles,
                      const cQueryFloor& floor, const char* when)
{
    const uint32_t cpus = availableCpus(options);
    // The first count must be 1, because the rows take it as the base of their ratios, and 16 must
    // be present for a verdict; no count may exceed the pool's 16 threads.
    const std::vector<uint32_t> counts =
        options.quick ? std::vector<uint32_t>{1, 16} : std::vector<uint32_t>{1, 2, 4, 8, 16};
    out << "| query | threads | calls per second | wall ns per call (all threads) | CPU ns per "
           "call | CPU per call / one thread | within target |\n";
    out << "|---|---:|---:|---:|---:|---:|:---:|\n";
    // The counts alternate in rounds, so that the load of the moment hits one thread and
    // sixteen alike; medians of the rounds.
    const int rounds = options.quick ? 3 : 5;
    const auto rows = [&](const char* label, bool judged, const auto& call) {
        std::vector<std::vector<double>> cpuPerCall(counts.size()), wallPerCall(counts.size());
        for (int round = 0; round < rounds; ++round) {
            for (size_t c = 0; c < counts.size(); ++c) {
                const auto phase =
                    runThreads(pool, counts[c], options.seconds / rounds, handles, call);
                // CPU time is summed over threads, wall time is not: 16 threads making 1 million
                // calls each in 0.1 s, all on a CPU throughout, give 1.6 s / 16 M = 100 ns CPU and
                // 0.1 s / 16 M = 6.25 ns wall per call.
                cpuPerCall[c].push_back(phase.cpuSeconds / double(phase.calls));
                wallPerCall[c].push_back(phase.wallSeconds / double(phase.calls));
            }
        }
        const double oneThread = median(cpuPerCall.front());
        for (size_t c = 0; c < counts.size(); ++c) {
            const double cpu = median(cpuPerCall[c]);
            const double wall = median(wallPerCall[c]);
            const double ratio = cpu / oneThread;
            std::string met = "";
            if (counts[c] == 16) {
                // CPU time per call means something on fewer CPUs too: said beside the verdict.
                met = (judged ? verdict(ratio <= kCpuPerCallTarget) : std::string("(control)")) +
                      (cpus < 16 ? " (" + std::to_string(cpus) + " CPUs)" : "");
            }
            // wall is seconds per call over all threads, so its inverse in millions is the rate:
            // 50 ns gives 20.00 M.
            out << "| " << label << " | " << counts[c] << " | " << fixed(1e-6 / wall, 2) << " M | "
                << fixed(wall * 1e9, 2) << " | " << fixed(cpu * 1e9, 1) << " | " << fixed(ratio, 2)
                << " | " << met << " |\n";
        }
    };
    rows("floor (control, no library call)", false,
         [&](uint32_t handle, char* buffer) { return cQueryFloor::call(floor, handle, buffer); });
    for (const sKind& kind : kKinds) {
        if (kind.staysInSnapshot) {
            rows(kind.label, true, [&](uint32_t handle, char* buffer) {
                return kind.call(session, handle, kind.attribute, buffer);
            });
        }
    }
    out << "\n" << when << "\n\n";
}

}  // namespace

void printThreadRows(std::ostream& out, const sRowOptions& options)
{
    cBenchContext& context = cBenchContext::instance();
    const sMachineShape shape = queryShape();
    context.prepare(shape, true);
    const uint32_t session = context.heldSession();
    const std::vector<uint32_t>& handles = context.machine().chainedHandles();
    const cQueryFloor floor = makeFloor(session, handles);
    out << "## Threads that live for the whole run (" << shape.label() << ", one session)\n\n";
    out << "Each row runs the query on the first n threads of a pool made once; CPU time is each "
           "thread's own (CLOCK_THREAD_CPUTIME_ID), summed, per call; wall time per call is the "
           "row's time over all calls. The thread counts of a query alternate in rounds; medians "
           "of the rounds. The floor's rows, the same pool running the floor of the query rows, "
           "show what the machine itself gives. Target: CPU time per call at 16 threads within "
        << fixed(kCpuPerCallTarget, 2)
        << " times one thread's of the library, where the machine has 16 CPUs; the wall time is "
           "what a loaded machine left.\n\n";
    out << "### Before any other thread came and went\n\n";
    {
        // The enclosing block ends this pool, joining its threads, before the short-lived threads
        // below begin.
        cThreadPool pool(16);
        printThreadTable(out, pool, options, session, handles, floor,
                         "Pool made before any other thread called the library.");
    }
    for (uint32_t t = 0; t < kChurnedThreads; ++t) {
        // Joined at once, so the threads come and go one after another, and t cannot change while
        // a thread reads it by reference.
        std::thread([&] {
            char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
            vyrManager_getDeviceAttributeUTF8(session, handles[t % handles.size()],
                                              kVyrManAttrModelName, buffer);
        }).join();
    }
    out << "### After " << kChurnedThreads << " threads made one query each and ended\n\n";
    cThreadPool pool(16);
    printThreadTable(out, pool, options, session, handles, floor,
                     "Pool made after those threads ended.");
}

namespace {

struct sWriterFigures {
    double openMean = 0, openWorst = 0, closeMean = 0, closeWorst = 0;
    size_t samples = 0;
};

// Opens and closes a session of its own `rounds` times while `others` threads query the held
// session (or only spin).
sWriterFigures timeWriters(uint32_t others, bool query, double seconds)
{
    // Relies on the caller having prepared the context. The held session is only queried here; the
    // sessions opened and closed below are separate ones.
    cBenchContext& context = cBenchContext::instance();
    const uint32_t session = context.heldSession();
    const std::vector<uint32_t>& handles = context.machine().chainedHandles();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> running{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < others; ++t) {
        threads.emplace_back([&, t] {
            ++running;
            char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
            size_t cursor = t % handles.size();
            // Local to the thread, so spinning causes no contention; a separate load and store
            // suffice since no other thread touches it.
            std::atomic<uint64_t> spins{0};
            while (!stop.load(std::memory_order_relaxed)) {
                if (query) {
                    vyrManager_getDeviceAttributeUTF8(session, handles[cursor],
                                                      kVyrManAttrModelName, buffer);
                    cursor = cursor + 1 == handles.size() ? 0 : cursor + 1;
                } else {
                    spins.store(spins.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
                }
            }
        });
    }
    // Measuring starts only once every thread is running, so thread creation is not part of the
    // measured time.
    while (running.load() != others) {
        std::this_thread::yield();
    }
    std::vector<double> opens, closes;
    const tClock::time_point start = tClock::now();
    // Runs for the time asked and for 20 samples at least, so slow sessions lengthen it: at 0.5 s
    // per open and close it lasts about 10 s.
    while (secondsSince(start) < seconds || opens.size() < 20) {
        const tClock::time_point before = tClock::now();
        const uint32_t mine = openSession();
        const tClock::time_point opened = tClock::now();
        closeSession(mine);
        opens.push_back(std::chrono::duration<double>(opened - before).count());
        closes.push_back(secondsSince(opened));
    }
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    sWriterFigures figures;
    figures.samples = opens.size();
    for (size_t i = 0; i < opens.size(); ++i) {
        figures.openMean += opens[i] / double(opens.size());
        figures.closeMean += closes[i] / double(closes.size());
        figures.openWorst = std::max(figures.openWorst, opens[i]);
        figures.closeWorst = std::max(figures.closeWorst, closes[i]);
    }
    return figures;
}

std::string ms(double seconds)
{
    return fixed(seconds * 1e3, seconds < 0.01 ? 3 : 1) + " ms";
}

}  // namespace

void printWriterRows(std::ostream& out, const sRowOptions& options)
{
    cBenchContext& context = cBenchContext::instance();
    const sMachineShape shape{10, 1, 0, false};
    out << "## Session open and close while other threads query (" << shape.label() << ")\n\n";
    out << "The main thread opens and closes a session of its own (vyrManager_initialize, "
           "vyrManager_finalize) for at least "
        << fixed(options.seconds * 4, 1)
        << " s while n threads query another session (the model name, handles walked), or, as "
           "the control, spin without calling the library: the same pressure on the CPUs. "
           "bench/run.sh pins the process to 4 CPUs. Targets, with 16 threads: the mean within "
        << fixed(kWriterTarget, 0) << " times the control's, the worst under "
        << fixed(kWorstWriterTarget * 1e3, 0) << " ms.\n\n";
    const uint32_t cpus = availableCpus(options);
    out << "CPUs the process may use: " << cpus << ".\n\n";
    out << "| threads beside | they | opens | mean open | worst open | mean close | worst close | "
           "mean / control (open, close) | within target |\n";
    out << "|---:|---|---:|---:|---:|---:|---:|---:|:---:|\n";
    // Returns before prepare(), which is why this path skips release() too.
    if (cpus < 4) {
        out << "| 16 | query | n/a | | | | | | n/a (fewer than 4 CPUs) |\n\n";
        return;
    }
    context.prepare(shape, true);
    // Each thread count has its own control, timed first with as many spinning threads, so both
    // runs put the same number of threads beside the writer. With the default 0.3 s, each timing
    // lasts at least 1.2 s.
    for (const uint32_t others : {16u, 64u}) {
        const sWriterFigures control = timeWriters(others, false, options.seconds * 4);
        const sWriterFigures loaded = timeWriters(others, true, options.seconds * 4);
        const auto row = [&](const char* they, const sWriterFigures& f, bool judged) {
            const double openRatio = f.openMean / control.openMean;
            const double closeRatio = f.closeMean / control.closeMean;
            // Both means and both worst times must hold. With a control mean of 2 ms for opens, a
            // loaded mean of 5 ms passes at 2.5, but a single open of 120 ms fails the row.
            const bool met = openRatio <= kWriterTarget && closeRatio <= kWriterTarget &&
                             f.openWorst < kWorstWriterTarget && f.closeWorst < kWorstWriterTarget;
            out << "| " << others << " | " << they << " | " << f.samples << " | " << ms(f.openMean)
                << " | " << ms(f.openWorst) << " | " << ms(f.closeMean) << " | " << ms(f.closeWorst)
                << " | " << (judged ? fixed(openRatio, 2) + ", " + fixed(closeRatio, 2) : "")
                << " | " << (judged ? verdict(met) : "") << " |\n";
        };
        row("spin (control)", control, false);
        // The targets are set for 16 threads; 64 show how far it holds.
        row("query", loaded, others == 16);
    }
    out << "\n";
    context.release();
}

}  // namespace nKoVyrBench_15_0
