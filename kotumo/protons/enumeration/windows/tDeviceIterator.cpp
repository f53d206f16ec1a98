#include "kotumo/protons/enumeration/windows/tDeviceIterator.h"

#include "kotumo/protons/driver/tWinRegistryKey.h"

namespace nKoTumo_15_0 {
namespace {

constexpr const char* kSourceFile = "tDeviceIterator";
constexpr const char* kDeviceGroup = "DeviceProperties";
constexpr const char* kBusGroup = "BusProperties";

}  // namespace

tDeviceIterator::tDeviceIterator(tTumoStatus& status)
{
    if (status.isError())
        return;
    mDeviceInfoData.cbSize = sizeof mDeviceInfoData;
    mDeviceInfoSet = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (mDeviceInfoSet == INVALID_HANDLE_VALUE) {
        status.setFromWin32(GetLastError(), kSourceFile, __LINE__);
        return;
    }
    mValid = SetupDiEnumDeviceInfo(mDeviceInfoSet, 0, &mDeviceInfoData);
}

tDeviceIterator::~tDeviceIterator()
{
    if (mDeviceInfoSet != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(mDeviceInfoSet);
    mDeviceInfoSet = INVALID_HANDLE_VALUE;
    mIndex = 0xFFFFFFFF;
}

void tDeviceIterator::advance()
{
    if (mDeviceInfoSet == INVALID_HANDLE_VALUE) {
        mValid = FALSE;
        return;
    }
    ++mIndex;
    mValid = SetupDiEnumDeviceInfo(mDeviceInfoSet, mIndex, &mDeviceInfoData);
}

void tDeviceIterator::getDeviceProperty(const char* name, void* buffer, uint32_t size,
                                        tTumoStatus& status) const
{
    readProperty(kDeviceGroup, name, buffer, size, status);
}

void tDeviceIterator::getBusProperty(const char* name, void* buffer, uint32_t size,
                                     tTumoStatus& status) const
{
    readProperty(kBusGroup, name, buffer, size, status);
}

void tDeviceIterator::readProperty(const char* group, const char* name, void* buffer,
                                   uint32_t size, tTumoStatus& status) const
{
    if (status.isError())
        return;
    // The API takes the record by non-const pointer; it only reads it here.
    SP_DEVINFO_DATA device = mDeviceInfoData;
    const tWinRegistryKey hardwareKey(
        SetupDiOpenDevRegKey(mDeviceInfoSet, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (!hardwareKey) {
        status.setFromWin32(GetLastError(), kSourceFile, __LINE__);
        return;
    }
    // Declared after the hardware key, so closed before it.
    tWinRegistryKey groupKey;
    groupKey.open(hardwareKey.get(), group, KEY_READ, status);
    groupKey.queryValue(name, buffer, size, status);
}

}  // namespace nKoTumo_15_0
