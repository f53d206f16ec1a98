#include "kotumo/protons/driver/tWinRegistryKey.h"

#include <utility>

#include "koerr/koerrStatusCodes.h"

namespace nKoTumo_15_0 {
namespace {

constexpr const char* kSourceFile = "tWinRegistryKey";
constexpr const char* kComponent = "kovyrmgr";

}  // namespace

tWinRegistryKey::tWinRegistryKey(tWinRegistryKey&& other) noexcept
    : mKey(std::exchange(other.mKey, nullptr))
{
}

tWinRegistryKey& tWinRegistryKey::operator=(tWinRegistryKey&& other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.mKey, nullptr));
    return *this;
}

void tWinRegistryKey::reset(HKEY key)
{
    if (mKey != nullptr)
        RegCloseKey(mKey);
    mKey = key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) ? nullptr : key;
}

void tWinRegistryKey::open(HKEY parent, const char* subKey, REGSAM access, tTumoStatus& status)
{
    if (status.isError())
        return;
    reset();
    HKEY opened = nullptr;
    const LSTATUS result = RegOpenKeyExA(parent, subKey, 0, access, &opened);
    if (result == ERROR_SUCCESS) {
        mKey = opened;
        return;
    }
    status.setFromWin32(static_cast<uint32_t>(result), kSourceFile, __LINE__);
}

void tWinRegistryKey::queryValue(const char* name, void* buffer, uint32_t size,
                                 tTumoStatus& status) const
{
    if (status.isError())
        return;
    DWORD dataSize = size;
    const LSTATUS result =
        RegQueryValueExA(mKey, name, nullptr, nullptr, static_cast<BYTE*>(buffer), &dataSize);
    if (result == ERROR_SUCCESS)
        return;
    // Not through the Win32 table, which would make it -52003.
    if (result == ERROR_MORE_DATA) {
        status.set(koerr::kTumoErrBufferTooSmall, kComponent, kSourceFile, __LINE__);
        return;
    }
    status.setFromWin32(static_cast<uint32_t>(result), kSourceFile, __LINE__);
}

}  // namespace nKoTumo_15_0
