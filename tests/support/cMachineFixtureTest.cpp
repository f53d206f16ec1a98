// The fixture that every registry-based test relies on must leave the machine
// exactly as it found it.

#include <gtest/gtest.h>

#include <string>

#include "koerr/koerrStatusCodes.h"
#include "platform/registry/user/cRegistryHelper.h"
#include "tests/support/cMachineFixture.h"

namespace {

using nKoTestSupport::cMachineFixture;

// Checks that registry writes made through cMachineFixture are undone when the fixture goes out of
// scope. The final checks stand after the inner block, so they read the registry once that fixture
// is destroyed. The second test nests two fixtures: the outer one supplies the state that the
// inner one has to bring back.
constexpr const char* kRoot = "SOFTWARE\\KovyrFixtureTest";

std::string readText(const std::string& key, const char* name, int32_t& code)
{
    nKoTumo_15_0::tTumoStatus status;
    std::string text;
    nKoPlatform_15_0::readStringValue(key.c_str(), name, text, status);
    code = status.code;
    return text;
}

TEST(MachineFixtureTest, RemovesTheKeysItCreatedDownToTheFirstMissingOne)
{
    ASSERT_FALSE(cMachineFixture::keyExists(kRoot));
    // Present under Wine, absent in the host's empty registry: either way as before.
    const bool softwareBefore = cMachineFixture::keyExists("SOFTWARE");
    {
        cMachineFixture machine;
        machine.setString(std::string(kRoot) + "\\A\\B", "v", "x");
        const std::string device = machine.addDevice("KOVYRFIXTURE", "DEV", "0");
        machine.setBusDword(device, "pciBusNumber", 1);
        EXPECT_TRUE(cMachineFixture::keyExists(cMachineFixture::busPropertiesKey(device)));
    }
    EXPECT_FALSE(cMachineFixture::keyExists(kRoot));
    EXPECT_EQ(cMachineFixture::keyExists("SOFTWARE"), softwareBefore);
    EXPECT_FALSE(
        cMachineFixture::keyExists(std::string(cMachineFixture::kEnumKey) + "\\KOVYRFIXTURE"));
}

TEST(MachineFixtureTest, RestoresValuesOfKeysThatWereThere)
{
    cMachineFixture outer;
    outer.setString(kRoot, "kept", "old");
    {
        cMachineFixture inner;
        inner.setString(kRoot, "kept", "new");
        // Two writes to one value: the restore must go back to "old", from before the inner
        // fixture, and not to "new", which this write replaces.
        inner.setString(kRoot, "kept", "newer");
        inner.setDword(kRoot, "added", 5);
        int32_t code = 0;
        EXPECT_EQ(readText(kRoot, "kept", code), "newer");
    }
    int32_t code = 0;
    EXPECT_EQ(readText(kRoot, "kept", code), "old");
    // Only the code counts here: the returned text could not tell an absent value from an empty
    // one.
    readText(kRoot, "added", code);
    EXPECT_EQ(code, koerr::kTumoErrNotFound);
}

}  // namespace
