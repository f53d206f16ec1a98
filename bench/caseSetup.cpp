/*
 * Brings the shared bench context to the machine a case needs and, for floor kinds, builds the
 * floor enumeration to be timed. The new floor runs once before it is checked, because the check
 * reads the endpoint count that this run left behind. A mismatch throws to the runner that asked
 * for the case.
 */
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "bench/benchRunners.h"
#include "bench/cBenchContext.h"
#include "bench/cCallCheck.h"
#include "bench/cFloorEnumeration.h"
#include "bench/textJoin.h"

namespace nKoVyrBench_15_0 {
namespace {

// A floor that saw other devices, or made other bridge or plug-in calls, than
// the library would measure something else. Checked once per case.
void checkFloor(const sCase& c, cFloorEnumeration& floor)
{
    static std::set<std::string> checked;
    if (!checked.insert(c.name()).second) {
        return;
    }
    if (floor.lastEndpointCount() != c.shape.endpoints) {
        throw std::runtime_error(joined({"floor of ", c.shape.label(), " found ",
                                         std::to_string(floor.lastEndpointCount()), " endpoints"}));
    }
    // Both sides run as whole cases, the real open with no floor object. An empty string means
    // that their calls agree.
    const std::string difference =
        compareCalls([&] { runOpenCase(openKindOf(c.kind), nullptr); },
                     [&] { runOpenCase(floorKindOf(c.kind), &floor); }, c.shape.plugin);
    if (!difference.empty()) {
        throw std::runtime_error(joined({"floor of ", c.shape.label(), ": ", difference}));
    }
}

}  // namespace

void prepareOpenCase(const sCase& c, std::unique_ptr<cFloorEnumeration>& floor)
{
    cBenchContext::instance().prepare(c.shape, c.holdsSession());
    floor.reset();
    // Other kinds leave the pointer null, so a caller may dereference it after a floor kind only.
    if (!isFloorKind(c.kind)) {
        return;
    }
    floor = std::make_unique<cFloorEnumeration>();
    runOpenCase(floorKindOf(c.kind), floor.get());
    checkFloor(c, *floor);
}

}  // namespace nKoVyrBench_15_0
