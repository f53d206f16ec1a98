/*
 * Opens a registry key and reads raw values from it, turning each failed Win32 result into an
 * entry in the caller's status. Both calls do nothing once that status holds an error, so an open
 * and a read can be chained and the status checked once at the end.
 */
#include "kotumo/protons/driver/tWinRegistryKey.h"

#include "koerr/koerrStatusCodes.h"

namespace nKoTumo_15_0 {
namespace {

constexpr const char* kSourceFile = "tWinRegistryKey";
constexpr const char* kComponent = "kovyrmgr";

}  // namespace

void tWinRegistryKey::open(HKEY parent, const char* subKey, REGSAM access, tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    // The old key is closed before the attempt, so a failed open cannot leave the previous key in
    // place to be read by mistake.
    reset();
    HKEY opened = nullptr;
    const LSTATUS result = RegOpenKeyExA(parent, subKey, 0, access, &opened);
    if (result == ERROR_SUCCESS) {
        handle.reset(opened);
        return;
    }
    status.setFromWin32(static_cast<uint32_t>(result), kSourceFile, __LINE__);
}

void tWinRegistryKey::queryValue(const char* name, void* buffer, uint32_t size,
                                 tTumoStatus& status) const
{
    if (status.isError()) {
        return;
    }
    DWORD dataSize = size;
    const LSTATUS result = RegQueryValueExA(handle.get(), name, nullptr, nullptr,
                                            static_cast<BYTE*>(buffer), &dataSize);
    if (result == ERROR_SUCCESS) {
        return;
    }
    // Not through the Win32 table, which would make it -52003.
    if (result == ERROR_MORE_DATA) {
        status.set(koerr::kTumoErrBufferTooSmall, kComponent, kSourceFile, __LINE__);
        return;
    }
    status.setFromWin32(static_cast<uint32_t>(result), kSourceFile, __LINE__);
}

}  // namespace nKoTumo_15_0
