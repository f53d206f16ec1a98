// The built-in plug-in over the machine's real device tree, with devices written by the machine
// fixture. The tree may hold other devices (under Wine it does), so ours are looked up by their
// model names, never counted.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "koerr/Exception.h"
#include "source/cTumoPlugin.h"
#include "tests/support/cMachineFixture.h"
#include "tests/support/pluginTestSupport.h"

namespace {

using namespace nKoVyrManager_15_0;
using namespace nKoVyrManager_15_0::nKoVyrPluginWrapper_15_0;
using nKoTestSupport::cMachineFixture;
using nKoTestSupport::dwordBytes;
using nKoTestSupport::kRegBinary;
using nKoTestSupport::kRegDword;
using nKoTestSupport::textBytes;

// The defaults are the answers for a device that writeMachine leaves unchanged. A case gives only
// the leading fields up to the one that differs: {0, 5} sets the ports and the bus and keeps both
// texts.
struct sExpected {
    int32_t ports = 0;
    // Comes from the first byte of the stored data. The DWORD 0x105 is stored as 05 01 00 00 and
    // gives 5; the text "7" gives its character code, 55.
    int32_t bus = 3;
    std::string upstreamMap = "d0f0";
    std::string terminalDeviceName = "_";
};

// `change` may be empty and runs after the standard values are written, so it can add to them or
// replace them. `expected` is not looked at when `listed` is false.
struct sDeviceCase {
    const char* model;
    std::function<void(cMachineFixture&, const std::string& device)> change;
    bool listed;
    sExpected expected;
};

// Without the name only the map is written, which makes an incomplete port. Port 2 in full is
// vyrDsPortMap2 = "d2f0" and vyrDsPortVisibleName2 = "Port2".
void writePort(cMachineFixture& machine, const std::string& device, unsigned port,
               bool withName = true)
{
    const std::string n = std::to_string(port);
    machine.setDeviceString(device, "vyrDsPortMap" + n, "d" + n + "f0");
    if (withName) {
        machine.setDeviceString(device, "vyrDsPortVisibleName" + n, "Port" + n);
    }
}

// Must stay above kCases, which keeps a pointer to this string's characters: objects in one source
// file are constructed from top to bottom. With its terminator the name takes 256 bytes, the
// longest text that is still read.
const std::string kLongModel(255, 'L');

// The model name is also the key by which a device is found again, so it has to be unique.
// writeMachine compares some of these names to leave a value out; rename them in both places.
const sDeviceCase kCases[] = {
    {"KovyrTestUpstreamOnly", nullptr, true, {}},
    {"KovyrTestPortZeroOnly",
     [](cMachineFixture& m, const std::string& d) { writePort(m, d, 0); },
     true,
     {1, 3, "_"}},
    {"KovyrTestNoMap", nullptr, false, {}},
    {"KovyrTestPortGap",
     [](cMachineFixture& m, const std::string& d) {
         writePort(m, d, 0);
         writePort(m, d, 1);
         // Port 2 has no visible name, so the run of ports ends there. Port 3 is complete but
         // comes after the gap, and the count is 2.
         writePort(m, d, 2, false);
         writePort(m, d, 3);
     },
     true,
     {2}},
    {"KovyrTest300Ports",
     [](cMachineFixture& m, const std::string& d) {
         // 44 more ports than are read. The test then asks for the name of the last counted one,
         // number 255, and expects "Port255".
         for (unsigned port = 0; port < 300; ++port) {
             writePort(m, d, port);
         }
     },
     true,
     {256}},
    {"KovyrTestCategory12Bytes",
     [](cMachineFixture& m, const std::string& d) {
         // One byte more than the 11 that are read. The category is required, so the whole device
         // drops out.
         m.setDeviceProperty(d, "vyrDeviceCategory", kRegBinary, nKoTestSupport::tBytes(12, 1));
     },
     false,
     {}},
    {"KovyrTestNoFunctionNumber", nullptr, false, {}},
    {"KovyrTestBusDword0x105",
     [](cMachineFixture& m, const std::string& d) { m.setBusDword(d, "pciBusNumber", 0x105); },
     true,
     {0, 5}},
    // Up to 11 bytes of data are read, whatever the type; the first byte is the number.
    {"KovyrTestBusQword",
     [](cMachineFixture& m, const std::string& d) {
         // The value is 0x100000006, stored low byte first. The 1 in the fifth byte must have no
         // effect on the answer, 6.
         m.setBusProperty(d, "pciBusNumber", nKoTestSupport::kRegQword, {6, 0, 0, 0, 1, 0, 0, 0});
     },
     true,
     {0, 6}},
    {"KovyrTestBus11Bytes",
     [](cMachineFixture& m, const std::string& d) {
         // The filler 0xEE would show up in the answer if anything beyond the first byte were
         // used.
         nKoTestSupport::tBytes data(11, 0xEE);
         data[0] = 8;
         m.setBusProperty(d, "pciBusNumber", kRegBinary, data);
     },
     true,
     {0, 8}},
    {"KovyrTestBus12Bytes",
     [](cMachineFixture& m, const std::string& d) {
         m.setBusProperty(d, "pciBusNumber", kRegBinary, nKoTestSupport::tBytes(12, 9));
     },
     false,
     {}},
    {"KovyrTestBusAsText",
     [](cMachineFixture& m, const std::string& d) { m.setBusString(d, "pciBusNumber", "7"); },
     true,
     {0, '7'}},
    {"KovyrTestTerminalName",
     [](cMachineFixture& m, const std::string& d) {
         // 255 characters and the terminator make 256 bytes, which just fit.
         m.setDeviceString(d, "vyrTerminalDeviceName", std::string(255, 't'));
     },
     true,
     {0, 3, "d0f0", std::string(255, 't')}},
    {"KovyrTestTerminalNameTooLong",
     [](cMachineFixture& m, const std::string& d) {
         // One character more makes 257 bytes. This text is optional, so the device stays listed
         // and answers "_", whereas a model name of that length leaves the device out.
         m.setDeviceString(d, "vyrTerminalDeviceName", std::string(256, 't'));
     },
     true,
     {}},
    {"KovyrTestModelOnlyInBusProperties",
     [](cMachineFixture& m, const std::string& d) { m.setBusString(d, "modelName", "x"); },
     false,
     {}},
    {kLongModel.c_str(), nullptr, true, {}},
};

class TumoPluginDevices : public ::testing::Test {
protected:
    // Writes every case as a device of its own: all values of a qualifying device, less what
    // the case's name or change takes away.
    void writeMachine()
    {
        for (size_t i = 0; i < std::size(kCases); ++i) {
            const sDeviceCase& c = kCases[i];
            const std::string model = c.model;
            // The case's index keeps the devices apart, since the other two arguments are the same
            // for all of them.
            const std::string device = machine.addDevice("KOVYRTEST", "TUMO", std::to_string(i));
            if (model != "KovyrTestModelOnlyInBusProperties") {
                machine.setDeviceString(device, "modelName", model);
            } else {
                machine.setBusString(device, "modelName", model);
            }
            machine.setDeviceProperty(device, "vyrDeviceCategory", kRegDword, dwordBytes(2));
            // Both names go without an upstream map. KovyrTestPortZeroOnly still qualifies,
            // because its change writes port 0; KovyrTestNoMap has neither and is left out.
            if (model != "KovyrTestNoMap" && model != "KovyrTestPortZeroOnly") {
                machine.setDeviceString(device, "vyrUpstreamMap", "d0f0");
            }
            machine.setBusDword(device, "pciBusNumber", 3);
            machine.setBusDword(device, "pciDeviceNumber", 4);
            if (model != "KovyrTestNoFunctionNumber") {
                machine.setBusDword(device, "pciFunctionNumber", 1);
            }
            // Has to come after the standard values: the change for 0x105, for example, replaces
            // the bus number 3 written above. A case with nullptr holds an empty function and is
            // skipped.
            if (c.change) {
                c.change(machine, device);
            }
        }
        // Over-long model names leave a device out; it must not show up under any name.
        const std::string tooLong = machine.addDevice("KOVYRTEST", "TUMO", "toolong");
        // One character longer than kLongModel. The other values are complete, so that the length
        // alone can be the reason for leaving the device out.
        machine.setDeviceString(tooLong, "modelName", std::string(256, 'L'));
        machine.setDeviceProperty(tooLong, "vyrDeviceCategory", kRegDword, dwordBytes(2));
        machine.setDeviceString(tooLong, "vyrUpstreamMap", "d0f0");
        machine.setBusDword(tooLong, "pciBusNumber", 3);
        machine.setBusDword(tooLong, "pciDeviceNumber", 4);
        machine.setBusDword(tooLong, "pciFunctionNumber", 1);
        // A device without any property key is walked past.
        machine.addDevice("KOVYRTEST", "TUMO", "bare");
    }

