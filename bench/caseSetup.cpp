#include <memory>
#include <stdexcept>
#include <string>

#include "bench/textJoin.h"
#include "bench/benchRunners.h"
#include "bench/cBenchContext.h"
#include "bench/cFloorEnumeration.h"

namespace nKoVyrBench_15_0 {

// The machine, the held session and, for the floor, one checked run first: a
// floor that saw other devices than the library would measure something else.
void prepareOpenCase(const sCase& c, std::unique_ptr<cFloorEnumeration>& floor)
{
    cBenchContext::instance().prepare(c.shape, c.holdsSession());
    floor.reset();
    if (c.kind != eCaseKind::kFloorCold && c.kind != eCaseKind::kFloorWarm) return;
    floor = std::make_unique<cFloorEnumeration>();
    runOpenCase(c.kind, floor.get());
    if (floor->lastEndpointCount() != c.shape.endpoints)
        throw std::runtime_error(joined({"floor of ", c.shape.label(), " found ",
                                         std::to_string(floor->lastEndpointCount()), " endpoints"}));
}

}  // namespace nKoVyrBench_15_0
