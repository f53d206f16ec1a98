#include "tools/vyrls/Options.h"

#include "tools/vyrls/TextUtil.h"

#include <cstdlib>
#include <optional>

namespace nKoVyrLs_15_0 {
namespace {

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

bool takesJson(eMode mode)
{
    return mode == eMode::kJson || mode == eMode::kExpect || mode == eMode::kWatch ||
           mode == eMode::kCheck;
}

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

}  // namespace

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

std::string usageText()
{
    return kUsage;
}

}  // namespace nKoVyrLs_15_0
