// vyrls: shows the link endpoint devices that kovyrmgr finds, through nothing
// but the library's public interface.

#include "include/kovyrmgr.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/Views.h"
#include "tools/vyrls/cPluginCheck.h"
#include "tools/vyrls/cStatusError.h"
#include "tools/vyrls/cVyrSession.h"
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
    "  (no option)        the link topology as a tree: each device, its downstream ports\n"
    "                     and the devices that hang on them\n"
    "  --list             one line per device with its main attributes\n"
    "  --json             every attribute of every device as JSON\n"
    "  --dot              the topology as a Graphviz graph\n"
    "  --device BB:DD.F   every attribute of the device at that PCI location\n"
    "  --check            tells for each plug-in registration whether it is usable and\n"
    "                     why not, and whether kopcibrd.dll loads with all entry points\n"
    "  --flags N          flags for vyrManager_initialize (default 1)\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "\n"
    "Exit status: 0 success, 1 a library call failed or --check found a problem,\n"
    "2 wrong usage.\n";

enum class eMode { kTree, kList, kJson, kDot, kDevice, kCheck, kHelp, kVersion };

struct sOptions {
    eMode mode = eMode::kTree;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    uint32_t flags = kVyrManInitNoWarning;
};

class cUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
        if (modeOption) {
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
            setMode(eMode::kJson, arg);
        } else if (arg == "--dot") {
            setMode(eMode::kDot, arg);
        } else if (arg == "--check") {
            setMode(eMode::kCheck, arg);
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
    return options;
}

// Reads that failed for another reason than a missing value go to stderr.
bool reportFailedReads(std::ostream& err, const std::vector<sDeviceRecord>& devices)
{
    bool any = false;
    for (const sDeviceRecord& device : devices) {
        for (const sFailedRead& read : failedReads(device)) {
            err << "vyrls: " << formatLocation(device.handle) << " " << read.key << ": " << statusText(read.status)
                << '\n';
            any = true;
        }
    }
    return any;
}

int showDevice(std::ostream& out, std::ostream& err, const cVyrSession& session, const sOptions& options)
{
    const sDeviceRecord record = session.readDevice(session.findDevice(options.bus, options.device, options.function));
    printDevice(out, record);
    return reportFailedReads(err, {record}) ? kExitFailure : EXIT_SUCCESS;
}

int run(std::ostream& out, std::ostream& err, const sOptions& options)
{
    switch (options.mode) {
    case eMode::kHelp:
        out << kUsage;
        return EXIT_SUCCESS;
    case eMode::kVersion:
        out << "vyrls " << KOVYRMGR_VERSION_STRING << '\n';
        return EXIT_SUCCESS;
    case eMode::kCheck:
        return cPluginCheck(out).run() == 0 ? EXIT_SUCCESS : kExitFailure;
    default:
        break;
    }
    const cVyrSession session(options.flags);
    if (options.mode == eMode::kDevice) {
        return showDevice(out, err, session, options);
    }
    const std::vector<sDeviceRecord> devices = session.readDevices();
    switch (options.mode) {
    case eMode::kList: printList(out, devices); break;
    case eMode::kJson: printJson(out, devices); break;
    case eMode::kDot: printDot(out, devices); break;
    default: printTree(out, devices); break;
    }
    return reportFailedReads(err, devices) ? kExitFailure : EXIT_SUCCESS;
}

// The line that says why vyrls failed, and the exit status that goes with it.
int describeFailure(std::ostream& err)
{
    try {
        throw;
    } catch (const cUsageError& error) {
        err << "vyrls: " << error.what() << "\nTry 'vyrls --help'.\n";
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
