#pragma once
// Finds the plug-ins once, when the plug-in manager is built: one adapter per valid
// registration under HKLM "SOFTWARE\Tessaro\VYR Manager\Plugins", in subkey order, then the
// built-in plug-in.

#include <string>

#include "source/iVyrPluginFinder.h"

namespace nKoVyrManager_15_0 {

class cVyrPluginFinder : public iVyrPluginFinder {
public:
    static constexpr const char* kPluginsKeyPath = "SOFTWARE\\Tessaro\\VYR Manager\\Plugins";
    static constexpr uint32_t kInterfaceVersion = 1;

    // Raises the registry status when the Plugins key cannot be opened or queried (-52006 when
    // it does not exist); any failure of one registration skips that registration silently.
    void findPlugins(tVyrPluginList& plugins) override;

private:
    static void appendRegistration(const std::string& subKeyName, tVyrPluginList& plugins);
};

}  // namespace nKoVyrManager_15_0
