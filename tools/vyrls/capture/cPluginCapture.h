#pragma once
// --capture's external plug-ins: asks a registered plug-in library, through its
// five exports, what kovyrmgr asks it, and writes the answers as the tables of
// one instance of the registry-driven test plug-in (standins/testplugin/README.md),
// so that a replay answers as the plug-in did. Only what kovyrmgr reads is asked:
// a device whose PCI location an earlier plug-in already reported gives only its
// location, a port or upstream link given as an identifier is not asked for its map.

#include "tools/vyrls/capture/cRegFileWriter.h"

#include <cstdint>
#include <set>
#include <string>

namespace nKoVyrLs_15_0 {

class cPluginCapture {
public:
    // `claimed` holds the PCI locations that earlier plug-ins reported.
    explicit cPluginCapture(std::set<uint32_t>& claimed) : claimed(claimed) {}
    // Whether the library loads with its five exports, as kovyrmgr needs it.
    static bool loads(const std::string& libraryPath);
    // False when the library does not load with its five exports (nothing is written then).
    bool capture(const std::string& libraryPath, const std::string& instance, cRegFileWriter& file);

private:
    std::set<uint32_t>& claimed;
};

}  // namespace nKoVyrLs_15_0
