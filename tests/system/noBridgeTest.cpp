// Runs from a folder whose bridge library is missing or incomplete.

#include <cstdint>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/statusNames.h"
#include "tests/support/systemMachine.h"

namespace nKoSystemTest {
namespace {

using nKoTestSupport::sStatus;

TEST(BridgeLibrary, MissingOrIncompleteLibraryFailsInitializeAndLeavesNoManager)
{
    cMachineFixture machine;
    // With the key present, the failure below comes from the library; a machine without the key
    // gives -52006 instead.
    machine.createPluginsKey();
    // The second attempt shows that the first failure left nothing behind that changes the
    // outcome.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t session = 12345;
        EXPECT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, &session)), -52005);
        EXPECT_EQ(session, 12345u);
        uint64_t count = 0;
        // A living manager would refuse an unknown session with kVyrManErrInvalidParam; the
        // software fault means that there is none.
        EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(1, nullptr, &count)),
                  kVyrManErrSoftwareFault);
    }
}

}  // namespace
}  // namespace nKoSystemTest
