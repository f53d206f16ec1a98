#include "tools/vyrls/cVyrSession.h"

#include "tools/vyrls/AnsiText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cLinkReader.h"
#include "tools/vyrls/cStatusError.h"

namespace nKoVyrLs_15_0 {
namespace {

sIntValue readInt(uint32_t session, uint32_t handle, uint32_t attribute)
{
    sIntValue result;
    int32_t value = -1;
    result.status = vyrManager_getDeviceAttributeI32(session, handle, attribute, &value);
    // Copied only when the status says present, so the -1 set above does not pass for a reading.
    if (result.present()) {
        result.value = value;
    }
    return result;
}

sTextValue readText(uint32_t session, uint32_t handle, uint32_t attribute)
{
    sTextValue result;
    char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
    result.status = vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer);
    if (result.present()) {
        // Bounded: a library that forgot the terminator must not take us past the buffer.
        size_t length = 0;
        while (length < sizeof buffer && buffer[length] != '\0') {
            ++length;
        }
        result.value = decodeAnsiText(std::string_view(buffer, length), result.ansi);
    }
    return result;
}

}  // namespace

cVyrSession::cVyrSession(uint32_t flags)
{
    uint32_t session = 0;
    const int32_t status = vyrManager_initialize(flags, &session);
    // Only negative codes are errors; a positive one is accepted. After the throw the destructor
    // does not run, so a session that never opened is not finalized.
    if (status < 0) {
        throw cStatusError("cannot open a session (vyrManager_initialize)", status);
    }
    sessionId = session;
}

cVyrSession::~cVyrSession()
{
    vyrManager_finalize(sessionId);
}

std::vector<uint32_t> cVyrSession::readHandles() const
{
    uint64_t count = 0;
    int32_t status = vyrManager_getDeviceHandles(sessionId, nullptr, &count);
    // Without a buffer the call is expected to report lack of room and store the count. Plain
    // success is refused too, and raised as kVyrManErrSoftwareFault so that the error does not
    // carry status 0.
    if (status != kVyrManErrInsufficientBufferSize) {
        throw cStatusError("cannot count the devices (vyrManager_getDeviceHandles)",
                           status == 0 ? kVyrManErrSoftwareFault : status);
    }
    std::vector<uint32_t> handles(static_cast<size_t>(count));
    // No devices is a valid result, not an error.
    if (handles.empty()) {
        return handles;
    }
    uint64_t capacity = count;
    status = vyrManager_getDeviceHandles(sessionId, handles.data(), &capacity);
    if (status != kVyrManSuccess) {
        throw cStatusError("cannot list the devices (vyrManager_getDeviceHandles)", status);
    }
    return handles;
}

std::vector<sDeviceRecord> cVyrSession::readDevices() const
{
    std::vector<sDeviceRecord> devices;
    for (const uint32_t handle : readHandles()) {
        devices.push_back(readDevice(handle));
    }
    readLinks(devices);
    return devices;
}

sDeviceRecord cVyrSession::readDevice(uint32_t handle) const
{
    sDeviceRecord record;
    record.handle = handle;
    for (const auto& attribute : kIntAttributes) {
        record.*attribute.member = readInt(sessionId, handle, attribute.id);
    }
    for (const auto& attribute : kTextAttributes) {
        record.*attribute.member = readText(sessionId, handle, attribute.id);
    }
    // An unreadable count gives no ports, and neither does a negative one, as the loop is then not
    // entered.
    const int32_t portCount =
        record.downstreamPortCount.present() ? record.downstreamPortCount.value : 0;
    // Port indexes are one byte of the identifier: 256 ports at most.
    for (int32_t port = 0; port < portCount && port <= 0xFF; ++port) {
        // The index is added to the base identifier: port 3 is read with
        // kVyrManAttrDownstreamPortName + 3.
        const uint32_t index = static_cast<uint32_t>(port);
        record.ports.push_back(
            {readText(sessionId, handle, kVyrManAttrDownstreamPortName + index),
             readText(sessionId, handle, kVyrManAttrDownstreamPortSlotPath + index)});
    }
    return record;
}

uint32_t cVyrSession::findDevice(uint8_t bus, uint8_t device, uint8_t function) const
{
    uint32_t handle = 0;
    const int32_t status = vyrManager_getDeviceHandle(sessionId, bus, device, function, &handle);
    if (status != kVyrManSuccess) {
        // Packs the location for formatLocation: 03:00.1 gives 3 * 65536 + 0 * 256 + 1 = 196609.
        const uint32_t wanted = bus * 65536u + device * 256u + function;
        throw cStatusError(
            "no device at " + formatLocation(wanted) + " (vyrManager_getDeviceHandle)", status);
    }
    return handle;
}

}  // namespace nKoVyrLs_15_0
