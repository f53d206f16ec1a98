// vyrls: shows the link endpoint devices that kovyrmgr finds, through nothing
// but the library's public interface.

#include "include/kovyrmgr.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/views/Views.h"
#include "tools/vyrls/check/CheckView.h"
#include "tools/vyrls/LibraryVersion.h"
#include "tools/vyrls/metrics/MetricsView.h"
#include "tools/vyrls/cLinkReader.h"
#include "tools/vyrls/check/cEnumerationCheck.h"
#include "tools/vyrls/capture/cCapture.h"
#include "tools/vyrls/expect/cExpectation.h"
#include "tools/vyrls/check/cPluginCheck.h"
#include "tools/vyrls/cStatusError.h"
#include "tools/vyrls/check/cTraceCapture.h"
#include "tools/vyrls/cVyrSession.h"
#include "tools/vyrls/watch/cWatch.h"
#include "tools/vyrls/vyrlsConsole.h"

#include <cstdlib>
#include <exception>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: vyrls [OPTION]\n"
    "Shows the endpoint devices of cabled PCI Express extension links that kovyrmgr finds.\n"
    "\n"
    "  (no option)        the link topology as a tree: each device with its link speed\n"
    "                     and width, its downstream ports and the devices on them\n"
    "  --list             one line per device with its main attributes\n"
    "  --json             every attribute of every device as JSON\n"
    "  --dot              the topology as a Graphviz graph\n"
    "  --svg              the cabling as a picture (SVG): a box per device, a connector\n"
    "                     per port, a line per cable\n"
    "  --device BB:DD.F   every attribute of the device at that PCI location\n"
    "  --check            tells for each plug-in registration whether it is usable and\n"
    "                     why not, whether kopcibrd.dll loads with all entry points,\n"
    "                     why each announced device or port is left out of a session\n"
    "                     which device properties have another registry type than\n"
    "                     the documented one and which links run below their maximum\n"
    "                     speed or width; with --json as JSON\n"
    "  --capture [FILE]   the machine as a machine file for KOVYR_HOST_REGISTRY and\n"
    "                     kovyr-machine.sh (to standard output without FILE)\n"
    "  --expect FILE      compares the topology with FILE (a --json output or the short\n"
    "                     form of the README), one line per difference; with --json\n"
    "                     the differences as JSON\n"
    "  --watch [SECONDS]  polls every SECONDS (default 2) and prints a line for every\n"
    "                     device added, removed, moved or renamed and every link\n"
    "                     that trains otherwise, until Ctrl+C;\n"
    "                     with --json one JSON object per line\n"
    "  --count N          with --watch: stops after N polls\n"
    "  --metrics [FILE]   the machine's state in the Prometheus text format, to FILE\n"
    "                     (written beside it and renamed over it) or to standard\n"
    "                     output; with --expect it counts the differences, with\n"
    "                     --watch SECONDS --metrics FILE it rewrites FILE every poll\n"
    "  --flags N          flags for vyrManager_initialize (default 1)\n"
    "  --help             this text\n"
    "  --version          the versions of vyrls and of the kovyrmgr library it loaded\n"
    "\n"
    "Exit status: 0 success, 1 a library call failed (for --watch: the last poll),\n"
    "--check found a problem or --expect a difference, 2 wrong usage or an expected\n"
    "file that cannot be used.\n";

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

bool takesJson(eMode mode)
{
    return mode == eMode::kJson || mode == eMode::kExpect || mode == eMode::kWatch ||
           mode == eMode::kCheck;
}

class cUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

uint32_t parseCount(const std::string& option, const std::string& text, uint32_t limit)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || value == 0 || value > limit) {
        throw cUsageError(option + " takes a number from 1 to " + std::to_string(limit) +
                          ", not '" + sanitizeUtf8(text) + "'");
    }
    return static_cast<uint32_t>(value);
}

uint32_t parseFlags(const std::string& text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul) {
        throw cUsageError("--flags takes a number, not '" + sanitizeUtf8(text) + "'");
    }
    return static_cast<uint32_t>(value);
}

