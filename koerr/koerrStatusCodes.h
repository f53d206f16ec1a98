#pragma once
// Every status code that the library raises or passes on. 0 is success, a
// positive value a warning, a negative value an error.

#include <cstdint>

namespace koerr {

// Manager codes.
inline constexpr int32_t kVyrManErrSoftwareFault = -388801;
inline constexpr int32_t kVyrManErrInvalidParam = -388802;
inline constexpr int32_t kVyrManErrInvalidDevice = -388803;
inline constexpr int32_t kVyrManErrAttributeNotSupported = -388804;
inline constexpr int32_t kVyrManErrNotificationsNotAvailable = -388805;
inline constexpr int32_t kVyrManErrInsufficientBufferSize = -388806;
// A plug-in's answer for the terminal name of a naming root that has none;
// the library never raises it itself.
inline constexpr int32_t kVyrManErrNamingRootWithoutName = -388807;
// vyrManager_initialize without bit 0 of its flags.
inline constexpr int32_t kVyrManWarnFlagBit0Clear = 388801;

// Platform codes: what tTumoStatus::setFromWin32 makes of Win32 errors, and what
// platform-level operations record directly.
inline constexpr int32_t kotumoerr_memoryFull = -52000;
inline constexpr int32_t kTumoErrNotSupported = -52002;
inline constexpr int32_t kTumoErrGeneralFailure = -52003;  // also every unmapped Win32 error
inline constexpr int32_t kotumoerr_invalidParameter = -52005;
inline constexpr int32_t kTumoErrNotFound = -52006;
inline constexpr int32_t kTumoErrTimeout = -52007;
inline constexpr int32_t kTumoErrInternalError = -52008;
inline constexpr int32_t kTumoErrAccessDenied = -52009;
inline constexpr int32_t kTumoErrNotReady = -52010;
inline constexpr int32_t kTumoWarnPending = 52011;
inline constexpr int32_t kTumoErrEndOfFile = -52012;
inline constexpr int32_t kTumoErrAlreadyExists = -52013;
inline constexpr int32_t kTumoErrBufferTooSmall = -52019;
inline constexpr int32_t kTumoErrDeviceRemoved = -52020;
inline constexpr int32_t kTumoErrInsufficientPower = -52021;  // Win32 error 639
inline constexpr int32_t kTumoErrBusy = -52031;

// Bridge driver library codes the library tests for or raises itself. Defined here
// only; pciBrdWrapper/kopcibrd.h and the stand-in library refer to these.
inline constexpr int32_t kPciBrdErrBufferTooSmall =
    -313002;  // size query: count now holds the need
inline constexpr int32_t kPciBrdErrNoBridge = -313003;
inline constexpr int32_t kPciBrdErrEntryPointMissing = -313008;
// Bridge driver library codes that are only passed on; named for messages.
inline constexpr int32_t kPciBrdErrInvalidArgument = -313001;
inline constexpr int32_t kPciBrdErrInvalidBridge = -313004;
inline constexpr int32_t kPciBrdErrInvalidSession = -313005;
inline constexpr int32_t kPciBrdErrBadTopology = -313006;  // the session's topology is malformed
inline constexpr int32_t kPciBrdErrNotSupported = -313007;
inline constexpr int32_t kPciBrdErrBridgeNotOpen = -313009;

// Platform library codes.
inline constexpr int32_t kPlatformErrWrongValueType = -313301;  // registry value of another type
inline constexpr int32_t kPlatformErrMalformedText = -313325;   // also an index out of range
inline constexpr int32_t kPlatformErrConversionFailed = -313328;

// Whether a code stored into a status that holds `current` replaces it: the
// first error stays, a warning never replaces an error, 0 never replaces anything.
constexpr bool storesOver(int32_t current, int32_t incoming)
{
    return (current == 0 && incoming != 0) || (current > 0 && incoming < 0);
}

}  // namespace koerr
