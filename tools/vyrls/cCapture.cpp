#include "tools/vyrls/cCapture.h"

#include "include/kovyrmgr.h"
#include "tools/vyrls/AtomicFile.h"
#include "tools/vyrls/cBridgeCapture.h"
#include "tools/vyrls/cDeviceTreeCapture.h"
#include "tools/vyrls/cPluginCapture.h"
#include "tools/vyrls/cRegFileWriter.h"
#include "tools/vyrls/Win32Access.h"
#include "tools/vyrls/vyrlsConsole.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

// Each captured plug-in uses up one of these, so a capture can replay three at most. They are in
// lower case because they are searched for in lower-cased paths.
constexpr std::array kTestPlugins = {"kovyrtestplugin_a", "kovyrtestplugin_b", "kovyrtestplugin_c"};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The number 1 as a little-endian DWORD is 01 00 00 00. The same four bytes under another registry
// type do not count.
bool isVersionOne(const sRegistryValue& version)
{
    return version.type == REG_DWORD && version.data.size() == 4 && version.data[0] == 1 &&
           version.data[1] == 0 && version.data[2] == 0 && version.data[3] == 0;
}

// The path as kovyrmgr takes it: the text up to its first zero, whatever the type.
std::string pathText(const sRegistryValue& path)
{
    // Bytes after the first zero are dropped; without a zero the whole value is the path.
    const auto end = std::find(path.data.begin(), path.data.end(), BYTE{0});
    return std::string(path.data.begin(), end);
}

struct sRegistration {
    std::string name;
    std::optional<sRegistryValue> version;
    std::optional<sRegistryValue> path;
};

std::vector<sRegistration> readRegistrations(HKEY plugins)
{
    std::vector<sRegistration> registrations;
    for (const std::string& name : subkeyNames(plugins)) {
        const tKey key = openKey(plugins, name);
        if (!key) {
            continue;
        }
        // The version is kept even when it is not 1, so that the capture can show the registration
        // as it was found.
        sRegistration registration{name, readValue(key.get(), kVersionValue), std::nullopt};
        // The path is read only of a registration with version 1.
        if (registration.version && isVersionOne(*registration.version)) {
            registration.path = readValue(key.get(), kPathValue);
        }
        registrations.push_back(std::move(registration));
    }
    return registrations;
}

// Test plug-in instances that no registration names, so a replay cannot mix them up.
std::vector<std::string> freeInstances(const std::vector<sRegistration>& registrations)
{
    std::vector<std::string> free;
    for (const char* instance : kTestPlugins) {
        const bool named =
            std::any_of(registrations.begin(), registrations.end(), [&](const sRegistration& r) {
                // Finding the name anywhere in the path is enough: "D:\KoVyrTestPlugin_B.dll"
                // takes the second instance. A registration whose path was not read takes none.
                return r.path && lower(pathText(*r.path)).find(instance) != std::string::npos;
            });
        if (!named) {
            free.push_back(instance);
        }
    }
    return free;
}

// A key name that sorts right after `name` and is not taken.
std::string replayName(const std::string& name, const std::vector<sRegistration>& registrations)
{
    std::string candidate = name + " (captured)";
    for (int n = 2;
         std::any_of(registrations.begin(), registrations.end(),
                     [&](const sRegistration& r) { return lower(r.name) == lower(candidate); });
         ++n) {
        candidate = name + " (captured " + std::to_string(n) + ")";
    }
    return candidate;
}

}  // namespace

void cCapture::captureRegistrations(cRegFileWriter& file)
{
    const tKey plugins = openKey(HKEY_LOCAL_MACHINE, kPluginsKey);
    // Returns without touching `whole`, so a machine without this key can still give a complete
    // capture.
    if (!plugins) {
        err << "vyrls: the plug-in key HKLM\\" << kPluginsKey
            << " cannot be opened; the capture lacks it too\n";
        return;
    }
    file.beginKey(kPluginsKey);
    const std::vector<sRegistration> registrations = readRegistrations(plugins.get());
    std::vector<std::string> instances = freeInstances(registrations);
    // The set and the plug-in capture live outside the loop, so all registrations share them.
    std::set<uint32_t> claimed;
    cPluginCapture plugin(err, claimed);
    for (const sRegistration& registration : registrations) {
        file.beginKey(std::string(kPluginsKey) + "\\" + registration.name);
        if (registration.version) {
            // Type and bytes are passed on unchanged, so a value of an unusual type is copied as
            // such.
            file.value(kVersionValue, registration.version->type, registration.version->data);
        }
        if (!registration.path) {
            continue;
        }
        file.value(kPathValue, registration.path->type, registration.path->data);
        const std::string path = pathText(*registration.path);
        // With no instance left, a plug-in that loads has devices the replay cannot show, so the
        // capture is incomplete. One that does not load falls through to the next test and costs
        // nothing.
        if (instances.empty() && cPluginCapture::loads(path)) {
            err << "vyrls: no test plug-in is left to replay \"" << path
                << "\"; its devices are not in the capture\n";
            whole = false;
            continue;
        }
        // The test for an empty list must come first, since front() needs an element.
        if (instances.empty() || !plugin.capture(path, instances.front(), file)) {
            continue;  // kovyrmgr skips it as well
        }
        file.beginKey(std::string(kPluginsKey) + "\\" +
                      replayName(registration.name, registrations));
        file.dwordValue(kVersionValue, 1);
        file.textValue(kPathValue, instances.front() + ".dll");
        // An instance is used up only by a successful capture. If the second is already named on
        // the machine, the first two captured plug-ins get the first and the third.
        instances.erase(instances.begin());
    }
}

std::string cCapture::machineFile()
{
    // Set anew for each call, so an earlier incomplete capture does not count against this one.
    whole = true;
    cRegFileWriter file;
    file.comment(std::string("vyrls --capture, kovyrmgr ") + KOVYRMGR_VERSION_STRING +
                 ": load with KOVYR_HOST_REGISTRY or kovyr-machine.sh");
    captureRegistrations(file);
    std::vector<sCapturedBridge> bridges;
    // The call stands to the left of && so that it runs even when `whole` is already false; the
    // other way round its part would be missing from the file. The device tree capture below keeps
    // the same order.
    whole = cBridgeCapture(err).read(bridges) && whole;
    cBridgeCapture::write(file, bridges);
    whole = cDeviceTreeCapture(err).capture(file) && whole;
    return file.bytes();
}

int runCapture(std::ostream& err, const std::string& file)
{
    cCapture capture(err);
    const std::string bytes = capture.machineFile();
    const int status = capture.complete() ? 0 : 1;
    if (file.empty() || file == "-") {
        writeStandardOutputBytes(bytes);
        return status;
    }
    try {
        writeFileAtomically(file, bytes);
    } catch (const cFileWriteError& error) {
        err << "vyrls: " << error.what() << '\n';
        return 1;
    }
    return status;
}

}  // namespace nKoVyrLs_15_0
