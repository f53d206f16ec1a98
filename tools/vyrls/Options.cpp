#include "tools/vyrls/Options.h"

#include "tools/vyrls/TextUtil.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

namespace nKoVyrLs_15_0 {
namespace {

// How an option takes the argument after it.
enum class eValue {
    kNone,
    kRequired,        // the next argument, whatever it looks like
    kOptionalNumber,  // the next one unless it starts with "-"
    kOptionalFile     // the next one unless it starts with "--", so that "-" and "-x" are names
};

// What an option is to the others on the line.
enum class eRole {
    kSetting,   // changes how the mode runs
    kMode,      // what vyrls does; a second one is refused
    kJsonView,  // --json: joins a mode that has a JSON form, else a mode of its own
    kAnswer     // answered at once, whatever else the line holds
};

// Reads an option's value into `options`; throws cUsageError for a value it cannot use.
using tParse = void (*)(sOptions& options, const std::string& option, const std::string& value);

struct sOptionSpec {
    const char* name;
    const char* alias = nullptr;  // another spelling, not shown in --help
    const char* value = nullptr;  // the value's name in --help
    eValue takes = eValue::kNone;
    eRole role = eRole::kSetting;
    eMode mode = eMode::kTree;              // what a mode, the JSON view or an answer sets
    bool joinsJson = false;                 // a mode that --json joins
    bool sOptions::*given = nullptr;        // set whenever the option is given
    std::string sOptions::*text = nullptr;  // where its value is kept as it is
    tParse parse = nullptr;                 // else how its value is read
    uint32_t onlyIn = 0;                    // a setting: the modes it combines with; 0: all
    const char* otherwise = nullptr;        // said after its name when given in another
    uint32_t valueIn = 0;                   // the modes in which its value must be given
    const char* withoutValue = nullptr;     // said when it is not
    const char* help = "";                  // lines of --help, broken where they break there
};

constexpr uint32_t modes(std::initializer_list<eMode> list)
{
    uint32_t bits = 0;
    for (const eMode mode : list) {
        bits |= 1u << static_cast<unsigned>(mode);
    }
    return bits;
}

// Read in 64 bits on every target: Windows' unsigned long has 32 and clamps a larger number to
// 4294967295, which would then pass.
uint32_t parseCount(const std::string& option, const std::string& text, uint32_t limit)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || value == 0 || value > limit) {
        throw cUsageError(option + " takes a number from 1 to " + std::to_string(limit) +
                          ", not '" + sanitizeUtf8(text) + "'");
    }
    return static_cast<uint32_t>(value);
}

void parseLocationValue(sOptions& options, const std::string&, const std::string& value)
{
    if (!parseLocation(value, options.bus, options.device, options.function)) {
        throw cUsageError("'" + sanitizeUtf8(value) + "' is not a PCI location BB:DD.F");
    }
}

void parseWatchSeconds(sOptions& options, const std::string& option, const std::string& value)
{
    options.watch.seconds = parseCount(option, value, 86400);
}

void parseWatchCount(sOptions& options, const std::string& option, const std::string& value)
{
    options.watch.count = parseCount(option, value, 0xFFFFFFFFu);
}

// Decimal, 0x hexadecimal or 0 octal, as strtoull reads them; in 64 bits as parseCount, so that
// -1, which wraps, is out of range on every target.
void parseFlags(sOptions& options, const std::string& option, const std::string& value)
{
    char* end = nullptr;
    const unsigned long long flags = std::strtoull(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || flags > 0xFFFFFFFFull) {
        throw cUsageError(option + " takes a number, not '" + sanitizeUtf8(value) + "'");
    }
    options.flags = static_cast<uint32_t>(flags);
}

