/*
 * kovyrmgr.hpp - C++17 binding of kovyrmgr.dll, header-only, over kovyrmgr.h.
 *
 *     #include <kovyrmgr.hpp>
 *
 *     kovyrmgr::cSession session;                     // vyrManager_initialize(kVyrManInitNoWarning)
 *     for (const kovyrmgr::cDevice& device : session.devices()) {
 *         std::cout << device.location().text() << ' ' << device.modelName().value_or("(none)") << '\n';
 *         for (const kovyrmgr::cPort& port : device.ports()) {
 *             std::cout << "  " << port.name().value_or("?") << ' ' << port.slotPath().value_or("?") << '\n';
 *         }
 *     }                                                // vyrManager_finalize in ~cSession
 *
 * A value that the device does not have (kVyrManErrAttributeNotSupported) is
 * an empty std::optional; every other failure throws cKovyrError, which
 * carries the status, its constant's name and its meaning. The handle buffer
 * protocol and the 256-byte string buffer stay inside.
 *
 * cDevice and cPort are light: a session identifier, a handle and a port
 * index. They read the library on every call and are valid while their
 * session is open.
 */
#ifndef KOVYRMGR_HPP
#define KOVYRMGR_HPP

#include "kovyrmgr.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if __cplusplus < 201703L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#error "kovyrmgr.hpp needs C++17"
#endif

namespace kovyrmgr {
inline namespace nKoVyrCpp_15_0 {

/* A failed call of the library: status() is the negative code it returned. */
class cKovyrError : public std::runtime_error {
public:
    /* `call` names the library function; it is kept, not copied: pass a string literal. */
    cKovyrError(int32_t status, const char* call)
        : std::runtime_error(describe(status, call)),
          code(status),
          function(call != nullptr ? call : "")
    {
    }

    int32_t status() const noexcept { return code; }
    /* The constant's name, e.g. "kVyrManErrInvalidParam"; "" for a code the header does not know. */
    const char* name() const noexcept { return orEmpty(kovyrmgr_statusName(code)); }
    /* The code's meaning in one line; "" for a code the header does not know. */
    const char* text() const noexcept { return orEmpty(kovyrmgr_statusText(code)); }
    /* The library function that returned the status. */
    const char* call() const noexcept { return function; }

private:
    static const char* orEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

    // What vyrls says of a code that the header does not know.
    static const char* fallbackText(int32_t status) noexcept
    {
        if (status <= -313000 && status > -314000) {
            return "status of the PCI bridge driver library";
        }
        return status < 0 ? "error passed on from a plug-in or the platform" : "warning";
    }

    // "vyrManager_initialize: -52006 kTumoErrNotFound: a registry key is missing ..."
    static std::string describe(int32_t status, const char* call)
    {
        std::string message = call != nullptr ? call : "kovyrmgr";
        message += ": " + std::to_string(status);
        if (const char* name = kovyrmgr_statusName(status)) {
            message += ' ';
            message += name;
        }
        const char* text = kovyrmgr_statusText(status);
        message += ": ";
        message += text != nullptr ? text : fallbackText(status);
        return message;
    }

    int32_t code;
    const char* function;  // always a literal
};

/* A PCI location bus:device.function; the handle of the device there. */
struct sLocation {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;

    static constexpr sLocation fromHandle(uint32_t handle) noexcept
    {
        return {static_cast<uint8_t>(handle >> 16), static_cast<uint8_t>(handle >> 8),
                static_cast<uint8_t>(handle)};
    }
    constexpr uint32_t handle() const noexcept { return bus * 65536u + device * 256u + function; }
    /* "bb:dd.f" in hexadecimal, as lspci and vyrls write it. */
    std::string text() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02x:%02x.%x", unsigned{bus}, unsigned{device},
                      unsigned{function});
        return text;
    }
    friend constexpr bool operator==(const sLocation& a, const sLocation& b) noexcept
    {
        return a.handle() == b.handle();
    }
    friend constexpr bool operator!=(const sLocation& a, const sLocation& b) noexcept
    {
        return !(a == b);
    }
};

