# Generated from include/kovyrmgr.h (kovyrmgr_statusName, kovyrmgr_statusText) by
# tests/python/statusTable.c; a test keeps the two equal. After a change of the header:
#     build/host/bin/kovyr_status_table > bindings/python/kovyrmgr/_statuses.py
"""Names and one-line meanings of the status codes."""

from typing import Dict, Tuple

STATUSES: Dict[int, Tuple[str, str]] = {
    -388807: ("kVyrManErrNamingRootWithoutName", "a naming root without a name of its own"),
    -388806: ("kVyrManErrInsufficientBufferSize", "the value does not fit the caller's buffer"),
    -388805: ("kVyrManErrNotificationsNotAvailable", "notifications are not available"),
    -388804: ("kVyrManErrAttributeNotSupported", "the device has no value for this attribute"),
    -388803: ("kVyrManErrInvalidDevice", "a device is described incompletely"),
    -388802: ("kVyrManErrInvalidParam", "invalid argument: null pointer, unknown session, device, attribute or port"),
    -388801: ("kVyrManErrSoftwareFault", "internal fault of the library, or no session is open"),
    -313328: ("kPlatformErrConversionFailed", "a text could not be converted"),
    -313325: ("kPlatformErrMalformedText", "malformed text, such as a slot path or map"),
    -313301: ("kPlatformErrWrongValueType", "a registry value has the wrong type"),
    -313009: ("kPciBrdErrBridgeNotOpen", "bridge library: the bridge is not open"),
    -313008: ("kPciBrdErrEntryPointMissing", "bridge library: entry point not available"),
    -313007: ("kPciBrdErrNotSupported", "bridge library: unknown attribute"),
    -313006: ("kPciBrdErrBadTopology", "bridge library: the PCI bridge topology it reads is malformed"),
    -313005: ("kPciBrdErrInvalidSession", "bridge library: unknown or closed session"),
    -313004: ("kPciBrdErrInvalidBridge", "bridge library: unknown bridge handle"),
    -313003: ("kPciBrdErrNoBridge", "bridge library: no PCI bridge matches"),
    -313002: ("kPciBrdErrBufferTooSmall", "bridge library: buffer too small"),
    -313001: ("kPciBrdErrInvalidArgument", "bridge library: a required argument is missing or a slot path does not parse"),
    -52031: ("kTumoErrBusy", "the device is busy"),
    -52021: ("kTumoErrInsufficientPower", "insufficient power"),
    -52020: ("kTumoErrDeviceRemoved", "the device was removed"),
    -52019: ("kTumoErrBufferTooSmall", "a registry value is too long"),
    -52013: ("kTumoErrAlreadyExists", "already exists"),
    -52012: ("kTumoErrEndOfFile", "end of file"),
    -52010: ("kTumoErrNotReady", "the device is not ready"),
    -52009: ("kTumoErrAccessDenied", "access denied"),
    -52008: ("kTumoErrInternalError", "internal error of the system"),
    -52007: ("kTumoErrTimeout", "a wait timed out"),
    -52006: ("kTumoErrNotFound", "a registry key is missing; is the plug-in key HKLM\\SOFTWARE\\Tessaro\\VYR Manager\\Plugins present?"),
    -52005: ("kotumoerr_invalidParameter", "a library or one of its entry points could not be loaded; is the PCI bridge driver library kopcibrd.dll installed?"),
    -52003: ("kTumoErrGeneralFailure", "a system call failed"),
    -52002: ("kTumoErrNotSupported", "the operation is not supported"),
    -52000: ("kotumoerr_memoryFull", "out of memory"),
    0: ("kVyrManSuccess", "success"),
    52011: ("kTumoWarnPending", "the operation is still pending"),
    388801: ("kVyrManWarnFlagBit0Clear", "success; the session was opened without kVyrManInitNoWarning"),
}
