#pragma once
// The cabling check: what a rack should look like, compared with what a session
// sees. An expected file is either a `vyrls --json` output taken when the rack
// was right, or a short hand-written form:
//   {"devices": [{"name": "HostPortADev1", "model": "...", "category": 2,
//                 "location": "03:00.1", "below": "Host", "port": "A",
//                 "link": "16 GT/s x16"}, ...]}
// where everything but the name (or the location) is optional, and "below":
// null says that the device hangs below no other.

#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/sDeviceRecord.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

// The expected file cannot be read or is not one of the two forms.
class cExpectationFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A link as the expected file states it: "16 GT/s x16" is that trained link,
// "at least 8 GT/s x8" a floor for both speed and width.
struct sExpectedLink {
    uint32_t speed = 0;  // as Windows encodes it: 1 = 2.5 GT/s ... 6 = 64 GT/s
    uint32_t width = 0;
    bool minimum = false;
    std::string text;  // as the lines show it
};

struct sExpectedDevice {
    std::optional<std::string> name;
    std::optional<std::string> location;  // "bb:dd.f"
    std::optional<std::string> model;
    std::optional<int32_t> category;
    bool placed = false;               // "below" was given; a null one leaves `below` empty
    std::optional<std::string> below;  // a device name or location
    std::optional<std::string> port;   // the visible name of the port of `below`
    std::optional<sExpectedLink> link;

    // How the lines name the device: its name, else its location.
    const std::string& label() const { return name ? *name : *location; }
};

// One disagreement, with the line a person acts on.
struct sDifference {
    std::string
        kind;  // "missing", "unexpected", "placement", "model", "category", "location", "name",
               // "link"
    std::string device;  // the expected device's label; for "unexpected" the live device's
    tJson expected;
    tJson found;
    std::string text;
};

class cExpectation {
public:
    // Raises cExpectationFileError. The text is UTF-8 or UTF-16LE, with or without a byte
    // order mark.
    static cExpectation fromFile(const std::string& path);
    static cExpectation fromText(const std::string& bytes);

    // `live` in ascending handle order, as cVyrSession reads it.
    std::vector<sDifference> compare(const std::vector<sDeviceRecord>& live) const;

private:
    explicit cExpectation(std::vector<sExpectedDevice> devices) : devices(std::move(devices)) {}

    std::vector<sExpectedDevice> devices;
};

// The differences as `--expect FILE --json` writes them.
tJson differencesJson(const std::vector<sDifference>& differences);

}  // namespace nKoVyrLs_15_0
