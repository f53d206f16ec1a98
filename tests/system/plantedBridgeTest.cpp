// Runs from a folder without the bridge library: a copy left in the current directory
// is not loaded, a copy in an absolute folder of PATH is.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/statusNames.h"
#include "tests/support/systemMachine.h"
#include "tests/support/cLoaderScene.h"

namespace nKoSystemTest {
namespace {

using nKoTestSupport::sStatus;

TEST(BridgeLibrary, IsLookedForOnPathButNotInTheCurrentDirectory)
{
    cMachineFixture machine;
    machine.createPluginsKey();
    nKoTestSupport::cLoaderScene scene;
    // The build's stand-in lies in the folder above this program's.
    const std::string bridge = nKoTestSupport::testBinaryDirectory() + "\\..\\kopcibrd.dll";
    scene.plant(bridge, "planted", "kopcibrd");
    scene.enter("planted");
    uint32_t session = 12345;
    EXPECT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, &session)), -52005);
    EXPECT_EQ(session, 12345u);

    scene.prependSearchPath({scene.windowsFolder("planted")});
    ASSERT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, &session)), 0);
    vyrManager_finalize(session);
}

}  // namespace
}  // namespace nKoSystemTest
