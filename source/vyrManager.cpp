// The seven exports of kovyrmgr and the library entry. No exception leaves an export: each
// runs its work through one translation into a status code.

#define KOVYRMGR_BUILDING
#include "include/kovyrmgr.h"

#include <atomic>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "koerr/Exception.h"
#include "koerr/koerrStatusCodes.h"
#include "kotumo/quarks/cOutgoingCallGuard.h"
#include "kotumo/win32.h"
#include "source/cVyrManager.h"
#include "source/vyrThreadExit.h"

using nKoTumo_15_0::cOutgoingCallGuard;
using nKoVyrManager_15_0::cVyrManager;
using nKoVyrManager_15_0::passThreadExit;

// The core keeps its own copies of the public codes and flags; every one must match.
static_assert(kVyrManWarnFlagBit0Clear == koerr::kVyrManWarnFlagBit0Clear);
static_assert(kVyrManErrSoftwareFault == koerr::kVyrManErrSoftwareFault);
static_assert(kVyrManErrInvalidParam == koerr::kVyrManErrInvalidParam);
static_assert(kVyrManErrInvalidDevice == koerr::kVyrManErrInvalidDevice);
static_assert(kVyrManErrAttributeNotSupported == koerr::kVyrManErrAttributeNotSupported);
static_assert(kVyrManErrNotificationsNotAvailable == koerr::kVyrManErrNotificationsNotAvailable);
static_assert(kVyrManErrInsufficientBufferSize == koerr::kVyrManErrInsufficientBufferSize);
static_assert(kVyrManErrNamingRootWithoutName == koerr::kVyrManErrNamingRootWithoutName);
static_assert(kVyrManInitNoWarning == nKoVyrManager_15_0::kVyrManFlagNoWarning);
static_assert(KOVYRMGR_STRING_BUFFER_SIZE == nKoVyrManager_15_0::kVyrManTextBufferSize);

// The bridge library's codes have no constants in the header, only entries of its status
// table: each must carry the core's value under the core's name.
namespace {
constexpr std::string_view publicStatusName(int32_t status)
{
#define KOVYR_NAME_IF(code, name, text) \
    if (status == (code)) {             \
        return name;                    \
    }
    KOVYRMGR_STATUS_TABLE(KOVYR_NAME_IF)
#undef KOVYR_NAME_IF
    return {};
}
}  // namespace
#define KOVYR_ASSERT_PUBLIC_NAME(constant) \
    static_assert(publicStatusName(koerr::constant) == #constant)
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrInvalidArgument);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrBufferTooSmall);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrNoBridge);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrInvalidBridge);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrInvalidSession);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrBadTopology);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrNotSupported);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrEntryPointMissing);
KOVYR_ASSERT_PUBLIC_NAME(kPciBrdErrBridgeNotOpen);
#undef KOVYR_ASSERT_PUBLIC_NAME

namespace {

constexpr const char* kSourceFile = "vyrManager";

// Set by the first vyrManager_initialize that waits for pending device installations.
std::atomic<uint32_t> installWaitFlag{0};

// The context text of a caught exception stays inside: only its code leaves. Not noexcept:
// a thread that ends inside a plug-in call unwinds through it.
template <class tWork>
int32_t translated(tWork&& work)
{
    try {
        return work();
    } catch (const koerr::Exception& error) {
        return error.status.code;
    } catch (const std::out_of_range&) {
        return koerr::kVyrManErrInvalidParam;
    } catch (const std::exception&) {
        return koerr::kVyrManErrSoftwareFault;
    } catch (...) {
        passThreadExit();
        return koerr::kVyrManErrSoftwareFault;
    }
}

// A plug-in or the bridge library calling back from inside one of our calls into it: the
// operation that called it holds our locks and references into our tables, so the call back
// is refused before it touches anything, and the outer operation completes as if it had not
// happened.
bool calledBackFromOutside()
{
    return cOutgoingCallGuard::active();
}

void requirePointer(const void* pointer)
{
    if (pointer == nullptr) {
        KOERR_THROW(kVyrManErrInvalidParam);
    }
}

void waitForInstallationsOnce(uint32_t flags)
{
    if ((flags & kVyrManInitNoInstallWait) != 0) {
        return;
    }
    uint32_t expected = 0;
    if (installWaitFlag.compare_exchange_strong(expected, 1)) {
        CMP_WaitNoPendingInstallEvents(10000);
    }
}

}  // namespace

extern "C" {

KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_initialize(uint32_t flags, uint32_t* session)
{
    if (calledBackFromOutside()) {
        return koerr::kVyrManErrSoftwareFault;
    }
    waitForInstallationsOnce(flags);
    return translated([&] {
        requirePointer(session);
        const int32_t result = cVyrManager::acquire(flags);
        uint32_t opened = 0;
        try {
            opened = cVyrManager::openSession();
        } catch (...) {
            // Gives back the reference that acquire() took above; a manager created by
            // this call has no other, so it is destroyed right here. A thread that ends
            // inside a plug-in call unwinds through here and gives it back too.
            cVyrManager::release();
            throw;
        }
        *session = opened;
        return result;
    });
}

KOVYRMGR_API void KOVYRMGR_CALL vyrManager_finalize(uint32_t session)
{
    if (calledBackFromOutside()) {
        return;
    }
    translated([&] {
        cVyrManager::finalize(session);
        return 0;
    });
}

KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_waitForNotification(uint32_t reserved,
                                                                  void* notification)
{
    if (calledBackFromOutside()) {
        return koerr::kVyrManErrSoftwareFault;
    }
    (void)reserved;
    return translated([&]() -> int32_t {
        requirePointer(notification);
        cVyrManager::waitForNotification();
    });
}

KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceHandle(uint32_t session, uint8_t bus,
                                                              uint8_t device, uint8_t function,
                                                              uint32_t* handle)
{
    if (calledBackFromOutside()) {
        return koerr::kVyrManErrSoftwareFault;
    }
    return translated([&] {
        requirePointer(handle);
        *handle = cVyrManager::getDeviceHandle(session, {bus, device, function});
        return 0;
    });
}

KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceHandles(uint32_t session, uint32_t* handles,
                                                               uint64_t* count)
{
    if (calledBackFromOutside()) {
        return koerr::kVyrManErrSoftwareFault;
    }
    // Refused before the translation: a null count is answered at once, with no exception
    // raised and no error context built.
    if (count == nullptr) {
        return koerr::kVyrManErrInvalidParam;
    }
    return translated([&] {
        cVyrManager::getDeviceHandles(session, handles, *count);
        return 0;
    });
}

KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceAttributeI32(uint32_t session,
                                                                    uint32_t handle,
                                                                    uint32_t attribute,
                                                                    int32_t* value)
{
    if (calledBackFromOutside()) {
        return koerr::kVyrManErrSoftwareFault;
    }
    return translated([&] {
        requirePointer(value);
        cVyrManager::queryAttributeI32(session, handle, attribute, *value);
        return 0;
    });
}

KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceAttributeUTF8(uint32_t session,
                                                                     uint32_t handle,
                                                                     uint32_t attribute,
                                                                     char* buffer)
{
    if (calledBackFromOutside()) {
        return koerr::kVyrManErrSoftwareFault;
    }
    return translated([&] {
        requirePointer(buffer);
        cVyrManager::queryAttributeUTF8(session, handle, attribute, buffer);
        return 0;
    });
}

}  // extern "C"

#ifdef _WIN32
// The global lock was created by a static initialiser before this runs.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
#endif
