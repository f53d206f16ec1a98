#pragma once
// Status codes and attribute identifiers as a failing test prints them: by name beside the
// value, so that a failure says "kVyrManErrAttributeNotSupported" and "kVyrManAttrModelName"
// rather than two numbers.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "include/kovyrmgr.h"

namespace nKoTestSupport {

// A status code that gtest prints by name, "-388804 kVyrManErrAttributeNotSupported". It
// compares with plain codes, so `EXPECT_EQ(status, kVyrManErrInvalidParam)` reads as before.
// C++17 as well: the binding's test includes it.
struct sStatus {
    constexpr sStatus(int32_t code = 0) noexcept : code(code) {}
    friend constexpr bool operator==(sStatus a, sStatus b) { return a.code == b.code; }
    friend constexpr bool operator!=(sStatus a, sStatus b) { return a.code != b.code; }
    friend constexpr bool operator<(sStatus a, sStatus b) { return a.code < b.code; }
    friend constexpr bool operator<=(sStatus a, sStatus b) { return a.code <= b.code; }
    friend constexpr bool operator>(sStatus a, sStatus b) { return a.code > b.code; }
    friend constexpr bool operator>=(sStatus a, sStatus b) { return a.code >= b.code; }

    int32_t code;
};

inline void PrintTo(const sStatus& status, std::ostream* out)
{
    const char* name = kovyrmgr_statusName(status.code);
    *out << status.code << " " << (name != nullptr ? name : "(a code of no table)");
}

// The public attribute's constant name, with "+ N" for a port index; the number in hex for
// an identifier of no attribute.
inline std::string attributeName(uint32_t attribute)
{
    struct sName {
        uint32_t base;
        const char* name;
    };
    // clang-format off
    static constexpr sName kNames[] = {
        {kVyrManAttrHopsFromTerminal, "kVyrManAttrHopsFromTerminal"},
        {kVyrManAttrDownstreamPortCount, "kVyrManAttrDownstreamPortCount"},
        {kVyrManAttrDeviceCategory, "kVyrManAttrDeviceCategory"},
        {kVyrManAttrPciBusNumber, "kVyrManAttrPciBusNumber"},
        {kVyrManAttrPciDeviceNumber, "kVyrManAttrPciDeviceNumber"},
        {kVyrManAttrPciFunctionNumber, "kVyrManAttrPciFunctionNumber"},
        {kVyrManAttrUpstreamPortSlotPath, "kVyrManAttrUpstreamPortSlotPath"},
        {kVyrManAttrUpstreamPortName, "kVyrManAttrUpstreamPortName"},
        {kVyrManAttrDownstreamPortSlotPath, "kVyrManAttrDownstreamPortSlotPath"},
        {kVyrManAttrDownstreamPortName, "kVyrManAttrDownstreamPortName"},
        {kVyrManAttrDeviceName, "kVyrManAttrDeviceName"},
        {kVyrManAttrTerminalDeviceName, "kVyrManAttrTerminalDeviceName"},
        {kVyrManAttrTerminalPortName, "kVyrManAttrTerminalPortName"},
        {kVyrManAttrModelName, "kVyrManAttrModelName"},
        {kVyrManAttrChainName, "kVyrManAttrChainName"},
    };
    // clang-format on
    const uint32_t port = attribute & 0xFFu;
    for (const sName& each : kNames) {
        if (each.base == (attribute & ~0xFFu)) {
            return port == 0 ? each.name : each.name + std::string(" + ") + std::to_string(port);
        }
    }
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(attribute));
    return number;
}

// A device handle as its PCI location, "01:00.0"; a number that is none in hex.
inline std::string handleName(uint32_t handle)
{
    char text[16];
    if (handle > 0xFFFFFFu) {
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(handle));
        return text;
    }
    std::snprintf(text, sizeof text, "%02x:%02x.%x", static_cast<unsigned>((handle >> 16) & 0xFF),
                  static_cast<unsigned>((handle >> 8) & 0xFF),
                  static_cast<unsigned>(handle & 0xFF));
    return text;
}

}  // namespace nKoTestSupport
