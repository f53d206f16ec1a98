#pragma once
// The machine the benchmarks currently run on, and the session that warm opens
// and shared-session queries keep open beside the measured calls. Every thread
// of a benchmark may call prepare(); the first one builds, the others wait.

#include <cstdint>
#include <memory>
#include <mutex>

#include "bench/cBenchMachine.h"

namespace nKoVyrBench_15_0 {

// vyrManager_initialize without the warning and without the install wait.
inline constexpr uint32_t kBenchInitFlags = 0x3;

// Opens a session or throws std::runtime_error with the status.
uint32_t openSession();
void closeSession(uint32_t session);
// Device handles of a session (vyrManager_getDeviceHandles).
uint64_t deviceCount(uint32_t session);

class cBenchContext {
public:
    static cBenchContext& instance();

    // Makes `shape` the current machine and checks that a session sees its N
    // endpoints. `hold` keeps one session open (the manager stays); without it
    // no session is open on return.
    void prepare(const sMachineShape& shape, bool hold);
    // Closes the held session and removes the machine.
    void release();

    const cBenchMachine& machine() const { return *currentMachine; }
    uint32_t heldSession() const { return held; }

private:
    std::mutex mutex;
    std::unique_ptr<cBenchMachine> currentMachine;
    uint32_t held = 0;
    bool holding = false;
};

}  // namespace nKoVyrBench_15_0
