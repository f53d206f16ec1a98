#pragma once
// Reads the link state of the session's devices from the device tree
// (sLinkState.h says which nodes and why). One walk over the present devices
// reads, per node, its PCI location from "Device Parameters\BusProperties" as the
// built-in plug-in does, its DEVPKEY_Device_LocationPaths, and the four link
// properties, each asked for by name: Wine 8 does not implement
// SetupDiGetDevicePropertyKeys. A node without them, or a tree that cannot be
// walked, leaves the link unknown, never an error.

#include "kotumo/win32.h"
#include "tools/vyrls/sDeviceRecord.h"

#include <map>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

class cLinkReader {
public:
    cLinkReader();

    // Fills `link` of every device: its own node by its location, the bridge of the port
    // it hangs below by the location path that the port's slot path names.
    void apply(std::vector<sDeviceRecord>& devices) const;

private:
    std::map<uint32_t, sLinkEnd> endpoints;     // by handle
    std::map<std::string, sLinkEnd> locations;  // by location path, upper case
};

// The Windows location path of the bridge at a slot path: "MR00:00,00,E0" is
// "PCIROOT(0)#PCI(1C00)#PCI(0000)#PCI(0000)" (root bus, then device and function of each
// step from the root down); "" when the text is no slot path.
std::string locationPathOf(const std::string& slotPath);

// A device property of a node that the link state reads, as Wine keeps it in the registry:
// the key below the instance key and the default value's type and data.
struct sStoredProperty {
    std::string key;  // "Properties\{3AB22E31-...}\0009"
    DWORD type = 0;   // 0xFFFF0000 | DEVPROPTYPE
    std::vector<BYTE> data;
};

// The link properties and location paths a node has, for --capture.
std::vector<sStoredProperty> linkProperties(HDEVINFO set, SP_DEVINFO_DATA& info);

// Every device's link, read from the device tree now.
void readLinks(std::vector<sDeviceRecord>& devices);

}  // namespace nKoVyrLs_15_0
