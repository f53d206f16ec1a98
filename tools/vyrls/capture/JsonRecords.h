#pragma once
// A saved `vyrls --json` output read back into the records it was written from, so that
// the views show a machine that is not this one. Absent values (null) read back as absent,
// the "errors" member as the failed reads, "<key>Encoding" as a decoded ANSI text.

#include "tools/vyrls/sDeviceRecord.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

// The text is no JSON, or not the form that --json writes; the message says where.
class cJsonRecordsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// In ascending handle order, as cVyrSession reads them.
std::vector<sDeviceRecord> devicesFromJson(const std::string& text);

}  // namespace nKoVyrLs_15_0
