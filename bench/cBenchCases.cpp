/*
 * Lays out the benchmark cases in running order and performs the operations they measure.
 * buildCases crosses the option lists into open-and-floor pairs and then adds the queries; runPair
 * splits a pair kind into its two single kinds and times both through runOpenCase, while runQuery
 * makes one attribute call. The code here neither builds a machine nor holds a session, so a
 * caller has to prepare both before it runs a case.
 */
#include "bench/cBenchCases.h"

#include <chrono>
#include <stdexcept>

#include "bench/cBenchContext.h"
#include "bench/cFloorEnumeration.h"
#include "include/kovyrmgr.h"
#include "bench/textJoin.h"

namespace nKoVyrBench_15_0 {

// The position in this array becomes part of a case's name, query/0 to query/4, so reordering the
// entries renames the results.
const sQuery kQueries[5] = {
    {"PCI bus number (handle)", kVyrManAttrPciBusNumber, false, false},
    {"downstream port count (device)", kVyrManAttrDownstreamPortCount, false, false},
    {"model name (stored string)", kVyrManAttrModelName, true, false},
    {"port 0 slot path (stored, indexed)", kVyrManAttrDownstreamPortSlotPath, true, false},
    {"chain name (asks the plug-in)", kVyrManAttrChainName, true, true},
};

namespace {

const char* kindName(eCaseKind kind)
{
    switch (kind) {
        case eCaseKind::kOpenCold:
            return "open_cold";
        case eCaseKind::kFloorCold:
            return "floor_cold";
        case eCaseKind::kOpenWarm:
            return "open_warm";
        case eCaseKind::kFloorWarm:
            return "floor_warm";
        case eCaseKind::kPairCold:
            return "pair_cold";
        case eCaseKind::kPairWarm:
            return "pair_warm";
        case eCaseKind::kQuery:
            return "query";
    }
    return "?";
}

}  // namespace

bool isFloorKind(eCaseKind kind)
{
    return kind == eCaseKind::kFloorCold || kind == eCaseKind::kFloorWarm ||
           kind == eCaseKind::kPairCold || kind == eCaseKind::kPairWarm;
}

eCaseKind openKindOf(eCaseKind kind)
{
    // A query counts as warm as well, since only the three cold kinds are tested for.
    const bool cold = kind == eCaseKind::kOpenCold || kind == eCaseKind::kFloorCold ||
                      kind == eCaseKind::kPairCold;
    return cold ? eCaseKind::kOpenCold : eCaseKind::kOpenWarm;
}

eCaseKind floorKindOf(eCaseKind kind)
{
    return openKindOf(kind) == eCaseKind::kOpenCold ? eCaseKind::kFloorCold : eCaseKind::kFloorWarm;
}

std::string sCase::name() const
{
    std::string text = kindName(kind);
    if (kind == eCaseKind::kQuery) {
        // query must point into kQueries, because the pointer difference is the printed index: the
        // third entry gives query/2.
        text += joined({"/", std::to_string(query - kQueries)});
        text += sessions == eSessions::kShared ? "/shared" : "/per_thread";
        return text;
    }
    text += joined({"/N:", std::to_string(shape.endpoints), "/P:", std::to_string(shape.ports),
                    "/M:", std::to_string(shape.others), "/plugin:", shape.plugin ? "1" : "0"});
    return text;
}

sMachineShape queryShape()
{
    return sMachineShape{1000, 16, 0, false};
}

std::vector<sCase> buildCases(const sCaseOptions& options)
{
    std::vector<sCase> cases;
    const std::vector<bool> plugins =
        options.pluginVariants ? std::vector<bool>{false, true} : std::vector<bool>{false};
    // The two kinds of a pair and then the endpoint counts vary fastest, so cases of one shape are
    // neighbours and can share a machine. The default options give 2 * 2 * 2 * 4 shapes with two
    // kinds, 64 cases, and 5 * (5 + 4) = 45 queries after them.
    for (uint32_t ports : options.ports) {
        for (uint32_t others : options.others) {
            for (bool plugin : plugins) {
                for (uint32_t endpoints : options.endpoints) {
                    for (eCaseKind kind : {eCaseKind::kPairCold, eCaseKind::kPairWarm}) {
                        sCase c;
                        c.kind = kind;
                        c.shape = sMachineShape{endpoints, ports, others, plugin};
                        cases.push_back(c);
                    }
                }
            }
        }
    }
    for (const sQuery& query : kQueries) {
        for (eSessions sessions : {eSessions::kShared, eSessions::kPerThread}) {
            for (uint32_t threads : options.threads) {
                if (sessions == eSessions::kPerThread && threads == 1) {
                    continue;  // same as shared
                }
                sCase c;
                c.kind = eCaseKind::kQuery;
                c.shape = queryShape();
                // The loop variable is a reference, so this is the address of the array element
                // and stays valid after the return.
                c.query = &query;
                c.threads = threads;
                c.sessions = sessions;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

void runOpenCase(eCaseKind kind, cFloorEnumeration* floor)
{
    switch (kind) {
        case eCaseKind::kOpenCold:
        case eCaseKind::kOpenWarm:
            // Cold and warm make the same call; what differs is whether the caller holds another
            // session open meanwhile.
            closeSession(openSession());
            return;
        case eCaseKind::kFloorCold:
            // floor is dereferenced just for the floor kinds, so the open kinds may pass null.
            floor->openAndCloseCold();
            return;
        case eCaseKind::kFloorWarm:
            floor->reopenWarm();
            return;
        case eCaseKind::kPairCold:
        case eCaseKind::kPairWarm:
        case eCaseKind::kQuery:
            break;
    }
    throw std::logic_error("not a single open case");
}

sPairSample runPair(eCaseKind pairKind, cFloorEnumeration& floor, bool floorFirst)
{
    using tClock = std::chrono::steady_clock;
    const auto timed = [&](eCaseKind kind) {
        const tClock::time_point start = tClock::now();
        runOpenCase(kind, &floor);
        return std::chrono::duration<double>(tClock::now() - start).count();
    };
    sPairSample sample;
    // One of the two floor branches runs, and the times land in the same fields whichever half
    // went first.
    if (floorFirst) {
        sample.floor = timed(floorKindOf(pairKind));
    }
    sample.open = timed(openKindOf(pairKind));
    if (!floorFirst) {
        sample.floor = timed(floorKindOf(pairKind));
    }
    return sample;
}

int32_t runQuery(const sQuery& query, uint32_t session, const std::vector<uint32_t>& handles,
                 size_t& cursor)
{
    // handles must not be empty and cursor must start below its size. With three handles the
    // cursor goes 0, 1, 2, 0.
    const uint32_t handle = handles[cursor];
    if (++cursor == handles.size()) {
        cursor = 0;
    }
    if (query.text) {
        char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
        return vyrManager_getDeviceAttributeUTF8(session, handle, query.attribute, buffer);
    }
    int32_t value = 0;
    return vyrManager_getDeviceAttributeI32(session, handle, query.attribute, &value);
}

}  // namespace nKoVyrBench_15_0
