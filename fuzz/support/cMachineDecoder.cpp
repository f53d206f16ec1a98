/*
 * Turns fuzz bytes into registry keys and values, which hold the whole described machine; the
 * class itself keeps just a reference to the input stream. write() starts from a cleared registry
 * and lays down bridges, built-in devices and plug-ins in that order, and the later changes edit
 * the same keys. Decisions consume bytes from the one shared stream, so adding, dropping or
 * reordering a read changes what a saved input means from there on. Once the input is spent, reads
 * give zero: tests of the form pickSmall(n) == 0 then hold and flag() is false.
 */
#include "fuzz/support/cMachineDecoder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "fuzz/support/registryDump.h"
#include "hostwin/hostwinTest.h"

namespace nKoFuzz {
namespace {

constexpr const char* kSimulatorKey = "SOFTWARE\\Tessaro\\PCI Bridge Simulator";
constexpr const char* kPluginsKey = "SOFTWARE\\Tessaro\\VYR Manager\\Plugins";
// Ends in a backslash, unlike the two keys above, so callers append the instance name directly.
constexpr const char* kTestPluginsKey = "SOFTWARE\\Kovyr\\TestPlugins\\";
// Each name serves as registration subkey, answer subkey and base name of the .so file.
// registeredPlugin() picks with a literal 2 and pinModules() lists both by index, so a third name
// needs changes there too.
constexpr const char* kPluginInstances[] = {"kovyrtestplugin_a", "kovyrtestplugin_b"};

// The position decides which input byte selects which entry, so reordering gives saved inputs
// another meaning.
constexpr const char* kBridgeEntries[] = {
    "KoPciBrd_OpenSession",      "KoPciBrd_FindBridgeBySlotPath", "KoPciBrd_FindParentBridgeForBus",
    "KoPciBrd_GetBridgeAddress", "KoPciBrd_GetBridgeSlotPath",    "KoPciBrd_GetAttributeU32",
    "KoPciBrd_CloseSession",
};

// The values of REG_SZ, REG_BINARY and REG_DWORD in the Windows API.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// The four bytes are copied in the host's byte order, the form in which REG_DWORD data is stored.
std::string dword(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}
// Registry text carries its terminator in the data, so the size is one more than the text: "ab"
// becomes 3 bytes.
std::string sz(const std::string& text)
{
    return std::string(text.c_str(), text.size() + 1);
}

std::string hexByte(uint32_t value)
{
    // Two digits and the terminator. The mask keeps the value to two digits, so 224 gives "E0" and
    // nothing is cut off.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

}  // namespace

std::string cMachineDecoder::binaryDirectory()
{
    std::vector<char> path(4096);
    // readlink writes no terminator, so the text below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return ".";
    }
    std::string text(path.data(), static_cast<size_t>(length));
    return text.substr(0, text.rfind('/'));
}

// The handles are dropped on purpose: RTLD_NODELETE keeps a module mapped whatever is closed
// later. A module that fails to load is only reported, and the run goes on without it.
void cMachineDecoder::pinModules()
{
    const std::string dir = binaryDirectory();
    for (const char* name : {"kopcibrd", kPluginInstances[0], kPluginInstances[1]}) {
        const std::string path = dir + "/" + name + ".so";
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        }
    }
}

void cMachineDecoder::write()
{
    hostwin_clearRegistry();
    // Made even when no plug-in gets registered below, so that the key exists in every machine.
    createKey(kPluginsKey);
    writeBridges();
    const unsigned devices = input.pickSmall(5);
    for (unsigned index = 0; index < devices; ++index) {
        writeBuiltinDevice(index);
    }
    for (const char* instance : kPluginInstances) {
        if (input.flag()) {
            writePlugin(instance);
        }
    }
}

