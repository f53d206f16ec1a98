// A saved --json output reads back into the records it was written from, so a window that
// opens it shows what vyrls showed on the machine.

#include "tools/vyrls/capture/JsonRecords.h"
#include "tools/vyrls/views/Views.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

std::string json(const std::vector<sDeviceRecord>& devices)
{
    std::ostringstream out;
    printJson(out, devices);
    return out.str();
}

TEST(JsonRecords, ReadsBackWhatJsonWrote)
{
    // The round trip is judged on JSON text: the records are written, read back and written again,
    // and the two texts must match, so no field by field comparison of records is needed.
    sDeviceRecord root;
    root.handle = 0x010001;
    root.deviceName = {kVyrManSuccess, "Host", false};
    root.terminalDeviceName = {kVyrManSuccess, "Host", false};
    // The one text here whose third member is true; its two bytes C3 A8 are a single UTF-8
    // character, so non-ASCII text makes the trip as well.
    root.modelName = {kVyrManSuccess, "Mod\xC3\xA8le", true};
    root.hopsFromTerminal = {kVyrManSuccess, 0};
    root.downstreamPortCount = {kVyrManSuccess, 2};
    root.deviceCategory = {kVyrManSuccess, 1};
    // The second port has a name that failed with an error status and a slot path left at its
    // defaults, so failed and unset values have to survive too, not just successful ones.
    root.ports = {{{kVyrManSuccess, "A", false}, {kVyrManSuccess, "MR00:00,00,E0", false}},
                  {{kVyrManErrSoftwareFault, "", false}, {}}};
    sDeviceRecord chassis;
    chassis.handle = 0x030001;
    chassis.chainName = {kVyrManErrInsufficientBufferSize, "", false};
    chassis.upstreamPortSlotPath = {kVyrManSuccess, "MR00:00,00,E0", false};
    const std::string written = json({root, chassis});
    EXPECT_EQ(json(devicesFromJson(written)), written);
}

TEST(JsonRecords, RefusesWhatJsonDoesNotWrite)
{
    // Each pair is an input and a fragment its error must contain. In the last, 65537 is 0x010001,
    // the same handle that location 01:00.1 stands for, so two spellings of one device count as a
    // duplicate.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "not JSON"},
        {"[]", "no \"devices\" array"},
        {R"({"devices": [{"deviceName": "Host"}]})", "device 1: has neither a handle"},
        {R"({"devices": [{"handle": 65537, "deviceName": 7}]})", "device 1 deviceName"},
        {R"({"devices": [{"location": "01:00.1"}, {"handle": 65537}]})", "01:00.1 appears twice"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            devicesFromJson(text);
            // Reached only when nothing was thrown; it records the failure without ending the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const cJsonRecordsError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST(JsonRecords, TakesDevicesInHandleOrder)
{
    // The input names bus 05 before bus 01, so handles that come out ascending show that the
    // reader sorts.
    const auto devices =
        devicesFromJson(R"({"devices": [{"location": "05:00.1"}, {"location": "01:00.1"}]})");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].handle, 0x010001u);
    EXPECT_EQ(devices[1].handle, 0x050001u);
}

}  // namespace
}  // namespace nKoVyrLs_15_0
