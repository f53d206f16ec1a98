/*
 * Tests each plug-in registration and the bridge driver library, and collects the reasons for what
 * cannot be used in one report. A registration passes through a chain of tests: subkey, version
 * value, path value, load and exports; the first that fails supplies the text. The bridge library
 * goes through the load and export tests alone, with the same helpers. The two halves fill
 * separate fields of the report, so a Plugins key that cannot be opened does not keep the bridge
 * library from being tested.
 */
#include "tools/vyrls/check/cPluginCheck.h"

#include "kotumo/win32.h"
#include "pciBrdWrapper/kopcibrd.h"
#include "tools/vyrls/check/MissingDependency.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/Win32Access.h"

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

// GetProcAddress compares these names exactly, upper and lower case included. A name added here
// makes each registered library that lacks it count as a problem.
constexpr std::array kPluginExports = {
    "vyrPlugin_initialize", "vyrPlugin_finalize", "vyrPlugin_getDeviceCount",
    "vyrPlugin_getDeviceAttributeI32", "vyrPlugin_getDeviceAttributeUTF8"};

// In the order in which the library looks them up.
constexpr const auto& kBridgeEntryPoints = kKoPciBrdEntryPointNames;

// A type that is not listed shows its number, so REG_NONE, which is 0, reads "type 0".
std::string typeName(DWORD type)
{
    switch (type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "type " + std::to_string(type);
    }
}

std::string win32Error(DWORD error)
{
    return "Win32 error " + std::to_string(error);
}

// The likely cause, in the words a plug-in author can act on. A file that is there but will not
// load with "module not found" lacks a DLL of its own, which is named when it can be told.
std::string loadFailure(const std::string& path, DWORD error)
{
    // The path may be raw bytes out of the registry, so it is sanitized before it goes into a
    // message.
    const std::string library = "library \"" + sanitizeUtf8(path) + "\"";
    const std::string code = " (" + win32Error(error) + ")";
    // Windows gives this error for a file that is no valid image or is built for another processor
    // type, so no missing dependency is looked for.
    if (error == ERROR_BAD_EXE_FORMAT) {
        return library + " is not a 64-bit Windows DLL" + code;
    }
    // 126 is ERROR_MOD_NOT_FOUND and 3 is ERROR_PATH_NOT_FOUND. Windows reports 126 both for a
    // library that is absent and for one whose own DLL is absent, which is why only 126 leads to
    // the search below.
    const bool notFound = error == 126 || error == ERROR_FILE_NOT_FOUND || error == 3;
    bool defaultDirectories = false;
    const std::optional<std::string> file =
        error == 126 ? locateLibrary(path, defaultDirectories) : std::nullopt;
    // A file that was located cannot be the missing one, so a dependency is blamed even when its
    // name could not be told; the name is then left off.
    if (file) {
        const std::optional<std::string> missing = findMissingDependency(*file, defaultDirectories);
        return library + " cannot be loaded: a DLL that it depends on is missing" +
               (missing ? ": " + sanitizeUtf8(*missing) : std::string()) + code;
    }
    // With 126 this is reached only when the file was not located. Another error, such as 5, reads
    // "cannot be loaded (Win32 error 5)".
    return library + (notFound ? " not found" : " cannot be loaded") + code;
}

// Whether the library's file holds C++-decorated names of the plug-in functions (MSVC
// "?vyrPlugin_...", GCC "_Z<length>vyrPlugin_..."): functions declared without extern "C".
bool exportsDecoratedNames(HMODULE module)
{
    // GetModuleFileNameA returns 0 when it fails. The name is then empty, the stream does not
    // open, no bytes are read and the answer is false.
    char file[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, file, MAX_PATH);
    std::ifstream stream(std::string(file, length), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
    const std::string name = "vyrPlugin_";
    for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        if (at > 0 && bytes[at - 1] == '?') {
            return true;
        }
        // Walks back over the length that GCC puts before a name. In "_Z20vyrPlugin_initialize"
        // the name is found at 4, digits stops at 2, and the two characters before it are "_Z".
        size_t digits = at;
        while (digits > 0 && bytes[digits - 1] >= '0' && bytes[digits - 1] <= '9') {
            --digits;
        }
        // digits < at asks for at least one digit, and digits >= 2 keeps digits - 2 from wrapping
        // below zero.
        if (digits < at && digits >= 2 && bytes.compare(digits - 2, 2, "_Z") == 0) {
            return true;
        }
    }
    return false;
}

