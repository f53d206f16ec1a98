// SetupAPI's device information sets over the registry's Enum tree.

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostwin/codePages.h"
#include "hostwin/hexDigit.h"
#include "hostwin/hostwin.h"
#include "hostwin/hostwinTest.h"
#include "hostwin/tImmortal.h"

namespace {

using nHostWin_15_0::sameName;

// Answers SetupAPI's device queries from the registry, where a device is a path of enumerator,
// device and instance below the Enum key. SetupDiGetClassDevsA walks that tree once and keeps the
// matches, with their instance keys open, in a set whose address is the handle.
// SetupDiEnumDeviceInfo writes a device's place and number into the caller's structure, and the
// later calls use these to find it again. Sets and numbers share one state behind a mutex. A set
// lives until SetupDiDestroyDeviceInfoList, which also closes its instance keys.
constexpr const char* kEnumPath = "SYSTEM\\CurrentControlSet\\Enum";
constexpr const char* kClassPath = "SYSTEM\\CurrentControlSet\\Control\\Class";
// The current hardware profile's mirror of CurrentControlSet, where the
// configuration-specific keys are.
constexpr const char* kProfilePath = "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\";

// Orders IDs by compareNames, so spellings which that function holds equal share one entry, and so
// one number, in devInsts.
struct sNameLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return nHostWin_15_0::compareNames(a, b) < 0;
    }
};

struct sDevice {
    std::string instanceId;  // <enumerator>\<device>\<instance>
    GUID classGuid{};
    // Stays 0 during the walk and is filled in under the lock before the set is published;
    // devInstOf starts at 1.
    DWORD devInst = 0;
    // Kept open by the set, so that a device's keys are one step away as on Windows.
    HKEY instanceKey = nullptr;
};

// Owns the instance keys of its devices and closes them on destruction. Copying is disabled
// because a copy would close the same keys a second time.
struct sDeviceSet {
    sDeviceSet() = default;
    sDeviceSet(const sDeviceSet&) = delete;
    sDeviceSet& operator=(const sDeviceSet&) = delete;
    ~sDeviceSet()
    {
        for (const sDevice& device : devices) {
            RegCloseKey(device.instanceKey);
        }
    }
    std::vector<sDevice> devices;
};

struct sSetupState {
    std::mutex mutex;
    // Keyed by the set's own address, so a caller's handle is only compared: one that matches no
    // live set is refused without being dereferenced.
    std::unordered_map<const sDeviceSet*, std::unique_ptr<sDeviceSet>> sets;
    // Device instance handles stay the same for an instance across sets, as
    // devnode handles do.
    std::map<std::string, DWORD, sNameLess> devInsts;

    // Needs the mutex held. The new number is computed before the insertion, so the first ID gets
    // 1 and the second 2; for a known ID emplace changes nothing and the old number comes back.
    // Entries stay when a set is destroyed, so numbers are not reused.
    DWORD devInstOf(const std::string& id)
    {
        const auto inserted = devInsts.emplace(id, static_cast<DWORD>(devInsts.size() + 1));
        return inserted.first->second;
    }
};

sSetupState& state()
{
    static nHostWin_15_0::tImmortal<sSetupState> holder;
    return holder.get();
}

// Closes a key when it leaves scope.
class cKey {
public:
    cKey() = default;
    cKey(const cKey&) = delete;
    cKey& operator=(const cKey&) = delete;
    ~cKey()
    {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }
    // For a call's output parameter. Use it on an empty cKey only, since a key already held would
    // be overwritten without being closed.
    HKEY* out() { return &key; }
    HKEY get() const { return key; }
    // Hands ownership to the caller and leaves null behind, so the destructor has nothing to
    // close.
    HKEY release()
    {
        HKEY released = key;
        key = nullptr;
        return released;
    }

private:
    HKEY key = nullptr;
};

