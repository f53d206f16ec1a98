/*
 * Writes the outcome of the registration check and the enumeration check, as indented text or as
 * one JSON document. Both forms read the same two finished reports and end with a problem total
 * that adds up the counts of both. The text form passes plug-in and device names through
 * sanitizeUtf8 and drops or rewords what is not there; the JSON form hands the texts on unchanged
 * and writes null for it.
 */
#include "tools/vyrls/CheckView.h"

#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"

#include <string>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kPluginsKey = "HKLM\\SOFTWARE\\Tessaro\\VYR Manager\\Plugins";

void printRegistrations(std::ostream& out, const sPluginCheckReport& report)
{
    out << "Plug-in registrations under " << kPluginsKey << ":\n";
    // A problem with the key ends this section, because an empty list would then not show that
    // nothing is registered.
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
        // A negative status is a refusal; 0 and positive values both read as opened.
        const int32_t status = *report.bridgeSessionStatus;
        out << "  bridge session: "
            << (status < 0 ? "refused: " + statusText(status) : std::string("opened")) << '\n';
    }
    for (const sPluginEnumeration& plugin : report.plugins) {
        out << "  plug-in \"" << sanitizeUtf8(plugin.name) << "\": ";
        // No count means that the plug-in did not start. That differs from a count of 0, which
        // prints as "0 devices announced".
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
            out << "    " << sanitizeUtf8(device.device)
                << ": left out: " << sanitizeUtf8(device.reason) << '\n';
        }
    }
    if (!report.summary.empty()) {
        out << "  snapshot: " << sanitizeUtf8(report.summary) << '\n';
    }
}

// Null keeps the key in the document, so a reader finds the same members whether or not there is a
// text.
tJson jsonOptional(const std::optional<std::string>& text)
{
    return text ? tJson(*text) : tJson(nullptr);
}

tJson registrationsJson(const sPluginCheckReport& report)
{
    // Starts as an array, since a default tJson is null and a report without registrations would
    // then be written as null instead of [].
    tJson registrations = tJson::array();
    for (const sRegistrationCheck& registration : report.registrations) {
        registrations.push_back({{"name", registration.name},
                                 {"usable", !registration.problem},
                                 {"library", registration.path},
                                 {"problem", jsonOptional(registration.problem)}});
    }
    return registrations;
}

tJson pluginJson(const sPluginEnumeration& plugin)
{
    tJson leftOut = tJson::array();
    for (const sLeftOutDevice& device : plugin.leftOut) {
        leftOut.push_back({{"device", device.device}, {"reason", device.reason}});
    }
    // The count is null for a plug-in that did not start and 0 for one that announced nothing,
    // while the two lists stay arrays even when empty.
    return {{"name", plugin.name},
            {"announced", plugin.announced ? tJson(*plugin.announced) : tJson(nullptr)},
            {"problems", plugin.problems},
            {"leftOut", leftOut}};
}

tJson sessionJson(const sEnumerationReport& report)
{
    // The status goes out as the raw number, without the split into opened and refused that the
    // text form makes.
    return {{"problem", jsonOptional(report.sessionProblem)},
            {"bridgeSessionStatus",
             report.bridgeSessionStatus ? tJson(*report.bridgeSessionStatus) : tJson(nullptr)},
            {"snapshot", report.summary.empty() ? tJson(nullptr) : tJson(report.summary)}};
}

}  // namespace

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
    // A braced list of pairs that each start with a text becomes an object, here and in the nested
    // lists.
    const tJson report = {
        {"pluginsKey",
         {{"path", kPluginsKey}, {"problem", jsonOptional(plugins.pluginsKeyProblem)}}},
        {"registrations", registrationsJson(plugins)},
        {"bridgeLibrary",
         {{"name", plugins.bridgeLibrary},
          {"usable", !plugins.bridgeProblem},
          {"problem", jsonOptional(plugins.bridgeProblem)}}},
        {"session", sessionJson(enumeration)},
        {"plugins", pluginList},
        {"problems", plugins.problems() + enumeration.problems()},
    };
    out << jsonDocument(report);
}

}  // namespace nKoVyrLs_15_0
