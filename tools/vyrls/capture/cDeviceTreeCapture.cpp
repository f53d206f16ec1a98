#include "tools/vyrls/capture/cDeviceTreeCapture.h"

#include "tools/vyrls/Win32Access.h"
#include "tools/vyrls/cLinkReader.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
// The buffer sizes of the built-in plug-in: a longer value does not count as found.
constexpr size_t kTextSize = 256;
constexpr size_t kNumberSize = 11;
constexpr unsigned kMaxPorts = 256;

struct sReadValue {
    std::string name;
    sRegistryValue value;
};

// The values of one property group, in the order read.
class cGroup {
public:
    explicit cGroup(HKEY parameters, const char* name)
        : key(parameters ? openKey(parameters, name) : tRegistryKeyHandle())
    {
    }

    // Whether the value exists and fits; an existing one is kept either way.
    bool read(const std::string& name, size_t size)
    {
        if (!key) {
            return false;
        }
        auto value = readValue(key.get(), name.c_str());
        if (!value) {
            return false;
        }
        const bool fits = value->data.size() <= size;
        collected.push_back({name, std::move(*value)});
        return fits;
    }

    // The values not read yet, as a --check's trace lists them all: a location in the other
    // key, a port after a gap, a value of another type.
    void readRest()
    {
        if (!key) {
            return;
        }
        for (const std::string& name : valueNames(key.get())) {
            const bool known =
                std::any_of(collected.begin(), collected.end(),
                            [&](const sReadValue& read) { return read.name == name; });
            auto value = known ? std::nullopt : readValue(key.get(), name.c_str());
            if (value) {
                collected.push_back({name, std::move(*value)});
            }
        }
    }

    const std::vector<sReadValue>& values() const { return collected; }

private:
    tRegistryKeyHandle key;
    std::vector<sReadValue> collected;
};

// Every location value: the trace names a node that is left out by all three, each read alone.
void readLocation(cGroup& bus)
{
    for (const char* name : {"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber"}) {
        bus.read(name, kNumberSize);
    }
}

// The built-in plug-in's reads of one device, each only when it would get there, and what its
// trace (on for vyrls --check) reads besides: the model name of a node without maps, and the
// location of a node with a map or a model name.
void readDevice(cGroup& device, cGroup& bus)
{
    bool ports = false;
    for (unsigned port = 0; port < kMaxPorts; ++port) {
        const std::string number = std::to_string(port);
        if (!device.read("vyrDsPortMap" + number, kTextSize) ||
            !device.read("vyrDsPortVisibleName" + number, kTextSize)) {
            break;
        }
        ports = true;
    }
    const bool mapped = device.read("vyrUpstreamMap", kTextSize) || ports;
    if (!mapped) {
        if (device.read("modelName", kTextSize)) {
            readLocation(bus);
        }
        return;
    }
    if (device.read("modelName", kTextSize) && device.read("vyrDeviceCategory", kNumberSize)) {
        device.read("vyrTerminalDeviceName", kTextSize);
    }
    readLocation(bus);
}

std::string instanceId(HDEVINFO set, SP_DEVINFO_DATA& info)
{
    DWORD size = 0;
    SetupDiGetDeviceInstanceIdA(set, &info, nullptr, 0, &size);
    std::vector<char> id(size + 1, '\0');
    if (size == 0 || !SetupDiGetDeviceInstanceIdA(set, &info, id.data(), size, nullptr)) {
        return std::string();
    }
    return id.data();
}

std::string guidText(const GUID& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

void writeGroup(cRegFileWriter& file, const std::string& path, const cGroup& group)
{
    if (group.values().empty()) {
        return;
    }
    file.beginKey(path);
    for (const sReadValue& read : group.values()) {
        file.value(read.name, read.value.type, read.value.data);
    }
}

// -1 is INVALID_HANDLE_VALUE.

}  // namespace

bool cDeviceTreeCapture::capture(cRegFileWriter& file)
{
    const HDEVINFO opened =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (opened == INVALID_HANDLE_VALUE) {
        err << "vyrls: the device tree cannot be listed (Win32 error " << GetLastError()
            << "); the capture holds no device of it\n";
        return false;
    }
    const tDeviceInfoSet set(opened);
    bool complete = true;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &info); ++index) {
        // A bridge node may have no Device Parameters: its groups stay empty.
        HKEY parameters =
            SetupDiOpenDevRegKey(set.get(), &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (parameters == static_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            parameters = nullptr;
        }
        const tRegistryKeyHandle parametersKey(parameters);
        cGroup device(parameters, "DeviceProperties");
        cGroup bus(parameters, "BusProperties");
        readDevice(device, bus);
        // The link state of an endpoint, and of a bridge that carries a location path.
        const std::vector<sStoredProperty> link = linkProperties(set.get(), info);
        const bool bridge = std::any_of(link.begin(), link.end(), [](const sStoredProperty& p) {
            return (p.type & 0xFFFF) == DEVPROP_TYPE_STRING_LIST;
        });
        if (device.values().empty() && !bridge) {
            continue;
        }
        device.readRest();
        bus.readRest();
        const std::string id = instanceId(set.get(), info);
        if (id.empty()) {
            err << "vyrls: a device with link endpoint properties has no instance ID; it is not in the capture\n";
            complete = false;
            continue;
        }
        const std::string path = kEnumKey + id;
        file.beginKey(path);
        const tRegistryKeyHandle instance = openKey(HKEY_LOCAL_MACHINE, path);
        const auto classGuid = instance ? readValue(instance.get(), "ClassGUID") : std::nullopt;
        if (classGuid) {
            file.value("ClassGUID", classGuid->type, classGuid->data);
        } else {
            file.textValue("ClassGUID", guidText(info.ClassGuid));
        }
        writeGroup(file, path + "\\Device Parameters\\DeviceProperties", device);
        writeGroup(file, path + "\\Device Parameters\\BusProperties", bus);
        for (const sStoredProperty& property : link) {
            file.beginKey(path + "\\" + property.key);
            file.value("", property.type, property.data);
        }
    }
    return complete;
}

}  // namespace nKoVyrLs_15_0
