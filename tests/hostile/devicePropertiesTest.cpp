// Device properties of the built-in plug-in's devices as a careless driver might leave them:
// texts that fill the 256-byte read buffer or overflow it, numbers of the wrong size. Through the
// exports, on the realistic machine with one more device X at 01:05.2.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"
#include "tests/support/cMachineFixture.h"

namespace nKoHostileTest {
namespace {

using nKoSystemTest::cSession;
using nKoSystemTest::expectInteger;
using nKoSystemTest::expectText;
using nKoSystemTest::handlesOf;
using nKoSystemTest::kRealisticHandles;
using nKoSystemTest::readText;
using nKoTestSupport::cMachineFixture;
using nKoTestSupport::kRegBinary;
using nKoTestSupport::kRegSz;
using nKoTestSupport::tBytes;

TEST(DeviceProperties, TextsAndNumbersOfAnySize)
{
    struct sCase {
        const char* what;
        bool bus;  // BusProperties, else DeviceProperties
        const char* name;
        uint32_t type;
        tBytes data;
        uint32_t handle;      // of X afterwards; 0: X is left out
        int32_t modelStatus;  // of X's model name
        int32_t category;
    };
    const tBytes fullBuffer(256, 'm');
    const tBytes overBuffer(257, 'm');
    const uint32_t x = 0x010502;
    const sCase cases[] = {
        // Read whole, but one byte too long for the caller's buffer with its zero byte.
        {"model name of 256 bytes without zero byte", false, "modelName", kRegBinary, fullBuffer, x,
         kVyrManErrInsufficientBufferSize, 1},
        {"model name over the read buffer", false, "modelName", kRegBinary, overBuffer, 0, 0, 0},
        {"terminal name over the read buffer", false, "vyrTerminalDeviceName", kRegSz, overBuffer,
         x, 0, 1},
        {"category of two bytes", false, "vyrDeviceCategory", kRegBinary, {5, 0}, x, 0, 5},
        {"category of twelve bytes", false, "vyrDeviceCategory", kRegBinary, tBytes(12, 1), 0, 0,
         0},
        {"function number without data", true, "pciFunctionNumber", kRegBinary, {}, 0x010500, 0, 1},
        {"bus number as text", true, "pciBusNumber", kRegSz, {'7', 0}, 0x370502, 0, 1},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        cMachineFixture machine;
        nKoSystemTest::addRealisticMachine(machine);
        const std::string key = machine.addDevice(nKoSystemTest::kEnumerator, "VYRDEV", "X");
        machine.setDeviceString(key, "modelName", "Extra");
        machine.setDeviceDword(key, "vyrDeviceCategory", 1);
        machine.setDeviceString(key, "vyrUpstreamMap", "");
        machine.setBusDword(key, "pciBusNumber", 1);
        machine.setBusDword(key, "pciDeviceNumber", 5);
        machine.setBusDword(key, "pciFunctionNumber", 2);
        if (c.bus) {
            machine.setBusProperty(key, c.name, c.type, c.data);
        } else {
            machine.setDeviceProperty(key, c.name, c.type, c.data);
        }
        cSession session;
        ASSERT_EQ(session.status, 0);
        std::vector<uint32_t> expected = kRealisticHandles;
        if (c.handle != 0) {
            expected.push_back(c.handle);
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(handlesOf(session.id), expected);
        if (c.handle == 0) {
            continue;
        }
        const auto model = readText(session.id, c.handle, kVyrManAttrModelName);
        EXPECT_EQ(model.status, c.modelStatus);
        if (c.modelStatus != 0) {
            EXPECT_FALSE(model.written);
        }
        expectInteger(session.id, c.handle, kVyrManAttrDeviceCategory, c.category);
        expectText(session.id, c.handle, kVyrManAttrDeviceName, "_");
    }
}

}  // namespace
}  // namespace nKoHostileTest
