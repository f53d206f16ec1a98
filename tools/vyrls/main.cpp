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
#include <iostream>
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
    std::string location;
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
        throw cUsageError("--flags takes a number, not '" + text + "'");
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
            options.location = value();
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
bool reportFailedReads(const std::vector<sDeviceRecord>& devices)
{
    bool any = false;
    const auto report = [&](const sDeviceRecord& device, const std::string& key, int32_t status) {
        std::cerr << "vyrls: " << formatLocation(device.handle) << " " << key << ": " << statusText(status)
                  << '\n';
        any = true;
    };
    for (const sDeviceRecord& device : devices) {
        for (const auto& attribute : kIntAttributes) {
            if ((device.*attribute.member).failed()) {
                report(device, attribute.key, (device.*attribute.member).status);
            }
        }
        for (const auto& attribute : kTextAttributes) {
            if ((device.*attribute.member).failed()) {
                report(device, attribute.key, (device.*attribute.member).status);
            }
        }
        for (size_t p = 0; p < device.ports.size(); ++p) {
            const std::string index = "[" + std::to_string(p) + "]";
            if (device.ports[p].name.failed()) {
                report(device, kPortNameKey + index, device.ports[p].name.status);
            }
            if (device.ports[p].slotPath.failed()) {
                report(device, kPortSlotPathKey + index, device.ports[p].slotPath.status);
            }
        }
    }
    return any;
}

int showDevice(const cVyrSession& session, const std::string& location)
{
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    if (!parseLocation(location, bus, device, function)) {
        throw cUsageError("'" + sanitizeUtf8(location) + "' is not a PCI location BB:DD.F");
    }
    const sDeviceRecord record = session.readDevice(session.findDevice(bus, device, function));
    printDevice(std::cout, record);
    return reportFailedReads({record}) ? kExitFailure : EXIT_SUCCESS;
}

int run(const sOptions& options)
{
    switch (options.mode) {
    case eMode::kHelp:
        std::cout << kUsage;
        return EXIT_SUCCESS;
    case eMode::kVersion:
        std::cout << "vyrls " << KOVYRMGR_VERSION_STRING << '\n';
        return EXIT_SUCCESS;
    case eMode::kCheck:
        return cPluginCheck(std::cout).run() == 0 ? EXIT_SUCCESS : kExitFailure;
    default:
        break;
    }
    const cVyrSession session(options.flags);
    if (options.mode == eMode::kDevice) {
        return showDevice(session, options.location);
    }
    const std::vector<sDeviceRecord> devices = session.readDevices();
    switch (options.mode) {
    case eMode::kList: printList(std::cout, devices); break;
    case eMode::kJson: printJson(std::cout, devices); break;
    case eMode::kDot: printDot(std::cout, devices); break;
    default: printTree(std::cout, devices); break;
    }
    return reportFailedReads(devices) ? kExitFailure : EXIT_SUCCESS;
}

}  // namespace
}  // namespace nKoVyrLs_15_0

int main(int argc, char** argv)
{
    using namespace nKoVyrLs_15_0;
    enableUtf8Console();
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const int status = run(parseOptions(args));
        std::cout.flush();
        return status;
    } catch (const cUsageError& error) {
        std::cerr << "vyrls: " << error.what() << "\nTry 'vyrls --help'.\n";
        return kExitUsage;
    } catch (const cStatusError& error) {
        std::cerr << "vyrls: " << error.what() << ": " << statusText(error.code()) << '\n';
        return kExitFailure;
    } catch (const std::exception& error) {
        std::cerr << "vyrls: " << error.what() << '\n';
        return kExitFailure;
    } catch (...) {
        std::cerr << "vyrls: unexpected failure\n";
        return kExitFailure;
    }
}
