#include "tools/vyrls/capture/cCapture.h"

#include "include/kovyrmgr.h"
#include "tools/vyrls/AtomicFile.h"
#include "tools/vyrls/capture/cBridgeCapture.h"
#include "tools/vyrls/capture/cDeviceTreeCapture.h"
#include "tools/vyrls/capture/cPluginCapture.h"
#include "tools/vyrls/capture/cRegFileWriter.h"
#include "tools/vyrls/Win32Access.h"
#include "tools/vyrls/vyrlsConsole.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

constexpr std::array kTestPlugins = {"kovyrtestplugin_a", "kovyrtestplugin_b", "kovyrtestplugin_c"};
// Beside the test plug-in's path in a replayed registration: the library that answered.
constexpr const char* kCapturedPathValue = "CapturedVyrPluginPath";
constexpr const char* kReplayComment =
    "\"VyrPluginPath\" names the test plug-in that answers from the tables above, "
    "\"CapturedVyrPluginPath\" the library that answered";

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isVersionOne(const sRegistryValue& version)
{
    return version.type == REG_DWORD && version.data.size() == 4 && version.data[0] == 1 &&
           version.data[1] == 0 && version.data[2] == 0 && version.data[3] == 0;
}

// The path as kovyrmgr takes it: the text up to its first zero, whatever the type.
std::string pathText(const sRegistryValue& path)
{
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
        const tRegistryKeyHandle key = openKey(plugins, name);
        if (!key) {
            continue;
        }
        sRegistration registration{name, readValue(key.get(), kVersionValue), std::nullopt};
        // The path is read only of a registration with version 1.
        if (registration.version && isVersionOne(*registration.version)) {
            registration.path = readValue(key.get(), kPathValue);
        }
        registrations.push_back(std::move(registration));
    }
    return registrations;
}

// The test plug-in instance whose library the path names, if any.
std::optional<std::string> instanceNamed(const std::string& path)
{
    for (const char* instance : kTestPlugins) {
        if (lower(path).find(instance) != std::string::npos) {
            return std::string(instance);
        }
    }
    return std::nullopt;
}

// Instances that no registration kept as it is names, so that a replay cannot mix them up.
std::vector<std::string> freeInstances(const std::vector<sRegistration>& registrations,
                                       const std::vector<bool>& replayable)
{
    std::vector<std::string> free;
    for (const char* instance : kTestPlugins) {
        bool named = false;
        for (size_t r = 0; r < registrations.size(); ++r) {
            named = named || (!replayable[r] && registrations[r].path &&
                              instanceNamed(pathText(*registrations[r].path)) == instance);
        }
        if (!named) {
            free.push_back(instance);
        }
    }
    return free;
}

// Which instance replays which registration (by index): a registration that names a free
// instance itself replays with it, the others take the rest in order.
std::vector<std::optional<std::string>> assignInstances(
    const std::vector<sRegistration>& registrations, const std::vector<bool>& replayable)
{
    std::vector<std::string> free = freeInstances(registrations, replayable);
    std::vector<std::optional<std::string>> assigned(registrations.size());
    const auto take = [&](size_t r, const std::string& instance) {
        assigned[r] = instance;
        free.erase(std::find(free.begin(), free.end(), instance));
    };
    for (size_t r = 0; r < registrations.size(); ++r) {
        const auto own =
            replayable[r] ? instanceNamed(pathText(*registrations[r].path)) : std::nullopt;
        if (own && std::find(free.begin(), free.end(), *own) != free.end()) {
            take(r, *own);
        }
    }
    for (size_t r = 0; r < registrations.size(); ++r) {
        if (replayable[r] && !assigned[r] && !free.empty()) {
            take(r, free.front());
        }
    }
    return assigned;
}

// The registration as it is, as far as the library reads it.
void writeRegistration(cRegFileWriter& file, const sRegistration& registration)
{
    if (registration.version) {
        file.value(kVersionValue, registration.version->type, registration.version->data);
    }
    if (registration.path) {
        file.value(kPathValue, registration.path->type, registration.path->data);
    }
}

// The registration with the test plug-in in the place of the library it replays.
void writeReplay(cRegFileWriter& file, const sRegistration& registration,
                 const std::string& instance)
{
    file.comment(kReplayComment);
    file.value(kVersionValue, registration.version->type, registration.version->data);
    file.textValue(kPathValue, instance + ".dll");
    file.value(kCapturedPathValue, registration.path->type, registration.path->data);
}

}  // namespace

void cCapture::captureRegistrations(cRegFileWriter& file)
{
    const tRegistryKeyHandle plugins = openKey(HKEY_LOCAL_MACHINE, kPluginsKey);
    if (!plugins) {
        err << "vyrls: the plug-in key HKLM\\" << kPluginsKey
            << " cannot be opened; the capture lacks it too\n";
        return;
    }
    file.beginKey(kPluginsKey);
    const std::vector<sRegistration> registrations = readRegistrations(plugins.get());
    // Only a library that loads with its five exports is ever asked anything.
    std::vector<bool> replayable;
    for (const sRegistration& registration : registrations) {
        replayable.push_back(registration.path &&
                             cPluginCapture::loads(pathText(*registration.path)));
    }
    const std::vector<std::optional<std::string>> instances =
        assignInstances(registrations, replayable);
    std::set<uint32_t> claimed;
    cPluginCapture plugin(claimed);
    for (size_t r = 0; r < registrations.size(); ++r) {
        const sRegistration& registration = registrations[r];
        const std::string key = std::string(kPluginsKey) + "\\" + registration.name;
        if (replayable[r] && !instances[r]) {
            err << "vyrls: no test plug-in is left to replay \"" << pathText(*registration.path)
                << "\"; its devices are not in the capture\n";
            whole = false;
        }
        // Its tables first: nothing is written when the library no longer loads.
        const bool replayed =
            instances[r] && plugin.capture(pathText(*registration.path), *instances[r], file);
        file.beginKey(key);
        if (replayed) {
            writeReplay(file, registration, *instances[r]);
        } else {
            writeRegistration(file, registration);
        }
    }
}

std::string cCapture::machineFile()
{
    whole = true;
    cRegFileWriter file;
    file.comment(std::string("vyrls --capture, kovyrmgr ") + KOVYRMGR_VERSION_STRING +
                 ": load with KOVYR_HOST_REGISTRY or kovyr-machine.sh");
    captureRegistrations(file);
    std::vector<sCapturedBridge> bridges;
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
