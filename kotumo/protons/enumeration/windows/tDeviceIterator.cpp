/*
 * Walks a SetupAPI device set by index and reads registry values of the current device. The
 * constructor builds the set and fetches element 0; advance() fetches the next element into the
 * same record. Both property getters go through readProperty, which opens the device's hardware
 * key, then the group's subkey, and reads the value there.
 */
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
    if (status.isError()) {
        return;
    }
    deviceInfoData.cbSize = sizeof deviceInfoData;
    // The member still holds no set, so reset() closes nothing and the last error read below is
    // the one SetupDiGetClassDevsA left.
    deviceInfoSet.reset(
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!deviceInfoSet) {
        status.setFromWin32(GetLastError(), kSourceFile, __LINE__);
        return;
    }
    // A failure here is not recorded: with an empty set the status stays as it was and valid()
    // answers false.
    hasCurrent = SetupDiEnumDeviceInfo(deviceInfoSet.get(), 0, &deviceInfoData);
}

void tDeviceIterator::advance()
{
    if (!deviceInfoSet) {
        hasCurrent = FALSE;
        return;
    }
    ++index;
    hasCurrent = SetupDiEnumDeviceInfo(deviceInfoSet.get(), index, &deviceInfoData);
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

void tDeviceIterator::readProperty(const char* group, const char* name, void* buffer, uint32_t size,
                                   tTumoStatus& status) const
{
    if (status.isError()) {
        return;
    }
    // The API takes the record by non-const pointer; it only reads it here.
    SP_DEVINFO_DATA device = deviceInfoData;
    const tWinRegistryKey hardwareKey(SetupDiOpenDevRegKey(
        deviceInfoSet.get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (!hardwareKey) {
        status.setFromWin32(GetLastError(), kSourceFile, __LINE__);
        return;
    }
    // Declared after the hardware key, so closed before it.
    tWinRegistryKey groupKey;
    groupKey.open(hardwareKey.get(), group, KEY_READ, status);
    // After a failed open the status holds its error, so this call returns at once and the buffer
    // is untouched.
    groupKey.queryValue(name, buffer, size, status);
}

}  // namespace nKoTumo_15_0
