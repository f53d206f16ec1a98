// The device walk over the target's device tree, with devices written by the
// machine fixture. The tree may hold other devices (Wine's prefix does), so the
// tests find their own by a marker property.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "koerr/koerrStatusCodes.h"
#include "kotumo/protons/enumeration/windows/tDeviceIterator.h"
#include "tests/support/cMachineFixture.h"
#ifndef _WIN32
#include "hostwin/hostwinTest.h"
#endif

namespace {

using nKoTestSupport::cMachineFixture;
using nKoTumo_15_0::tDeviceIterator;
using nKoTumo_15_0::tTumoStatus;
namespace ts = nKoTestSupport;

constexpr const char* kEnumerator = "KOVYRTEST";
constexpr const char* kMarker = "kovyrTestMarker";

// The marker of the current device, "" when it has none.
std::string markerOf(const tDeviceIterator& device)
{
    // The buffer starts zeroed and the read is offered one byte less than its size, so the last
    // byte stays zero and the text is terminated even if the stored data is not.
    char marker[64] = {};
    // A fresh status for each read: a device without the marker sets an error, which would block
    // later reads on the same status and, if it were the walk's own, fail the check at its end.
    tTumoStatus status;
    device.getDeviceProperty(kMarker, marker, sizeof marker - 1, status);
    return status.code == 0 ? marker : "";
}

// Calls `visit` on each device that carries a marker; returns how often each marker came.
std::map<std::string, int> walk(
    const std::function<void(const std::string&, const tDeviceIterator&)>& visit = {})
{
    std::map<std::string, int> seen;
    tTumoStatus status;
    for (tDeviceIterator device(status); device.valid(); device.advance()) {
        const std::string marker = markerOf(device);
        // Devices that the tests did not write are passed over here, so they appear neither in the
        // counts nor in the visits.
        if (marker.empty()) {
            continue;
        }
        ++seen[marker];
        if (visit) {
            visit(marker, device);
        }
    }
    // Reaching the end of the set must not leave an error behind.
    EXPECT_EQ(status.code, 0);
    return seen;
}

// Gives each test its own machine fixture and a way to write devices that walk() can recognise.
class DeviceIteratorTest : public ::testing::Test {
protected:
    // The name doubles as the marker's value, so walk() reports devices by the names used here.
    // The returned key serves to add further properties.
    std::string addDevice(const std::string& name, bool withClassGuid = true)
    {
        const std::string key = machine.addDevice(kEnumerator, name, "0", withClassGuid);
        machine.setDeviceString(key, kMarker, name);
        return key;
    }
    cMachineFixture machine;
};

TEST_F(DeviceIteratorTest, VisitsEachListedDeviceOnce)
{
    addDevice("FULL");
    addDevice("SECOND");
    addDevice("NOCLASS", false);
    // NOCLASS is missing because a device without a class GUID is not visited. The counts of 1
    // also rule out a device that comes twice.
    EXPECT_EQ(walk(), (std::map<std::string, int>{{"FULL", 1}, {"SECOND", 1}}));
}

TEST_F(DeviceIteratorTest, ReadsBothPropertyGroupsWithoutLookingAtTypes)
{
    const std::string full = addDevice("FULL");
    machine.setDeviceString(full, "modelName", "HA-100");
    // One bus value is stored as a number and the other as a string; both are read below through
    // the same call, which copies bytes and leaves their meaning to the caller.
    machine.setBusDword(full, "pciBusNumber", 0x0305);
    machine.setBusString(full, "pciDeviceNumber", "7");
    const std::string noBus = addDevice("NOBUS");
    machine.setDeviceString(noBus, "modelName", "CH-2");

    int visited = 0;
    walk([&](const std::string& marker, const tDeviceIterator& device) {
        ++visited;
        tTumoStatus status;
        char model[16];
        // The filler makes it visible which bytes the read wrote.
        std::memset(model, 'Z', sizeof model);
        device.getDeviceProperty("modelName", model, sizeof model, status);
        EXPECT_EQ(status.code, 0);
        if (marker == "NOBUS") {
            EXPECT_STREQ(model, "CH-2");
            // This device has no bus values, so the read must report not found and leave the
            // preset pattern in place.
            uint32_t bus = 0xAAAAAAAA;
            device.getBusProperty("pciBusNumber", &bus, sizeof bus, status);
            EXPECT_EQ(status.code, koerr::kTumoErrNotFound);
            EXPECT_STREQ(status.file, "tWinRegistryKey");
            EXPECT_EQ(bus, 0xAAAAAAAAu);
            return;
        }
        // Bytes past the data keep what they held.
        EXPECT_EQ(std::string(model, 7), std::string("HA-100\0", 7));
        // "HA-100" takes seven bytes with its terminator, indexes 0 to 6, so index 7 is the first
        // that must still hold the filler.
        EXPECT_EQ(model[7], 'Z');
        uint32_t bus = 0;
        device.getBusProperty("pciBusNumber", &bus, sizeof bus, status);
        EXPECT_EQ(bus, 0x0305u);
        char text[4] = {'Z', 'Z', 'Z', 'Z'};
        device.getBusProperty("pciDeviceNumber", text, sizeof text, status);
        // "7" and its terminator fill two bytes; the third still holds 'Z'.
        EXPECT_EQ(std::string(text, 3), std::string("7\0Z", 3));
        EXPECT_EQ(status.code, 0);
    });
    // The checks inside the callback prove nothing if it never runs, so the visits are counted
    // too.
    EXPECT_EQ(visited, 2);
}

// What the trace tells of a node: its instance ID (Windows and Wine give it in capitals) and
// each value of a property key with its type and size; a missing key lists nothing.
TEST_F(DeviceIteratorTest, ListsAGroupsValuesWithTypesAndGivesTheInstanceId)
{
    const std::string key = addDevice("LISTED");
    machine.setDeviceProperty(key, "binary", ts::kRegBinary, {1, 2, 3});
    machine.setDeviceDword(key, "number", 7);
    walk([&](const std::string&, const tDeviceIterator& device) {
        std::string id = device.instanceId();
        for (char& c : id) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(id, std::string(kEnumerator) + "\\LISTED\\0");

        nKoTumo_15_0::tPropertyValueList values;
        ASSERT_TRUE(device.listDeviceProperties(values));
        std::map<std::string, std::pair<uint32_t, uint32_t>> listed;
        for (const auto& value : values) {
            listed[value.name] = {value.type, value.size};
        }
        EXPECT_EQ(listed, (std::map<std::string, std::pair<uint32_t, uint32_t>>{
                              {"binary", {ts::kRegBinary, 3}},
                              {"number", {ts::kRegDword, 4}},
                              {kMarker, {ts::kRegSz, 7}}}));
        values.push_back({"stale", 0, 0});
        EXPECT_FALSE(device.listBusProperties(values));
        EXPECT_TRUE(values.empty());
    });
}

TEST_F(DeviceIteratorTest, DataLargerThanTheBufferIsBufferTooSmall)
{
    const std::string key = addDevice("SIZES");
    machine.setDeviceProperty(key, "eight", ts::kRegBinary, {1, 2, 3, 4, 5, 6, 7, 8});
    walk([&](const std::string&, const tDeviceIterator& device) {
        uint8_t buffer[8] = {};
        tTumoStatus exact;
        // Eight bytes into a buffer of eight is still a fit; one byte less, below, is an error
        // rather than a cut value.
        device.getDeviceProperty("eight", buffer, 8, exact);
        EXPECT_EQ(exact.code, 0);
        EXPECT_EQ(buffer[7], 8);

        tTumoStatus tooSmall;
        device.getDeviceProperty("eight", buffer, 7, tooSmall);
        EXPECT_EQ(tooSmall.code, koerr::kTumoErrBufferTooSmall);
        EXPECT_STREQ(tooSmall.file, "tWinRegistryKey");
        EXPECT_STREQ(tooSmall.component, "kovyrmgr");
    });
}

TEST_F(DeviceIteratorTest, AFailedReadLeavesLaterReadsOnItsStatusAlone)
{
    const std::string key = addDevice("FIRST");
    machine.setDeviceString(key, "modelName", "HA-100");
    walk([&](const std::string&, const tDeviceIterator& device) {
        tTumoStatus status;
        char buffer[16] = "untouched";
        device.getDeviceProperty("noSuchValue", buffer, sizeof buffer, status);
        ASSERT_EQ(status.code, koerr::kTumoErrNotFound);
        // A full copy of the failed status, compared byte by byte at the end, so that a change to
        // its location would show as well as a change to its code.
        const tTumoStatus first = status;
        // This value exists and would be read on a good status. The earlier error makes the call
        // do nothing, so the buffer keeps its first text.
        device.getDeviceProperty("modelName", buffer, sizeof buffer, status);
        device.getBusProperty("modelName", buffer, sizeof buffer, status);
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(std::memcmp(&status, &first, sizeof status), 0);
    });
}

TEST_F(DeviceIteratorTest, AMachineWithoutQualifyingDevices)
{
    addDevice("NOCLASS", false);
    EXPECT_TRUE(walk().empty());
    // On a registry without any device (the host's, unless a test wrote one) the
    // set is empty from the start.
    if (!cMachineFixture::keyExists(cMachineFixture::kEnumKey)) {
        tTumoStatus status;
        const tDeviceIterator device(status);
        EXPECT_FALSE(device.valid());
        EXPECT_EQ(status.code, 0);
    }
}

TEST_F(DeviceIteratorTest, AnEarlierErrorBuildsNoSet)
{
    addDevice("FULL");
    tTumoStatus status;
    // The error is set before the iterator is built. The iterator then holds no device although a
    // qualifying one exists, and the status keeps its code.
    status.set(koerr::kTumoErrAccessDenied, "kovyrmgr", "earlier", 3);
    tDeviceIterator device(status);
    EXPECT_FALSE(device.valid());
    // Advancing an iterator that is already at its end is allowed and leaves it there.
    device.advance();
    EXPECT_FALSE(device.valid());
    EXPECT_EQ(status.code, koerr::kTumoErrAccessDenied);
}

#ifndef _WIN32
// hostwin leaves a device marked as not present out of a DIGCF_PRESENT set, and
// counts the sets; Wine lists such a device.
TEST_F(DeviceIteratorTest, WalksPresentDevicesOnlyAndReleasesItsSet)
{
    addDevice("PRESENT");
    machine.setDword(addDevice("GONE"), "Phantom", 1);
    // Counts are compared with this starting value, so sets opened elsewhere do not matter.
    const uint32_t before = hostwin_openDeviceSetCount();
    {
        tTumoStatus status;
        const tDeviceIterator device(status);
        EXPECT_EQ(hostwin_openDeviceSetCount(), before + 1);
    }
    // The iterator's scope has ended, and its destructor must have released the set.
    EXPECT_EQ(hostwin_openDeviceSetCount(), before);
    EXPECT_EQ(walk(), (std::map<std::string, int>{{"PRESENT", 1}}));
    EXPECT_EQ(hostwin_openDeviceSetCount(), before);
}
#endif

}  // namespace
