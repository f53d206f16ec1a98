/*
 * Keeps one machine, and at most one held session, for the whole process and changes them as cases
 * ask. prepare rebuilds the machine when the shape differs and checks it through a short-lived
 * session, then opens or closes the held one to match hold. release takes both down under the same
 * mutex.
 */
#include "bench/cBenchContext.h"

#include <stdexcept>
#include <string>

#include "include/kovyrmgr.h"
#include "bench/textJoin.h"

namespace nKoVyrBench_15_0 {

uint32_t openSession()
{
    uint32_t session = 0;
    const int32_t status = vyrManager_initialize(kBenchInitFlags, &session);
    if (status != 0) {
        throw std::runtime_error(
            joined({"vyrManager_initialize returned ", std::to_string(status)}));
    }
    return session;
}

void closeSession(uint32_t session)
{
    vyrManager_finalize(session);
}

uint64_t deviceCount(uint32_t session)
{
    uint64_t count = 0;
    vyrManager_getDeviceHandles(session, nullptr, &count);
    return count;
}

cBenchContext& cBenchContext::instance()
{
    static cBenchContext context;
    return context;
}

void cBenchContext::prepare(const sMachineShape& shape, bool hold)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!currentMachine || !(currentMachine->shape() == shape)) {
        if (holding) {
            closeSession(held);
        }
        holding = false;
        // The old machine goes before the new one is built; make_unique alone would have both
        // present at once. holding is already false here, so a constructor that throws leaves no
        // closed session marked as held.
        currentMachine.reset();
        currentMachine = std::make_unique<cBenchMachine>(shape);
        const uint32_t session = openSession();
        const uint64_t count = deviceCount(session);
        closeSession(session);
        if (count != shape.endpoints) {
            throw std::runtime_error(joined({"machine ", shape.label(), ": a session sees ",
                                             std::to_string(count), " devices"}));
        }
    }
    if (hold && !holding) {
        held = openSession();
    }
    if (!hold && holding) {
        closeSession(held);
    }
    holding = hold;
}

void cBenchContext::release()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (holding) {
        closeSession(held);
    }
    holding = false;
    currentMachine.reset();
}

}  // namespace nKoVyrBench_15_0
