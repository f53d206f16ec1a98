#include "tools/vyrls/cLinkReader.h"

#include "tools/vyrls/Win32Access.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace nKoVyrLs_15_0 {
namespace {

// Format identifiers of the device properties read here, as pciprop.h and devpkey.h
// document them.
constexpr GUID kPciDeviceProperties = {
    0x3ab22e31, 0x8264, 0x4b4e, {0x9a, 0xf5, 0xa8, 0xd2, 0xd8, 0xe3, 0x3e, 0x62}};
constexpr GUID kDeviceProperties = {
    0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}};
constexpr DEVPROPKEY kCurrentLinkSpeed = {kPciDeviceProperties, 9};
constexpr DEVPROPKEY kCurrentLinkWidth = {kPciDeviceProperties, 10};
constexpr DEVPROPKEY kMaxLinkSpeed = {kPciDeviceProperties, 11};
constexpr DEVPROPKEY kMaxLinkWidth = {kPciDeviceProperties, 12};
constexpr DEVPROPKEY kLocationPaths = {kDeviceProperties, 37};

// -1 is INVALID_HANDLE_VALUE.

class cNode {
public:
    cNode(HDEVINFO set, SP_DEVINFO_DATA& info) : set(set), info(info) {}

    std::optional<uint32_t> number(const DEVPROPKEY& key) const
    {
        DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
        uint32_t value = 0;
        DWORD size = 0;
        if (!SetupDiGetDevicePropertyW(set, &info, &key, &type, reinterpret_cast<PBYTE>(&value),
                                       sizeof value, &size, 0) ||
            type != DEVPROP_TYPE_UINT32 || size != sizeof value) {
            return std::nullopt;
        }
        return value;
    }

    // The entries of a string list, in ASCII upper case; none beyond ASCII is a PCI path.
    std::vector<std::string> texts(const DEVPROPKEY& key) const
    {
        DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
        DWORD size = 0;
        SetupDiGetDevicePropertyW(set, &info, &key, &type, nullptr, 0, &size, 0);
        if (type != DEVPROP_TYPE_STRING_LIST || size < 2 || size > 65536) {
            return {};
        }
        std::vector<BYTE> bytes(size);
        if (!SetupDiGetDevicePropertyW(set, &info, &key, &type, bytes.data(), size, &size, 0)) {
            return {};
        }
        std::vector<std::string> entries(1);
        for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
            const unsigned unit = bytes[at] | (unsigned(bytes[at + 1]) << 8);
            if (unit == 0) {
                if (!entries.back().empty()) {
                    entries.emplace_back();
                }
                continue;
            }
            entries.back() +=
                unit < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(unit))) : '?';
        }
        entries.erase(std::remove(entries.begin(), entries.end(), std::string()), entries.end());
        return entries;
    }

    sLinkEnd link() const
    {
        return {number(kCurrentLinkSpeed), number(kCurrentLinkWidth), number(kMaxLinkSpeed),
                number(kMaxLinkWidth)};
    }

    // The location the built-in plug-in reads: bus, device and function as DWORDs.
    std::optional<uint32_t> handle() const
    {
        const HKEY opened =
            SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (opened == static_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            return std::nullopt;
        }
        const tRegistryKeyHandle parameters(opened);
        const tRegistryKeyHandle bus = openKey(parameters.get(), "BusProperties");
        if (!bus) {
            return std::nullopt;
        }
        uint32_t handle = 0;
        for (const char* name : {"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber"}) {
            const auto value = readValue(bus.get(), name);
            uint32_t number = 0;
            if (!value || value->type != REG_DWORD || value->data.size() != sizeof number) {
                return std::nullopt;
            }
            std::memcpy(&number, value->data.data(), sizeof number);
            if (number > 0xFF) {
                return std::nullopt;
            }
            handle = handle * 256 + number;
        }
        return handle;
    }

private:
    HDEVINFO set;
    SP_DEVINFO_DATA& info;
};

}  // namespace

cLinkReader::cLinkReader()
{
    const HDEVINFO opened =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (opened == INVALID_HANDLE_VALUE) {
        return;
    }
    const tDeviceInfoSet set(opened);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &info); ++index) {
        const cNode node(set.get(), info);
        const sLinkEnd link = node.link();
        if (!link.known()) {
            continue;
        }
        if (const auto handle = node.handle()) {
            endpoints.emplace(*handle, link);
        }
        for (const std::string& path : node.texts(kLocationPaths)) {
            locations.emplace(path, link);
        }
    }
}

void cLinkReader::apply(std::vector<sDeviceRecord>& devices) const
{
    for (sDeviceRecord& device : devices) {
        device.link = sLinkState{};
        if (const auto own = endpoints.find(device.handle); own != endpoints.end()) {
            device.link.device = own->second;
        }
        if (device.upstreamPortSlotPath.present()) {
            const auto bridge = locations.find(locationPathOf(device.upstreamPortSlotPath.value));
            if (bridge != locations.end()) {
                device.link.port = bridge->second;
            }
        }
    }
}

std::string locationPathOf(const std::string& slotPath)
{
    unsigned root = 0;
    int used = 0;
    if (std::sscanf(slotPath.c_str(), "MR%2x:%n", &root, &used) != 1 || used != 5) {
        return "";
    }
    std::vector<unsigned> steps;
    for (size_t at = static_cast<size_t>(used); at < slotPath.size();) {
        unsigned step = 0;
        int length = 0;
        if (std::sscanf(slotPath.c_str() + at, "%2x%n", &step, &length) != 1 || length != 2) {
            return "";
        }
        steps.push_back(step);
        at += 2;
        if (at < slotPath.size() && slotPath[at++] != ',') {
            return "";
        }
    }
    if (steps.empty()) {
        return "";
    }
    char text[24];
    std::snprintf(text, sizeof text, "PCIROOT(%X)", root);
    std::string path = text;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        std::snprintf(text, sizeof text, "#PCI(%02X%02X)", *step >> 3, *step & 7);
        path += text;
    }
    return path;
}

std::vector<sStoredProperty> linkProperties(HDEVINFO set, SP_DEVINFO_DATA& info)
{
    std::vector<sStoredProperty> stored;
    for (const DEVPROPKEY& key :
         {kCurrentLinkSpeed, kCurrentLinkWidth, kMaxLinkSpeed, kMaxLinkWidth, kLocationPaths}) {
        DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
        DWORD size = 0;
        SetupDiGetDevicePropertyW(set, &info, &key, &type, nullptr, 0, &size, 0);
        if (type == DEVPROP_TYPE_EMPTY || size > 65536) {
            continue;
        }
        std::vector<BYTE> data(size);
        if (!SetupDiGetDevicePropertyW(set, &info, &key, &type, data.data(), size, &size, 0)) {
            continue;
        }
        const GUID& g = key.fmtid;
        char name[64];
        std::snprintf(name, sizeof name,
                      "Properties\\{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\\%04X",
                      static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                      g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7],
                      static_cast<unsigned>(key.pid));
        stored.push_back({name, 0xFFFF0000u | type, std::move(data)});
    }
    return stored;
}

void readLinks(std::vector<sDeviceRecord>& devices)
{
    cLinkReader().apply(devices);
}

}  // namespace nKoVyrLs_15_0
