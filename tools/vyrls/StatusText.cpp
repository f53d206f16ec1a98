#include "tools/vyrls/StatusText.h"

#include <array>

namespace nKoVyrLs_15_0 {
namespace {

struct sStatusEntry {
    int32_t code;
    sStatusInfo info;
};

// The manager's codes are named as in kovyrmgr.h, the platform's and the bridge
// library's as inside the library.
constexpr std::array kStatuses = {
    sStatusEntry{0, {"kVyrManSuccess", "success"}},
    sStatusEntry{388801, {"kVyrManWarnInitialize", "success, opened without kVyrManInitNoWarning"}},
    sStatusEntry{-388801, {"kVyrManErrSoftwareFault", "internal fault of the library, or no session is open"}},
    sStatusEntry{-388802, {"kVyrManErrInvalidParam", "invalid argument: unknown session, device, attribute or port"}},
    sStatusEntry{-388803, {"kVyrManErrInvalidDevice", "a device is described incompletely"}},
    sStatusEntry{-388804, {"kVyrManErrAttributeNotSupported", "the device has no value for this attribute"}},
    sStatusEntry{-388805, {"kVyrManErrNotificationsNotAvailable", "notifications are not available"}},
    sStatusEntry{-388806, {"kVyrManErrInsufficientBufferSize", "the value does not fit the caller's buffer"}},
    sStatusEntry{-388807, {"kVyrManErrTerminalNameUnassigned", "a naming root without a name of its own"}},
    sStatusEntry{-52000, {"kotumoerr_memoryFull", "out of memory"}},
    sStatusEntry{-52002, {"kTumoErrNotSupported", "the operation is not supported"}},
    sStatusEntry{-52003, {"kTumoErrGeneralFailure", "a system call failed"}},
    sStatusEntry{-52005, {"kotumoerr_invalidParameter",
                          "a library or one of its entry points could not be loaded; is the PCI "
                          "bridge driver library kopcibrd.dll installed?"}},
    sStatusEntry{-52006, {"kTumoErrNotFound",
                          "a registry key is missing; is the plug-in key "
                          "HKLM\\SOFTWARE\\Tessaro\\VYR Manager\\Plugins present?"}},
    sStatusEntry{-52007, {"kTumoErrTimeout", "a wait timed out"}},
    sStatusEntry{-52008, {"kTumoErrInternalError", "internal error of the system"}},
    sStatusEntry{-52009, {"kTumoErrAccessDenied", "access denied"}},
    sStatusEntry{-52010, {"kTumoErrNotReady", "the device is not ready"}},
    sStatusEntry{52011, {"kTumoWarnPending", "the operation is still pending"}},
    sStatusEntry{-52012, {"kTumoErrEndOfFile", "end of file"}},
    sStatusEntry{-52013, {"kTumoErrAlreadyExists", "already exists"}},
    sStatusEntry{-52019, {"kTumoErrBufferTooSmall", "a registry value is too long"}},
    sStatusEntry{-52020, {"kTumoErrDeviceRemoved", "the device was removed"}},
    sStatusEntry{-52021, {"kTumoErrInsufficientPower", "insufficient power"}},
    sStatusEntry{-52031, {"kTumoErrBusy", "the device is busy"}},
    sStatusEntry{-313002, {"kPciBrdErrBufferTooSmall", "bridge library: buffer too small"}},
    sStatusEntry{-313003, {"kPciBrdErrNoBridge", "bridge library: no PCI bridge matches"}},
    sStatusEntry{-313008, {"kPciBrdErrEntryPointMissing", "bridge library: entry point not available"}},
    sStatusEntry{-313301, {"kPlatformErrWrongValueType", "a registry value has the wrong type"}},
    sStatusEntry{-313325, {"kPlatformErrMalformedText", "malformed text, such as a slot path or map"}},
    sStatusEntry{-313328, {"kPlatformErrConversionFailed", "a text could not be converted"}},
};

}  // namespace

sStatusInfo describeStatus(int32_t code)
{
    for (const auto& entry : kStatuses) {
        if (entry.code == code) {
            return entry.info;
        }
    }
    if (code <= -313000 && code > -314000) {
        return {"", "status of the PCI bridge driver library"};
    }
    if (code < 0) {
        return {"", "error passed on from a plug-in or the platform"};
    }
    return {"", "warning"};
}

std::string statusText(int32_t code)
{
    const sStatusInfo info = describeStatus(code);
    std::string text = std::to_string(code);
    if (*info.name != '\0') {
        text += ' ';
        text += info.name;
    }
    text += ": ";
    text += info.meaning;
    return text;
}

}  // namespace nKoVyrLs_15_0
