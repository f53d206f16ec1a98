#include "tools/vyrls/capture/cPluginCapture.h"

#include "include/kovyrplugin.h"
#include "tools/vyrls/Win32Access.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kInstancesKey = "SOFTWARE\\Kovyr\\TestPlugins\\";
constexpr int32_t kNotSupported = -388804;
constexpr int32_t kNamingRootWithoutName = -388807;
constexpr uint32_t kNoValue = 0xFFFFFFFFu;
constexpr uint32_t kMaxPorts = 256;
// The device indexes that kovyrmgr reads of one plug-in (kovyrplugin.h); the count is captured
// as the plug-in gave it, so that a replay leaves out the same indexes.
constexpr uint32_t kIndexesRead = VYRPLUGIN_MAX_DEVICE_INDEXES;
constexpr std::array<uint32_t, 3> kLocationAttributes = {VYRPLUGIN_ATTR_PCI_BUS_NUMBER,
                                                         VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER,
                                                         VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER};

using tInitialize = int32_t(VYRPLUGIN_CALL*)(void);
using tGetDeviceCount = int32_t(VYRPLUGIN_CALL*)(uint32_t*);
using tGetI32 = int32_t(VYRPLUGIN_CALL*)(uint32_t, uint32_t, int32_t*);
using tGetUtf8 = int32_t(VYRPLUGIN_CALL*)(uint32_t, uint32_t, char*);

struct sPluginExports {
    tInitialize initialize = nullptr;
    tInitialize finalize = nullptr;
    tGetDeviceCount getDeviceCount = nullptr;
    tGetI32 getI32 = nullptr;
    tGetUtf8 getUtf8 = nullptr;

    bool bind(HMODULE module)
    {
        initialize = entryPoint<tInitialize>(module, "vyrPlugin_initialize");
        finalize = entryPoint<tInitialize>(module, "vyrPlugin_finalize");
        getDeviceCount = entryPoint<tGetDeviceCount>(module, "vyrPlugin_getDeviceCount");
        getI32 = entryPoint<tGetI32>(module, "vyrPlugin_getDeviceAttributeI32");
        getUtf8 = entryPoint<tGetUtf8>(module, "vyrPlugin_getDeviceAttributeUTF8");
        return initialize && finalize && getDeviceCount && getI32 && getUtf8;
    }
};

// The test plug-in's value name of an attribute (its README's table).
std::string valueName(uint32_t attribute)
{
    static const std::array<std::pair<uint32_t, const char*>, 12> kNames = {{
        {VYRPLUGIN_ATTR_DEVICE_CATEGORY, "DeviceCategory"},
        {VYRPLUGIN_ATTR_PCI_BUS_NUMBER, "PciBusNumber"},
        {VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER, "PciDeviceNumber"},
        {VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER, "PciFunctionNumber"},
        {VYRPLUGIN_ATTR_UPSTREAM_LINK_ID, "UpstreamLinkId"},
        {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_COUNT, "DownstreamPortCount"},
        {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID, "DownstreamPortLinkId"},
        {VYRPLUGIN_ATTR_MODEL_NAME, "ModelName"},
        {VYRPLUGIN_ATTR_UPSTREAM_MAP, "UpstreamMap"},
        {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP, "DownstreamPortMap"},
        {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME, "DownstreamPortVisibleName"},
        {VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME, "TerminalDeviceName"},
    }};
    const uint32_t base = attribute & 0xFFFFFF00u;
    const bool indexed = base == VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID ||
                         base == VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP ||
                         base == VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME;
    for (const auto& [identifier, name] : kNames) {
        if (identifier == base) {
            return indexed ? name + std::to_string(attribute & 0xFFu) : std::string(name);
        }
    }
    return std::string();
}