// The missing names keep the order of the table, and so does the message built from them.
template <size_t n>
std::vector<std::string> missingExports(HMODULE module, const std::array<const char*, n>& names)
{
    std::vector<std::string> missing;
    for (const char* name : names) {
        if (GetProcAddress(module, name) == nullptr) {
            missing.push_back(name);
        }
    }
    return missing;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// Why a value that a registration needs could not be read.
std::string unreadable(const char* valueName, LSTATUS error)
{
    // From a registry read, ERROR_FILE_NOT_FOUND means that the value does not exist; other errors
    // keep their number in the text.
    return std::string("\"") + valueName + "\"" +
           (error == ERROR_FILE_NOT_FOUND
                ? " is missing"
                : " cannot be read (" + win32Error(static_cast<DWORD>(error)) + ")");
}

// Why the library would skip this registration, or nothing when it is usable.
std::optional<std::string> registrationProblem(HKEY plugins, const std::string& name,
                                               std::string& path)
{
    // path is an output that is written only after the version was accepted and the path value
    // read. Until then it stays as the caller passed it.
    HKEY opened = nullptr;
    LSTATUS error = RegOpenKeyExA(plugins, name.c_str(), 0, KEY_READ, &opened);
    if (error != ERROR_SUCCESS) {
        return "cannot open the subkey (" + win32Error(static_cast<DWORD>(error)) + ")";
    }
    const tRegistryKeyHandle key(opened);
    const auto version = readValue(key.get(), kVersionValue, error);
    if (!version) {
        return unreadable(kVersionValue, error);
    }
    const std::string quotedVersion = std::string("\"") + kVersionValue + "\"";
    // The size is tested as well as the type, since a value marked REG_DWORD can hold fewer bytes
    // than the four read below.
    if (version->type != REG_DWORD || version->data.size() < 4) {
        return quotedVersion + " is " + typeName(version->type) + "; it must be a REG_DWORD";
    }
    // The registry stores a DWORD with its lowest byte first: 01 00 00 00 gives 1, and 00 01 00 00
    // gives 256.
    const uint32_t number = uint32_t(version->data[0]) | uint32_t(version->data[1]) << 8 |
                            uint32_t(version->data[2]) << 16 | uint32_t(version->data[3]) << 24;
    if (number != 1) {
        return quotedVersion + " is " + std::to_string(number) + "; only 1 is accepted";
    }
    const auto pathValue = readValue(key.get(), kPathValue, error);
    if (!pathValue) {
        return unreadable(kPathValue, error);
    }
    // Text up to the first zero byte, whatever the type, as the library reads it.
    path.clear();
    // A value without a zero byte is taken whole, and one without any bytes gives an empty path.
    for (const BYTE byte : pathValue->data) {
        if (byte == 0) {
            break;
        }
        path += static_cast<char>(byte);
    }
    DWORD loadError = 0;
    // Both export tests below work on this handle, so the module has to stay loaded until they are
    // done.
    const tModuleHandle module = loadLibrary(path, loadError);
    if (!module) {
        return loadFailure(path, loadError);
    }
    const std::vector<std::string> missing = missingExports(module.get(), kPluginExports);
    if (!missing.empty()) {
        // The decorated names are looked for only once an export is missing, because that test
        // reads the whole library file.
        const std::string lacks = "library \"" + sanitizeUtf8(path) + "\" lacks " + joined(missing);
        return exportsDecoratedNames(module.get())
                   ? lacks + "; it exports C++ names; declare the functions extern \"C\""
                   : lacks;
    }
    return std::nullopt;
}

}  // namespace

// One registration with a problem and a bridge library that lacks an entry point give 2. However
// many entry points are missing, the bridge library adds 1.
int sPluginCheckReport::problems() const
{
    int count = pluginsKeyProblem ? 1 : 0;
    for (const sRegistrationCheck& registration : registrations) {
        count += registration.problem ? 1 : 0;
    }
    return count + (bridgeProblem ? 1 : 0);
}

sPluginCheckReport cPluginCheck::run() const
{
    sPluginCheckReport report;
    checkRegistrations(report);
    checkBridgeLibrary(report);
    return report;
}

// When the key cannot be opened, the reason goes into pluginsKeyProblem and the list stays empty.
// Otherwise each subkey gives one entry, usable or not, in the order in which subkeyNames returns
// them.
void cPluginCheck::checkRegistrations(sPluginCheckReport& report)
{
    HKEY opened = nullptr;
    const LSTATUS error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginsKey, 0,
                                        KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &opened);
    if (error != ERROR_SUCCESS) {
        report.pluginsKeyProblem =
            error == ERROR_FILE_NOT_FOUND
                ? std::string("the key is missing; every session fails with -52006")
                : "the key cannot be opened (" + win32Error(DWORD(error)) +
                      "); every session fails";
        return;
    }
    const tRegistryKeyHandle plugins(opened);
    for (const std::string& name : subkeyNames(plugins.get())) {
        sRegistrationCheck registration;
        registration.name = name;
        registration.problem = registrationProblem(plugins.get(), name, registration.path);
        report.registrations.push_back(std::move(registration));
    }
}

void cPluginCheck::checkBridgeLibrary(sPluginCheckReport& report)
{
    // Set before the load, so that the report names the library even when it does not load.
    report.bridgeLibrary = kBridgeLibrary;
    DWORD error = 0;
    const tModuleHandle module = loadLibrary(kBridgeLibrary, error);
    if (!module) {
        report.bridgeProblem =
            loadFailure(kBridgeLibrary, error) + "; every session fails with -52005";
    } else if (const std::vector<std::string> missing =
                   missingExports(module.get(), kBridgeEntryPoints);
               !missing.empty()) {
        report.bridgeProblem = "lacks " + joined(missing) + "; every session fails with -52005";
    }
    // Has to come last, as it repeats bridgeProblem when there is one. Only a library that passed
    // both tests gets the text with the number of entry points.
    report.bridgeSummary =
        report.bridgeProblem
            ? *report.bridgeProblem
            : "loads, all " + std::to_string(kBridgeEntryPoints.size()) + " entry points present";
}

}  // namespace nKoVyrLs_15_0
