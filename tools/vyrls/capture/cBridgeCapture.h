#pragma once
// --capture's bridge topology: read through kopcibrd.dll's own entry points
// (root buses, children, slot paths, secondary buses) and written in the
// stand-in bridge library's registry format (docs/bridge-standin.md), so that
// the stand-in serves the same topology.

#include "tools/vyrls/capture/cRegFileWriter.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

struct sCapturedBridge {
    std::string slotPath;
    uint32_t secondaryBus = 0;
};

class cBridgeCapture {
public:
    explicit cBridgeCapture(std::ostream& err) : err(err) {}
    // Parents before their children; false when something was left out (said on err).
    bool read(std::vector<sCapturedBridge>& bridges);
    static void write(cRegFileWriter& file, const std::vector<sCapturedBridge>& bridges);

private:
    std::ostream& err;
};

}  // namespace nKoVyrLs_15_0
