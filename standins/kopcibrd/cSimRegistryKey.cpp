/*
 * Wraps reading one registry key: the constructor tries to open it, and the readers report what
 * they find without throwing on a missing key or value. A key that did not open acts as one with
 * no subkeys and no values, so callers need not test it first. Outputs of the value readers change
 * only on kOk, which lets a caller preset a default.
 */
#include "standins/kopcibrd/cSimRegistryKey.h"

#include <vector>

namespace nKoPciBrdSim_15_0 {

cSimRegistryKey::cSimRegistryKey(HKEY parent, const char* path)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(parent, path, 0, KEY_READ, &opened) == ERROR_SUCCESS) {
        key.reset(opened);
    }
}

bool cSimRegistryKey::subKeyNames(std::vector<std::string>& names) const
{
    names.clear();
    // A missing key gives an empty list and success; false is kept for a key that exists but
    // cannot be listed.
    if (!key) {
        return true;
    }
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The reported longest length leaves out the terminating NUL, hence the extra byte.
    std::vector<char> name(longest + 1);
    for (DWORD index = 0; index < count; ++index) {
        // Reset for each name, because the call overwrites it with the length of the name it
        // returned.
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            return false;
        }
        names.emplace_back(name.data(), length);
    }
    return true;
}

cSimRegistryKey::eRead cSimRegistryKey::readString(const char* name, std::string& text) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (!key ||
        RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return eRead::kAbsent;
    }
    if (type != REG_SZ) {
        return eRead::kWrongType;
    }
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS) {
        return eRead::kAbsent;
    }
    // The stored bytes need not end in a NUL.
    data[size] = '\0';
    text.assign(data.data());
    return eRead::kOk;
}

cSimRegistryKey::eRead cSimRegistryKey::readDword(const char* name, uint32_t& value) const
{
    if (!key) {
        return eRead::kAbsent;
    }
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    const LONG result =
        RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    // Data longer than four bytes, such as a REG_QWORD, is present but of the wrong type, not
    // absent.
    if (result == ERROR_MORE_DATA) {
        return eRead::kWrongType;
    }
    if (result != ERROR_SUCCESS) {
        return eRead::kAbsent;
    }
    if (type != REG_DWORD || size != sizeof(data)) {
        return eRead::kWrongType;
    }
    value = data;
    return eRead::kOk;
}

}  // namespace nKoPciBrdSim_15_0
