#pragma once
// The floor of a session open: exactly the platform calls that opening and
// closing a session needs by the library's access pattern, and nothing else.
// Registry, SetupAPI, loader, bridge library and external plug-in calls are
// made as the library makes them (same keys opened, queried and closed, same
// bridge queries, same plug-in calls); what the library does besides (its
// device table, device objects, slot path objects, strings, locks, error
// records) is left out. Text that a later call needs (maps, slot paths) is
// kept in the cheapest form that still lets the floor make that call.
//
// Cold: the process has no manager, so the open builds one (plug-in discovery,
// loading and binding the bridge library and the plug-ins) and the close
// destroys it. Warm: a manager exists, so the open re-enumerates (closing the
// previous bridge session and finalising the plug-ins first).
//
// The floor assumes what the generated machines guarantee: every reported PCI
// location is unique, so no report is dropped by the device table.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nKoVyrBench_15_0 {

class cFloorEnumeration {
public:
    cFloorEnumeration();
    ~cFloorEnumeration();
    cFloorEnumeration(const cFloorEnumeration&) = delete;
    cFloorEnumeration& operator=(const cFloorEnumeration&) = delete;

    // vyrManager_initialize + vyrManager_finalize with no other session open.
    void openAndCloseCold();
    // The same with another session open (the manager stays).
    void reopenWarm();

    // Endpoints found by the last enumeration (for checking the floor against
    // the library).
    uint32_t lastEndpointCount() const;

private:
    struct sState;
    std::unique_ptr<sState> state;
};

}  // namespace nKoVyrBench_15_0