sOptions parseOptions(const std::vector<std::string>& args)
{
    sOptions options;
    std::optional<std::string> modeOption;
    const auto setMode = [&](eMode mode, const std::string& option) {
        if (modeOption && !(options.mode == eMode::kJson && takesJson(mode))) {
            throw cUsageError(option + " cannot be combined with " + *modeOption);
        }
        modeOption = option;
        options.mode = mode;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                throw cUsageError(arg + " needs a value");
            }
            return args[++i];
        };
        if (arg == "--list") {
            setMode(eMode::kList, arg);
        } else if (arg == "--json") {
            options.json = true;
            if (!modeOption || !takesJson(options.mode)) {
                setMode(eMode::kJson, arg);
            }
        } else if (arg == "--expect") {
            setMode(eMode::kExpect, arg);
            options.expectFile = value();
        } else if (arg == "--watch") {
            setMode(eMode::kWatch, arg);
            if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) {
                options.watch.seconds = parseCount(arg, value(), 86400);
            }
        } else if (arg == "--metrics") {
            options.metrics = true;
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                options.metricsFile = args[++i];
            }
        } else if (arg == "--count") {
            options.watch.count = parseCount(arg, value(), 0xFFFFFFFFu);
        } else if (arg == "--dot") {
            setMode(eMode::kDot, arg);
        } else if (arg == "--svg") {
            setMode(eMode::kSvg, arg);
        } else if (arg == "--check") {
            setMode(eMode::kCheck, arg);
        } else if (arg == "--capture") {
            setMode(eMode::kCapture, arg);
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                options.captureFile = args[++i];
            }
        } else if (arg == "--device") {
            setMode(eMode::kDevice, arg);
            const std::string location = value();
            if (!parseLocation(location, options.bus, options.device, options.function)) {
                throw cUsageError("'" + sanitizeUtf8(location) + "' is not a PCI location BB:DD.F");
            }
        } else if (arg == "--flags") {
            options.flags = parseFlags(value());
        } else if (arg == "--help" || arg == "-h") {
            options.mode = eMode::kHelp;
            return options;
        } else if (arg == "--version") {
            options.mode = eMode::kVersion;
            return options;
        } else {
            throw cUsageError("unknown option '" + sanitizeUtf8(arg) + "'");
        }
    }
    if (options.watch.count && options.mode != eMode::kWatch) {
        throw cUsageError("--count needs --watch");
    }
    if (options.metrics && options.mode != eMode::kTree && options.mode != eMode::kExpect &&
        options.mode != eMode::kWatch) {
        throw cUsageError("--metrics combines with --expect and --watch only");
    }
    if (options.metrics && options.mode == eMode::kWatch && options.metricsFile.empty()) {
        throw cUsageError("--watch --metrics needs a FILE to rewrite every poll");
    }
    options.watch.flags = options.flags;
    options.watch.json = options.json;
    return options;
}

// Reads that failed for another reason than a missing value go to stderr.
bool reportFailedReads(std::ostream& err, const std::vector<sDeviceRecord>& devices)
{
    bool any = false;
    for (const sDeviceRecord& device : devices) {
        for (const sFailedRead& read : failedReads(device)) {
            err << "vyrls: " << formatLocation(device.handle) << " " << read.key << ": "
                << statusText(read.status) << '\n';
            any = true;
        }
    }
    return any;
}

int showDevice(std::ostream& out, std::ostream& err, const cVyrSession& session,
               const sOptions& options)
{
    std::vector<sDeviceRecord> records = {
        session.readDevice(session.findDevice(options.bus, options.device, options.function))};
    readLinks(records);
    printDevice(out, records.front());
    return reportFailedReads(err, records) ? kExitFailure : EXIT_SUCCESS;
}

void printDifferences(std::ostream& out, const sOptions& options,
                      const std::vector<sDeviceRecord>& devices,
                      const std::vector<sDifference>& differences)
{
    if (options.json) {
        out << jsonDocument(differencesJson(differences));
    } else if (differences.empty()) {
        out << "as expected: " << devices.size() << " devices\n";
    } else {
        for (const sDifference& difference : differences) {
            out << difference.text << '\n';
        }
    }
}

int checkExpectation(std::ostream& out, std::ostream& err, const cVyrSession& session,
                     const sOptions& options)
{
    const cExpectation expectation = cExpectation::fromFile(options.expectFile);
    const std::vector<sDeviceRecord> devices = session.readDevices();
    const std::vector<sDifference> differences = expectation.compare(devices);
    printDifferences(out, options, devices, differences);
    reportFailedReads(err, devices);
    return differences.empty() ? EXIT_SUCCESS : kExitFailure;
}

// To FILE beside it and renamed over it, else to `out`.
void emitMetrics(std::ostream& out, const sOptions& options, const sMetricsInput& input)
{
    const std::string text = metricsText(input);
    if (options.metricsFile.empty()) {
        out << text;
    } else {
        writeMetricsFile(options.metricsFile, text);
    }
}

// Lines go out as they come; the watch ends cleanly on Ctrl+C.
int watch(const sOptions& options)
{
    catchInterrupt();
    sWatchOptions watchOptions = options.watch;
    if (options.metrics) {
        watchOptions.polled = [&options](const sPollResult& poll) {
            sMetricsInput input;
            input.opened = poll.opened;
            input.status = poll.status;
            input.devices = poll.devices;
            input.trace = parseEnumerationTrace(poll.trace);
            try {
                writeMetricsFile(options.metricsFile, metricsText(input));
            } catch (const std::exception& error) {
                writeStandardError(std::string("vyrls: ") + error.what() + "\n");
            }
        };
    }
    return cWatch(watchOptions, writeStandardOutput, waitUnlessInterrupted).run() ? EXIT_SUCCESS
                                                                                  : kExitFailure;
}

