#pragma once
// vyrls --capture: the machine as kovyrmgr sees it, as a machine file that
// KOVYR_HOST_REGISTRY and kovyr-machine.sh (Wine's regedit) both load: the
// plug-in registrations as they are, the device tree's link endpoint devices,
// the bridge topology in the stand-in bridge library's format, and the devices
// of external plug-ins as tables of the registry-driven test plug-in, which takes
// the place of the plug-in in its registration ("CapturedVyrPluginPath" keeps the
// registered path). A replay answers as the plug-in did, on every machine, so that
// --check there says what it said here. The file holds no value that kovyrmgr did
// not read, with its trace on.

#include <ostream>
#include <string>

namespace nKoVyrLs_15_0 {

class cCapture {
public:
    explicit cCapture(std::ostream& err) : err(err) {}
    // The file's bytes; what could not be captured is said on err.
    std::string machineFile();
    // Whether everything kovyrmgr reads is in the last file made.
    bool complete() const { return whole; }

private:
    void captureRegistrations(class cRegFileWriter& file);

    std::ostream& err;
    bool whole = true;
};

// Writes the capture to `file`, or to standard output when it is empty; the exit status.
int runCapture(std::ostream& err, const std::string& file);

}  // namespace nKoVyrLs_15_0
