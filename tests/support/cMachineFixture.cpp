/*
 * Builds registry content under HKEY_LOCAL_MACHINE and notes in undoSteps how to reverse each
 * change. The device, plug-in and bridge helpers all end in createKey and setValue, the two places
 * that add undo records. Both add the record before they touch the registry, so a step that throws
 * halfway is still undone. The destructor replays the records from last to first, and a new kind
 * of write must go through these two methods to be cleaned up.
 */
#include "tests/support/cMachineFixture.h"

#include <algorithm>
#include <stdexcept>

#include "kotumo/win32.h"

namespace nKoTestSupport {
namespace {

constexpr const char* kDeviceParameters = "\\Device Parameters";

// Takes the code returned by the registry call itself, as these functions report errors through
// their result and not through GetLastError.
[[noreturn]] void fail(const std::string& what, const std::string& path, long error)
{
    throw std::runtime_error("cMachineFixture: " + what + " HKLM\\" + path + " failed with " +
                             std::to_string(error));
}

// Owner of a key opened for one fixture step.
class cOpenKey {
public:
    cOpenKey() = default;
    cOpenKey(const cOpenKey&) = delete;
    cOpenKey& operator=(const cOpenKey&) = delete;
    ~cOpenKey()
    {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }
    // Meant for one open call per object: a second one would overwrite the handle and the first
    // would never be closed.
    HKEY* slot() { return &key; }
    HKEY get() const { return key; }

private:
    HKEY key = nullptr;
};

// Returns false when the key or the value cannot be read, which setValue records as "was not
// there". The type is handed out only on success.
bool readExisting(const std::string& path, const std::string& name, uint32_t& type, tBytes& data)
{
    cOpenKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.slot()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    DWORD valueType = 0;
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &valueType, nullptr, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    data.assign(size, 0);
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &valueType, data.data(), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The second query updates size to the bytes really copied, so the buffer is cut to that.
    data.resize(size);
    type = valueType;
    return true;
}

void writeValue(const std::string& path, const std::string& name, uint32_t type, const tBytes& data)
{
    cOpenKey key;
    // Opens without creating, so the key must exist already; setValue calls createKey first for
    // this reason.
    LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, key.slot());
    if (result != ERROR_SUCCESS) {
        fail("opening", path, result);
    }
    // Empty data is passed as a null pointer with size 0, which stores a value that has no bytes.
    result = RegSetValueExA(key.get(), name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                            static_cast<DWORD>(data.size()));
    if (result != ERROR_SUCCESS) {
        fail("writing \"" + name + "\" in", path, result);
    }
}

// Best effort: a destructor must not throw, and a missing key is already clean.
void removeValue(const std::string& path, const std::string& name)
{
    cOpenKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, key.slot()) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key.get(), name.c_str());
    }
}

}  // namespace

tBytes textBytes(const std::string& text, bool terminated)
{
    tBytes bytes(text.begin(), text.end());
    if (terminated) {
        bytes.push_back(0);
    }
    return bytes;
}

tBytes dwordBytes(uint32_t value)
{
    // The casts keep the low eight bits of each shift: 0x01020304 becomes 04 03 02 01.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// {"ab", "c"} gives the six bytes a, b, 0, c, 0, 0, and an empty list gives a single zero. An
// empty string in the middle reads as the end of the list to whoever follows the REG_MULTI_SZ
// convention.
tBytes multiTextBytes(std::initializer_list<std::string> texts)
{
    tBytes bytes;
    for (const std::string& text : texts) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    bytes.push_back(0);
    return bytes;
}

cMachineFixture::~cMachineFixture()
{
    // Going backwards matters when one value is set twice. If "A" was replaced by "B" and then by
    // "C", the records hold A and B; undoing B first and A last ends with the original "A".
    for (auto undo = undoSteps.rbegin(); undo != undoSteps.rend(); ++undo) {
        if (undo->createdKey) {
            // Records for values inside this tree were added later than this one, so they have
            // been handled by now.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, undo->path.c_str());
        } else if (!undo->hadValue) {
            removeValue(undo->path, undo->name);
        } else if (keyExists(undo->path)) {
            // Reached only while the key still exists, because writeValue throws when it cannot
            // open its key. A value whose key has been deleted in the meantime is skipped.
            writeValue(undo->path, undo->name, undo->oldType, undo->oldData);
        }
    }
}

bool cMachineFixture::keyExists(const std::string& path)
{
    cOpenKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.slot()) ==
           ERROR_SUCCESS;
}

std::string cMachineFixture::readString(const std::string& keyPath, const std::string& name)
{
    cOpenKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.slot()) !=
        ERROR_SUCCESS) {
        return {};
    }
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::string data(size, '\0');
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return {};
    }
    // If there is no zero byte, find returns npos and the minimum falls back to size: "ab" with
    // its zero (size 3) and without it (size 2) both give "ab". The type is not checked, so a
    // REG_DWORD of 3 comes back as one character with code 3.
    return data.substr(0, std::min<size_t>(size, data.find('\0')));
}

