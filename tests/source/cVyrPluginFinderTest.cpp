// Plug-in discovery over registrations written into the registry, with the test plug-ins as the
// registered libraries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "include/kovyrplugin.h"
#include "source/cTumoPlugin.h"
#include "source/cVyrPluginFinder.h"
#include "tests/support/cMachineFixture.h"
#include "tests/support/pluginTestSupport.h"

namespace {

using namespace nKoVyrManager_15_0;
using nKoTestSupport::cMachineFixture;
using nKoTestSupport::libraryPath;

const std::string kBuiltIn = "TUMO Plugin";

// An adapter for a registered library answers with the library's path as its name, which is why
// the tests can compare names with paths.
std::vector<std::string> namesOf(const tVyrPluginList& plugins)
{
    std::vector<std::string> names;
    for (const auto& plugin : plugins) {
        names.push_back(plugin->getName());
    }
    return names;
}

// Uses a new finder and an empty list on every call, so nothing carries over between two searches
// in one test.
tVyrPluginList find()
{
    tVyrPluginList plugins;
    cVyrPluginFinder().findPlugins(plugins);
    return plugins;
}

class PluginFinder : public ::testing::Test {
protected:
    // The finder reads everything below the plug-in key, so a registration left by another test
    // would change the lists expected here. The assertion stops the test before it adds its own.
    void SetUp() override
    {
        ASSERT_FALSE(cMachineFixture::keyExists(VYRPLUGIN_REGISTRY_KEY))
            << "another test left plug-in registrations behind";
    }
    std::string registration(const std::string& name) const
    {
        return std::string(VYRPLUGIN_REGISTRY_KEY) + "\\" + name;
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own one.
    cMachineFixture machine;
};

// A missing key is an error, unlike an empty one, and it must be raised before the caller's list
// is touched: the list still holds the very same object afterwards.
TEST_F(PluginFinder, MissingKeyIsRaisedAndLeavesTheListAlone)
{
    const auto before = std::make_shared<cTumoPlugin>();
    tVyrPluginList plugins{before};
    kovyrtest::expectRaised([&] { cVyrPluginFinder().findPlugins(plugins); },
                            koerr::kTumoErrNotFound, {R"("file":"cRegistryHelper")"});
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins.front(), before);
}

TEST_F(PluginFinder, EmptyKeyGivesOnlyTheBuiltInPlugin)
{
    machine.createPluginsKey();
    // Values of the key itself are no registration.
    machine.setDword(VYRPLUGIN_REGISTRY_KEY, VYRPLUGIN_REGISTRY_VERSION_VALUE, 1);
    // The path names a library that does load, so if the key itself were taken for a registration,
    // a second plug-in would show up in the list.
    machine.setString(VYRPLUGIN_REGISTRY_KEY, VYRPLUGIN_REGISTRY_PATH_VALUE,
                      libraryPath("kovyrtestplugin_a"));
    EXPECT_EQ(namesOf(find()), std::vector<std::string>{kBuiltIn});
}

TEST_F(PluginFinder, ValidRegistrationsComeInSubkeyOrderBeforeTheBuiltInPlugin)
{
    const std::string a = libraryPath("kovyrtestplugin_a");
    const std::string b = libraryPath("kovyrtestplugin_b");
    const std::string c = libraryPath("kovyrtestplugin_c");
    const std::string noFinalize = libraryPath("kovyrtestplugin_nofinalize");
    // Sets the counters to 0 first, so the values read at the end count only the loads of this
    // search.
    machine.setDword(kovyrtest::testPluginKey("kovyrtestplugin_c"), "Loads", 0);
    machine.setDword(kovyrtest::testPluginKey("kovyrtestplugin_nofinalize"), "Loads", 0);

    // Written out of order: the registry's subkey order decides.
    machine.addPlugin("7-binary-path", c);
    // Overwrites the path that addPlugin wrote with the same text as binary data. This
    // registration is the only source of c in the expected list, so a binary path has to be
    // accepted.
    machine.setValue(registration("7-binary-path"), VYRPLUGIN_REGISTRY_PATH_VALUE,
                     nKoTestSupport::kRegBinary, nKoTestSupport::textBytes(c, false));
    // Loads but must not be listed, which the counter at the end shows: 1 load and no entry in the
    // names.
    machine.addPlugin("6-no-finalize", noFinalize);
    machine.addPlugin("5-missing-library", libraryPath("kovyrtestplugin_absent"));
    machine.addPlugin("4-version-2", c, 2);
    machine.addPlugin("3-text-version", c);
    // The version has to be a number: the text "1" is refused although it reads like the accepted
    // value.
    machine.setString(registration("3-text-version"), VYRPLUGIN_REGISTRY_VERSION_VALUE, "1");
    machine.createKey(registration("2-no-values"));
    machine.addPlugin("1-second", b);
    // An additional value in a registration does not disturb it.
    machine.setDword(registration("1-second"), "Unrelated", 5);
    machine.addPlugin("0-first", a);
    // Has a path to a good library but no version, so it is refused. If it were accepted, a would
    // appear twice.
    machine.createKey(registration("8-path-only"));
    machine.setString(registration("8-path-only"), VYRPLUGIN_REGISTRY_PATH_VALUE, a);

    // The names of the subkeys give the order: 0-first, 1-second, then 7-binary-path, with the
    // built-in plug-in after them.
    EXPECT_EQ(namesOf(find()), (std::vector<std::string>{a, b, c, kBuiltIn}));
    // Loaded once, by the binary-path registration: never for the version-2 one.
    EXPECT_EQ(kovyrtest::readLoads("kovyrtestplugin_c"), 1u);
    EXPECT_EQ(kovyrtest::readLoads("kovyrtestplugin_nofinalize"), 1u);
}

TEST_F(PluginFinder, OneLibraryRegisteredTwiceGivesTwoIndependentAdapters)
{
    const std::string instanceKey = kovyrtest::testPluginKey("kovyrtestplugin_a");
    // Empties the call log of the library so that the full text can be compared below.
    machine.setString(instanceKey, "Calls", "");
    machine.setDword(instanceKey, "Loads", 0);
    machine.setDword(instanceKey, "DeviceCount", 2);
    machine.addPlugin("first", libraryPath("kovyrtestplugin_a"));
    machine.addPlugin("second", libraryPath("kovyrtestplugin_a"));

    tVyrPluginList plugins = find();
    ASSERT_EQ(plugins.size(), 3u);
    // Each registration has its own adapter object, although both share a library that is loaded
    // once.
    EXPECT_NE(plugins[0], plugins[1]);
    EXPECT_EQ(kovyrtest::readLoads("kovyrtestplugin_a"), 1u) << "the system loads it once";
    EXPECT_EQ(kovyrtest::readCalls("kovyrtestplugin_a"), "") << "found, not initialised";

    plugins[0]->initialize();
    plugins[1]->initialize();
    // Finalising the first adapter must leave the second usable, so the count is asked of the
    // second one afterwards.
    plugins[0]->finalize();
    uint32_t count = 0;
    plugins[1]->getDeviceCount(count);
    EXPECT_EQ(count, 2u);
    // Destroys both adapters. The first was finalised by hand and must not do so again, which is
    // why the log holds two finalize entries and not three.
    plugins.clear();
    // Only the adapter still initialised finalises when it goes.
    EXPECT_EQ(kovyrtest::readCalls("kovyrtestplugin_a"),
              "initialize;initialize;finalize;count;finalize;");
}

TEST_F(PluginFinder, PreviousContentsAreReplaced)
{
    machine.createPluginsKey();
    tVyrPluginList plugins = find();
    // A weak pointer does not keep the adapter alive, so it can show that the search released the
    // old object and made a new one instead of adding to the list.
    const std::weak_ptr<nKoVyrPluginWrapper_15_0::iVyrPlugin> old = plugins.front();
    cVyrPluginFinder().findPlugins(plugins);
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_TRUE(old.expired());
}

}  // namespace