bool printableAscii(const std::string& text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// One device's answers, written as the device key of the test plug-in.
class cDeviceAnswers {
public:
    cDeviceAnswers(const sPluginExports& plugin, uint32_t index, cRegFileWriter& file)
        : plugin(plugin), index(index), file(file)
    {
    }

    // The value, or kNoValue when there is none; false once an error ends the device.
    bool i32(uint32_t attribute, uint32_t& value)
    {
        int32_t answer = -1;
        const int32_t status = plugin.getI32(index, attribute, &answer);
        value = status == kNotSupported || status < 0 ? kNoValue : static_cast<uint32_t>(answer);
        if (status >= 0) {
            file.dwordValue(valueName(attribute), static_cast<uint32_t>(answer));
        }
        return record(attribute, status);
    }

    bool text(uint32_t attribute)
    {
        std::array<char, VYRPLUGIN_TEXT_BUFFER_SIZE> buffer{};
        const int32_t status = plugin.getUtf8(index, attribute, buffer.data());
        if (status >= 0) {
            // What kovyrmgr takes: up to the first zero. A text that fills the buffer without
            // one is kept whole, and the test plug-in hands out binary data as it is.
            const auto end = std::find(buffer.begin(), buffer.end(), '\0');
            const std::string value(buffer.begin(), end);
            std::vector<BYTE> data(value.begin(), value.end());
            if (end != buffer.end()) {
                data.push_back(0);
            }
            const bool quotable = end != buffer.end() && printableAscii(value);
            file.value(valueName(attribute), quotable ? REG_SZ : REG_BINARY, data);
        }
        return record(attribute, status) || (attribute == VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME &&
                                             status == kNamingRootWithoutName);
    }

private:
    bool record(uint32_t attribute, int32_t status)
    {
        if (status != 0 && status != kNotSupported) {
            file.dwordValue(valueName(attribute) + ".Status", static_cast<uint32_t>(status));
        }
        return status >= 0 || status == kNotSupported;
    }

    const sPluginExports& plugin;
    uint32_t index;
    cRegFileWriter& file;
};

// What the manager and the device model read of a device it keeps.
void captureAttributes(cDeviceAnswers& device)
{
    uint32_t value = 0;
    if (!device.text(VYRPLUGIN_ATTR_MODEL_NAME) ||
        !device.i32(VYRPLUGIN_ATTR_DEVICE_CATEGORY, value) ||
        !device.text(VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME) ||
        !device.i32(VYRPLUGIN_ATTR_UPSTREAM_LINK_ID, value)) {
        return;
    }
    if (value == kNoValue && !device.text(VYRPLUGIN_ATTR_UPSTREAM_MAP)) {
        return;
    }
    uint32_t ports = 0;
    if (!device.i32(VYRPLUGIN_ATTR_DOWNSTREAM_PORT_COUNT, ports) || ports == kNoValue) {
        return;
    }
    for (uint32_t port = 0; port < ports && port < kMaxPorts; ++port) {
        uint32_t link = 0;
        if (!device.text(VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME + port) ||
            !device.i32(VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID + port, link)) {
            return;
        }
        if (link == kNoValue && !device.text(VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP + port)) {
            return;
        }
    }
}

// The location answers of one index, asked as kovyrmgr asks them: in order, up to the first
// error.
struct sLocationAnswers {
    std::array<int32_t, 3> status{};
    std::array<int32_t, 3> answer{};
    size_t asked = 0;

    bool operator==(const sLocationAnswers& other) const
    {
        return asked == other.asked &&
               std::equal(status.begin(), status.begin() + asked, other.status.begin()) &&
               std::equal(answer.begin(), answer.begin() + asked, other.answer.begin());
    }
    bool readable() const { return asked == 3 && (status[2] >= 0 || status[2] == kNotSupported); }
    bool located() const
    {
        for (size_t at = 0; at < 3; ++at) {
            if (status[at] == kNotSupported || static_cast<uint32_t>(answer[at]) == kNoValue) {
                return false;
            }
        }
        return true;
    }
    uint32_t location() const
    {
        if (!located()) {
            return 0xFFFFFFu;
        }
        return (static_cast<uint32_t>(answer[0]) & 0xFF) << 16 |
               (static_cast<uint32_t>(answer[1]) & 0xFF) << 8 |
               (static_cast<uint32_t>(answer[2]) & 0xFF);
    }
};

sLocationAnswers askLocation(const sPluginExports& plugin, uint32_t index)
{
    sLocationAnswers answers;
    for (const uint32_t attribute : kLocationAttributes) {
        int32_t value = -1;
        const int32_t status = plugin.getI32(index, attribute, &value);
        answers.status[answers.asked] = status;
        answers.answer[answers.asked] = value;
        ++answers.asked;
        if (status < 0 && status != kNotSupported) {
            break;
        }
    }
    return answers;
}

void writeLocation(const sLocationAnswers& answers, cRegFileWriter& file)
{
    for (size_t at = 0; at < answers.asked; ++at) {
        const std::string name = valueName(kLocationAttributes[at]);
        if (answers.status[at] >= 0) {
            file.dwordValue(name, static_cast<uint32_t>(answers.answer[at]));
        }
        if (answers.status[at] != 0 && answers.status[at] != kNotSupported) {
            file.dwordValue(name + ".Status", static_cast<uint32_t>(answers.status[at]));
        }
    }
}

// A run of indexes that answer as the index before them is written as one range of the test
// plug-in's "Repeats", so that a plug-in announcing millions of copies of one device captures in
// a few lines.
void captureDevices(const sPluginExports& plugin, const std::string& key, uint32_t indexes,
                    std::set<uint32_t>& claimed, cRegFileWriter& file)
{
    std::string runs;
    sLocationAnswers last;
    uint32_t runStart = 0;  // 0: no run open
    const auto closeRun = [&](uint32_t end) {
        if (runStart != 0) {
            if (!runs.empty()) {
                runs += ',';
            }
            runs += std::to_string(runStart);
            runs += '-';
            runs += std::to_string(end - 1);
            runStart = 0;
        }
    };
    for (uint32_t index = 0; index < indexes; ++index) {
        const sLocationAnswers answers = askLocation(plugin, index);
        const bool claimedNow = answers.readable() && claimed.insert(answers.location()).second;
        if (!claimedNow && index > 0 && answers == last) {
            runStart = runStart == 0 ? index : runStart;
            continue;
        }
        closeRun(index);
        file.beginKey(key + "\\Device" + std::to_string(index));
        writeLocation(answers, file);
        last = answers;
        if (claimedNow) {
            cDeviceAnswers device(plugin, index, file);
            captureAttributes(device);
            last.asked = 0;  // a kept device's key holds more than its location: none repeats it
        }
    }
    closeRun(indexes);
    if (!runs.empty()) {
        file.beginKey(key);
        file.textValue("Repeats", runs);
    }
}

}  // namespace

