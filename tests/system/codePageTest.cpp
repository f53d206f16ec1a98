// Registry names and texts beyond ASCII, under the ANSI code page of the target (this
// test runs in the Japanese Wine prefix too, where a character takes two bytes).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"
#include "tests/support/codePageSamples.h"

namespace nKoSystemTest {
namespace {

TEST(CodePage, ARegistrationUnderANonAsciiNameContributesItsDevices)
{
    const nKoTestSupport::sCodePageSample sample = nKoTestSupport::activeCodePageSample();
    ASSERT_NE(sample.codePage, 0u) << "no sample text for code page " << GetACP();
    cMachineFixture machine;
    machine.addPlugin(sample.ansi, nKoTestSupport::libraryPath("kovyrtestplugin_a"));
    machine.setDword(testPluginKey("kovyrtestplugin_a"), "DeviceCount", 1);
    const std::string device = testPluginDevice("kovyrtestplugin_a", 0);
    machine.setString(device, "ModelName", "EP-1");
    machine.setDword(device, "DeviceCategory", 3);
    machine.setDword(device, "PciBusNumber", 9);
    machine.setDword(device, "PciDeviceNumber", 0);
    machine.setDword(device, "PciFunctionNumber", 0);
    machine.setDword(device, "UpstreamLinkId", 9);
    machine.setDword(device, "DownstreamPortCount", 0);

    const cSession session;
    ASSERT_EQ(session.status, 0);
    EXPECT_EQ(handlesOf(session.id), std::vector<uint32_t>{0x090000});
    expectText(session.id, 0x090000, kVyrManAttrModelName, "EP-1");
}

}  // namespace
}  // namespace nKoSystemTest
