#pragma once
// Decides which plug-ins exist: the external libraries registered under
// HKLM "SOFTWARE\Tessaro\VYR Manager\Plugins", in subkey order, then the built-in plug-in.

#include <memory>
#include <vector>

#include "source/iVyrPlugin.h"

namespace nKoVyrManager_15_0 {

using tVyrPluginList = std::vector<std::shared_ptr<nKoVyrPluginWrapper_15_0::iVyrPlugin>>;

class iVyrPluginFinder {
public:
    virtual ~iVyrPluginFinder() = default;
    // Replaces the contents of plugins with the plug-ins found, in enumeration order. External
    // adapters come back loaded but not initialised. Raises when the registration key cannot be
    // opened or queried, and then leaves plugins unchanged; a broken registration is skipped.
    virtual void findPlugins(tVyrPluginList& plugins) = 0;
};

}  // namespace nKoVyrManager_15_0
