#include "kotumo/protons/enumeration/windows/tDeviceIterator.h"

#include <cstring>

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

// Both keys stay open for the caller; the hardware key is declared first so that it is
// closed after the group's key.
bool tDeviceIterator::openGroup(const char* group, tWinRegistryKey& hardwareKey,
                                tWinRegistryKey& groupKey, tTumoStatus& status) const
{
    if (status.isError()) {
        return false;
    }
    // The API takes the record by non-const pointer; it only reads it here.
    SP_DEVINFO_DATA device = deviceInfoData;
    hardwareKey.reset(SetupDiOpenDevRegKey(deviceInfoSet.get(), &device, DICS_FLAG_GLOBAL, 0,
                                           DIREG_DEV, KEY_READ));
    if (!hardwareKey) {
        status.setFromWin32(GetLastError(), kSourceFile, __LINE__);
        return false;
    }
    groupKey.open(hardwareKey.get(), group, KEY_READ, status);
    return !status.isError();
}

void tDeviceIterator::readProperty(const char* group, const char* name, void* buffer, uint32_t size,
                                   tTumoStatus& status) const
{
    tWinRegistryKey hardwareKey;
    tWinRegistryKey groupKey;
    if (openGroup(group, hardwareKey, groupKey, status)) {
        groupKey.queryValue(name, buffer, size, status);
    }
}

std::string tDeviceIterator::instanceId() const
{
    SP_DEVINFO_DATA device = deviceInfoData;
    DWORD size = 0;
    SetupDiGetDeviceInstanceIdA(deviceInfoSet.get(), &device, nullptr, 0, &size);
    std::string id(size, '\0');
    if (size == 0 ||
        !SetupDiGetDeviceInstanceIdA(deviceInfoSet.get(), &device, id.data(), size, nullptr)) {
        return std::string();
    }
    id.resize(strnlen(id.c_str(), id.size()));
    return id;
}

bool tDeviceIterator::listDeviceProperties(tPropertyValueList& values) const
{
    return listProperties(kDeviceGroup, values);
}

bool tDeviceIterator::listBusProperties(tPropertyValueList& values) const
{
    return listProperties(kBusGroup, values);
}

bool tDeviceIterator::listProperties(const char* group, tPropertyValueList& values) const
{
    values.clear();
    tTumoStatus status;
    tWinRegistryKey hardwareKey;
    tWinRegistryKey groupKey;
    if (!openGroup(group, hardwareKey, groupKey, status)) {
        return false;
    }
    // Value names are at most 16,383 characters; a longer one ends the list.
    std::vector<char> name(16384);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegEnumValueA(groupKey.get(), index, name.data(), &nameLength, nullptr, &type, nullptr,
                          &size) != ERROR_SUCCESS) {
            return true;
        }
        values.push_back({std::string(name.data(), nameLength), type, size});
    }
}

}  // namespace nKoTumo_15_0
