// The wait for pending device installations: once per process, by the first
// vyrManager_initialize without bit 1, before its argument check. Alone in its process.

#include <cstdint>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/statusNames.h"
#include "tests/support/systemMachine.h"
#ifndef _WIN32
#include "hostwin/hostwinTest.h"
#endif

namespace nKoSystemTest {
namespace {

using nKoTestSupport::sStatus;

// The steps share the state of one process, so their order is part of the test.
TEST(InstallWait, OnlyTheFirstCallWithoutBitOneWaits)
{
    cMachineFixture machine;
    machine.createPluginsKey();
#ifndef _WIN32
    // Reset once and not between the steps, so waitsSoFar is a running total.
    hostwin_resetInstallWaitCount();
#endif
    struct sStep {
        uint32_t flags;
        bool nullSession;
        int32_t status;
        uint32_t waitsSoFar;
    };
    // The second step fails without a wait. The third fails too, on its null pointer, yet counts
    // one wait, because the wait precedes the argument check. The last two also allow a wait but
    // add none.
    const sStep steps[] = {
        {kVyrManInitNoInstallWait, false, kVyrManWarnFlagBit0Clear, 0},
        {kVyrManInitNoInstallWait | kVyrManInitNoWarning, true, kVyrManErrInvalidParam, 0},
        {kVyrManInitNoWarning, true, kVyrManErrInvalidParam, 1},
        {0, false, kVyrManWarnFlagBit0Clear, 1},
        {kVyrManInitNoWarning, false, 0, 1},
    };
    for (const sStep& step : steps) {
        uint32_t session = 0;
        EXPECT_EQ(sStatus(vyrManager_initialize(step.flags, step.nullSession ? nullptr : &session)),
                  step.status)
            << step.flags;
        // A warning opens a session just as success does, so it has to be closed too.
        if (step.status >= 0) {
            vyrManager_finalize(session);
        }
#ifndef _WIN32
        EXPECT_EQ(hostwin_installWaitCount(), step.waitsSoFar) << step.flags;
        // The time-out is looked at once a wait has been counted.
        if (step.waitsSoFar != 0) {
            EXPECT_EQ(hostwin_lastInstallWaitTimeout(), 10000u) << "up to 10 s";
        }
#endif
    }
}

}  // namespace
}  // namespace nKoSystemTest
