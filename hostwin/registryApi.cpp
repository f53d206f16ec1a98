// The Reg* calls and the host-only registry hooks, over cRegistry.

#include <string>

#include "hostwin/cInjectedFailures.h"
#include "hostwin/cMachineFile.h"
#include "hostwin/cRegFileParser.h"
#include "hostwin/cRegistry.h"
#include "hostwin/hostwin.h"
#include "hostwin/hostwinTest.h"

using nHostWin_15_0::cInjectedFailures;
using nHostWin_15_0::cRegistry;
using nHostWin_15_0::eFailingCall;

namespace {

// Exports the registry calls as thin forwards to the one cRegistry, whose status they return.
// Opening or creating a key from HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER first refreshes the
// registry from the machine file; the other calls take it as it stands. Open, query info,
// enumerate keys and query value first ask for an injected failure, and one that is due is
// returned before the registry is reached. The hostwin_ hooks import registry text from a file or
// from memory, or clear the registry.
cRegistry& registry()
{
    return cRegistry::instance();
}

// A call that starts from a root key sees the machine file as it is now.
cRegistry& registryFrom(HKEY key)
{
    cRegistry& current = registry();
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        // Handles other than these two roots skip the refresh, so work below a key that is already
        // open does not bring the machine file in again.
        nHostWin_15_0::cMachineFile::instance().refresh(current);
    }
    return current;
}

// A test's injected failure of this call, if it is due.
bool injected(eFailingCall call, LSTATUS& status)
{
    uint32_t error = 0;
    // When nothing is due, status stays as it was and the caller goes on to the real call; callers
    // read it only after true.
    if (!cInjectedFailures::take(call, error)) {
        return false;
    }
    status = static_cast<LSTATUS>(error);
    return true;
}

// Holds the text behind the pointer that loadResult returns. It is per thread, so loads on other
// threads do not disturb it, but the next load on the same thread replaces it, and the pointer
// must not be used after that.
thread_local std::string tLoadError;

// An empty error means success and becomes null, so callers of the load hooks test the pointer and
// not the text.
const char* loadResult(const std::string& error)
{
    tLoadError = error;
    return tLoadError.empty() ? nullptr : tLoadError.c_str();
}

}  // namespace

extern "C" {

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    LSTATUS status = ERROR_SUCCESS;
    if (injected(eFailingCall::kRegOpenKeyExA, status)) {
        // Clears the caller's handle, so that an injected failure does not leave an old value
        // there that looks like an opened key.
        if (result != nullptr) {
            *result = nullptr;
        }
        return status;
    }
    return registryFrom(key).openKey(key, subKey, access, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/,
                        DWORD /*options*/, REGSAM access, const SECURITY_ATTRIBUTES* /*security*/,
                        PHKEY result, LPDWORD disposition)
{
    // The reserved, class, options and security arguments are not passed on, so they have no
    // effect on the key.
    return registryFrom(key).createKey(key, subKey, access, result, disposition);
}

LSTATUS RegCloseKey(HKEY key)
{
    return registry().closeKey(key);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptor, PFILETIME lastWriteTime)
{
    LSTATUS status = ERROR_SUCCESS;
    if (injected(eFailingCall::kRegQueryInfoKeyA, status)) {
        return status;
    }
    return registry().queryInfo(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength,
                                maxClassLength, values, maxValueNameLength, maxValueLength,
                                securityDescriptor, lastWriteTime);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime)
{
    LSTATUS status = ERROR_SUCCESS;
    if (injected(eFailingCall::kRegEnumKeyExA, status)) {
        return status;
    }
    return registry().enumKey(key, index, name, nameLength, reserved, keyClass, classLength,
                              lastWriteTime);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength)
{
    return registry().enumValue(key, index, valueName, valueNameLength, reserved, type, data,
                                dataLength);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataLength)
{
    LSTATUS status = ERROR_SUCCESS;
    if (injected(eFailingCall::kRegQueryValueExA, status)) {
        return status;
    }
    return registry().queryValue(key, valueName, reserved, type, data, dataLength);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD dataLength)
{
    return registry().setValue(key, valueName, type, data, dataLength);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    return registry().deleteValue(key, valueName);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    // Shares deleteKey with RegDeleteTreeA; the last argument, false here and true there, is all
    // that tells the two calls apart.
    return registry().deleteKey(key, subKey, false);
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    return registry().deleteKey(key, subKey, true);
}

const char* hostwin_loadRegistryFile(const char* path)
{
    if (path == nullptr) {
        return loadResult("(null):0: no file name");
    }
    return loadResult(nHostWin_15_0::importRegistryFile(registry(), path));
}

const char* hostwin_loadRegistryText(const char* text, size_t size, const char* name)
{
    // A null name is replaced first, because a std::string must not be built from a null pointer.
    // The label also opens the error text, as in "(text):0: no text".
    const std::string label = name != nullptr ? name : "(text)";
    if (text == nullptr) {
        return loadResult(label + ":0: no text");
    }
    return loadResult(nHostWin_15_0::importRegistryText(registry(), text, size, label));
}

void hostwin_clearRegistry(void)
{
    registry().clear();
}

}  // extern "C"
