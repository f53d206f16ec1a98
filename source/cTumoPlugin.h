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
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "koerr/Exception.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/trace/tTrace.h"
#include "source/cTumoNodeReport.h"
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
        std::vector<sDownstreamPortInfo> downstreamPorts;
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

    // A port's property name, its prefix followed by the port number in decimal.
    class cPortPropertyName {
    public:
        explicit cPortPropertyName(std::string_view prefix) : prefixLength(prefix.size())
        {
            std::memcpy(text, prefix.data(), prefixLength);
        }
        // Port numbers stay below kMaxPorts, three digits at most.
        const char* of(uint32_t port)
        {
            static_assert(kMaxPorts <= 1000);
            char* at = text + prefixLength;
            if (port >= 100) {
                *at++ = char('0' + port / 100);
            }
            if (port >= 10) {
                *at++ = char('0' + port / 10 % 10);
            }
            *at++ = char('0' + port % 10);
            *at = '\0';
            return text;
        }

    private:
        char text[32] = {};
        size_t prefixLength;
    };

    // What kept a node out of the list: nothing, no map at all (no link endpoint device), or
    // a value that could not be read.
    enum class eUnread { kNothing, kNotEndpoint, kModelName, kCategory, kLocation };

    static bool readTextProperty(const tIterator& iterator, const char* name,
                                 std::string& destination);
    // `scratch` keeps its room from device to device, so that the ports are gathered without
    // growing a vector each time; the device's own vector is then sized once.
    static void scanPorts(const tIterator& iterator, sDeviceInformation& device,
                          std::vector<sDownstreamPortInfo>& scratch);
    static eUnread readDevice(const tIterator& iterator, sDeviceInformation& device,
                              std::vector<sDownstreamPortInfo>& scratch);
    static void traceNode(const tIterator& iterator, const sDeviceInformation& device,
                          eUnread unread);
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
    std::vector<sDownstreamPortInfo> scratch;
    for (; iterator.valid(); iterator.advance()) {
        auto device = std::make_shared<sDeviceInformation>();
        const eUnread unread = readDevice(iterator, *device, scratch);
        if (nKoTumo_15_0::libraryTrace().speaking()) {
            traceNode(iterator, *device, unread);
        }
        if (unread == eUnread::kNothing) {
            deviceList.push_back(std::move(device));
        }
    }
}

template <typename tIterator>
void cTumoPluginTemplated<tIterator>::finalize()
{
    deviceList.clear();
}

// What the trace says of a node that carries link endpoint properties: values of another type
// than documented, ports left out and, when the node is left out, why. A node that is no link
// endpoint device is named only when it has a model name.
template <typename tIterator>
void cTumoPluginTemplated<tIterator>::traceNode(const tIterator& iterator,
                                                const sDeviceInformation& device, eUnread unread)
{
    if (unread == eUnread::kNotEndpoint && !hasModelName(iterator)) {
        return;
    }
    using tReport = cTumoNodeReportTemplated<tIterator>;
    static_assert(tReport::kTextSize == kTextBufferSize &&
                  tReport::kNumberSize == kNumberBufferSize && tReport::kMaxPorts == kMaxPorts);
    const tReport report(iterator);
    const char* node = report.node().c_str();
    const auto ports = static_cast<uint32_t>(device.downstreamPorts.size());
    const auto event = [](const sNodeFinding& finding) {
        std::vector<nKoTumo_15_0::sTraceField> fields = finding.fields;
        fields.insert(fields.begin(), {"plugin", std::string(kPluginName)});
        return nKoTumo_15_0::formatTraceEvent(finding.event, fields);
    };
    for (const sNodeFinding& wrong : report.wrongTypes(ports)) {
        KOVYR_TRACE_EVENT(event(wrong), "plug-in \"%s\": %s: %s", kPluginName, node,
                          wrong.text.c_str());
    }
    if (const auto leftOut = report.portsLeftOut(ports)) {
        KOVYR_TRACE_EVENT(event(*leftOut), "plug-in \"%s\": %s: %s", kPluginName, node,
                          leftOut->text.c_str());
    }
    sNodeFinding reason;
    switch (unread) {
        case eUnread::kNothing:
            return;
        case eUnread::kNotEndpoint:
            reason = {
                "it has a modelName but neither vyrUpstreamMap nor vyrDsPortMap0 with "
                "vyrDsPortVisibleName0",
                nKoTumo_15_0::eTraceEvent::kNodeNotEndpoint, report.nodeFields()};
            break;
        case eUnread::kModelName:
            reason = report.whyUnreadable({"modelName"});
            break;
        case eUnread::kCategory:
            reason = report.whyUnreadable({"vyrDeviceCategory"});
            break;
        case eUnread::kLocation:
            reason = report.whyUnreadable({"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber"});
            break;
    }
    KOVYR_TRACE_EVENT(event(reason), "plug-in \"%s\": %s left out: %s", kPluginName, node,
                      reason.text.c_str());
}