bool cPluginCapture::loads(const std::string& libraryPath)
{
    const tModuleHandle module = loadLibrary(libraryPath);
    sPluginExports plugin;
    return module && plugin.bind(module.get());
}

bool cPluginCapture::capture(const std::string& libraryPath, const std::string& instance,
                             cRegFileWriter& file)
{
    const tModuleHandle module = loadLibrary(libraryPath);
    sPluginExports plugin;
    if (!module || !plugin.bind(module.get())) {
        return false;
    }
    const std::string key = kInstancesKey + instance;
    file.beginKey(key);
    const int32_t initialized = plugin.initialize();
    if (initialized != 0) {
        file.dwordValue("InitializeStatus", static_cast<uint32_t>(initialized));
    }
    if (initialized < 0) {
        plugin.finalize();
        return true;
    }
    uint32_t count = 0;
    const int32_t counted = plugin.getDeviceCount(&count);
    if (counted != 0) {
        file.dwordValue("GetDeviceCountStatus", static_cast<uint32_t>(counted));
    }
    if (counted < 0) {
        count = 0;
    }
    file.dwordValue("DeviceCount", count);
    captureDevices(plugin, key, std::min(count, kIndexesRead), claimed, file);
    plugin.finalize();
    return true;
}

}  // namespace nKoVyrLs_15_0
