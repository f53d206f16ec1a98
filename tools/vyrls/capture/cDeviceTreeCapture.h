#pragma once
// --capture's device tree: every present device whose "Device Parameters" carry
// link endpoint properties, with the values the built-in plug-in reads, in the
// order it reads them, then the rest of its two property keys, which the trace of
// --check lists, and the instance key's "ClassGUID" without which Wine does not
// list a device.

#include "tools/vyrls/capture/cRegFileWriter.h"

#include <ostream>

namespace nKoVyrLs_15_0 {

class cDeviceTreeCapture {
public:
    explicit cDeviceTreeCapture(std::ostream& err) : err(err) {}
    // False when the device tree cannot be walked (said on err).
    bool capture(cRegFileWriter& file);

private:
    std::ostream& err;
};

}  // namespace nKoVyrLs_15_0
