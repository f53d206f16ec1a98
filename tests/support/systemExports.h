#pragma once
// Small helpers over the seven exports for the system tests.

#include <cstdint>
#include <cstring>
#include <source_location>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/statusNames.h"

namespace nKoSystemTest {

using nKoTestSupport::sStatus;

// Every integer attribute, and every string attribute that takes no port index.
inline constexpr uint32_t kEveryIntegerAttribute[] = {
    kVyrManAttrHopsFromTerminal, kVyrManAttrDownstreamPortCount, kVyrManAttrDeviceCategory,
    kVyrManAttrPciBusNumber,     kVyrManAttrPciDeviceNumber,     kVyrManAttrPciFunctionNumber};
inline constexpr uint32_t kEveryFixedText[] = {kVyrManAttrUpstreamPortSlotPath,
                                               kVyrManAttrUpstreamPortName,
                                               kVyrManAttrDeviceName,
                                               kVyrManAttrTerminalDeviceName,
                                               kVyrManAttrTerminalPortName,
                                               kVyrManAttrModelName,
                                               kVyrManAttrChainName};

// One session for the scope of a test; flags 1 so that success is 0.
class cSession {
public:
    explicit cSession(uint32_t flags = kVyrManInitNoWarning)
        : status(vyrManager_initialize(flags, &id))
    {
    }
    cSession(const cSession&) = delete;
    cSession& operator=(const cSession&) = delete;
    ~cSession()
    {
        if (status >= 0) {
            vyrManager_finalize(id);
        }
    }

    uint32_t id = 0;
    sStatus status;
};

// Whether the process has a manager: a query that needs one answers -388801 without.
inline bool managerExists()
{
    uint64_t count = 0;
    return vyrManager_getDeviceHandles(0xDEAD, nullptr, &count) != kVyrManErrSoftwareFault;
}

inline std::vector<uint32_t> handlesOf(
    uint32_t session, std::source_location caller = std::source_location::current())
{
    const testing::ScopedTrace trace(caller.file_name(), static_cast<int>(caller.line()),
                                     "handles of session " + std::to_string(session));
    uint64_t count = 0;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(session, nullptr, &count)),
              kVyrManErrInsufficientBufferSize);
    std::vector<uint32_t> handles(count);
    if (count != 0) {
        EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(session, handles.data(), &count)), 0);
    }
    return handles;
}

// The status of the query; `text` is what the buffer holds afterwards, `written` whether any
// byte of the buffer changed.
struct sTextAnswer {
    sStatus status;
    std::string text;
    bool written;
};

inline sTextAnswer readText(uint32_t session, uint32_t handle, uint32_t attribute)
{
    char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
    std::memset(buffer, 0x5A, sizeof buffer);
    sTextAnswer answer;
    answer.status = vyrManager_getDeviceAttributeUTF8(session, handle, attribute, buffer);
    answer.written = false;
    for (char byte : buffer) {
        answer.written = answer.written || byte != 0x5A;
    }
    const void* end = std::memchr(buffer, 0, sizeof buffer);
    answer.text = end ? std::string(buffer) : std::string();
    return answer;
}

// The caller's line and what it asked, for a failure inside an expect helper.
inline testing::Message askedFor(uint32_t handle, uint32_t attribute)
{
    return testing::Message() << "device " << nKoTestSupport::handleName(handle) << ", "
                              << nKoTestSupport::attributeName(attribute);
}

// "_" stands for "not supported": -388804 with nothing written.
inline void expectText(uint32_t session, uint32_t handle, uint32_t attribute,
                       const std::string& expected,
                       std::source_location caller = std::source_location::current())
{
    const sTextAnswer answer = readText(session, handle, attribute);
    const testing::ScopedTrace trace(caller.file_name(), static_cast<int>(caller.line()),
                                     askedFor(handle, attribute));
    if (expected == "_") {
        EXPECT_EQ(answer.status, kVyrManErrAttributeNotSupported);
        EXPECT_FALSE(answer.written);
    } else {
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.text, expected);
    }
}

// -1 stands for "not supported".
inline void expectInteger(uint32_t session, uint32_t handle, uint32_t attribute, int32_t expected,
                          std::source_location caller = std::source_location::current())
{
    int32_t value = 0x5A5A5A5A;
    const sStatus status = vyrManager_getDeviceAttributeI32(session, handle, attribute, &value);
    const testing::ScopedTrace trace(caller.file_name(), static_cast<int>(caller.line()),
                                     askedFor(handle, attribute));
    if (expected == -1) {
        EXPECT_EQ(status, kVyrManErrAttributeNotSupported);
        EXPECT_EQ(value, 0x5A5A5A5A);
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(value, expected);
    }
}

}  // namespace nKoSystemTest
