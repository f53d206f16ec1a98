#pragma once
// The ways vyrls shows a session's devices. Each takes the devices in
// ascending handle order and writes UTF-8 text.

#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/sDeviceRecord.h"

#include <ostream>
#include <string_view>
#include <vector>

namespace nKoVyrLs_15_0 {

void printTree(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // TreeView.cpp
void printList(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // ListView.cpp
void printJson(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // JsonView.cpp
void printDot(std::ostream& out, const std::vector<sDeviceRecord>& devices);   // DotView.cpp
void printSvg(std::ostream& out, const std::vector<sDeviceRecord>& devices);   // SvgView.cpp
void printDevice(std::ostream& out, const sDeviceRecord& device);              // DeviceView.cpp

// One device as --json writes it.
tJson deviceJson(const sDeviceRecord& device);  // JsonView.cpp

// The width in pixels that --svg reserves for a text at its font size of 12 pixels, from
// the advance widths of DejaVu Sans; East Asian wide characters count two columns.
double svgTextWidth(std::string_view text, bool bold);  // SvgView.cpp

}  // namespace nKoVyrLs_15_0