// Gathers the names in enumeration order. Any error but ERROR_MORE_DATA ends the list, so a
// failure midway returns the names read so far and is not reported.
std::vector<std::string> subKeyNames(HKEY key)
{
    std::vector<std::string> names;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // Set anew in each round, because the call takes the buffer's size in and gives the name's
        // length back; otherwise a short name would shrink the room for the next one.
        DWORD length = sizeof name;
        const LSTATUS status =
            RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) {
            continue;  // longer than a key name can be
        }
        if (status != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

// Asks for the size first and then reads the data; text is changed only on success.
bool readValueText(HKEY key, const char* name, std::string& text)
{
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The second call sets size to the bytes it really delivered, which may be fewer than the
    // first call announced.
    data.resize(size);
    // Stored strings may end in no, one or several NULs. The text is cut at the first; without
    // one, find gives npos and substr keeps everything.
    text = data.substr(0, data.find('\0'));
    return true;
}

// A device installed once but not plugged in now: its instance key has a
// non-zero REG_DWORD "Phantom".
bool isPhantom(HKEY instanceKey)
{
    // A missing value, a failed query, another type or a zero all count as a device that is
    // present.
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    return RegQueryValueExA(instanceKey, "Phantom", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                            &size) == ERROR_SUCCESS &&
           type == REG_DWORD && value != 0;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; the null GUID when it is not one.
GUID parseGuid(const std::string& text)
{
    GUID guid{};
    // A dot stands for a hex digit; the braces and hyphens must match exactly.
    constexpr const char* kShape = "{........-....-....-....-............}";
    // 32 digits, four hyphens and two braces make 38. With the length checked first, the loop can
    // index both strings without further tests.
    if (text.size() != 38) {
        return guid;
    }
    uint8_t bytes[16] = {};
    size_t nibble = 0;
    for (size_t i = 0; i < 38; ++i) {
        if (kShape[i] != '.') {
            if (text[i] != kShape[i]) {
                return GUID{};
            }
            continue;
        }
        const int value = nHostWin_15_0::hexDigit(text[i]);
        if (value < 0) {
            return GUID{};
        }
        // Two digits make a byte, the high half first: '4' gives 0x04, then 'D' gives 0x4D. The 32
        // digits fill the 16 bytes exactly.
        bytes[nibble / 2] = static_cast<uint8_t>((bytes[nibble / 2] << 4) | value);
        ++nibble;
    }
    // The first three fields are numbers written high digit first, so shifts build them whatever
    // the host's byte order; Data4 is plain bytes and keeps the order of the text.
    guid.Data1 =
        (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
    guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = bytes[8 + i];
    }
    return guid;
}

bool sameGuid(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// An enumerator name filters on the first level, an instance ID on the whole.
bool matchesEnumerator(const std::string& id, PCSTR enumerator)
{
    if (enumerator == nullptr || enumerator[0] == 0) {
        return true;
    }
    const std::string wanted = enumerator;
    // "USB" matches the ID "USB\X\1" by its first part. "USB\X" has a backslash, so it must equal
    // the whole ID, and with only two of the three parts it matches nothing.
    if (wanted.find('\\') != std::string::npos) {
        return sameName(id, wanted);
    }
    return sameName(id.substr(0, id.find('\\')), wanted);
}

// Appends the matching devices in registry order. A key that will not open, or an instance without
// a ClassGUID, is skipped and does not fail the walk, so an empty result is possible and is not an
// error.
void collectDevices(const GUID* classGuid, PCSTR enumerator, bool presentOnly,
                    std::vector<sDevice>& devices)
{
    cKey root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnumPath, 0, KEY_READ, root.out()) != ERROR_SUCCESS) {
        return;
    }
    for (const std::string& bus : subKeyNames(root.get())) {
        cKey busKey;
        if (RegOpenKeyExA(root.get(), bus.c_str(), 0, KEY_READ, busKey.out()) != ERROR_SUCCESS) {
            continue;
        }
        for (const std::string& device : subKeyNames(busKey.get())) {
            cKey deviceKey;
            if (RegOpenKeyExA(busKey.get(), device.c_str(), 0, KEY_READ, deviceKey.out()) !=
                ERROR_SUCCESS) {
                continue;
            }
            for (const std::string& instance : subKeyNames(deviceKey.get())) {
                std::string id = bus + "\\" + device + "\\" + instance;
                // Needs only the ID, so it comes before the instance key is opened and read.
                if (!matchesEnumerator(id, enumerator)) {
                    continue;
                }
                cKey instanceKey;
                if (RegOpenKeyExA(deviceKey.get(), instance.c_str(), 0, KEY_READ,
                                  instanceKey.out()) != ERROR_SUCCESS) {
                    continue;
                }
                std::string guidText;
                if (!readValueText(instanceKey.get(), "ClassGUID", guidText)) {
                    continue;
                }
                // Malformed text gives the null GUID: the device is still listed when all classes
                // are wanted, but not under a real class.
                const GUID guid = parseGuid(guidText);
                if (classGuid != nullptr && !sameGuid(guid, *classGuid)) {
                    continue;
                }
                if (presentOnly && isPhantom(instanceKey.get())) {
                    continue;
                }
                // release moves the open key into the device, and from there the set closes it;
                // for the skipped instances cKey has closed it already.
                devices.push_back(sDevice{std::move(id), guid, 0, instanceKey.release()});
            }
        }
    }
}

// Call it with the mutex held and use the result only while holding it, since another thread may
// destroy the set afterwards.
sDeviceSet* findSet(HDEVINFO set)
{
    const auto found = state().sets.find(static_cast<const sDeviceSet*>(set));
    return found == state().sets.end() ? nullptr : found->second.get();
}

// The instance key and ID of the device `info` names in `set`; false with the last error set.
bool lookUpDevice(HDEVINFO set, const SP_DEVINFO_DATA* info, HKEY& instanceKey,
                  std::string& instanceId)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const sDeviceSet* devices = findSet(set);
    if (devices == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (info == nullptr || info->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(info == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
        return false;
    }
    // SetupDiEnumDeviceInfo stored the index plus one, so a zeroed structure is refused, and in a
    // set of three the values 1 to 3 are accepted, 3 meaning devices[2]. Comparing devInst as well
    // refuses a structure from another set that has a different device at that place.
    const ULONG_PTR index = info->Reserved;
    if (index == 0 || index > devices->devices.size() ||
        devices->devices[index - 1].devInst != info->DevInst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The key is only lent: the set still owns it, so callers must not close it.
    instanceKey = devices->devices[index - 1].instanceKey;
    instanceId = devices->devices[index - 1].instanceId;
    return true;
}

HKEY openDeviceKey(HKEY instanceKey, const char* path, REGSAM access)
{
    cKey result;
    const LSTATUS status = RegOpenKeyExA(instanceKey, path, 0, access, result.out());
    // These say that the instance key itself is gone, for example deleted after the set was made.
    // A subkey that is merely absent gives ERROR_FILE_NOT_FOUND and is handled below.
    if (status == ERROR_KEY_DELETED || status == ERROR_INVALID_HANDLE) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    if (status != ERROR_SUCCESS) {
        SetLastError(status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DOES_NOT_EXIST
                                                    : static_cast<DWORD>(status));
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    return result.release();
}

// Where Wine keeps a unified device property: Properties\{FMTID}\NNNN below the instance key,
// its default value typed 0xFFFF0000 | DEVPROPTYPE.
constexpr DWORD kPropertyTypeMark = 0xFFFF0000u;

std::string propertyPath(const DEVPROPKEY& key)
{
    const GUID& g = key.fmtid;
    char text[64];
    // The mask keeps the property number to four digits, so 14 becomes 000E. The prefix takes 11
    // characters, the GUID 38 and the number with its backslash 5: 54 and a terminator, which fits
    // in 64.
    std::snprintf(text, sizeof text,
                  "Properties\\{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\\%04X",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7],
                  static_cast<unsigned>(key.pid & 0xFFFF));
    return text;
}

// The instance's Driver value names a key below the Class key, so opening takes two steps. The
// root is joined on without a separator, which is why kProfilePath ends in a backslash. A missing
// value and a key that will not open give the same error.
HKEY openDriverKey(HKEY instanceKey, const std::string& root, REGSAM access)
{
    std::string driver;
    if (!readValueText(instanceKey, "Driver", driver)) {
        SetLastError(ERROR_KEY_DOES_NOT_EXIST);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    cKey result;
    const std::string path = root + kClassPath + "\\" + driver;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, result.out()) != ERROR_SUCCESS) {
        SetLastError(ERROR_KEY_DOES_NOT_EXIST);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    return result.release();
}

// The device's key in the current hardware profile, which holds no parameters.
HKEY openProfileDeviceKey(const std::string& instanceId, REGSAM access)
{
    cKey result;
    const std::string path = std::string(kProfilePath) + kEnumPath + "\\" + instanceId;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, result.out()) != ERROR_SUCCESS) {
        SetLastError(ERROR_KEY_DOES_NOT_EXIST);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    return result.release();
}

}  // namespace

extern "C" {

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HANDLE /*parent*/,
                              DWORD flags)
{
    if ((flags & DIGCF_DEVICEINTERFACE) != 0) {  // no device interfaces here
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    if (!allClasses && classGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_unique<sDeviceSet>();
    // The walk runs before the lock is taken, on a set no other thread can see yet; the lock
    // covers only numbering and publishing. With DIGCF_ALLCLASSES a class GUID passed along is
    // ignored.
    collectDevices(allClasses ? nullptr : classGuid, enumerator, (flags & DIGCF_PRESENT) != 0,
                   set->devices);
    std::lock_guard<std::mutex> lock(state().mutex);
    for (sDevice& device : set->devices) {
        device.devInst = state().devInstOf(device.instanceId);
    }
    // Taken before the move, which leaves set null.
    sDeviceSet* handle = set.get();
    state().sets.emplace(handle, std::move(set));
    return handle;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA info)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const sDeviceSet* devices = findSet(set);
    if (devices == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (info == nullptr || info->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Callers raise the index until this error; an empty set gives it at index 0 already.
    if (index >= devices->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    const sDevice& device = devices->devices[index];
    info->ClassGuid = device.classGuid;
    info->DevInst = device.devInst;
    info->Reserved = index + 1;
    return TRUE;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA info, DWORD scope, DWORD /*profile*/,
                          DWORD keyType, REGSAM access)
{
    // Failure is INVALID_HANDLE_VALUE and not null, unlike with most handles, so callers must
    // compare with that value. A key returned on success belongs to the caller, who closes it.
    const HKEY invalid = static_cast<HKEY>(INVALID_HANDLE_VALUE);
    HKEY instanceKey = nullptr;
    std::string instanceId;
    if (!lookUpDevice(set, info, instanceKey, instanceId)) {
        return invalid;
    }
    // Exactly one scope and one key type are accepted; a combination of bits equals neither and is
    // refused.
    if ((scope != DICS_FLAG_GLOBAL && scope != DICS_FLAG_CONFIGSPECIFIC) ||
        (keyType != DIREG_DEV && keyType != DIREG_DRV)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return invalid;
    }
    if (scope == DICS_FLAG_CONFIGSPECIFIC) {
        if (keyType == DIREG_DRV) {
            return openDriverKey(instanceKey, kProfilePath, access);
        }
        return openProfileDeviceKey(instanceId, access);
    }
    if (keyType == DIREG_DRV) {
        return openDriverKey(instanceKey, "", access);
    }
    return openDeviceKey(instanceKey, "Device Parameters", access);
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA info, PSTR id, DWORD idSize,
                                 PDWORD requiredSize)
{
    HKEY instanceKey = nullptr;
    std::string instanceId;
    if (!lookUpDevice(set, info, instanceKey, instanceId)) {
        return FALSE;
    }
    const DWORD needed = static_cast<DWORD>(instanceId.size() + 1);
    // Written before the size check, so a call with a null buffer and size 0 learns the size even
    // though it returns FALSE. The count includes the terminator: 20 characters need 21.
    if (requiredSize != nullptr) {
        *requiredSize = needed;
    }
    if (id == nullptr || idSize < needed) {
        SetLastError(id == nullptr && idSize != 0 ? ERROR_INVALID_USER_BUFFER
                                                  : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // std::string::copy writes no terminator, so the next line adds it.
    instanceId.copy(id, instanceId.size());
    id[instanceId.size()] = '\0';
    return TRUE;
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA info, const DEVPROPKEY* key,
                               DEVPROPTYPE* type, PBYTE buffer, DWORD bufferSize,
                               PDWORD requiredSize, DWORD flags)
{
    HKEY instanceKey = nullptr;
    std::string instanceId;
    if (!lookUpDevice(set, info, instanceKey, instanceId)) {
        return FALSE;
    }
    if (key == nullptr || type == nullptr || flags != 0) {
        SetLastError(key == nullptr || type == nullptr ? ERROR_INVALID_USER_BUFFER
                                                       : ERROR_INVALID_FLAGS);
        return FALSE;
    }
    if (buffer == nullptr && bufferSize != 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    cKey property;
    const std::string path = propertyPath(*key);
    DWORD stored = 0;
    DWORD size = 0;
    // Querying the default value without a buffer yields just its type and size. The type must
    // have all the upper 16 bits set: 0xFFFF0012 passes and is reported as 0x12, while an ordinary
    // REG_SZ, 1, counts as not found.
    if (RegOpenKeyExA(instanceKey, path.c_str(), 0, KEY_READ, property.out()) != ERROR_SUCCESS ||
        RegQueryValueExA(property.get(), nullptr, nullptr, &stored, nullptr, &size) !=
            ERROR_SUCCESS ||
        (stored & kPropertyTypeMark) != kPropertyTypeMark) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // Size and type are given out before the buffer is judged, so a caller can ask with size 0 and
    // repeat the call with enough room.
    if (requiredSize != nullptr) {
        *requiredSize = size;
    }
    *type = stored & ~kPropertyTypeMark;
    if (bufferSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD read = bufferSize;
    // A property of zero bytes has nothing to read and succeeds even with a null buffer.
    if (size != 0 && RegQueryValueExA(property.get(), nullptr, nullptr, &stored, buffer, &read) !=
                         ERROR_SUCCESS) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto found = state().sets.find(static_cast<const sDeviceSet*>(set));
    if (found == state().sets.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Destroys the set, whose destructor closes the instance keys. Keys from SetupDiOpenDevRegKey
    // were opened separately and stay open.
    state().sets.erase(found);
    return TRUE;
}

// A set counts from SetupDiGetClassDevsA until it is destroyed, even when it holds no devices.
uint32_t hostwin_openDeviceSetCount(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<uint32_t>(state().sets.size());
}

}  // extern "C"