// Every option of vyrls, in the order of --help.
constexpr sOptionSpec kOptionTable[] = {
    {.name = "--list",
     .role = eRole::kMode,
     .mode = eMode::kList,
     .help = "one line per device with its main attributes"},
    {.name = "--json",
     .role = eRole::kJsonView,
     .mode = eMode::kJson,
     .joinsJson = true,
     .given = &sOptions::json,
     .help = "every attribute of every device as JSON"},
    {.name = "--dot",
     .role = eRole::kMode,
     .mode = eMode::kDot,
     .help = "the topology as a Graphviz graph"},
    {.name = "--svg",
     .role = eRole::kMode,
     .mode = eMode::kSvg,
     .help = "the cabling as a picture (SVG): a box per device, a connector\n"
             "per port, a line per cable"},
    {.name = "--device",
     .value = "BB:DD.F",
     .takes = eValue::kRequired,
     .role = eRole::kMode,
     .mode = eMode::kDevice,
     .parse = parseLocationValue,
     .help = "every attribute of the device at that PCI location"},
    {.name = "--check",
     .role = eRole::kMode,
     .mode = eMode::kCheck,
     .joinsJson = true,
     .help = "tells for each plug-in registration whether it is usable and\n"
             "why not, whether kopcibrd.dll loads with all entry points,\n"
             "why each announced device or port is left out of a session\n"
             "which device properties have another registry type than\n"
             "the documented one and which links run below their maximum\n"
             "speed or width; with --json as JSON"},
    {.name = "--capture",
     .value = "FILE",
     .takes = eValue::kOptionalFile,
     .role = eRole::kMode,
     .mode = eMode::kCapture,
     .text = &sOptions::captureFile,
     .help = "the machine as a machine file for KOVYR_HOST_REGISTRY and\n"
             "kovyr-machine.sh (to standard output without FILE)"},
    {.name = "--expect",
     .value = "FILE",
     .takes = eValue::kRequired,
     .role = eRole::kMode,
     .mode = eMode::kExpect,
     .joinsJson = true,
     .text = &sOptions::expectFile,
     .help = "compares the topology with FILE (a --json output or the short\n"
             "form of the README), one line per difference; with --json\n"
             "the differences as JSON"},
    {.name = "--watch",
     .value = "SECONDS",
     .takes = eValue::kOptionalNumber,
     .role = eRole::kMode,
     .mode = eMode::kWatch,
     .joinsJson = true,
     .parse = parseWatchSeconds,
     .help = "polls every SECONDS (default 2) and prints a line for every\n"
             "device added, removed, moved or renamed and every link\n"
             "that trains otherwise, until Ctrl+C;\n"
             "with --json one JSON object per line"},
    {.name = "--count",
     .value = "N",
     .takes = eValue::kRequired,
     .parse = parseWatchCount,
     .onlyIn = modes({eMode::kWatch}),
     .otherwise = "needs --watch",
     .help = "with --watch: stops after N polls"},
    {.name = "--metrics",
     .value = "FILE",
     .takes = eValue::kOptionalFile,
     .given = &sOptions::metrics,
     .text = &sOptions::metricsFile,
     .onlyIn = modes({eMode::kTree, eMode::kExpect, eMode::kWatch}),
     .otherwise = "combines with --expect and --watch only",
     .valueIn = modes({eMode::kWatch}),
     .withoutValue = "--watch --metrics needs a FILE to rewrite every poll",
     .help = "the machine's state in the Prometheus text format, to FILE\n"
             "(written beside it and renamed over it) or to standard\n"
             "output; with --expect it counts the differences, with\n"
             "--watch SECONDS --metrics FILE it rewrites FILE every poll"},
    {.name = "--flags",
     .value = "N",
     .takes = eValue::kRequired,
     .parse = parseFlags,
     .help = "flags for vyrManager_initialize (default 1)"},
    {.name = "--help",
     .alias = "-h",
     .role = eRole::kAnswer,
     .mode = eMode::kHelp,
     .help = "this text"},
    {.name = "--version",
     .role = eRole::kAnswer,
     .mode = eMode::kVersion,
     .help = "the versions of vyrls and of the kovyrmgr library it loaded"},
};

constexpr size_t kOptionCount = std::size(kOptionTable);

// A value has a name in --help and somewhere to go; a rule has its words.
constexpr bool wellFormed(const sOptionSpec& option)
{
    const bool hasValue = option.takes != eValue::kNone;
    return hasValue == (option.value != nullptr) &&
           hasValue == ((option.text != nullptr) != (option.parse != nullptr)) &&
           (option.onlyIn != 0) == (option.otherwise != nullptr) &&
           (option.valueIn != 0) == (option.withoutValue != nullptr && option.text != nullptr);
}
static_assert(std::all_of(std::begin(kOptionTable), std::end(kOptionTable), wellFormed));

const sOptionSpec* findOption(std::string_view arg)
{
    for (const sOptionSpec& option : kOptionTable) {
        if (arg == option.name || (option.alias != nullptr && arg == option.alias)) {
            return &option;
        }
    }
    return nullptr;
}

bool inModes(uint32_t bits, eMode mode)
{
    return (bits & modes({mode})) != 0;
}

// One pass over the arguments, option by option, then the rules between them.
class cCommandLine {
public:
    explicit cCommandLine(const std::vector<std::string>& args) : args(args) {}

