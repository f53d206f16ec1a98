#include "bench/cFloorEnumeration.h"

#include <cstring>
#include <stdexcept>

#include "koerr/HexDigit.h"
#include "kotumo/win32.h"
#include "pciBrdWrapper/kopcibrd.h"

#define VYRPLUGIN_EXPORT
#include "include/kovyrplugin.h"
#include "bench/textJoin.h"

namespace nKoVyrBench_15_0 {
namespace {

constexpr const char* kPluginsKey = "SOFTWARE\\Tessaro\\VYR Manager\\Plugins";
// One all-ones value stands for no session, no bridge and no plug-in index.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr DWORD kEnumerateAccess = 0x0009;  // query value, enumerate subkeys
constexpr DWORD kNumberSize = 11;           // the built-in plug-in's buffer for numbers

// Two hex digits at `text`; -1 when there are none.
int hexByte(const char* text)
{
    const int high = koerr::hexDigit(text[0]);
    if (high < 0) {
        return -1;
    }
    const int low = koerr::hexDigit(text[1]);
    return low < 0 ? high : high * 16 + low;
}

// Decimal digits from `text` on; advances it.
unsigned decimal(const char*& text)
{
    // No digits give 0 and leave text where it was; "31f0" gives 31 and stops at the f.
    unsigned value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + static_cast<unsigned>(*text++ - '0');
    }
    return value;
}

// A slot path root first, so that adding and removing the deepest step is
// one store; only as much as the floor needs to ask for a bridge, with the
// plainest text handling that will do.
struct sPath {
    uint8_t root = 0;
    uint8_t count = 0;
    uint8_t steps[96] = {};

    // Reads MR00:18,00,E0 into steps E0, 00, 18, so the deepest step is last and push can append
    // to it.
    bool parse(const char* text)
    {
        if (text[0] != 'M' || text[1] != 'R' || text[4] != ':') {
            return false;
        }
        root = static_cast<uint8_t>(hexByte(text + 2));
        uint8_t deepestFirst[sizeof steps];
        count = 0;
        for (const char* p = text + 5; *p != '\0' && count < sizeof steps; p += 3) {
            const int step = hexByte(p);
            if (step < 0) {
                return false;
            }
            deepestFirst[count++] = static_cast<uint8_t>(step);
            // The first test keeps p[2] from being read past the end after a one-digit step, and
            // the break keeps p += 3 from jumping over the terminator.
            if (p[1] == '\0' || p[2] != ',') {
                break;
            }
        }
        for (uint8_t i = 0; i < count; ++i) {
            steps[i] = deepestFirst[count - 1 - i];
        }
        return true;
    }
    void push(unsigned device, unsigned function)
    {
        // Device 28, function 0 is stored as 28 * 8 + 0 = 0xE0; a path with 96 steps takes no
        // more.
        if (count < sizeof steps) {
            steps[count++] = static_cast<uint8_t>((device << 3) | function);
        }
    }
    // Items "-" and "d<n>f<n>", comma separated.
    bool apply(const char* map)
    {
        // The branches move p themselves. For an endpoint at 00.1 below E0, the map "-,d0f0,d3f0"
        // drops 01, then adds 00 and 18, which leaves E0, 00, 18: the bridge of port 3.
        for (const char* p = map; *p != '\0';) {
            if (*p == '-') {
                // At the root a "-" has nothing to remove; the test keeps the unsigned count from
                // wrapping to 255.
                count = count > 0 ? count - 1 : 0;
                ++p;
            } else if (*p == 'd') {
                const unsigned device = decimal(++p);
                if (*p++ != 'f') {
                    return false;
                }
                push(device, decimal(p));
            } else {
                return false;
            }
            if (*p == ',') {
                ++p;
            }
        }
        return true;
    }
    // text needs up to 293 bytes: five for the head and three for each of 96 steps, where the last
    // step's third is the terminator. An empty path gives just the head.
    void format(char* text) const
    {
        static const char kHex[] = "0123456789ABCDEF";
        char* out = text;
        *out++ = 'M';
        *out++ = 'R';
        *out++ = kHex[root >> 4];
        *out++ = kHex[root & 15];
        *out++ = ':';
        for (int i = count - 1; i >= 0; --i) {
            *out++ = kHex[steps[i] >> 4];
            *out++ = kHex[steps[i] & 15];
            if (i != 0) {
                *out++ = ',';
            }
        }
        *out = '\0';
    }
};

// "<prefix><n>" into `name`.
void numberedName(char* name, const char* prefix, unsigned n)
{
    const size_t length = std::strlen(prefix);
    std::memcpy(name, prefix, length);
    // Room for four digits, so n may be at most 9999; the callers stop at 255. Digits come out
    // lowest first, 12 as 2 then 1, and are reversed below, and the do loop gives 0 its one digit.
    char digits[4];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = 0; i < count; ++i) {
        name[length + i] = digits[count - 1 - i];
    }
    name[length + count] = '\0';
}

