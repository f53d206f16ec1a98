#pragma once
// An open registry key for reading, closed when it goes out of scope.

#include <cstdint>
#include <string>
#include <vector>

#include "kotumo/win32.h"
#include "kotumo/win32Handles.h"

namespace nKoPciBrdSim_15_0 {

class cSimRegistryKey {
public:
    // Opens `path` below `parent` for reading; valid() says whether it exists.
    cSimRegistryKey(HKEY parent, const char* path);

    bool valid() const { return key.valid(); }
    HKEY get() const { return key.get(); }

    // False when the subkeys cannot be listed.
    bool subKeyNames(std::vector<std::string>& names) const;

    enum class eRead { kAbsent, kOk, kWrongType };
    // REG_SZ, up to its first NUL.
    eRead readString(const char* name, std::string& text) const;
    eRead readDword(const char* name, uint32_t& value) const;

private:
    // The library's header-only owner; this library links none of its code.
    nKoTumo_15_0::tRegistryKeyHandle key;
};

}  // namespace nKoPciBrdSim_15_0
