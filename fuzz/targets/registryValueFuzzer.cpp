// Registry value reads and the built-in plug-in over device properties of any
// type, size and bytes. The reads hand back terminated, converted text or an
// error; the plug-in lists what it can read and answers every attribute of
// every listed device within its limits, raising only its documented error.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/cFuzzInput.h"
#include "fuzz/support/registryDump.h"
#include "hostwin/hostwinTest.h"
#include "koerr/Exception.h"
#include "platform/registry/user/cRegistryHelper.h"
#include "source/cTumoPlugin.h"

namespace {

using nKoFuzz::cFuzzInput;
using nKoTumo_15_0::tTumoStatus;
namespace plugin = nKoVyrManager_15_0::nKoVyrPluginWrapper_15_0;

// The empty last entry is a placeholder: writeMachine uses the first 15 names as they stand and
// takes free text from the input when it draws the last index, 15.
const char* const kValueNames[] = {
    "modelName",     "vyrDeviceCategory",     "vyrUpstreamMap",    "vyrTerminalDeviceName",
    "vyrDsPortMap0", "vyrDsPortVisibleName0", "vyrDsPortMap1",     "vyrDsPortVisibleName1",
    "vyrDsPortMap2", "vyrDsPortVisibleName2", "vyrDsPortMap255",   "vyrDsPortVisibleName255",
    "pciBusNumber",  "pciDeviceNumber",       "pciFunctionNumber", "",
};
constexpr uint32_t kValueNameCount = sizeof kValueNames / sizeof kValueNames[0];
// The REG_* types, and one that no header names.
const uint32_t kTypes[] = {0, 1, 2, 3, 4, 5, 7, 11, 0x7FFF};

std::string devicePath(uint32_t index)
{
    return "SYSTEM\\CurrentControlSet\\Enum\\KOVYRFUZZ\\DEV\\" + std::to_string(index);
}
std::string propertiesPath(uint32_t index, bool bus)
{
    return devicePath(index) + "\\Device Parameters\\" +
           (bus ? "BusProperties" : "DeviceProperties");
}

std::string dword(uint32_t value)
{
    // The length is given because the bytes may hold zeros: the value 2 has three of them, and a C
    // string would be cut short there. The byte order is the host's own.
    return std::string(reinterpret_cast<const char*>(&value), 4);
}
std::string sz(const std::string& text)
{
    // The extra byte is the terminator that c_str() guarantees, so "A" is stored as two bytes.
    return std::string(text.c_str(), text.size() + 1);
}

// A device the plug-in lists, for the input to spoil.
void writeCompleteDevice(uint32_t index)
{
    const std::string device = propertiesPath(index, false);
    const std::string bus = propertiesPath(index, true);
    nKoFuzz::writeValue(device, "modelName", 1, sz("Model " + std::to_string(index)));
    nKoFuzz::writeValue(device, "vyrDeviceCategory", 4, dword(2));
    nKoFuzz::writeValue(device, "vyrUpstreamMap", 1, sz("-,d0f0"));
    nKoFuzz::writeValue(device, "vyrDsPortMap0", 1, sz("-,d0f0,d0f0"));
    nKoFuzz::writeValue(device, "vyrDsPortVisibleName0", 1, sz("A"));
    // The bus number grows with the index, from 1 for index 0 to 3 for index 2, while device and
    // function stay the same, so complete devices differ in location.
    nKoFuzz::writeValue(bus, "pciBusNumber", 4, dword(index + 1));
    nKoFuzz::writeValue(bus, "pciDeviceNumber", 4, dword(0));
    nKoFuzz::writeValue(bus, "pciFunctionNumber", 4, dword(1));
}

// Only the place of a value is kept, not its type or bytes: a later write to the same path and
// name may replace them, so the reads can be held to general rules only.
struct sWrittenValue {
    std::string path;
    std::string name;
};

// Turns the input into one to three devices, each with up to 11 values of drawn name, type and
// data. What it returns lists the drawn values only, not the class or the values of
// writeCompleteDevice.
std::vector<sWrittenValue> writeMachine(cFuzzInput& input)
{
    std::vector<sWrittenValue> written;
    const uint32_t devices = 1 + input.pickSmall(3);
    for (uint32_t index = 0; index < devices; ++index) {
        // This is written for each device whatever the input says, and the drawn values cannot
        // replace it, since they go to the keys below "Device Parameters".
        nKoFuzz::writeValue(devicePath(index), "ClassGUID", 1,
                            sz("{4d36e97d-e325-11ce-bfc1-08002be10318}"));
        // The complete set goes in before the drawn values. As both use the same names, a drawn
        // value can then overwrite one good property and leave the others.
        if (input.flag()) {
            writeCompleteDevice(index);
        }
        const uint32_t values = input.pickSmall(12);
        for (uint32_t v = 0; v < values; ++v) {
            const bool bus = input.flag();
            const uint32_t pick = input.pickSmall(kValueNameCount);
            const std::string name =
                pick + 1 < kValueNameCount ? kValueNames[pick] : input.text(40);
            const uint32_t type = kTypes[input.pickSmall(sizeof kTypes / sizeof kTypes[0])];
            // A byte below 255 is the length itself; 255 adds a second byte, so lengths run from 0
            // to 510.
            size_t length = input.byte();
            if (length == 255) {
                length += input.byte();  // past the plug-in's 256-byte buffer
            }
            const std::string data = input.take(length);
            nKoFuzz::writeValue(propertiesPath(index, bus), name, type, data);
            written.push_back({propertiesPath(index, bus), name});
        }
    }
    return written;
}

// Tests the shape of the sequences: the high bits of the lead byte give the length, and that many
// bytes less one must follow in the form 10xxxxxx. For 0xE2, c >> 4 is 14, so two such bytes must
// follow.
bool validUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        // Length 0 means a byte that cannot start a sequence, such as a stray 0x80. The second
        // test keeps text[i + k] below inside the text when a sequence is cut off at its end.
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool isTextType(uint32_t type)
{
    return type == 1 || type == 2 || type == 7;
}

// Text types come back terminated and converted to UTF-8; other types as stored.
void checkHelperReads(const sWrittenValue& value)
{
    const char* path = value.path.c_str();
    const char* name = value.name.c_str();
    tTumoStatus status;
    uint32_t type = 0;
    uint32_t size = 0;
    // A block that is not null belongs to the caller and is released with std::free below; type
    // and size are filled in by the call.
    void* block = nKoPlatform_15_0::readValue(path, name, type, size, status);
    if (block != nullptr) {
        FUZZ_CHECK(!status.isError());
        const auto* bytes = static_cast<const char*>(block);
        // The first string is terminated inside the block. A multi-string whose first
        // string grew in the conversion keeps only that one, with one zero byte.
        if (isTextType(type)) {
            // The zero byte has to be found first, because the next check builds a std::string
            // from the bare pointer and would otherwise read past the block.
            FUZZ_CHECK(size >= 1 && std::memchr(bytes, 0, size) != nullptr);
            FUZZ_CHECK(validUtf8(bytes));
        }
        if (type == 1 || type == 2) {
            FUZZ_CHECK(bytes[size - 1] == 0);
        }
        std::free(block);
    }
    tTumoStatus dwordStatus;
    const uint32_t number = nKoPlatform_15_0::readDwordValue(path, name, dwordStatus);
    if (dwordStatus.isError()) {
        FUZZ_CHECK(number == 0);
    }
    tTumoStatus textStatus;
    // The marker shows whether a failing read wrote to the output; a read that succeeds has to
    // replace or keep it as valid text without zero bytes.
    std::string text = "untouched";
    nKoPlatform_15_0::readStringValue(path, name, text, textStatus);
    if (textStatus.isError()) {
        FUZZ_CHECK(text == "untouched");
    } else {
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        if (isTextType(type)) {
            FUZZ_CHECK(validUtf8(text));
        }
    }
}

// Runs a call that may either return or raise koerr::Exception with the invalid-parameter code. An
// exception of another type is not caught here and ends the run.
template <typename tCall>
void expectAnswerOrInvalidParam(tCall call)
{
    try {
        call();
    } catch (const koerr::Exception& error) {
        FUZZ_CHECK(error.status.code == koerr::kVyrManErrInvalidParam);
    }
}

void checkDevice(nKoVyrManager_15_0::cTumoPlugin& tumo, uint32_t index)
{
    // Starting at -1 makes the range check fail if the call returns without setting the count. The
    // call stands outside expectAnswerOrInvalidParam, so a listed device may not refuse its port
    // count.
    int32_t ports = -1;
    tumo.getDeviceAttributeI32(index, plugin::kVyrPluginAttrDownstreamPortCount, ports);
    FUZZ_CHECK(ports >= 0 && ports <= 256);
    for (uint32_t base = 0x01000100; base <= 0x01000800; base += 0x100) {
        // The index is the low byte of the attribute, so 0, 1 and 255 try both ends of it without
        // leaving the base.
        for (uint32_t port : {0u, 1u, 255u}) {
            // The marker lies outside 0 to 255, so a location attribute that is refused, and so
            // leaves it in place, fails the range check below.
            int32_t value = -7;
            expectAnswerOrInvalidParam(
                [&] { tumo.getDeviceAttributeI32(index, base + port, value); });
            if (base >= plugin::kVyrPluginAttrPciBusNumber &&
                base <= plugin::kVyrPluginAttrPciFunctionNumber && port == 0) {
                FUZZ_CHECK(value >= 0 && value <= 255);
            }
        }
    }
    for (uint32_t base = 0x02000100; base <= 0x02000600; base += 0x100) {
        // Goes two indices past the last port: with one port it asks for 0, 1 and 2. The limit of
        // 256 keeps base + port from running into the next base.
        for (uint32_t port = 0; port <= static_cast<uint32_t>(ports) + 1 && port < 256; ++port) {
            std::string text = "untouched";
            expectAnswerOrInvalidParam(
                [&] { tumo.getDeviceAttributeUTF8(index, base + port, text); });
            FUZZ_CHECK(text.size() <= 256 && text.find('\0') == std::string::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hostwin_clearRegistry();
    cFuzzInput input(data, size);
    const std::vector<sWrittenValue> written = writeMachine(input);
    for (const sWrittenValue& value : written) {
        checkHelperReads(value);
    }

    nKoVyrManager_15_0::cTumoPlugin tumo;
    tumo.initialize();
    uint32_t count = 0;
    tumo.getDeviceCount(count);
    // writeMachine creates three devices at most, so a higher count would mean that a device is
    // listed twice or made up.
    FUZZ_CHECK(count <= 3);
    for (uint32_t index = 0; index < count; ++index) {
        checkDevice(tumo, index);
    }
    // The index equal to the count is the first one past the list, and a query for it has to leave
    // the output alone.
    int32_t beyond = -7;
    expectAnswerOrInvalidParam(
        [&] { tumo.getDeviceAttributeI32(count, plugin::kVyrPluginAttrPciBusNumber, beyond); });
    FUZZ_CHECK(beyond == -7);
    tumo.finalize();
    hostwin_clearRegistry();
    return 0;
}
