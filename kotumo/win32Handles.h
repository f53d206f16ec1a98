#pragma once
// The owners of the Win32 handles that units share: one alias of tUniqueHandleTemplated per
// handle type, so that a module, a key or a set is owned the same way everywhere.

#include "kotumo/quarks/tUniqueHandleTemplated.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {

// A loaded module; unloaded when destroyed or reset.
using tModuleHandle = tUniqueHandleTemplated<HMODULE, nullptr, FreeLibrary>;
// An open registry key.
using tRegistryKeyHandle = tUniqueHandleTemplated<HKEY, nullptr, RegCloseKey>;
// A device information set; -1 is INVALID_HANDLE_VALUE.
using tDeviceInfoSet = tUniqueHandleTemplated<HDEVINFO, -1, SetupDiDestroyDeviceInfoList>;
// An open file or pipe; -1 is INVALID_HANDLE_VALUE, as CreateFile answers a failure.
using tFileHandle = tUniqueHandleTemplated<HANDLE, -1, CloseHandle>;

}  // namespace nKoTumo_15_0