// A tree of bridges below one root bus; each bridge's path is its parent's
// with one step in front. The input may well give clashing numbers, which the
// bridge library refuses at session opening.
void cMachineDecoder::writeBridges()
{
    const unsigned count = input.pickSmall(9);
    const std::string root = "MR" + hexByte(input.byte()) + ":";
    std::vector<std::string> steps;  // "E0" or "00,E0": deepest first
    for (unsigned i = 0; i < count; ++i) {
        // 0 means the root bus and k means bridge k - 1. The range ends at i, so a parent is
        // always a bridge already in steps and no cycle can arise. With steps[0] "E0", parent 1
        // and step "00" give "00,E0", and under root byte 1 the slot path is "MR01:00,E0".
        const unsigned parent = input.pickSmall(i + 1);
        const std::string step = hexByte(input.byte());
        steps.push_back(parent == 0 ? step : step + "," + steps[parent - 1]);
        const std::string key = std::string(kSimulatorKey) + "\\Bridges\\B" + std::to_string(i);
        writeValue(key, "SlotPath", kRegSz, sz(input.flag() ? someText() : root + steps.back()));
        writeValue(key, "SecondaryBus", kRegDword, dword(input.byte()));
        if (input.pickSmall(8) == 0) {
            writeValue(key, "ReportedSlotPath", kRegSz, sz(someText()));
        }
        if (input.pickSmall(8) == 0) {
            writeValue(key, "UnterminatedSlotPath", kRegDword, dword(1));
        }
    }
    if (input.pickSmall(4) == 0) {
        writeBridgeInjection();
    }
}

void cMachineDecoder::writeBridgeInjection()
{
    // Read before the choice below, so a byte is consumed even when the size drift is written and
    // the entry goes unused.
    const char* entry =
        kBridgeEntries[input.pickSmall(sizeof kBridgeEntries / sizeof kBridgeEntries[0])];
    if (input.flag()) {
        writeValue(kSimulatorKey, std::string("Status.") + entry, kRegDword,
                   dword(static_cast<uint32_t>(someStatus())));
    } else {
        // The signed byte gives a drift from -128 to 127; byte 0xFF is -1 and is stored as
        // 0xFFFFFFFF.
        const int32_t drift = static_cast<int8_t>(input.byte());
        writeValue(kSimulatorKey, "SizeDrift.KoPciBrd_GetBridgeSlotPath", kRegDword,
                   dword(static_cast<uint32_t>(drift)));
    }
}

void cMachineDecoder::writeBuiltinDevice(unsigned index)
{
    const std::string instance =
        "SYSTEM\\CurrentControlSet\\Enum\\KOVYRFUZZ\\DEV\\" + std::to_string(index);
    writeValue(instance, "ClassGUID", kRegSz, sz("{4d36e97d-e325-11ce-bfc1-08002be10318}"));
    const std::string device = instance + "\\Device Parameters\\DeviceProperties";
    const std::string bus = instance + "\\Device Parameters\\BusProperties";
    writeValue(device, "modelName", kRegSz, sz(someText()));
    writeValue(device, "vyrDeviceCategory", kRegDword, dword(input.pickSmall(4)));
    if (input.flag()) {
        writeValue(device, "vyrUpstreamMap", kRegSz, sz(relativePath()));
    }
    if (input.flag()) {
        writeValue(device, "vyrTerminalDeviceName", kRegSz, sz(someText()));
    }
    const unsigned ports = input.pickSmall(4);
    // Ports are numbered from 0 without gaps, each with both a map and a visible name.
    for (unsigned port = 0; port < ports; ++port) {
        const std::string number = std::to_string(port);
        writeValue(device, "vyrDsPortMap" + number, kRegSz, sz(relativePath()));
        writeValue(device, "vyrDsPortVisibleName" + number, kRegSz, sz(someText()));
    }
    writeValue(bus, "pciBusNumber", kRegDword, dword(input.byte()));
    writeValue(bus, "pciDeviceNumber", kRegDword, dword(input.pickSmall(32)));
    writeValue(bus, "pciFunctionNumber", kRegDword, dword(input.pickSmall(8)));
}

// Writes to two places: the registration (version and path) under kPluginsKey, and the answers the
// test plug-in is to give under kTestPluginsKey.
void cMachineDecoder::writePlugin(const char* instance)
{
    const std::string key = std::string(kTestPluginsKey) + instance;
    writeValue(std::string(kPluginsKey) + "\\" + instance, "VyrPluginInterfaceVersion", kRegDword,
               dword(input.pickSmall(8) == 0 ? 2 : 1));
    writeValue(std::string(kPluginsKey) + "\\" + instance, "VyrPluginPath", kRegSz,
               sz(binaryDirectory() + "/" + instance + ".so"));
    const unsigned devices = input.pickSmall(5);
    // Now and then a count beyond the devices there are. Not far beyond: every
    // index below the count is asked for its location at each enumeration.
    const unsigned extra = input.pickSmall(16) == 0 ? input.byte() : 0;
    // At most 4 + 255 = 259. Only the first devices indexes get a key below; the extra ones have
    // none.
    writeValue(key, "DeviceCount", kRegDword, dword(devices + extra));
    for (const char* name : {"InitializeStatus", "FinalizeStatus", "GetDeviceCountStatus",
                             "GetDeviceAttributeI32Status", "GetDeviceAttributeUTF8Status",
                             "MissingAttributeStatus"}) {
        // Rolled separately for each name, so several statuses can be set at once; a name not
        // chosen gets no value at all.
        if (input.pickSmall(8) == 0) {
            writeValue(key, name, kRegDword, dword(static_cast<uint32_t>(someStatus())));
        }
    }
    if (input.pickSmall(8) == 0) {
        writeValue(key, "InitializeFailures", kRegDword, dword(input.pickSmall(3)));
    }
    for (unsigned index = 0; index < devices; ++index) {
        writePluginDevice(key + "\\Device" + std::to_string(index));
    }
}

