#include "tools/vyrls/CheckView.h"

#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"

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

void printEnumeration(std::ostream& out, const sEnumerationReport& report)
{
    out << "Enumeration of one session:\n";
    if (report.sessionProblem) {
        out << "  the session cannot be opened: " << *report.sessionProblem << '\n';
    }
    if (report.bridgeSessionStatus) {
        const int32_t status = *report.bridgeSessionStatus;
        out << "  bridge session: " << (status < 0 ? "refused: " + statusText(status) : std::string("opened")) << '\n';
    }
    for (const sPluginEnumeration& plugin : report.plugins) {
        out << "  plug-in \"" << sanitizeUtf8(plugin.name) << "\": ";
        if (plugin.announced) {
            out << *plugin.announced << (*plugin.announced == 1 ? " device" : " devices") << " announced";
        } else {
            out << "did not start";
        }
        out << '\n';
        for (const std::string& problem : plugin.problems) {
            out << "    " << sanitizeUtf8(problem) << '\n';
        }
        for (const sLeftOutDevice& device : plugin.leftOut) {
            out << "    " << sanitizeUtf8(device.device) << ": left out: " << sanitizeUtf8(device.reason) << '\n';
        }
    }
    if (!report.summary.empty()) {
        out << "  snapshot: " << sanitizeUtf8(report.summary) << '\n';
    }
}

std::string jsonOptional(const std::optional<std::string>& text)
{
    return text ? jsonString(*text) : "null";
}

void printRegistrationsJson(std::ostream& out, const sPluginCheckReport& report)
{
    out << "  \"pluginsKey\": {\"path\": " << jsonString(kPluginsKey)
        << ", \"problem\": " << jsonOptional(report.pluginsKeyProblem) << "},\n";
    out << "  \"registrations\": [";
    for (size_t i = 0; i < report.registrations.size(); ++i) {
        const sRegistrationCheck& registration = report.registrations[i];
        out << (i == 0 ? "\n" : ",\n") << "    {\"name\": " << jsonString(registration.name)
            << ", \"usable\": " << (registration.problem ? "false" : "true")
            << ", \"library\": " << jsonString(registration.path) << ", \"problem\": " << jsonOptional(registration.problem)
            << "}";
    }
    out << (report.registrations.empty() ? "],\n" : "\n  ],\n");
    out << "  \"bridgeLibrary\": {\"name\": " << jsonString(report.bridgeLibrary)
        << ", \"usable\": " << (report.bridgeProblem ? "false" : "true")
        << ", \"problem\": " << jsonOptional(report.bridgeProblem) << "},\n";
}

void printPluginJson(std::ostream& out, const sPluginEnumeration& plugin)
{
    out << "    {\"name\": " << jsonString(plugin.name) << ", \"announced\": "
        << (plugin.announced ? std::to_string(*plugin.announced) : "null") << ", \"problems\": [";
    for (size_t i = 0; i < plugin.problems.size(); ++i) {
        out << (i == 0 ? "" : ", ") << jsonString(plugin.problems[i]);
    }
    out << "], \"leftOut\": [";
    for (size_t i = 0; i < plugin.leftOut.size(); ++i) {
        out << (i == 0 ? "\n" : ",\n") << "      {\"device\": " << jsonString(plugin.leftOut[i].device)
            << ", \"reason\": " << jsonString(plugin.leftOut[i].reason) << "}";
    }
    out << (plugin.leftOut.empty() ? "]}" : "\n    ]}");
}

void printEnumerationJson(std::ostream& out, const sEnumerationReport& report)
{
    out << "  \"session\": {\"problem\": " << jsonOptional(report.sessionProblem) << ", \"bridgeSessionStatus\": "
        << (report.bridgeSessionStatus ? std::to_string(*report.bridgeSessionStatus) : "null")
        << ", \"snapshot\": " << (report.summary.empty() ? "null" : jsonString(report.summary)) << "},\n";
    out << "  \"plugins\": [";
    for (size_t i = 0; i < report.plugins.size(); ++i) {
        out << (i == 0 ? "\n" : ",\n");
        printPluginJson(out, report.plugins[i]);
    }
    out << (report.plugins.empty() ? "],\n" : "\n  ],\n");
}

}  // namespace

void printCheck(std::ostream& out, const sPluginCheckReport& plugins, const sEnumerationReport& enumeration)
{
    printRegistrations(out, plugins);
    out << "Bridge driver library " << plugins.bridgeLibrary << ": " << plugins.bridgeSummary << '\n';
    printEnumeration(out, enumeration);
    const int problems = plugins.problems() + enumeration.problems();
    if (problems == 0) {
        out << "No problems found.\n";
    } else {
        out << problems << (problems == 1 ? " problem" : " problems") << " found.\n";
    }
}

void printCheckJson(std::ostream& out, const sPluginCheckReport& plugins, const sEnumerationReport& enumeration)
{
    out << "{\n";
    printRegistrationsJson(out, plugins);
    printEnumerationJson(out, enumeration);
    out << "  \"problems\": " << plugins.problems() + enumeration.problems() << "\n}\n";
}

}  // namespace nKoVyrLs_15_0
