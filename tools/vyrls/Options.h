#pragma once
// vyrls' command line. One table of options (Options.cpp: each option's name, its value,
// the mode or field it sets and the modes it combines with, and its help) drives both the
// parsing and --help.

#include "include/kovyrmgr.h"
#include "tools/vyrls/watch/cWatch.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

enum class eMode {
    kTree,
    kList,
    kJson,
    kDot,
    kSvg,
    kDevice,
    kCheck,
    kCapture,
    kExpect,
    kWatch,
    kHelp,
    kVersion
};

struct sOptions {
    eMode mode = eMode::kTree;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    uint32_t flags = kVyrManInitNoWarning;
    bool json = false;        // --json, alone or with --expect or --watch
    std::string expectFile;   // --expect
    sWatchOptions watch;      // --watch, --count
    std::string captureFile;  // --capture; empty: standard output
    bool metrics = false;     // --metrics, alone or with --expect or --watch
    std::string metricsFile;  // empty: standard output
};

// A command line vyrls does not take; vyrls says why and exits with status 2.
class cUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name; throws cUsageError.
sOptions parseOptions(const std::vector<std::string>& args);

// What --help prints.
std::string usageText();

// Each option as --help names it, with its value: "--device BB:DD.F", "--watch [SECONDS]".
std::vector<std::string> optionSynopses();

}  // namespace nKoVyrLs_15_0
