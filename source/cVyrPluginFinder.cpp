#include "source/cVyrPluginFinder.h"

#include <memory>

#include "kotumo/tTumoStatus.h"
#include "platform/registry/user/cRegistryHelper.h"
#include "source/cTumoPlugin.h"
#include "source/vyrThreadExit.h"
#include "source/vyrTrace.h"
#include "vyrPluginWrapper/cVyrPluginWrapper.h"

namespace nKoVyrManager_15_0 {
namespace {

constexpr const char* kSourceFile = "cVyrPluginFinder";

std::string skippedEvent(const std::string& registration)
{
    return formatTraceEvent(eTraceEvent::kRegistrationSkipped, {{"registration", registration}});
}

}  // namespace

using nKoTumo_15_0::tTumoStatus;

void cVyrPluginFinder::findPlugins(tVyrPluginList& plugins)
{
    tVyrPluginList found;
    tTumoStatus status;
    const nKoPlatform_15_0::cRegistryKey key(kPluginsKeyPath, status);
    if (status.isError()) {
        KOVYR_TRACE("registrations: key HKLM\\%s unreadable: %s", kPluginsKeyPath,
                    traceStatus(status.code).c_str());
    }
    status.throwIfError();

    // The count is the one read at opening: subkeys added meanwhile are not seen.
    for (uint32_t index = 0; index < key.subKeyCount(); ++index) {
        std::string name;
        try {
            tTumoStatus nameStatus;
            key.getSubKeyName(index, name, nameStatus);
            nameStatus.throwIfError();
            appendRegistration(name, found);
        } catch (...) {
            passThreadExit();
            // A broken registration contributes nothing, whatever broke it.
            KOVYR_TRACE_EVENT(skippedEvent(name), "registration \"%s\": skipped: %s", name.c_str(),
                              traceCurrentError().c_str());
        }
    }

    found.push_back(std::make_shared<cTumoPlugin>());
    KOVYR_TRACE("registrations: %u plug-ins, the built-in one last", unsigned(found.size()));
    plugins.swap(found);
}

// A registration that cannot be used is skipped, and the trace says why.
void cVyrPluginFinder::appendRegistration(const std::string& subKeyName, tVyrPluginList& plugins)
{
    const std::string keyPath = std::string(kPluginsKeyPath) + "\\" + subKeyName;
    tTumoStatus status;
    const uint32_t version =
        nKoPlatform_15_0::readDwordValue(keyPath.c_str(), "VyrPluginInterfaceVersion", status);
    if (status.isError()) {
        KOVYR_TRACE_EVENT(
            skippedEvent(subKeyName),
            "registration \"%s\": skipped: value VyrPluginInterfaceVersion (REG_DWORD) unreadable: %s",
            subKeyName.c_str(), traceStatus(status.code).c_str());
        return;
    }
    if (version != kInterfaceVersion) {
        KOVYR_TRACE_EVENT(skippedEvent(subKeyName),
                          "registration \"%s\": skipped: interface version %u, not %u",
                          subKeyName.c_str(), unsigned(version), unsigned(kInterfaceVersion));
        return;
    }
    std::string libraryPath;
    nKoPlatform_15_0::readStringValue(keyPath.c_str(), "VyrPluginPath", libraryPath, status);
    if (status.isError()) {
        KOVYR_TRACE_EVENT(
            skippedEvent(subKeyName),
            "registration \"%s\": skipped: value VyrPluginPath (REG_SZ) unreadable: %s",
            subKeyName.c_str(), traceStatus(status.code).c_str());
        return;
    }
    try {
        plugins.push_back(
            std::make_shared<nKoVyrPluginWrapper_15_0::cVyrPluginWrapper>(libraryPath));
    } catch (...) {
        passThreadExit();
        KOVYR_TRACE_EVENT(skippedEvent(subKeyName),
                          "registration \"%s\": skipped: library \"%s\" not usable: %s",
                          subKeyName.c_str(), libraryPath.c_str(), traceCurrentError().c_str());
        return;
    }
    KOVYR_TRACE("registration \"%s\": usable, plug-in \"%s\"", subKeyName.c_str(),
                libraryPath.c_str());
}

}  // namespace nKoVyrManager_15_0
