#pragma once
// vyrls --check: says for each plug-in registration whether kovyrmgr can use
// it and why not, and whether the bridge driver library loads with all its
// entry points. The library itself skips a broken registration silently; this
// reads the same registry values and loads the same libraries to tell why.

#include <ostream>

namespace nKoVyrLs_15_0 {

class cPluginCheck {
public:
    explicit cPluginCheck(std::ostream& out) : out_(out) {}
    // The number of problems found: registrations that are skipped, a missing
    // Plugins key, a bridge library that does not load.
    int run();

private:
    int checkRegistrations();
    int checkBridgeLibrary();

    std::ostream& out_;
};

}  // namespace nKoVyrLs_15_0
