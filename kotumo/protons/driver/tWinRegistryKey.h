#pragma once
// Owner of one open registry key: closes it when destroyed or reset.

#include <cstdint>

#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {

class tWinRegistryKey {
public:
    tWinRegistryKey() = default;
    explicit tWinRegistryKey(HKEY key) { reset(key); }
    tWinRegistryKey(const tWinRegistryKey&) = delete;
    tWinRegistryKey& operator=(const tWinRegistryKey&) = delete;
    tWinRegistryKey(tWinRegistryKey&& other) noexcept;
    tWinRegistryKey& operator=(tWinRegistryKey&& other) noexcept;
    ~tWinRegistryKey() { reset(); }

    HKEY get() const { return mKey; }
    explicit operator bool() const { return mKey != nullptr; }
    // Closes the key held and takes `key`; INVALID_HANDLE_VALUE counts as none.
    void reset(HKEY key = nullptr);

    // RegOpenKeyExA(parent, subKey, 0, access). A failure is recorded with
    // setFromWin32 (file "tWinRegistryKey") and leaves this object empty.
    // Nothing happens when the status holds an error.
    void open(HKEY parent, const char* subKey, REGSAM access, tTumoStatus& status);
    // Copies the raw data of the named value into `buffer`, the data size preset
    // to `size`. Data larger than the buffer gives -52019; other failures are
    // recorded with setFromWin32. Nothing happens when the status holds an error.
    void queryValue(const char* name, void* buffer, uint32_t size, tTumoStatus& status) const;

private:
    HKEY mKey = nullptr;
};

}  // namespace nKoTumo_15_0