void cMachineDecoder::writePluginDevice(const std::string& key)
{
    // The key must exist even when no value is drawn for it.
    createKey(key);
    const unsigned values = input.pickSmall(24);
    for (unsigned v = 0; v < values; ++v) {
        // Read on every round, also for the cases that have no port, so each round starts with the
        // same two bytes. A value drawn twice is overwritten by the later round.
        const std::string port = std::to_string(input.pickSmall(3));
        switch (input.pickSmall(14)) {
            case 0:
                writeValue(key, "DeviceCategory", kRegDword, dword(input.pickSmall(4)));
                break;
            case 1:
                writeValue(key, "PciBusNumber", kRegDword,
                           dword(input.pickSmall(16) == 0 ? input.word32() : input.byte()));
                break;
            case 2:
                writeValue(key, "PciDeviceNumber", kRegDword, dword(input.pickSmall(32)));
                break;
            case 3:
                writeValue(key, "PciFunctionNumber", kRegDword, dword(input.pickSmall(8)));
                break;
            case 4:
                writeValue(key, "UpstreamLinkId", kRegDword,
                           dword(input.flag() ? input.byte() : input.word32()));
                break;
            case 5:
                writeValue(key, "DownstreamPortCount", kRegDword,
                           dword(static_cast<uint32_t>(static_cast<int8_t>(input.byte()))));
                break;
            case 6:
                writeValue(key, "DownstreamPortLinkId" + port, kRegDword,
                           dword(input.flag() ? input.byte() : input.word32()));
                break;
            case 7:
                writeValue(key, "ModelName", kRegSz, sz(someText()));
                break;
            case 8:
                writeValue(key, "UpstreamMap", kRegSz, sz(relativePath()));
                break;
            case 9:
                writeValue(key, "DownstreamPortMap" + port, kRegSz, sz(relativePath()));
                break;
            case 10:
                writeValue(key, "DownstreamPortVisibleName" + port, kRegSz, sz(someText()));
                break;
            case 11:
                writeValue(key, "TerminalDeviceName", kRegSz, sz(someText()));
                break;
            case 12: {  // text without a terminator, up to the whole 256-byte buffer
                const char* names[] = {"ModelName", "TerminalDeviceName",
                                       "DownstreamPortVisibleName0"};
                const char* name = names[input.pickSmall(3)];
                writeValue(key, name, kRegBinary, std::string(256 - input.pickSmall(2), 'x'));
                break;
            }
            case 13: {
                const char* names[] = {"ModelName",   "DeviceCategory", "TerminalDeviceName",
                                       "UpstreamMap", "UpstreamLinkId", "DownstreamPortCount",
                                       "PciBusNumber"};
                // The status is a value of its own, such as "ModelName.Status", and leaves the
                // plain "ModelName" value as it is.
                const std::string name = std::string(names[input.pickSmall(7)]) + ".Status";
                writeValue(key, name, kRegDword, dword(static_cast<uint32_t>(someStatus())));
                break;
            }
        }
    }
}

const char* cMachineDecoder::registeredPlugin()
{
    // Picks one instance and looks only at that one: null can come back although the other is
    // registered. The byte is consumed either way.
    const char* instance = kPluginInstances[input.pickSmall(2)];
    const std::string registration = std::string(kPluginsKey) + "\\" + instance;
    return readText(registration, "VyrPluginPath").empty() ? nullptr : instance;
}

void cMachineDecoder::changePluginAnswers()
{
    const char* instance = registeredPlugin();
    if (instance == nullptr) {
        return;
    }
    const std::string key = std::string(kTestPluginsKey) + instance;
    if (input.flag()) {
        // Up to 5, while write() makes at most 4 device keys, so the count can pass the devices
        // described.
        writeValue(key, "DeviceCount", kRegDword, dword(input.pickSmall(6)));
        return;
    }
    // Values not drawn this time keep their old data, since nothing is deleted first. Index 4 adds
    // a device key that write() never makes.
    writePluginDevice(key + "\\Device" + std::to_string(input.pickSmall(5)));
}

