#pragma once
// The ways vyrls shows a session's devices. Each takes the devices in
// ascending handle order and writes UTF-8 text.

#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/sDeviceRecord.h"

#include <ostream>
#include <vector>

namespace nKoVyrLs_15_0 {

void printTree(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // TreeView.cpp
void printList(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // ListView.cpp
void printJson(std::ostream& out, const std::vector<sDeviceRecord>& devices);  // JsonView.cpp
void printDot(std::ostream& out, const std::vector<sDeviceRecord>& devices);   // DotView.cpp
void printDevice(std::ostream& out, const sDeviceRecord& device);              // DeviceView.cpp

// One device as --json writes it, but for "parent", which needs the others.
tJson deviceJson(const sDeviceRecord& device);  // JsonView.cpp
// {"speed": 16, "width": 16, "maxSpeed": 16, "maxWidth": 16}: GT/s and lanes, null unknown.
tJson linkJson(const sLinkState& link);          // JsonView.cpp
tJson speedJson(std::optional<uint32_t> speed);  // JsonView.cpp

}  // namespace nKoVyrLs_15_0
