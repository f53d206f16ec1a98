#include "tools/vyrls/check/CheckView.h"

#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/views/Views.h"

#include <string>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kPluginsKey = "HKLM\\SOFTWARE\\Tessaro\\VYR Manager\\Plugins";

void printRegistrations(std::ostream& out, const sPluginCheckReport& report)
{
    out << "Plug-in registrations under " << kPluginsKey << ":\n";
    if (report.pluginsKeyProblem) {
        out << "  " << *report.pluginsKeyProblem << '\n';
        return;
    }
    if (report.registrations.empty()) {
        out << "  none; only the built-in plug-in reports devices\n";
    }
    for (const sRegistrationCheck& registration : report.registrations) {
        out << "  " << sanitizeUtf8(registration.name) << ": ";
        if (registration.problem) {
            out << "skipped: " << *registration.problem << '\n';
        } else {
            out << "usable, \"" << sanitizeUtf8(registration.path) << "\"\n";
        }
    }
}

// "device node 04:00.? (PCI\VEN_...\...)"
std::string subject(const std::string& device, const std::string& instance)
{
    return sanitizeUtf8(device) + (instance.empty() ? "" : " (" + sanitizeUtf8(instance) + ")");
}

std::string wrongTypeText(const sWrongType& wrong)
{
    return "\"" + wrong.property + "\" is " + wrong.type +
           (wrong.data ? " \"" + *wrong.data + "\"" : std::string()) + ", not a " +
           wrong.documentedType + ": read as " + wrong.readAs + "; write it as " + wrong.writeAs;
}

std::string snapshotText(const sSnapshotCounts& counts)
{
    return std::to_string(counts.announced) + (counts.announced == 1 ? " device" : " devices") +
           " announced, " + std::to_string(counts.built) + " built, " +
           std::to_string(counts.leftOut) + " left out, " + std::to_string(counts.linked) +
           " linked below another";
}

const char* limitCode(eLinkLimit limit)
{
    switch (limit) {
        case eLinkLimit::kDevice:
            return "device";
        case eLinkLimit::kPort:
            return "port";
        case eLinkLimit::kBoth:
            return "both";
        default:
            return "unknown";
    }
}

tJson linksJson(const std::vector<sLinkProblem>& problems)
{
    tJson list = tJson::array();
    for (const sLinkProblem& problem : problems) {
        list.push_back({{"device", problem.device},
                        {"below", problem.below.empty() ? tJson(nullptr) : tJson(problem.below)},
                        {"link", linkJson(problem.link)},
                        {"limitedBy", limitCode(problem.link.limit())},
                        {"text", linkProblemText(problem)}});
    }
    return list;
}

void printPlugin(std::ostream& out, const sPluginEnumeration& plugin)
{
    out << "  plug-in \"" << sanitizeUtf8(plugin.name) << "\""
        << (plugin.builtIn() ? " (built in: the Windows device tree)" : "") << ": ";
    if (plugin.announced) {
        out << *plugin.announced << (*plugin.announced == 1 ? " device" : " devices")
            << " announced";
    } else {
        out << "did not start";
    }
    out << '\n';
    for (const std::string& problem : plugin.problems) {
        out << "    " << sanitizeUtf8(problem) << '\n';
    }
    for (const sLeftOutDevice& device : plugin.leftOut) {
        out << "    " << subject(device.device, device.instance)
            << ": left out: " << sanitizeUtf8(device.reason) << '\n';
    }
    for (const sLeftOutPorts& ports : plugin.leftOutPorts) {
        out << "    " << subject(ports.device, ports.instance) << ": " << sanitizeUtf8(ports.ports)
            << " left out: " << sanitizeUtf8(ports.reason) << '\n';
    }
    for (const sWrongType& wrong : plugin.wrongTypes) {
        out << "    " << subject(wrong.device, wrong.instance) << ": "
            << sanitizeUtf8(wrongTypeText(wrong)) << '\n';
    }
}

void printEnumeration(std::ostream& out, const sEnumerationReport& report)
{
    out << "Enumeration of one session:\n";
    if (report.sessionProblem) {
        out << "  the session cannot be opened: " << *report.sessionProblem << '\n';
    }
    if (report.bridgeSessionStatus) {
        const int32_t status = *report.bridgeSessionStatus;
        out << "  bridge session: "
            << (status < 0 ? "refused: " + statusText(status) : std::string("opened")) << '\n';
    }
    for (const sPluginEnumeration& plugin : report.plugins) {
        printPlugin(out, plugin);
    }
    if (report.snapshot) {
        out << "  snapshot: " << snapshotText(*report.snapshot) << '\n';
    }
    for (const sLinkProblem& problem : report.links) {
        out << "  " << linkProblemText(problem) << '\n';
    }
}

tJson jsonOptional(const std::optional<std::string>& text)
{
    return text ? tJson(*text) : tJson(nullptr);
}