void cMachineDecoder::askForCallBacks(uint32_t session, uint32_t handle)
{
    static const char* const kFunctions[] = {"initialize", "finalize", "count", "i32", "utf8"};
    const char* instance = registeredPlugin();
    if (instance == nullptr) {
        return;
    }
    // One bit per function, the lowest being "initialize"; the top three bits are ignored. 18 is
    // binary 10010 and gives "finalize,utf8", and 0 gives an empty list that replaces an earlier
    // one.
    const unsigned chosen = input.byte();
    std::string from;
    for (unsigned i = 0; i < 5; ++i) {
        if ((chosen & (1u << i)) == 0) {
            continue;
        }
        if (!from.empty()) {
            from += ",";
        }
        from += kFunctions[i];
    }
    const std::string key = std::string(kTestPluginsKey) + instance;
    writeValue(key, "CallBackFrom", kRegSz, sz(from));
    writeValue(key, "CallBackSession", kRegDword, dword(session));
    writeValue(key, "CallBackHandle", kRegDword, dword(handle));
    // Written only when there is no text yet, so records from earlier call backs survive for
    // callBacksWereRefused().
    if (readText(key, "CallBacks").empty()) {
        writeValue(key, "CallBacks", kRegSz, sz(""));
    }
}

// Splits the records at each ';' and wants the part after the first ':' to be exactly six
// refusals. A record without a colon fails the check, text after the last ';' is not looked at,
// and an absent or empty value passes.
bool cMachineDecoder::callBacksWereRefused()
{
    for (const char* instance : kPluginInstances) {
        const std::string records = readText(std::string(kTestPluginsKey) + instance, "CallBacks");
        size_t start = 0;
        for (size_t end = records.find(';'); end != std::string::npos;
             end = records.find(';', start)) {
            const std::string record = records.substr(start, end - start);
            start = end + 1;
            const size_t colon = record.find(':');
            if (colon == std::string::npos ||
                record.substr(colon + 1) != "-388801,-388801,-388801,-388801,-388801,-388801") {
                return false;
            }
        }
    }
    return true;
}

int32_t cMachineDecoder::refuseBridgeSessions()
{
    static const int32_t kRefusals[] = {-1, -313005, -52000, INT_MIN};
    const int32_t status = kRefusals[input.pickSmall(4)];
    // The same value that writeBridgeInjection() may have set for this entry, so an injected
    // status is replaced here and allowBridgeSessions() removes it as well.
    writeValue(kSimulatorKey, "Status.KoPciBrd_OpenSession", kRegDword,
               dword(static_cast<uint32_t>(status)));
    return status;
}

void cMachineDecoder::allowBridgeSessions()
{
    deleteValue(kSimulatorKey, "Status.KoPciBrd_OpenSession");
}

// Mostly well-formed items, sometimes raw text.
std::string cMachineDecoder::relativePath()
{
    if (input.pickSmall(8) == 0) {
        return someText();
    }
    std::string path;
    const unsigned items = input.pickSmall(5);
    for (unsigned i = 0; i < items; ++i) {
        if (!path.empty()) {
            path += ",";
        }
        if (input.pickSmall(3) == 0) {
            path += "-";
        } else {
            // A statement of its own, because two reads inside one expression could run in either
            // order. The bytes 1, 2, 1, 3, 0, 0 decode to "d3f0,-".
            const unsigned device = input.pickSmall(32);
            path += "d" + std::to_string(device) + "f" + std::to_string(input.pickSmall(8));
        }
    }
    return path;
}

std::string cMachineDecoder::someText()
{
    switch (input.pickSmall(8)) {
        case 0:
            return "_";
        case 1:
            // With the terminator that sz() adds, this is 256 bytes.
            return std::string(255, 'N');
        default:
            return input.text(32);
    }
}

int32_t cMachineDecoder::someStatus()
{
    // Zero comes first, so a spent input yields status 0.
    static const int32_t kStatuses[] = {0,      5,       -1,      -388804, -388807, -388802,
                                        -52000, -313003, -313002, INT_MAX, INT_MIN, -313008};
    return kStatuses[input.pickSmall(sizeof kStatuses / sizeof kStatuses[0])];
}

}  // namespace nKoFuzz
