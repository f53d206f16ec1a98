#pragma once
// The built-in plug-in: takes as a link endpoint device every present device of the device
// tree whose registry properties carry a model name, a category, its PCI bus, device and
// function numbers and at least one relative map (upstream, or port 0's map and visible name).
//
// A template over the device iterator so that tests can walk a machine of their own; the
// library uses cTumoPlugin, instantiated once in cTumoPlugin.cpp.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "koerr/Exception.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/trace/tTrace.h"
#include "source/iVyrPlugin.h"

namespace nKoTumo_15_0 {
class tDeviceIterator;
}

namespace nKoVyrManager_15_0 {

// tIterator: constructed from a tTumoStatus& (records a failure to build the walk), valid(),
// advance(), and getDeviceProperty / getBusProperty (name, buffer, size, status) on the current
// device, which copy the raw data of the named value and leave the rest of the buffer alone.
template <typename tIterator>
class cTumoPluginTemplated : public nKoVyrPluginWrapper_15_0::iVyrPlugin {
public:
    // Texts are kept as the registry's ANSI interface returns them, unconverted.
    struct sDownstreamPortInfo {
        std::string visibleName = nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText;
        std::string portMap = nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText;
    };

    struct sDeviceInformation {
        uint8_t pciBusNumber = 0xFF;
        uint8_t pciDeviceNumber = 0xFF;
        uint8_t pciFunctionNumber = 0xFF;
        std::string modelName = nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText;
        uint32_t deviceCategory = 0;
        std::string upstreamMap = nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText;
        std::string terminalDeviceName = nKoVyrPluginWrapper_15_0::kVyrPluginNoValueText;
        // The position is the port number.
        std::vector<std::shared_ptr<sDownstreamPortInfo>> downstreamPorts;
    };

    static constexpr const char* kSourceFile = "cTumoPlugin";
    static constexpr const char* kPluginName = "TUMO Plugin";
    // Callers and stored error texts know range errors by this text.
    static constexpr const char* kRangeErrorText = "invalid vector<T> subscript";
    static constexpr uint32_t kMaxPorts = 256;
    static constexpr uint32_t kTextBufferSize = 256;
    static constexpr uint32_t kNumberBufferSize = 11;

    // Appends every qualifying device; does not empty the list first, since finalize always
    // comes before a further initialize.
    void initialize() override;
    void finalize() override;
    void getDeviceCount(uint32_t& count) override;
    void getDeviceAttributeI32(uint32_t index, uint32_t attribute, int32_t& value) override;
    void getDeviceAttributeUTF8(uint32_t index, uint32_t attribute, std::string& value) override;
    std::string getName() const override;

private:
    using tDevicePointer = std::shared_ptr<sDeviceInformation>;

    static bool readTextProperty(const tIterator& iterator, const char* name,
                                 std::string& destination);
    static void scanPorts(const tIterator& iterator, sDeviceInformation& device);
    static tDevicePointer readDevice(const tIterator& iterator, const char*& missing);
    static std::string describeNode(const tIterator& iterator);
    static bool hasModelName(const tIterator& iterator);
    static uint8_t readBusByte(const tIterator& iterator, const char* name,
                               nKoTumo_15_0::tTumoStatus& status);
    static int32_t answerI32(const sDeviceInformation& device, uint32_t attribute);
    static const std::string& answerUTF8(const sDeviceInformation& device, uint32_t attribute);
    static void requireNoIndex(uint32_t attribute);
    [[noreturn]] static void raiseRangeError(const std::out_of_range& error);

    template <typename tElement>
    static const tElement& checkedAt(const std::vector<tElement>& elements, size_t index)
    {
        if (index >= elements.size()) {
            throw std::out_of_range(kRangeErrorText);
        }
        return elements[index];
    }