tJson registrationsJson(const sPluginCheckReport& report)
{
    tJson registrations = tJson::array();
    for (const sRegistrationCheck& registration : report.registrations) {
        registrations.push_back({{"name", registration.name},
                                 {"usable", !registration.problem},
                                 {"library", registration.path},
                                 {"problem", jsonOptional(registration.problem)}});
    }
    return registrations;
}

tJson instanceJson(const std::string& instance)
{
    return instance.empty() ? tJson(nullptr) : tJson(instance);
}

tJson pluginJson(const sPluginEnumeration& plugin)
{
    tJson leftOut = tJson::array();
    for (const sLeftOutDevice& device : plugin.leftOut) {
        leftOut.push_back({{"device", device.device},
                           {"instance", instanceJson(device.instance)},
                           {"reason", device.reason},
                           {"code", device.code}});
    }
    tJson leftOutPorts = tJson::array();
    for (const sLeftOutPorts& ports : plugin.leftOutPorts) {
        leftOutPorts.push_back({{"device", ports.device},
                                {"instance", instanceJson(ports.instance)},
                                {"ports", ports.ports},
                                {"reason", ports.reason}});
    }
    tJson wrongTypes = tJson::array();
    for (const sWrongType& wrong : plugin.wrongTypes) {
        wrongTypes.push_back({{"device", wrong.device},
                              {"instance", instanceJson(wrong.instance)},
                              {"property", wrong.property},
                              {"type", wrong.type},
                              {"data", jsonOptional(wrong.data)},
                              {"documentedType", wrong.documentedType},
                              {"readAs", wrong.readAs},
                              {"writeAs", wrong.writeAs}});
    }
    return {{"name", plugin.name},
            {"builtIn", plugin.builtIn()},
            {"announced", plugin.announced ? tJson(*plugin.announced) : tJson(nullptr)},
            {"problems", plugin.problems},
            {"leftOut", leftOut},
            {"leftOutPorts", leftOutPorts},
            {"wrongTypes", wrongTypes}};
}

tJson sessionJson(const sEnumerationReport& report)
{
    tJson snapshot = nullptr;
    if (report.snapshot) {
        snapshot = {{"announced", report.snapshot->announced},
                    {"built", report.snapshot->built},
                    {"leftOut", report.snapshot->leftOut},
                    {"linked", report.snapshot->linked}};
    }
    return {{"problem", jsonOptional(report.sessionProblem)},
            {"bridgeSessionStatus",
             report.bridgeSessionStatus ? tJson(*report.bridgeSessionStatus) : tJson(nullptr)},
            {"snapshot", snapshot}};
}

}  // namespace

// "link of HostPortADev2 [05:00.1] below HostPortADev1 port Out runs at 2.5 GT/s x4, below
// 16 GT/s x16 that both ends allow"
std::string linkProblemText(const sLinkProblem& problem)
{
    const sLinkState& link = problem.link;
    return "link of " + problem.device + (problem.below.empty() ? "" : " below " + problem.below) +
           " runs at " + linkText(link.speed(), link.width()) + ", below " +
           linkText(link.maxSpeed(), link.maxWidth()) + " " + limitText(link.limit());
}

void printCheck(std::ostream& out, const sPluginCheckReport& plugins,
                const sEnumerationReport& enumeration)
{
    printRegistrations(out, plugins);
    out << "Bridge driver library " << plugins.bridgeLibrary << ": " << plugins.bridgeSummary
        << '\n';
    printEnumeration(out, enumeration);
    const int problems = plugins.problems() + enumeration.problems();
    if (problems == 0) {
        out << "No problems found.\n";
    } else {
        out << problems << (problems == 1 ? " problem" : " problems") << " found.\n";
    }
}

void printCheckJson(std::ostream& out, const sPluginCheckReport& plugins,
                    const sEnumerationReport& enumeration)
{
    tJson pluginList = tJson::array();
    for (const sPluginEnumeration& plugin : enumeration.plugins) {
        pluginList.push_back(pluginJson(plugin));
    }
    const tJson report = {
        {"formatVersion", kJsonFormatVersion},
        {"pluginsKey",
         {{"path", kPluginsKey}, {"problem", jsonOptional(plugins.pluginsKeyProblem)}}},
        {"registrations", registrationsJson(plugins)},
        {"bridgeLibrary",
         {{"name", plugins.bridgeLibrary},
          {"usable", !plugins.bridgeProblem},
          {"problem", jsonOptional(plugins.bridgeProblem)}}},
        {"session", sessionJson(enumeration)},
        {"plugins", pluginList},
        {"links", linksJson(enumeration.links)},
        {"problems", plugins.problems() + enumeration.problems()},
    };
    out << jsonDocument(report);
}

}  // namespace nKoVyrLs_15_0