// What the device construction needs of one reported device.
struct sFloorDevice {
    uint8_t bus = 0xFF;
    uint8_t device = 0xFF;
    uint8_t function = 0xFF;
    bool named = false;
    uint32_t pluginIndex = kNone;  // kNone: the built-in plug-in's record
    // The marker for no map, which construct tests for; a device without an upstream map keeps it.
    std::string upstreamMap = "_";
    std::vector<std::string> portMaps;
};

struct sBridgeEntries {
    decltype(&KoPciBrd_OpenSession) openSession = nullptr;
    decltype(&KoPciBrd_CloseSession) closeSession = nullptr;
    decltype(&KoPciBrd_FindBridgeBySlotPath) findBridgeBySlotPath = nullptr;
    decltype(&KoPciBrd_FindParentBridgeForBus) findParentBridgeForBus = nullptr;
    decltype(&KoPciBrd_GetBridgeAddress) getBridgeAddress = nullptr;
    decltype(&KoPciBrd_GetBridgeSlotPath) getBridgeSlotPath = nullptr;
    decltype(&KoPciBrd_GetAttributeU32) getAttributeU32 = nullptr;
};

struct sPluginEntries {
    decltype(&vyrPlugin_initialize) initialize = nullptr;
    decltype(&vyrPlugin_finalize) finalize = nullptr;
    decltype(&vyrPlugin_getDeviceCount) getDeviceCount = nullptr;
    decltype(&vyrPlugin_getDeviceAttributeI32) getI32 = nullptr;
    decltype(&vyrPlugin_getDeviceAttributeUTF8) getUTF8 = nullptr;
};

// The floor looks every name up, as the loader does, and keeps the seven it calls.
constexpr const auto& kBridgeNames = kKoPciBrdEntryPointNames;

template <typename T>
T entry(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE loadAscii(const char* path)
{
    WCHAR wide[1024];
    // The length -1 converts the terminator too. A path that does not fit gives 0, and the null
    // returned then makes the caller skip the plug-in.
    const int units = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 1024);
    if (units <= 0) {
        return nullptr;
    }
    return LoadLibraryExW(wide, nullptr, 0);
}

}  // namespace

// pluginModules and plugins are filled and cleared together, so one index fits both. session keeps
// its last value between warm enumerations, because the next open is given it.
struct cFloorEnumeration::sState {
    HMODULE bridgeModule = nullptr;
    sBridgeEntries bridge;
    uint32_t session = kNone;
    std::vector<HMODULE> pluginModules;
    std::vector<sPluginEntries> plugins;
    std::vector<sFloorDevice> devices;
    bool refreshed = false;
    uint32_t endpointCount = 0;

