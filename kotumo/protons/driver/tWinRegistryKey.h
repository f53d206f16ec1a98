#pragma once
// Owner of one open registry key: closes it when destroyed or reset.

#include <cstdint>

#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"
#include "kotumo/win32Handles.h"

namespace nKoTumo_15_0 {

class tWinRegistryKey {
public:
    tWinRegistryKey() = default;
    // INVALID_HANDLE_VALUE, as SetupDiOpenDevRegKey answers a failure, counts as none.
    explicit tWinRegistryKey(HKEY key) : handle(ownable(key)) {}

    HKEY get() const { return handle.get(); }
    explicit operator bool() const { return handle.valid(); }
    // Closes the key held and takes `key`; INVALID_HANDLE_VALUE counts as none.
    void reset(HKEY key = nullptr) { handle.reset(ownable(key)); }

    // RegOpenKeyExA(parent, subKey, 0, access). A failure is recorded with
    // setFromWin32 (file "tWinRegistryKey") and leaves this object empty.
    // Nothing happens when the status holds an error.
    void open(HKEY parent, const char* subKey, REGSAM access, tTumoStatus& status);
    // Copies the raw data of the named value into `buffer`, the data size preset
    // to `size`. Data larger than the buffer gives -52019; other failures are
    // recorded with setFromWin32. Nothing happens when the status holds an error.
    void queryValue(const char* name, void* buffer, uint32_t size, tTumoStatus& status) const;

private:
    static HKEY ownable(HKEY key)
    {
        return key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) ? nullptr : key;
    }

    tRegistryKeyHandle handle;
};

}  // namespace nKoTumo_15_0