    // Model name to device index, over every device the plug-in listed.
    std::map<std::string, uint32_t> listedModels()
    {
        uint32_t count = 0;
        plugin.getDeviceCount(count);
        std::map<std::string, uint32_t> models;
        for (uint32_t index = 0; index < count; ++index) {
            std::string model;
            plugin.getDeviceAttributeUTF8(index, kVyrPluginAttrModelName, model);
            // Devices that share a model name collapse into the one with the highest index. That
            // can happen to other devices of the tree, but not to the cases, whose names differ.
            models[model] = index;
        }
        return models;
    }

    // Declared before the plug-in, so it is constructed first and destroyed last.
    cMachineFixture machine;
    cTumoPlugin plugin;
};

TEST_F(TumoPluginDevices, ListsTheQualifyingDevicesWithWhatTheyCarry)
{
    writeMachine();
    // Comes after writeMachine because the device list is built here; the queries below answer
    // from that list.
    plugin.initialize();
    const auto models = listedModels();
    for (const sDeviceCase& c : kCases) {
        // Shortened because kLongModel would put 255 characters into each failure message.
        SCOPED_TRACE(std::string(c.model).substr(0, 40));
        const auto found = models.find(c.model);
        // An ASSERT, since `found` is dereferenced below and must not be the end of the map when
        // the case is expected to be listed.
        ASSERT_EQ(found != models.end(), c.listed);
        if (!c.listed) {
            continue;
        }
        const uint32_t index = found->second;
        int32_t number = -1;
        plugin.getDeviceAttributeI32(index, kVyrPluginAttrDownstreamPortCount, number);
        EXPECT_EQ(number, c.expected.ports);
        plugin.getDeviceAttributeI32(index, kVyrPluginAttrPciBusNumber, number);
        EXPECT_EQ(number, c.expected.bus);
        plugin.getDeviceAttributeI32(index, kVyrPluginAttrPciDeviceNumber, number);
        EXPECT_EQ(number, 4);
        plugin.getDeviceAttributeI32(index, kVyrPluginAttrPciFunctionNumber, number);
        EXPECT_EQ(number, 1);
        plugin.getDeviceAttributeI32(index, kVyrPluginAttrDeviceCategory, number);
        EXPECT_EQ(number, 2);
        std::string text;
        plugin.getDeviceAttributeUTF8(index, kVyrPluginAttrUpstreamMap, text);
        EXPECT_EQ(text, c.expected.upstreamMap);
        plugin.getDeviceAttributeUTF8(index, kVyrPluginAttrTerminalDeviceName, text);
        EXPECT_EQ(text, c.expected.terminalDeviceName);
        // Without ports there is no last one, and subtracting 1 from 0 would turn into a huge
        // attribute number.
        if (c.expected.ports > 0) {
            const uint32_t last = static_cast<uint32_t>(c.expected.ports - 1);
            plugin.getDeviceAttributeUTF8(index, kVyrPluginAttrDownstreamPortVisibleName + last,
                                          text);
            EXPECT_EQ(text, "Port" + std::to_string(last));
        }
    }
    // Taking just the first 256 of the 257 stored bytes would produce exactly this name.
    for (const auto& [model, index] : models) {
        EXPECT_NE(model, std::string(256, 'L'));
    }
}

TEST_F(TumoPluginDevices, AnswersLinkIdentifiersAsNoValueAndRejectsTheIndexAfterTheLast)
{
    const std::string device = machine.addDevice("KOVYRTEST", "TUMO", "answers");
    machine.setDeviceString(device, "modelName", "KovyrTestAnswers");
    machine.setDeviceDword(device, "vyrDeviceCategory", 9);
    // Two ports and no upstream map: port 0 is what makes this device qualify, and 2 is the first
    // port number out of range.
    writePort(machine, device, 0);
    writePort(machine, device, 1);
    machine.setBusDword(device, "pciBusNumber", 8);
    machine.setBusDword(device, "pciDeviceNumber", 0);
    machine.setBusDword(device, "pciFunctionNumber", 0);
    plugin.initialize();
    const auto models = listedModels();
    ASSERT_EQ(models.count("KovyrTestAnswers"), 1u);
    const uint32_t index = models.at("KovyrTestAnswers");

    // The last attribute stands for port 5 of a device with two ports. It still answers -1,
    // because link identifiers are not checked against the port count.
    for (uint32_t attribute : {kVyrPluginAttrUpstreamLinkId, kVyrPluginAttrDownstreamPortLinkId,
                               kVyrPluginAttrDownstreamPortLinkId + 5}) {
        // Starts at a value other than -1, so the check proves that the answer was really written.
        int32_t value = 77;
        plugin.getDeviceAttributeI32(index, attribute, value);
        EXPECT_EQ(value, -1) << std::hex << attribute;
    }
    std::string text;
    // Port 2 is one past the last. Unlike the link identifiers, the map is looked up in the list
    // of ports, so the call fails with a range error.
    kovyrtest::expectRaised(
        [&] { plugin.getDeviceAttributeUTF8(index, kVyrPluginAttrDownstreamPortMap + 2, text); },
        koerr::kVyrManErrInvalidParam, {R"("stdexception":"invalid vector<T> subscript")"});
    // The count is asked for rather than taken as 1, since other devices may be listed too. Used
    // as an index it is the first invalid one.
    uint32_t count = 0;
    plugin.getDeviceCount(count);
    int32_t value = 77;
    kovyrtest::expectRaised(
        [&] { plugin.getDeviceAttributeI32(count, kVyrPluginAttrPciBusNumber, value); },
        koerr::kVyrManErrInvalidParam,
        {R"("file":"cTumoPlugin")", R"("stdexception":"invalid vector<T> subscript")"});
    EXPECT_EQ(value, 77);

    plugin.finalize();
    plugin.getDeviceCount(count);
    // Zero whatever else the tree holds, because finalize drops the complete list.
    EXPECT_EQ(count, 0u);
}

}  // namespace