    // --- manager creation and destruction -------------------------------------
    void discoverPlugins()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginsKey, 0, kEnumerateAccess, &key) !=
            ERROR_SUCCESS) {
            throw std::runtime_error("floor: no Plugins key");
        }
        DWORD subKeys = 0;
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        // Plug-ins are numbered in the order they load here, skipped ones not counted, and that
        // number later goes into the top byte of pluginIndex.
        for (DWORD index = 0; index < subKeys; ++index) {
            registerPlugin(key, index);
        }
        RegCloseKey(key);
    }

    void registerPlugin(HKEY pluginsKey, DWORD index)
    {
        DWORD longest = 0;
        if (RegQueryInfoKeyA(pluginsKey, nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return;
        }
        std::vector<char> name(longest + 1);
        DWORD length = longest + 1;
        if (RegEnumKeyExA(pluginsKey, index, name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            return;
        }
        const std::string path = joined({kPluginsKey, "\\", name.data()});
        std::vector<char> version = readValue(path, VYRPLUGIN_REGISTRY_VERSION_VALUE);
        // The number 1 is stored as 01 00 00 00, so the first byte decides. A missing or short
        // value skips the plug-in before its library is loaded.
        if (version.size() < 4 || version[0] != 1) {
            return;
        }
        std::vector<char> library = readValue(path, VYRPLUGIN_REGISTRY_PATH_VALUE);
        // A registry string need not be stored with a terminator, so one is added before it is
        // used as text.
        library.push_back('\0');
        HMODULE module = loadAscii(library.data());
        if (module == nullptr) {
            return;
        }
        sPluginEntries plugin;
        plugin.initialize = entry<decltype(plugin.initialize)>(module, "vyrPlugin_initialize");
        plugin.finalize = entry<decltype(plugin.finalize)>(module, "vyrPlugin_finalize");
        plugin.getDeviceCount =
            entry<decltype(plugin.getDeviceCount)>(module, "vyrPlugin_getDeviceCount");
        plugin.getI32 = entry<decltype(plugin.getI32)>(module, "vyrPlugin_getDeviceAttributeI32");
        plugin.getUTF8 =
            entry<decltype(plugin.getUTF8)>(module, "vyrPlugin_getDeviceAttributeUTF8");
        pluginModules.push_back(module);
        plugins.push_back(plugin);
    }

    // Open, size query, data query, close: the registry helper's read.
    static std::vector<char> readValue(const std::string& path, const char* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return {};
        }
        DWORD size = 0;
        std::vector<char> data;
        if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            DWORD type = 0;
            if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                 &size) != ERROR_SUCCESS) {
                data.clear();
            }
        }
        RegCloseKey(key);
        return data;
    }

    void loadBridge()
    {
        bridgeModule = LoadLibraryExW(bridgeFileName(), nullptr, 0);
        if (bridgeModule == nullptr) {
            throw std::runtime_error("floor: kopcibrd.dll not found");
        }
        FARPROC addresses[kBridgeNames.size()];
        for (size_t i = 0; i < kBridgeNames.size(); ++i) {
            addresses[i] = GetProcAddress(bridgeModule, kBridgeNames[i]);
        }
        // The numbers are positions in kBridgeNames. The casts hide a mismatch from the compiler,
        // so a change in the table's order has to be followed here.
        bridge.openSession =
            reinterpret_cast<decltype(bridge.openSession)>(reinterpret_cast<void*>(addresses[0]));
        bridge.closeSession =
            reinterpret_cast<decltype(bridge.closeSession)>(reinterpret_cast<void*>(addresses[1]));
        bridge.findBridgeBySlotPath = reinterpret_cast<decltype(bridge.findBridgeBySlotPath)>(
            reinterpret_cast<void*>(addresses[4]));
        bridge.findParentBridgeForBus = reinterpret_cast<decltype(bridge.findParentBridgeForBus)>(
            reinterpret_cast<void*>(addresses[5]));
        bridge.getBridgeAddress = reinterpret_cast<decltype(bridge.getBridgeAddress)>(
            reinterpret_cast<void*>(addresses[10]));
        bridge.getBridgeSlotPath = reinterpret_cast<decltype(bridge.getBridgeSlotPath)>(
            reinterpret_cast<void*>(addresses[11]));
        bridge.getAttributeU32 = reinterpret_cast<decltype(bridge.getAttributeU32)>(
            reinterpret_cast<void*>(addresses[14]));
    }

    static const WCHAR* bridgeFileName()
    {
        static const WCHAR name[] = {'k', 'o', 'p', 'c', 'i', 'b', 'r', 'd', '.', 'd', 'l', 'l', 0};
        return name;
    }

    void destroyManager()
    {
        for (size_t i = 0; i < plugins.size(); ++i) {
            // finalize is code inside the module, so it runs before FreeLibrary; for the same
            // reason the bridge session is closed before its library is freed.
            plugins[i].finalize();
            FreeLibrary(pluginModules[i]);
        }
        plugins.clear();
        pluginModules.clear();
        bridge.closeSession(session);
        session = kNone;
        FreeLibrary(bridgeModule);
        bridgeModule = nullptr;
        // Makes the next enumerate treat its plug-ins and bridge session as new; endpointCount
        // stays, so it can be read after a cold run.
        refreshed = false;
    }

    // --- one enumeration and the device construction ---------------------------
    void enumerate()
    {
        devices.clear();
        if (refreshed) {
            bridge.closeSession(session);
        }
        // The old session number goes in by value and the new one is written over it; on the first
        // run kNone goes in.
        if (bridge.openSession(session, 0, &session) < 0) {
            throw std::runtime_error("floor: no bridge session");
        }
        for (size_t i = 0; i < plugins.size(); ++i) {
            enumeratePlugin(i);
        }
        walkDeviceTree();
        // Set after the plug-ins and the tree, because enumeratePlugin reads it to tell a repeated
        // run from the first.
        refreshed = true;
        endpointCount = static_cast<uint32_t>(devices.size());
        // devices is complete by now, so the references and string pointers that construct holds
        // are not moved by a growing vector.
        for (const sFloorDevice& device : devices) {
            construct(device);
        }
    }

    void enumeratePlugin(size_t which)
    {
        const sPluginEntries& plugin = plugins[which];
        if (refreshed) {
            plugin.finalize();
        }
        if (plugin.initialize() < 0) {
            return;
        }
        uint32_t count = 0;
        if (plugin.getDeviceCount(&count) < 0) {
            return;
        }
        for (uint32_t index = 0; index < count; ++index) {
            // -1 becomes 0xFF in the casts below, the same value sFloorDevice starts with.
            int32_t location[3] = {-1, -1, -1};
            plugin.getI32(index, VYRPLUGIN_ATTR_PCI_BUS_NUMBER, &location[0]);
            plugin.getI32(index, VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER, &location[1]);
            plugin.getI32(index, VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER, &location[2]);
            sFloorDevice device;
            device.bus = static_cast<uint8_t>(location[0]);
            device.device = static_cast<uint8_t>(location[1]);
            device.function = static_cast<uint8_t>(location[2]);
            // Plug-in 1, device 5 becomes 0x01000005. pluginOf takes the top byte back out and the
            // ask functions the lower 24 bits, so an index must stay below 0x1000000.
            device.pluginIndex = static_cast<uint32_t>(which << 24) | index;
            devices.push_back(std::move(device));
        }
    }

    // Open the device's hardware key, the group's subkey, query, close both.
    static bool readProperty(HDEVINFO set, SP_DEVINFO_DATA& info, const char* group,
                             const char* name, void* buffer, DWORD size)
    {
        HKEY device = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, so a null test would
        // miss it.
        if (device == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            return false;
        }
        HKEY sub = nullptr;
        bool found = false;
        if (RegOpenKeyExA(device, group, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            DWORD length = size;
            found = RegQueryValueExA(sub, name, nullptr, nullptr, static_cast<BYTE*>(buffer),
                                     &length) == ERROR_SUCCESS;
            RegCloseKey(sub);
        }
        RegCloseKey(device);
        return found;
    }

    static bool readText(HDEVINFO set, SP_DEVINFO_DATA& info, const char* name, char (&buffer)[257])
    {
        // The query is offered 256 of the 257 bytes, so a text that fills them without a
        // terminator still gets one.
        if (!readProperty(set, info, "DeviceProperties", name, buffer, 256)) {
            return false;
        }
        buffer[256] = '\0';
        return true;
    }

    void walkDeviceTree()
    {
        HDEVINFO set =
            SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
        if (set == INVALID_HANDLE_VALUE) {
            return;
        }
        SP_DEVINFO_DATA info{};
        // SetupDiEnumDeviceInfo fails unless cbSize is set beforehand.
        info.cbSize = sizeof info;
        for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
            walkDevice(set, info);
        }
        SetupDiDestroyDeviceInfoList(set);
    }

    void walkDevice(HDEVINFO set, SP_DEVINFO_DATA& info)
    {
        char text[257];
        char name[40];
        sFloorDevice device;
        // Ports must be numbered without gaps: with maps 0, 1 and 3 the loop stops at 2 and finds
        // two ports.
        for (unsigned port = 0; port < 256; ++port) {
            numberedName(name, "vyrDsPortMap", port);
            if (!readText(set, info, name, text)) {
                break;
            }
            // Copied because the name read below reuses text.
            std::string map = text;
            numberedName(name, "vyrDsPortVisibleName", port);
            if (!readText(set, info, name, text)) {
                break;
            }
            device.portMaps.push_back(std::move(map));
        }
        const bool hasUpstream = readText(set, info, "vyrUpstreamMap", text);
        // An unrelated device leaves here after two failed reads, port map 0 and the upstream map.
        if (!hasUpstream && device.portMaps.empty()) {
            return;
        }
        if (hasUpstream) {
            device.upstreamMap = text;
        }
        if (!readText(set, info, "modelName", text)) {
            return;
        }
        uint8_t number[kNumberSize] = {};
        if (!readProperty(set, info, "DeviceProperties", "vyrDeviceCategory", number,
                          kNumberSize)) {
            return;
        }
        device.named = readText(set, info, "vyrTerminalDeviceName", text);
        if (!readProperty(set, info, "BusProperties", "pciBusNumber", number, kNumberSize)) {
            return;
        }
        // The lowest byte comes first in a stored DWORD, so bus 137 is 89 00 00 00 and number[0]
        // is enough.
        device.bus = number[0];
        if (!readProperty(set, info, "BusProperties", "pciDeviceNumber", number, kNumberSize)) {
            return;
        }
        device.device = number[0];
        if (!readProperty(set, info, "BusProperties", "pciFunctionNumber", number, kNumberSize)) {
            return;
        }
        device.function = number[0];
        devices.push_back(std::move(device));
    }

    // --- device construction: plug-in reads and topology queries ----------------
    const sPluginEntries* pluginOf(const sFloorDevice& device) const
    {
        return device.pluginIndex == kNone ? nullptr : &plugins[device.pluginIndex >> 24];
    }

    static int32_t askI32(const sPluginEntries* plugin, const sFloorDevice& device,
                          uint32_t attribute)
    {
        // For the built-in plug-in's records no call is made and -1 comes back, which construct
        // reads as a link id still to be derived.
        int32_t value = -1;
        if (plugin != nullptr) {
            plugin->getI32(device.pluginIndex & 0xFFFFFF, attribute, &value);
        }
        return value;
    }

    // The plug-in's text, or for the built-in plug-in's records the stored one.
    using tText = char[VYRPLUGIN_TEXT_BUFFER_SIZE];
    // The result may point into text, so it holds until the next ask that uses the same buffer. A
    // plug-in that fails gives "_", the marker for nothing.
    static const char* askText(const sPluginEntries* plugin, const sFloorDevice& device,
                               uint32_t attribute, const char* stored, tText& text)
    {
        if (plugin == nullptr) {
            return stored;
        }
        if (plugin->getUTF8(device.pluginIndex & 0xFFFFFF, attribute, text) < 0) {
            return "_";
        }
        text[sizeof text - 1] = '\0';
        return text;
    }

    bool slotPathOf(uint32_t handle, char* text, uint32_t capacity) const
    {
        // Asked twice: first without a buffer, where the too-small answer is the expected one and
        // brings the size, then for the text. Another answer, or a size over capacity, means no
        // path.
        uint32_t size = 0;
        if (bridge.getBridgeSlotPath(session, handle, nullptr, &size) != kKoPciBrdBufferTooSmall ||
            size > capacity) {
            return false;
        }
        return bridge.getBridgeSlotPath(session, handle, text, &size) >= 0;
    }

    uint32_t findBridgeOfDevice(const sFloorDevice& device, const char* map) const
    {
        const sPluginEntries* plugin = pluginOf(device);
        uint32_t bus = device.bus;
        uint32_t dev = device.device;
        uint32_t function = device.function;
        // The record already has the address, but leaving these calls out would change the plug-in
        // record that compareCalls compares.
        if (plugin != nullptr) {
            bus = static_cast<uint32_t>(askI32(plugin, device, VYRPLUGIN_ATTR_PCI_BUS_NUMBER));
            dev = static_cast<uint32_t>(askI32(plugin, device, VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER));
            function =
                static_cast<uint32_t>(askI32(plugin, device, VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER));
        }
        uint32_t parent = kNone;
        if (bridge.findParentBridgeForBus(session, static_cast<uint8_t>(bus), &parent) ==
            kKoPciBrdNoBridge) {
            parent = kNone;
        }
        char text[400];
        sPath path;
        if (slotPathOf(parent, text, sizeof text)) {
            path.parse(text);
        }
        // The device's own step goes on first because the map's leading "-" takes it off again to
        // reach its bus. Without a parent path the lookup is still made, with what is left.
        path.push(dev & 0xFF, function & 0xFF);
        path.apply(map);
        path.format(text);
        uint32_t found = 0;
        if (bridge.findBridgeBySlotPath(session, text, &found) == kKoPciBrdNoBridge) {
            found = kNone;
        }
        return found;
    }

    void construct(const sFloorDevice& device) const
    {
        const sPluginEntries* plugin = pluginOf(device);
        tText text;
        askText(plugin, device, VYRPLUGIN_ATTR_MODEL_NAME, "", text);
        askI32(plugin, device, VYRPLUGIN_ATTR_DEVICE_CATEGORY);
        const char* terminal =
            askText(plugin, device, VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME, "", text);
        // Decided at once, since terminal may point into text and the next askText overwrites it.
        const bool named = plugin != nullptr ? std::strcmp(terminal, "_") != 0 : device.named;
        // An id from the plug-in other than -1 is taken as final, and no bridge is looked up.
        if (askI32(plugin, device, VYRPLUGIN_ATTR_UPSTREAM_LINK_ID) == -1) {
            const char* map = askText(plugin, device, VYRPLUGIN_ATTR_UPSTREAM_MAP,
                                      device.upstreamMap.c_str(), text);
            if (std::strcmp(map, "_") != 0 && map[0] != '\0') {
                uint8_t bus = 0;
                bridge.getBridgeAddress(session, findBridgeOfDevice(device, map), &bus, nullptr,
                                        nullptr);
            }
        }
        const int32_t ports = plugin != nullptr
                                  ? askI32(plugin, device, VYRPLUGIN_ATTR_DOWNSTREAM_PORT_COUNT)
                                  : static_cast<int32_t>(device.portMaps.size());
        // A plug-in that leaves the count at -1 gets no ports, as the signed comparison fails at
        // once.
        for (int32_t port = 0; port < ports; ++port) {
            constructPort(device, static_cast<uint32_t>(port));
        }
        if (named) {
            askText(plugin, device, VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME, "", text);
        }
    }

    void constructPort(const sFloorDevice& device, uint32_t port) const
    {
        const sPluginEntries* plugin = pluginOf(device);
        tText text;
        // Per-port attributes are the base number plus the port, so port 3 asks for base + 3.
        askText(plugin, device, VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME + port, "", text);
        if (askI32(plugin, device, VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID + port) != -1) {
            return;  // not generated
        }
        // portMaps is empty for a plug-in's record, so indexing it has to be avoided there.
        const char* map = askText(plugin, device, VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP + port,
                                  plugin != nullptr ? "" : device.portMaps[port].c_str(), text);
        const uint32_t handle = findBridgeOfDevice(device, map);
        uint32_t linkId = 0;
        bridge.getAttributeU32(session, handle, kKoPciBrdAttrSecondaryBus, &linkId);
        char slotPath[400];
        slotPathOf(handle, slotPath, sizeof slotPath);
    }
};

// sState is defined in this file, so the constructor and destructor that make and delete it have
// to be here too.
cFloorEnumeration::cFloorEnumeration() : state(std::make_unique<sState>()) {}

cFloorEnumeration::~cFloorEnumeration()
{
    if (state->bridgeModule != nullptr) {
        state->destroyManager();
    }
}

void cFloorEnumeration::openAndCloseCold()
{
    // A manager left by reopenWarm goes first, within this call, so the steps below start with
    // nothing loaded.
    if (state->bridgeModule != nullptr) {
        state->destroyManager();
    }
    state->discoverPlugins();
    state->loadBridge();
    state->enumerate();
    state->destroyManager();
}

void cFloorEnumeration::reopenWarm()
{
    // The modules are loaded on the first call, or the first after a cold run; later calls cost
    // just the enumeration.
    if (state->bridgeModule == nullptr) {
        state->discoverPlugins();
        state->loadBridge();
    }
    state->enumerate();
}

uint32_t cFloorEnumeration::lastEndpointCount() const
{
    return state->endpointCount;
}

}  // namespace nKoVyrBench_15_0