    sOptions parse()
    {
        while (next < args.size()) {
            const std::string& arg = args[next++];
            const sOptionSpec* option = findOption(arg);
            if (option == nullptr) {
                throw cUsageError("unknown option '" + sanitizeUtf8(arg) + "'");
            }
            if (option->role == eRole::kAnswer) {
                options.mode = option->mode;
                return options;
            }
            take(*option);
        }
        checkCombinations();
        options.watch.flags = options.flags;
        options.watch.json = options.json;
        return options;
    }

private:
    void take(const sOptionSpec& option)
    {
        if (option.role == eRole::kMode ||
            (option.role == eRole::kJsonView && (mode == nullptr || !mode->joinsJson))) {
            setMode(option);
        }
        const std::optional<std::string> value = valueOf(option);
        seen[static_cast<size_t>(&option - kOptionTable)] = true;
        if (option.given != nullptr) {
            options.*option.given = true;
        }
        if (value && option.text != nullptr) {
            options.*option.text = *value;
        } else if (value) {
            option.parse(options, option.name, *value);
        }
    }

    // A second mode is refused, except one that --json, given first, joins.
    void setMode(const sOptionSpec& option)
    {
        if (mode != nullptr && !(mode->role == eRole::kJsonView && option.joinsJson)) {
            throw cUsageError(std::string(option.name) + " cannot be combined with " + mode->name);
        }
        mode = &option;
        options.mode = option.mode;
    }

    std::optional<std::string> valueOf(const sOptionSpec& option)
    {
        switch (option.takes) {
            case eValue::kRequired:
                if (next >= args.size()) {
                    throw cUsageError(std::string(option.name) + " needs a value");
                }
                return args[next++];
            case eValue::kOptionalNumber:
                return offered("-");
            case eValue::kOptionalFile:
                return offered("--");
            case eValue::kNone:
                break;
        }
        return std::nullopt;
    }

    // The next argument, unless it starts with `refused`.
    std::optional<std::string> offered(std::string_view refused)
    {
        if (next < args.size() && args[next].rfind(refused, 0) != 0) {
            return args[next++];
        }
        return std::nullopt;
    }

    // In the order of the table, once the whole line is read.
    void checkCombinations() const
    {
        for (size_t i = 0; i < kOptionCount; ++i) {
            const sOptionSpec& option = kOptionTable[i];
            if (!seen[i]) {
                continue;
            }
            if (option.onlyIn != 0 && !inModes(option.onlyIn, options.mode)) {
                throw cUsageError(std::string(option.name) + " " + option.otherwise);
            }
            if (option.valueIn != 0 && inModes(option.valueIn, options.mode) &&
                (options.*option.text).empty()) {
                throw cUsageError(option.withoutValue);
            }
        }
    }

    const std::vector<std::string>& args;
    size_t next = 0;
    sOptions options;
    const sOptionSpec* mode = nullptr;      // the option that set the mode
    std::array<bool, kOptionCount> seen{};  // by index in the table
};

constexpr const char* kUsageHead =
    "Usage: vyrls [OPTION]\n"
    "Shows the endpoint devices of cabled PCI Express extension links that kovyrmgr finds.\n"
    "\n";
constexpr const char* kNoOption = "(no option)";
constexpr const char* kNoOptionHelp =
    "the link topology as a tree: each device with its link speed\n"
    "and width, its downstream ports and the devices on them";
constexpr const char* kUsageTail =
    "\n"
    "Exit status: 0 success, 1 a library call failed (for --watch: the last poll),\n"
    "--check found a problem or --expect a difference, 2 wrong usage or an expected\n"
    "file that cannot be used.\n";
// Where the help text of every option starts.
constexpr size_t kHelpColumn = 21;

std::string synopsis(const sOptionSpec& option)
{
    std::string text = option.name;
    if (option.value == nullptr) {
        return text;
    }
    const bool optional = option.takes != eValue::kRequired;
    return text + (optional ? " [" : " ") + option.value + (optional ? "]" : "");
}

// The name in the first column, each line of the help from kHelpColumn on.
std::string helpEntry(const std::string& name, std::string_view help)
{
    std::string entry = "  " + name + "  ";
    entry.resize(std::max(entry.size(), kHelpColumn), ' ');
    for (size_t start = 0; start <= help.size();) {
        const size_t end = std::min(help.find('\n', start), help.size());
        if (start != 0) {
            entry.append(kHelpColumn, ' ');
        }
        entry.append(help.substr(start, end - start)).append("\n");
        start = end + 1;
    }
    return entry;
}

}  // namespace

sOptions parseOptions(const std::vector<std::string>& args)
{
    return cCommandLine(args).parse();
}

std::string usageText()
{
    std::string text = kUsageHead + helpEntry(kNoOption, kNoOptionHelp);
    for (const sOptionSpec& option : kOptionTable) {
        text += helpEntry(synopsis(option), option.help);
    }
    return text + kUsageTail;
}

std::vector<std::string> optionSynopses()
{
    std::vector<std::string> names;
    for (const sOptionSpec& option : kOptionTable) {
        names.push_back(synopsis(option));
    }
    return names;
}

}  // namespace nKoVyrLs_15_0