void cMachineFixture::createKey(const std::string& path)
{
    // Only the topmost missing key needs undoing: its tree holds the rest.
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        // Tests ever longer prefixes: for "SOFTWARE\X\Y" these are "SOFTWARE", "SOFTWARE\X" and
        // the whole path, since substr with npos takes everything. If the full path exists too,
        // the method returns without a record.
        const std::string prefix = path.substr(0, end);
        if (!keyExists(prefix)) {
            undoSteps.push_back({true, prefix, {}, false, 0, {}});
            break;
        }
        if (end == std::string::npos) {
            return;
        }
    }
    // One call creates every missing level, so the single record made above covers them all.
    cOpenKey key;
    const LSTATUS result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                           KEY_WRITE, nullptr, key.slot(), nullptr);
    if (result != ERROR_SUCCESS) {
        fail("creating", path, result);
    }
}

void cMachineFixture::setValue(const std::string& keyPath, const std::string& name, uint32_t type,
                               const tBytes& data)
{
    // The order counts: the key's record must come before the value's, and the old data must be
    // read before writeValue replaces it.
    createKey(keyPath);
    sUndo undo{false, keyPath, name, false, 0, {}};
    undo.hadValue = readExisting(keyPath, name, undo.oldType, undo.oldData);
    undoSteps.push_back(std::move(undo));
    writeValue(keyPath, name, type, data);
}

void cMachineFixture::setString(const std::string& keyPath, const std::string& name,
                                const std::string& text, uint32_t type)
{
    setValue(keyPath, name, type, textBytes(text));
}

void cMachineFixture::setDword(const std::string& keyPath, const std::string& name, uint32_t value)
{
    setValue(keyPath, name, kRegDword, dwordBytes(value));
}

// The deepest key is created first, which brings the instance key into being as well. With a new
// enumerator "KOVYRTEST" the only key record is for Enum\KOVYRTEST, and deleting that tree removes
// the device.
std::string cMachineFixture::addDevice(const std::string& enumerator, const std::string& device,
                                       const std::string& instance, bool withClassGuid)
{
    const std::string instanceKey =
        std::string(kEnumKey) + "\\" + enumerator + "\\" + device + "\\" + instance;
    createKey(instanceKey + kDeviceParameters);
    if (withClassGuid) {
        setString(instanceKey, "ClassGUID", kDeviceClassGuid);
    }
    return instanceKey;
}

// Only puts the path together; the key appears once a value is set or createKey is called on it.
std::string cMachineFixture::devicePropertiesKey(const std::string& instanceKey)
{
    return instanceKey + kDeviceParameters + "\\DeviceProperties";
}

std::string cMachineFixture::busPropertiesKey(const std::string& instanceKey)
{
    return instanceKey + kDeviceParameters + "\\BusProperties";
}

void cMachineFixture::setDeviceProperty(const std::string& instanceKey, const std::string& name,
                                        uint32_t type, const tBytes& data)
{
    setValue(devicePropertiesKey(instanceKey), name, type, data);
}

void cMachineFixture::setBusProperty(const std::string& instanceKey, const std::string& name,
                                     uint32_t type, const tBytes& data)
{
    setValue(busPropertiesKey(instanceKey), name, type, data);
}

void cMachineFixture::setDeviceString(const std::string& instanceKey, const std::string& name,
                                      const std::string& text)
{
    setDeviceProperty(instanceKey, name, kRegSz, textBytes(text));
}

void cMachineFixture::setDeviceDword(const std::string& instanceKey, const std::string& name,
                                     uint32_t value)
{
    setDeviceProperty(instanceKey, name, kRegDword, dwordBytes(value));
}

void cMachineFixture::setBusString(const std::string& instanceKey, const std::string& name,
                                   const std::string& text)
{
    setBusProperty(instanceKey, name, kRegSz, textBytes(text));
}

void cMachineFixture::setBusDword(const std::string& instanceKey, const std::string& name,
                                  uint32_t value)
{
    setBusProperty(instanceKey, name, kRegDword, dwordBytes(value));
}

void cMachineFixture::createPluginsKey()
{
    createKey(kPluginsKey);
}

// The library path is stored as given, without a check that the file exists, so a test can also
// register a missing library. Using a name again overwrites both values.
std::string cMachineFixture::addPlugin(const std::string& name, const std::string& libraryPath,
                                       uint32_t interfaceVersion)
{
    const std::string key = std::string(kPluginsKey) + "\\" + name;
    setDword(key, "VyrPluginInterfaceVersion", interfaceVersion);
    setString(key, "VyrPluginPath", libraryPath);
    return key;
}

std::string cMachineFixture::addBridge(const std::string& name, const std::string& slotPath,
                                       uint32_t secondaryBus)
{
    const std::string key = std::string(kBridgesKey) + "\\" + name;
    setString(key, "SlotPath", slotPath);
    setDword(key, "SecondaryBus", secondaryBus);
    return key;
}

std::string testBinaryDirectory()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut off, so the buffer doubles from
        // MAX_PATH (260) to 520 and so on until the name fits with its closing zero.
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw std::runtime_error("GetModuleFileNameA failed");
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Looks for both separators, as the path may be in Windows or host form; a bare file name
    // yields the current directory.
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

std::string libraryPath(const std::string& baseName)
{
#ifdef _WIN32
    return testBinaryDirectory() + "\\" + baseName + ".dll";
#else
    return testBinaryDirectory() + "/" + baseName + ".so";
#endif
}

}  // namespace nKoTestSupport