    std::vector<tDevicePointer> deviceList;
};

using cTumoPlugin = cTumoPluginTemplated<nKoTumo_15_0::tDeviceIterator>;
extern template class cTumoPluginTemplated<nKoTumo_15_0::tDeviceIterator>;

// --- Enumeration --------------------------------------------------------------------------

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::initialize()
{
    nKoTumo_15_0::tTumoStatus status;
    tIterator iterator(status);
    status.throwIfError();
    for (; iterator.valid(); iterator.advance()) {
        const char* missing = nullptr;
        if (tDevicePointer device = readDevice(iterator, missing)) {
            deviceList.push_back(std::move(device));
        } else if (missing != nullptr) {
            KOVYR_TRACE("plug-in \"%s\": device node %s left out: %s is missing or unreadable",
                        kPluginName, describeNode(iterator).c_str(), missing);
        } else if (hasModelName(iterator)) {
            KOVYR_TRACE(
                "plug-in \"%s\": device node %s left out: it has a modelName but neither "
                "vyrUpstreamMap nor vyrDsPortMap0 with vyrDsPortVisibleName0",
                kPluginName, describeNode(iterator).c_str());
        }
    }
}

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::finalize()
{
    deviceList.clear();
}

// For the trace only: the node's location as far as it can be read, "04:00.?". Its place in
// the device walk would say nothing: the walk holds every device of the machine.
template <typename tIterator>
std::string cTumoPluginTemplated<tIterator>::describeNode(const tIterator& iterator)
{
    std::string text;
    const char* const names[] = {"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber"};
    const char* const separators[] = {":", ".", ""};
    for (size_t part = 0; part < 3; ++part) {
        nKoTumo_15_0::tTumoStatus status;
        const unsigned value = readBusByte(iterator, names[part], status);
        char digits[8];
        std::snprintf(digits, sizeof digits, part == 2 ? "%x" : "%02x", value);
        text.append(status.isError() ? (part == 2 ? "?" : "??") : digits).append(separators[part]);
    }
    return text;
}

// Asked only while the trace speaks, of nodes that are no link endpoint devices.
template <typename tIterator>
bool cTumoPluginTemplated<tIterator>::hasModelName(const tIterator& iterator)
{
    if (!nKoTumo_15_0::libraryTrace().speaking()) {
        return false;
    }
    std::string modelName;
    return readTextProperty(iterator, "modelName", modelName);
}

// Any failure counts as "not found" and is dropped.
template <typename tIterator>
bool cTumoPluginTemplated<tIterator>::readTextProperty(const tIterator& iterator, const char* name,
                                                       std::string& destination)
{
    nKoTumo_15_0::tTumoStatus status;
    // Cleared, because the read leaves the bytes beyond the data as they were and stored text
    // need not carry its terminator.
    char buffer[kTextBufferSize] = {};
    iterator.getDeviceProperty(name, buffer, kTextBufferSize, status);
    if (status.isError()) {
        return false;
    }
    destination.assign(buffer, strnlen(buffer, kTextBufferSize));
    return true;
}

// The ports are the gap-free run from port 0 that has both values.
template <typename tIterator>
void cTumoPluginTemplated<tIterator>::scanPorts(const tIterator& iterator,
                                                sDeviceInformation& device)
{
    for (uint32_t port = 0; port < kMaxPorts; ++port) {
        const std::string number = std::to_string(port);
        auto info = std::make_shared<sDownstreamPortInfo>();
        if (!readTextProperty(iterator, ("vyrDsPortMap" + number).c_str(), info->portMap)) {
            return;
        }
        if (!readTextProperty(iterator, ("vyrDsPortVisibleName" + number).c_str(),
                              info->visibleName)) {
            return;
        }
        device.downstreamPorts.push_back(std::move(info));
    }
}

// Null when the current device is not a link endpoint device; `missing` then names the
// property that a device with a map lacks.
template <typename tIterator>
typename cTumoPluginTemplated<tIterator>::tDevicePointer
cTumoPluginTemplated<tIterator>::readDevice(const tIterator& iterator, const char*& missing)
{
    auto device = std::make_shared<sDeviceInformation>();
    scanPorts(iterator, *device);
    if (!readTextProperty(iterator, "vyrUpstreamMap", device->upstreamMap) &&
        device->downstreamPorts.empty()) {
        return nullptr;
    }
    missing = "modelName";
    if (!readTextProperty(iterator, "modelName", device->modelName)) {
        return nullptr;
    }
    missing = "vyrDeviceCategory";

    nKoTumo_15_0::tTumoStatus status;
    // Category data shorter than four bytes reads as if the missing bytes were zero.
    uint8_t category[kNumberBufferSize] = {};
    iterator.getDeviceProperty("vyrDeviceCategory", category, kNumberBufferSize, status);
    if (status.isError()) {
        return nullptr;
    }
    device->deviceCategory = uint32_t{category[0]} | uint32_t{category[1]} << 8 |
                             uint32_t{category[2]} << 16 | uint32_t{category[3]} << 24;

    readTextProperty(iterator, "vyrTerminalDeviceName", device->terminalDeviceName);

    device->pciBusNumber = readBusByte(iterator, "pciBusNumber", status);
    device->pciDeviceNumber = readBusByte(iterator, "pciDeviceNumber", status);
    device->pciFunctionNumber = readBusByte(iterator, "pciFunctionNumber", status);
    missing = "pciBusNumber, pciDeviceNumber or pciFunctionNumber";
    if (status.isError()) {
        return nullptr;
    }
    missing = nullptr;
    return device;
}

// The type of the value plays no part: the first byte of its data, the low byte of a DWORD.
// Does nothing once the status holds an error; a value without data reads as 0.
template <typename tIterator>
uint8_t cTumoPluginTemplated<tIterator>::readBusByte(const tIterator& iterator, const char* name,
                                                     nKoTumo_15_0::tTumoStatus& status)
{
    uint8_t buffer[kNumberBufferSize] = {};
    iterator.getBusProperty(name, buffer, kNumberBufferSize, status);
    return buffer[0];
}

// --- Answers ------------------------------------------------------------------------------

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::getDeviceCount(uint32_t& count)
{
    count = static_cast<uint32_t>(deviceList.size());
}

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::getDeviceAttributeI32(uint32_t index, uint32_t attribute,
                                                            int32_t& value)
{
    try {
        value = answerI32(*checkedAt(deviceList, index), attribute);
    } catch (const std::out_of_range& error) {
        raiseRangeError(error);
    }
}

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::getDeviceAttributeUTF8(uint32_t index, uint32_t attribute,
                                                             std::string& value)
{
    try {
        value = answerUTF8(*checkedAt(deviceList, index), attribute);
    } catch (const std::out_of_range& error) {
        raiseRangeError(error);
    }
}

template <typename tIterator>
std::string cTumoPluginTemplated<tIterator>::getName() const
{
    return kPluginName;
}

template <typename tIterator>
int32_t cTumoPluginTemplated<tIterator>::answerI32(const sDeviceInformation& device,
                                                   uint32_t attribute)
{
    using namespace nKoVyrPluginWrapper_15_0;
    const uint32_t base = attribute & ~kVyrPluginAttrIndexMask;
    // The built-in plug-in gives maps, never link identifiers; any port number is accepted.
    if (base == kVyrPluginAttrDownstreamPortLinkId) {
        return kVyrPluginNoValueI32;
    }
    requireNoIndex(attribute);
    switch (base) {
        case kVyrPluginAttrDeviceCategory:
            return static_cast<int32_t>(device.deviceCategory);
        case kVyrPluginAttrPciBusNumber:
            return device.pciBusNumber;
        case kVyrPluginAttrPciDeviceNumber:
            return device.pciDeviceNumber;
        case kVyrPluginAttrPciFunctionNumber:
            return device.pciFunctionNumber;
        case kVyrPluginAttrUpstreamLinkId:
            return kVyrPluginNoValueI32;
        case kVyrPluginAttrDownstreamPortCount:
            return static_cast<int32_t>(device.downstreamPorts.size());
        default:
            KOERR_THROW(kVyrManErrInvalidParam);
    }
}

template <typename tIterator>
const std::string& cTumoPluginTemplated<tIterator>::answerUTF8(const sDeviceInformation& device,
                                                               uint32_t attribute)
{
    using namespace nKoVyrPluginWrapper_15_0;
    const uint32_t base = attribute & ~kVyrPluginAttrIndexMask;
    const uint32_t port = attribute & kVyrPluginAttrIndexMask;
    switch (base) {
        case kVyrPluginAttrDownstreamPortMap:
            return checkedAt(device.downstreamPorts, port)->portMap;
        case kVyrPluginAttrDownstreamPortVisibleName:
            return checkedAt(device.downstreamPorts, port)->visibleName;
        case kVyrPluginAttrModelName:
            requireNoIndex(attribute);
            return device.modelName;
        case kVyrPluginAttrUpstreamMap:
            requireNoIndex(attribute);
            return device.upstreamMap;
        case kVyrPluginAttrTerminalDeviceName:
            requireNoIndex(attribute);
            return device.terminalDeviceName;
        default:
            KOERR_THROW(kVyrManErrInvalidParam);
    }
}

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::requireNoIndex(uint32_t attribute)
{
    if ((attribute & nKoVyrPluginWrapper_15_0::kVyrPluginAttrIndexMask) != 0) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
}

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::raiseRangeError(const std::out_of_range& error)
{
    KOERR_THROW_EXTRA(kVyrManErrInvalidParam, {{"stdexception", error.what()}});
}

}  // namespace nKoVyrManager_15_0
