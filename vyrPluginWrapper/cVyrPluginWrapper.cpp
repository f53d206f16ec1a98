#include "vyrPluginWrapper/cVyrPluginWrapper.h"

#include <cstring>

#include "koerr/ErrorStatus.h"
#include "koerr/Exception.h"
#include "kotumo/quarks/cOutgoingCallGuard.h"

namespace nKoVyrManager_15_0 {
namespace nKoVyrPluginWrapper_15_0 {
namespace {

constexpr const char* kSourceFile = "cVyrPluginWrapper";

template <typename tEntry>
tEntry asEntry(void* address)
{
    return reinterpret_cast<tEntry>(address);
}

// The library's code may call our exports back; under the guard they refuse.
template <typename tEntry, typename... tArguments>
int32_t callOut(tEntry entry, tArguments... arguments)
{
    // The guard lives until the entry has returned, so it covers the whole call and is released
    // even if the call throws.
    const nKoTumo_15_0::cOutgoingCallGuard guard;
    return entry(arguments...);
}

}  // namespace

cVyrPluginWrapper::cVyrPluginWrapper(const std::string& libraryPath) : path(libraryPath)
{
    koerr::ErrorStatus loadStatus;
    HMODULE module = nullptr;
    {
        // The library's load-time code runs inside this call.
        const nKoTumo_15_0::cOutgoingCallGuard guard;
        module = nKoDynLib_15_0::kodynlib_load(path.c_str(), loadStatus);
    }
    // Raised before the handle is stored, so a failed load leaves nothing to unload.
    loadStatus.throwIfError();
    library.reset(module);
    // The destructor does not run for an object whose constructor throws, so a library with a
    // missing export is unloaded here, under the guard that unload() sets.
    try {
        bindEntries();
    } catch (...) {
        // Rethrown, so a thread's exit passes too.
        unload();
        throw;
    }
}

void cVyrPluginWrapper::bindEntries()
{
    initializeEntry = asEntry<tInitializeEntry>(bind("vyrPlugin_initialize"));
    finalizeEntry = asEntry<tFinalizeEntry>(bind("vyrPlugin_finalize"));
    getDeviceCountEntry = asEntry<tGetDeviceCountEntry>(bind("vyrPlugin_getDeviceCount"));
    getDeviceAttributeI32Entry =
        asEntry<tGetDeviceAttributeI32Entry>(bind("vyrPlugin_getDeviceAttributeI32"));
    getDeviceAttributeUTF8Entry =
        asEntry<tGetDeviceAttributeUTF8Entry>(bind("vyrPlugin_getDeviceAttributeUTF8"));
    // A null address that came without an error status is refused here, which is why the later
    // calls use the pointers unchecked.
    if (initializeEntry == nullptr || finalizeEntry == nullptr || getDeviceCountEntry == nullptr ||
        getDeviceAttributeI32Entry == nullptr || getDeviceAttributeUTF8Entry == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
}

cVyrPluginWrapper::~cVyrPluginWrapper()
{
    // This must come before unload(), because the entry points into the library's code. The status
    // is dropped, as a destructor has nobody to report it to.
    if (initialized) {
        callOut(finalizeEntry);
        initialized = false;
    }
    unload();
}

// The library's unload-time code runs inside FreeLibrary.
void cVyrPluginWrapper::unload()
{
    const nKoTumo_15_0::cOutgoingCallGuard guard;
    library.reset();
}

void* cVyrPluginWrapper::bind(const char* name)
{
    koerr::ErrorStatus status;
    // The address is valid only while the library stays loaded.
    void* address = nKoDynLib_15_0::kodynlib_findSymbol(library.get(), name, status);
    status.throwIfError();
    return address;
}

void cVyrPluginWrapper::initialize()
{
    const int32_t status = callOut(initializeEntry);
    // On failure the flag stays as it was, so a library whose first initialisation failed is not
    // finalised by the destructor. Zero and positive statuses count as success.
    if (status < 0) {
        KOERR_THROW_STATUS(status);
    }
    initialized = true;
}

void cVyrPluginWrapper::finalize()
{
    callOut(finalizeEntry);
    // Clearing the flag keeps the destructor from finalising a second time.
    initialized = false;
}

void cVyrPluginWrapper::getDeviceCount(uint32_t& count)
{
    const int32_t status = callOut(getDeviceCountEntry, &count);
    if (status < 0) {
        KOERR_THROW_STATUS(status);
    }
}

void cVyrPluginWrapper::getDeviceAttributeI32(uint32_t index, uint32_t attribute, int32_t& value)
{
    // The library writes to a local, so the caller's value stays untouched when an exception is
    // raised.
    int32_t answer = kVyrPluginNoValueI32;
    const int32_t status = callOut(getDeviceAttributeI32Entry, index, attribute, &answer);
    // Tested before the sign check, so that a missing attribute is an ordinary answer and not an
    // exception.
    if (status == koerr::kVyrManErrAttributeNotSupported) {
        value = kVyrPluginNoValueI32;
        return;
    }
    if (status < 0) {
        KOERR_THROW_STATUS(status);
    }
    value = answer;
}

void cVyrPluginWrapper::getDeviceAttributeUTF8(uint32_t index, uint32_t attribute,
                                               std::string& value)
{
    // Cleared and read back at most the whole buffer far: a text that fills it without a
    // terminator keeps its 256 bytes, so the export refuses it as too long rather than the
    // text being cut without a word.
    char buffer[kTextBufferSize] = {};
    const int32_t status = callOut(getDeviceAttributeUTF8Entry, index, attribute, buffer);
    if (status == koerr::kVyrManErrAttributeNotSupported) {
        value = std::string(kVyrPluginNoValueText);
        return;
    }
    if (status < 0) {
        KOERR_THROW_STATUS(status);
    }
    // The length stops at the first zero byte: "abc" gives 3, and a full buffer without one gives
    // 256 with no read past its end.
    value.assign(buffer, strnlen(buffer, kTextBufferSize));
}

std::string cVyrPluginWrapper::getName() const
{
    return path;
}

}  // namespace nKoVyrPluginWrapper_15_0
}  // namespace nKoVyrManager_15_0