namespace nDetail {

inline void check(int32_t status, const char* call)
{
    if (status < 0) {
        throw cKovyrError(status, call);
    }
}

inline std::optional<int32_t> readI32(uint32_t session, uint32_t handle, uint32_t attribute)
{
    int32_t value = 0;
    const int32_t status = vyrManager_getDeviceAttributeI32(session, handle, attribute, &value);
    if (status == kVyrManErrAttributeNotSupported) {
        return std::nullopt;
    }
    check(status, "vyrManager_getDeviceAttributeI32");
    return value;
}

// For the attributes that every device has: absence would be a fault of the library.
inline int32_t readRequiredI32(uint32_t session, uint32_t handle, uint32_t attribute)
{
    const std::optional<int32_t> value = readI32(session, handle, attribute);
    if (!value) {
        throw cKovyrError(kVyrManErrAttributeNotSupported, "vyrManager_getDeviceAttributeI32");
    }
    return *value;
}

inline std::optional<std::string> readText(uint32_t session, uint32_t handle, uint32_t attribute)
{
    char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
    const int32_t status = vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer);
    if (status == kVyrManErrAttributeNotSupported) {
        return std::nullopt;
    }
    check(status, "vyrManager_getDeviceAttributeUTF8");
    // Bounded: a missing terminator must not take the read past the buffer.
    const void* end = std::memchr(buffer, '\0', sizeof buffer);
    const size_t length = end != nullptr
                              ? static_cast<size_t>(static_cast<const char*>(end) - buffer)
                              : sizeof buffer;
    return std::string(buffer, length);
}

}  // namespace nDetail

/* Downstream port `index()` of a device. */
class cPort {
public:
    cPort(uint32_t session, uint32_t handle, uint32_t index) noexcept
        : sessionId(session), deviceHandle(handle), portIndex(index)
    {
    }

    uint32_t index() const noexcept { return portIndex; }
    /* kVyrManAttrDownstreamPortName + index */
    std::optional<std::string> name() const
    {
        return nDetail::readText(sessionId, deviceHandle,
                                 kVyrManAttrDownstreamPortName + portIndex);
    }
    /* kVyrManAttrDownstreamPortSlotPath + index */
    std::optional<std::string> slotPath() const
    {
        return nDetail::readText(sessionId, deviceHandle,
                                 kVyrManAttrDownstreamPortSlotPath + portIndex);
    }

private:
    uint32_t sessionId;
    uint32_t deviceHandle;
    uint32_t portIndex;
};

/* One device of a session; one accessor per public attribute. */
class cDevice {
public:
    /* A port index is one byte of an attribute identifier. */
    static constexpr int32_t kMaxPorts = 256;

    cDevice(uint32_t session, uint32_t handle) noexcept : sessionId(session), deviceHandle(handle)
    {
    }

    uint32_t handle() const noexcept { return deviceHandle; }
    sLocation location() const noexcept { return sLocation::fromHandle(deviceHandle); }

    std::optional<int32_t> hopsFromTerminal() const { return readI32(kVyrManAttrHopsFromTerminal); }
    int32_t downstreamPortCount() const { return readRequiredI32(kVyrManAttrDownstreamPortCount); }
    std::optional<int32_t> deviceCategory() const { return readI32(kVyrManAttrDeviceCategory); }
    int32_t pciBusNumber() const { return readRequiredI32(kVyrManAttrPciBusNumber); }
    int32_t pciDeviceNumber() const { return readRequiredI32(kVyrManAttrPciDeviceNumber); }
    int32_t pciFunctionNumber() const { return readRequiredI32(kVyrManAttrPciFunctionNumber); }

    std::optional<std::string> upstreamPortSlotPath() const
    {
        return readText(kVyrManAttrUpstreamPortSlotPath);
    }
    std::optional<std::string> upstreamPortName() const
    {
        return readText(kVyrManAttrUpstreamPortName);
    }
    std::optional<std::string> deviceName() const { return readText(kVyrManAttrDeviceName); }
    std::optional<std::string> terminalDeviceName() const
    {
        return readText(kVyrManAttrTerminalDeviceName);
    }
    std::optional<std::string> terminalPortName() const
    {
        return readText(kVyrManAttrTerminalPortName);
    }
    std::optional<std::string> modelName() const { return readText(kVyrManAttrModelName); }
    std::optional<std::string> chainName() const { return readText(kVyrManAttrChainName); }

    /* The downstream ports in index order; at most kMaxPorts. */
    std::vector<cPort> ports() const
    {
        const int32_t count = downstreamPortCount();
        std::vector<cPort> result;
        for (int32_t index = 0; index < count && index < kMaxPorts; ++index) {
            result.emplace_back(sessionId, deviceHandle, static_cast<uint32_t>(index));
        }
        return result;
    }
    /* Port `index`; its reads throw kVyrManErrInvalidParam when the device has no such port. */
    cPort port(uint32_t index) const noexcept { return cPort(sessionId, deviceHandle, index); }

private:
    std::optional<int32_t> readI32(uint32_t attribute) const
    {
        return nDetail::readI32(sessionId, deviceHandle, attribute);
    }
    int32_t readRequiredI32(uint32_t attribute) const
    {
        return nDetail::readRequiredI32(sessionId, deviceHandle, attribute);
    }
    std::optional<std::string> readText(uint32_t attribute) const
    {
        return nDetail::readText(sessionId, deviceHandle, attribute);
    }