// --metrics, alone or with --expect: one traced session, whose state goes out as metrics
// even when it cannot be opened, so that a fleet sees a broken machine, not a stale file.
int runMetrics(std::ostream& out, std::ostream& err, const sOptions& options)
{
    std::optional<cExpectation> expectation;
    if (options.mode == eMode::kExpect) {
        expectation = cExpectation::fromFile(options.expectFile);
    }
    sMetricsInput input;
    int status = EXIT_SUCCESS;
    {
        const cTraceCapture trace;
        try {
            const cVyrSession session(options.flags);
            input.devices = session.readDevices();
            input.opened = true;
        } catch (const cStatusError& error) {
            err << "vyrls: " << error.what() << ": " << statusText(error.code()) << '\n';
            input.status = error.code();
            status = kExitFailure;
        }
        input.trace = parseEnumerationTrace(trace.messages());
    }
    if (input.opened && reportFailedReads(err, input.devices)) {
        status = kExitFailure;
    }
    if (expectation && input.opened) {
        input.differences = expectation->compare(input.devices);
        status = input.differences->empty() ? EXIT_SUCCESS : kExitFailure;
        if (!options.metricsFile.empty()) {
            printDifferences(out, options, input.devices, *input.differences);
        }
    }
    emitMetrics(out, options, input);
    return status;
}

int runCheck(std::ostream& out, const sOptions& options)
{
    const sPluginCheckReport plugins = cPluginCheck().run();
    const sEnumerationReport enumeration = checkEnumeration(options.flags);
    if (options.json) {
        printCheckJson(out, plugins, enumeration);
    } else {
        printCheck(out, plugins, enumeration);
    }
    return plugins.problems() + enumeration.problems() == 0 ? EXIT_SUCCESS : kExitFailure;
}

// The tree, list, JSON, Graphviz or SVG view of one session.
int showDevices(std::ostream& out, std::ostream& err, const cVyrSession& session,
                const sOptions& options)
{
    const std::vector<sDeviceRecord> devices = session.readDevices();
    switch (options.mode) {
        case eMode::kList:
            printList(out, devices);
            break;
        case eMode::kJson:
            printJson(out, devices);
            break;
        case eMode::kDot:
            printDot(out, devices);
            break;
        case eMode::kSvg:
            printSvg(out, devices);
            break;
        default:
            printTree(out, devices);
            break;
    }
    return reportFailedReads(err, devices) ? kExitFailure : EXIT_SUCCESS;
}

int run(std::ostream& out, std::ostream& err, const sOptions& options)
{
    switch (options.mode) {
        case eMode::kHelp:
            out << kUsage;
            return EXIT_SUCCESS;
        case eMode::kVersion:
            out << "vyrls " << KOVYRMGR_VERSION_STRING << '\n' << loadedLibraryVersion() << '\n';
            return EXIT_SUCCESS;
        case eMode::kCapture:
            return runCapture(err, options.captureFile);
        case eMode::kCheck:
            return runCheck(out, options);
        case eMode::kWatch:
            return watch(options);
        default:
            break;
    }
    if (options.metrics) {
        return runMetrics(out, err, options);
    }
    if (options.mode == eMode::kDevice || options.mode == eMode::kExpect) {
        const cVyrSession session(options.flags);
        return options.mode == eMode::kDevice ? showDevice(out, err, session, options)
                                              : checkExpectation(out, err, session, options);
    }
    const cTraceCapture trace;
    int status = EXIT_SUCCESS;
    {
        const cVyrSession session(options.flags);
        status = showDevices(out, err, session, options);
    }
    // One line, so that what a session left out does not go unnoticed.
    err << leftOutHint(parseEnumerationTrace(trace.messages()));
    return status;
}

// The line that says why vyrls failed, and the exit status that goes with it.
int describeFailure(std::ostream& err)
{
    try {
        throw;
    } catch (const cUsageError& error) {
        err << "vyrls: " << error.what() << "\nTry 'vyrls --help'.\n";
        return kExitUsage;
    } catch (const cExpectationFileError& error) {
        err << "vyrls: " << error.what() << '\n';
        return kExitUsage;
    } catch (const cStatusError& error) {
        err << "vyrls: " << error.what() << ": " << statusText(error.code()) << '\n';
    } catch (const std::exception& error) {
        err << "vyrls: " << error.what() << '\n';
    } catch (...) {
        err << "vyrls: unexpected failure\n";
    }
    return kExitFailure;
}

}  // namespace
}  // namespace nKoVyrLs_15_0

int main(int argc, char** argv)
{
    using namespace nKoVyrLs_15_0;
    // Written at the end: a failure shows its one line and no half-made output.
    std::ostringstream out;
    std::ostringstream err;
    int status = kExitFailure;
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        status = run(out, err, parseOptions(args));
    } catch (...) {
        out.str("");
        status = describeFailure(err);
    }
    writeStandardOutput(out.str());
    writeStandardError(err.str());
    return status;
}
