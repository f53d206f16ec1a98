#pragma once
// vyrls --check: says for each plug-in registration whether kovyrmgr can use
// it and why not, and whether the bridge driver library loads with all its
// entry points. This reads the same registry values and loads the same
// libraries as the library does, to tell why one is skipped.

#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

struct sRegistrationCheck {
    std::string name;
    std::string path;                    // as registered, when it was read
    std::optional<std::string> problem;  // why the library skips it; none when usable
};

struct sPluginCheckReport {
    std::optional<std::string> pluginsKeyProblem;
    std::vector<sRegistrationCheck> registrations;
    std::string bridgeLibrary;  // "kopcibrd.dll"
    std::optional<std::string> bridgeProblem;
    std::string bridgeSummary;  // what was found, problem or not

    // Registrations that are skipped, a missing Plugins key, a bridge library that does not load.
    int problems() const;
};

class cPluginCheck {
public:
    sPluginCheckReport run() const;

private:
    static void checkRegistrations(sPluginCheckReport& report);
    static void checkBridgeLibrary(sPluginCheckReport& report);
};

}  // namespace nKoVyrLs_15_0