    uint32_t sessionId;
    uint32_t deviceHandle;
};

/* An open session: a snapshot of the devices, closed when the object goes. Move-only. */
class cSession {
public:
    /* vyrManager_initialize(flags); throws cKovyrError when no session opens. */
    explicit cSession(uint32_t flags = kVyrManInitNoWarning)
    {
        uint32_t id = 0;
        initializeStatus = vyrManager_initialize(flags, &id);
        nDetail::check(initializeStatus, "vyrManager_initialize");
        sessionId = id;
        open = true;
    }

    ~cSession() { close(); }

    cSession(const cSession&) = delete;
    cSession& operator=(const cSession&) = delete;

    cSession(cSession&& other) noexcept
        : sessionId(other.sessionId),
          initializeStatus(other.initializeStatus),
          open(std::exchange(other.open, false))
    {
    }

    cSession& operator=(cSession&& other) noexcept
    {
        if (this != &other) {
            close();
            sessionId = other.sessionId;
            initializeStatus = other.initializeStatus;
            open = std::exchange(other.open, false);
        }
        return *this;
    }

    /* Closes the session now; nothing happens when it is closed already. */
    void close() noexcept
    {
        if (std::exchange(open, false)) {
            vyrManager_finalize(sessionId);
        }
    }

    bool isOpen() const noexcept { return open; }
    uint32_t id() const noexcept { return sessionId; }
    /* What vyrManager_initialize returned: 0, or the warning kVyrManWarnFlagBit0Clear. */
    int32_t openStatus() const noexcept { return initializeStatus; }

    /* Every device of the session in ascending handle order. */
    std::vector<cDevice> devices() const
    {
        std::vector<cDevice> result;
        for (const uint32_t handle : handles()) {
            result.emplace_back(requireOpen(), handle);
        }
        return result;
    }

    /* The device with this handle; throws kVyrManErrInvalidParam when the session has none. */
    cDevice device(uint32_t handle) const
    {
        const sLocation location = sLocation::fromHandle(handle);
        const std::optional<cDevice> found = find(location);
        if (!found || found->handle() != handle) {
            throw cKovyrError(kVyrManErrInvalidParam, "vyrManager_getDeviceHandle");
        }
        return *found;
    }

    /* The device at a PCI location, if the session has one there. */
    std::optional<cDevice> find(sLocation location) const
    {
        uint32_t handle = 0;
        const int32_t status = vyrManager_getDeviceHandle(
            requireOpen(), location.bus, location.device, location.function, &handle);
        // The session is open, so an invalid parameter can only be the location.
        if (status == kVyrManErrInvalidParam) {
            return std::nullopt;
        }
        nDetail::check(status, "vyrManager_getDeviceHandle");
        return cDevice(sessionId, handle);
    }

private:
    uint32_t requireOpen() const
    {
        if (!open) {
            throw cKovyrError(kVyrManErrInvalidParam, "kovyrmgr::cSession (closed)");
        }
        return sessionId;
    }

    // The count first, then the array; the count of a session never changes, but a
    // second refusal is answered with its new count once more rather than trusted blindly.
    std::vector<uint32_t> handles() const
    {
        const uint32_t session = requireOpen();
        uint64_t count = 0;
        int32_t status = vyrManager_getDeviceHandles(session, nullptr, &count);
        std::vector<uint32_t> handles;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (status != kVyrManErrInsufficientBufferSize) {
                break;
            }
            handles.resize(static_cast<size_t>(count));
            if (handles.empty()) {
                return handles;
            }
            uint64_t capacity = count;
            status = vyrManager_getDeviceHandles(session, handles.data(), &capacity);
            if (status >= 0) {
                return handles;
            }
            count = capacity;
        }
        nDetail::check(status < 0 ? status : kVyrManErrSoftwareFault,
                       "vyrManager_getDeviceHandles");
        return handles;
    }

    uint32_t sessionId = 0;
    int32_t initializeStatus = 0;
    bool open = false;
};

}  // namespace nKoVyrCpp_15_0
}  // namespace kovyrmgr

#endif /* KOVYRMGR_HPP */