// Asked only while the trace speaks, of nodes that are no link endpoint devices.
template <typename tIterator>
bool cTumoPluginTemplated<tIterator>::hasModelName(const tIterator& iterator)
{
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

// The ports are the gap-free run from port 0 that has both values. The property names are
// written in place: two of them for every port of every device of an open.
template <typename tIterator>
void cTumoPluginTemplated<tIterator>::scanPorts(const tIterator& iterator,
                                                sDeviceInformation& device,
                                                std::vector<sDownstreamPortInfo>& scratch)
{
    cPortPropertyName mapName("vyrDsPortMap");
    cPortPropertyName visibleName("vyrDsPortVisibleName");
    scratch.clear();
    for (uint32_t port = 0; port < kMaxPorts; ++port) {
        sDownstreamPortInfo& info = scratch.emplace_back();
        if (!readTextProperty(iterator, mapName.of(port), info.portMap) ||
            !readTextProperty(iterator, visibleName.of(port), info.visibleName)) {
            scratch.pop_back();
            break;
        }
    }
    device.downstreamPorts.assign(std::make_move_iterator(scratch.begin()),
                                  std::make_move_iterator(scratch.end()));
}

// Fills `device` from the current node; anything but kNothing leaves the node out.
template <typename tIterator>
auto cTumoPluginTemplated<tIterator>::readDevice(const tIterator& iterator,
                                                 sDeviceInformation& device,
                                                 std::vector<sDownstreamPortInfo>& scratch)
    -> eUnread
{
    scanPorts(iterator, device, scratch);
    if (!readTextProperty(iterator, "vyrUpstreamMap", device.upstreamMap) &&
        device.downstreamPorts.empty()) {
        return eUnread::kNotEndpoint;
    }
    if (!readTextProperty(iterator, "modelName", device.modelName)) {
        return eUnread::kModelName;
    }

    nKoTumo_15_0::tTumoStatus status;
    // Category data shorter than four bytes reads as if the missing bytes were zero.
    uint8_t category[kNumberBufferSize] = {};
    iterator.getDeviceProperty("vyrDeviceCategory", category, kNumberBufferSize, status);
    if (status.isError()) {
        return eUnread::kCategory;
    }
    device.deviceCategory = uint32_t{category[0]} | uint32_t{category[1]} << 8 |
                            uint32_t{category[2]} << 16 | uint32_t{category[3]} << 24;

    readTextProperty(iterator, "vyrTerminalDeviceName", device.terminalDeviceName);

    device.pciBusNumber = readBusByte(iterator, "pciBusNumber", status);
    device.pciDeviceNumber = readBusByte(iterator, "pciDeviceNumber", status);
    device.pciFunctionNumber = readBusByte(iterator, "pciFunctionNumber", status);
    return status.isError() ? eUnread::kLocation : eUnread::kNothing;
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
            return checkedAt(device.downstreamPorts, port).portMap;
        case kVyrPluginAttrDownstreamPortVisibleName:
            return checkedAt(device.downstreamPorts, port).visibleName;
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
