#pragma once
// A test machine is registry content under HKEY_LOCAL_MACHINE. cMachineFixture
// writes it through the Win32 write calls, so one test source runs against the
// host's registry and against Wine's, and takes it all away again when it goes
// out of scope.
//
// Use:
//     nKoTestSupport::cMachineFixture machine;
//     const std::string dev = machine.addDevice("KOVYRTEST", "HOSTADAPTER", "0");
//     machine.setDeviceString(dev, "modelName", "HA-100");
//     machine.setBusDword(dev, "pciBusNumber", 3);
//     machine.addPlugin("second", nKoTestSupport::libraryPath("kovyrtestplugin"));
//     machine.addBridge("b0", "MR00:E0", 1);
//
// Cleanup, in the destructor and in reverse order of writing: a key that did not
// exist before the fixture created it is removed with its whole tree (the topmost
// key that was missing, so "absent" is restored exactly); a value written into a
// key that already existed gets its former type and data back, or is deleted if
// it was not there. Keys and values are never removed from what was there before.
//
// Every write that fails throws std::runtime_error naming the key and the Win32
// error, which GoogleTest reports as a failure of the running test.
//
// Paths are below HKEY_LOCAL_MACHINE, with backslashes and no leading one.
// Under Wine the prefix already holds real devices: look for your own devices
// (a dedicated enumerator such as "KOVYRTEST") rather than counting all of them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace nKoTestSupport {

// The REG_* type numbers, so tests need no Win32 header.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

using tBytes = std::vector<uint8_t>;

// The bytes of `text`, with its zero byte unless `terminated` is false.
tBytes textBytes(const std::string& text, bool terminated = true);
// Four bytes, little-endian, as REG_DWORD stores them.
tBytes dwordBytes(uint32_t value);
// Each string with its zero byte, then the closing zero byte.
tBytes multiTextBytes(std::initializer_list<std::string> texts);

class cMachineFixture {
public:
    static constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum";
    static constexpr const char* kPluginsKey = "SOFTWARE\\Tessaro\\VYR Manager\\Plugins";
    static constexpr const char* kBridgesKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator\\Bridges";
    // The "ClassGUID" written into every device instance (the System class).
    static constexpr const char* kDeviceClassGuid = "{4d36e97d-e325-11ce-bfc1-08002be10318}";

    cMachineFixture() = default;
    cMachineFixture(const cMachineFixture&) = delete;
    cMachineFixture& operator=(const cMachineFixture&) = delete;
    ~cMachineFixture();

    // --- Devices -------------------------------------------------------------
    // Creates Enum\<enumerator>\<device>\<instance> with its "Device Parameters"
    // key and returns the instance key's path. Without "ClassGUID" the device
    // information set does not list the device (Wine skips such a key).
    std::string addDevice(const std::string& enumerator, const std::string& device,
                          const std::string& instance, bool withClassGuid = true);
    // "Device Parameters\DeviceProperties" and "...\BusProperties" of a device
    // returned by addDevice; the first value creates the subkey. Any type, any bytes.
    void setDeviceProperty(const std::string& instanceKey, const std::string& name, uint32_t type,
                           const tBytes& data);
    void setBusProperty(const std::string& instanceKey, const std::string& name, uint32_t type,
                        const tBytes& data);
    // REG_SZ with its zero byte, and REG_DWORD.
    void setDeviceString(const std::string& instanceKey, const std::string& name,
                         const std::string& text);
    void setDeviceDword(const std::string& instanceKey, const std::string& name, uint32_t value);
    void setBusString(const std::string& instanceKey, const std::string& name,
                      const std::string& text);
    void setBusDword(const std::string& instanceKey, const std::string& name, uint32_t value);
    // The property subkeys' paths, e.g. to create an empty one with createKey.
    static std::string devicePropertiesKey(const std::string& instanceKey);
    static std::string busPropertiesKey(const std::string& instanceKey);

    // --- Plug-in registrations ----------------------------------------------
    // The Plugins key without any registration. Not calling this nor addPlugin
    // leaves the key as it was (absent on a clean prefix).
    void createPluginsKey();
    // Plugins\<name> with "VyrPluginInterfaceVersion" (REG_DWORD) and
    // "VyrPluginPath" (REG_SZ); returns the subkey's path. Anything else a test
    // plug-in reads goes in with setValue on that path.
    std::string addPlugin(const std::string& name, const std::string& libraryPath,
                          uint32_t interfaceVersion = 1);

    // --- Bridges of the stand-in bridge library -------------------------------
    // Bridges\<name> with "SlotPath" (REG_SZ) and "SecondaryBus" (REG_DWORD);
    // returns the subkey's path. Failure-injection values go in with setValue.
    std::string addBridge(const std::string& name, const std::string& slotPath,
                          uint32_t secondaryBus);

    // --- Anything else -------------------------------------------------------
    // Creates the key and every missing key above it.
    void createKey(const std::string& path);
    // Creates the key if needed and writes the value (name "" is the default value).
    void setValue(const std::string& keyPath, const std::string& name, uint32_t type,
                  const tBytes& data);
    void setString(const std::string& keyPath, const std::string& name, const std::string& text,
                   uint32_t type = kRegSz);
    void setDword(const std::string& keyPath, const std::string& name, uint32_t value);

    // Whether the key exists now (read access).
    static bool keyExists(const std::string& path);
    // The data of a value up to its first zero byte; "" when it cannot be read.
    static std::string readString(const std::string& keyPath, const std::string& name);

private:
    struct sUndo {
        bool createdKey = false;  // true: delete the tree at path; false: restore a value
        std::string path;
        std::string name;
        bool hadValue = false;
        uint32_t oldType = 0;
        tBytes oldData;
    };
    std::vector<sUndo> undoSteps;
};

// The folder of the running test executable (GetModuleFileNameA), without a
// trailing separator.
std::string testBinaryDirectory();
// "<dir>\<baseName>.dll" on Windows, "<dir>/<baseName>.so" on the host, where
// <dir> is testBinaryDirectory(): every library of the build lands beside the tests.
std::string libraryPath(const std::string& baseName);

}  // namespace nKoTestSupport
