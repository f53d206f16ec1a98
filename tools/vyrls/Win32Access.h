#pragma once
// The registry and loader calls that --capture and --check make themselves, with
// owners for their handles. Everything is read through the ANSI functions, as the library
// reads it.

#include "kotumo/win32.h"
#include "kotumo/win32Handles.h"

#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

// Where the library finds its configuration and the bridge library, as --check and --capture
// read them.
constexpr const char* kPluginsKey = "SOFTWARE\\Tessaro\\VYR Manager\\Plugins";
constexpr const char* kVersionValue = "VyrPluginInterfaceVersion";
constexpr const char* kPathValue = "VyrPluginPath";
constexpr const char* kBridgeLibrary = "kopcibrd.dll";

// The library's owners of these handles: header-only and free of the library's code.
using nKoTumo_15_0::tDeviceInfoSet;
using nKoTumo_15_0::tModuleHandle;
using nKoTumo_15_0::tRegistryKeyHandle;

struct sRegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Null when the key cannot be opened for reading.
tRegistryKeyHandle openKey(HKEY parent, const std::string& path);
// The whole value, or nothing when it is missing or unreadable (`error` says which).
std::optional<sRegistryValue> readValue(HKEY key, const char* name, LSTATUS& error);
std::optional<sRegistryValue> readValue(HKEY key, const char* name);
// In the registry's enumeration order; names beyond ASCII are read whole in any code page.
std::vector<std::string> subkeyNames(HKEY key);
// The names of a key's values, the same way.
std::vector<std::string> valueNames(HKEY key);
// Loads as the library does: the ANSI path as UTF-16, searched where the library searches;
// `error` is the loader's error when it returns null.
tModuleHandle loadLibrary(const std::string& ansiPath, DWORD& error);
tModuleHandle loadLibrary(const std::string& ansiPath);

template <typename tFunction>
tFunction entryPoint(HMODULE module, const char* name)
{
    return reinterpret_cast<tFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace nKoVyrLs_15_0
