#pragma once
// The ways vyrls shows a session's devices. Each takes the devices in
// ascending handle order and writes UTF-8 text.

#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/sDeviceRecord.h"

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nKoVyrLs_15_0 {

void printTree(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // TreeView.cpp
void printList(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // ListView.cpp
void printJson(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // JsonView.cpp
void printDot(std::ostream& out, const std::vector<sDeviceRecord>& devices);   // DotView.cpp
void printSvg(std::ostream& out, const std::vector<sDeviceRecord>& devices);   // SvgView.cpp
void printDevice(std::ostream& out, const sDeviceRecord& device);              // DeviceView.cpp

// The lines of the tree view without their branches: a device with its name, location,
// model and category, a port with its name and slot path.
std::string treeDeviceLabel(const sDeviceRecord& device, bool ambiguous);  // TreeView.cpp
std::string treePortLabel(const sPortRecord& port, size_t index);          // TreeView.cpp

// What --device shows, key and value, in its order; "(none)" for a value the device lacks.
std::vector<std::pair<std::string, std::string>> deviceFields(
    const sDeviceRecord& device);  // DeviceView.cpp

// One device as --json writes it, but for "parent", which needs the others.
tJson deviceJson(const sDeviceRecord& device);  // JsonView.cpp
// {"speed": 16, "width": 16, "maxSpeed": 16, "maxWidth": 16}: GT/s and lanes, null unknown.
tJson linkJson(const sLinkState& link);          // JsonView.cpp
tJson speedJson(std::optional<uint32_t> speed);  // JsonView.cpp

// The width in pixels that --svg reserves for a text at its font size of 12 pixels, from
// the advance widths of DejaVu Sans; East Asian wide characters count two columns.
double svgTextWidth(std::string_view text, bool bold);  // SvgView.cpp

}  // namespace nKoVyrLs_15_0
