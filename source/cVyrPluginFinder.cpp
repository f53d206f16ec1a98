#include "source/cVyrPluginFinder.h"

#include <memory>

#include "kotumo/tTumoStatus.h"
#include "platform/registry/user/cRegistryHelper.h"
#include "source/cTumoPlugin.h"
#include "vyrPluginWrapper/cVyrPluginWrapper.h"

namespace nKoVyrManager_15_0 {

using nKoTumo_15_0::tTumoStatus;

void cVyrPluginFinder::findPlugins(tVyrPluginList& plugins)
{
    tVyrPluginList found;
    tTumoStatus status;
    const nKoPlatform_15_0::cRegistryKey key(kPluginsKeyPath, status);
    status.throwIfError();

    // The count is the one read at opening: subkeys added meanwhile are not seen.
    for (uint32_t index = 0; index < key.subKeyCount(); ++index) {
        try {
            tTumoStatus nameStatus;
            std::string name;
            key.getSubKeyName(index, name, nameStatus);
            nameStatus.throwIfError();
            appendRegistration(name, found);
        } catch (...) {
            // A broken registration contributes nothing, whatever broke it.
        }
    }

    found.push_back(std::make_shared<cTumoPlugin>());
    plugins.swap(found);
}

void cVyrPluginFinder::appendRegistration(const std::string& subKeyName, tVyrPluginList& plugins)
{
    const std::string keyPath = std::string(kPluginsKeyPath) + "\\" + subKeyName;
    tTumoStatus status;
    const uint32_t version =
        nKoPlatform_15_0::readDwordValue(keyPath.c_str(), "VyrPluginInterfaceVersion", status);
    status.throwIfError();
    if (version != kInterfaceVersion)
        return;
    std::string libraryPath;
    nKoPlatform_15_0::readStringValue(keyPath.c_str(), "VyrPluginPath", libraryPath, status);
    status.throwIfError();
    plugins.push_back(
        std::make_shared<nKoVyrPluginWrapper_15_0::cVyrPluginWrapper>(libraryPath));
}

}  // namespace nKoVyrManager_15_0
