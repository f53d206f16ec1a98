/*
 * kovyrmgr.h - public interface of kovyrmgr.dll, version 15.0.0.
 *
 * kovyrmgr finds the endpoint devices of cabled PCI Express extension links
 * and reads their attributes. An application opens a session with
 * vyrManager_initialize, lists the device handles of the session, reads
 * integer and UTF-8 string attributes of each device and closes the session
 * with vyrManager_finalize.
 *
 * A session is a snapshot: the devices are enumerated when the session is
 * opened and never again. A device's handle is its PCI location,
 * bus * 65536 + device * 256 + function, the same in every session.
 *
 * Every function except vyrManager_finalize returns a signed 32-bit status:
 * 0 for success, a positive value for a warning, a negative value for an
 * error (see the status table below). Outputs are written only on success
 * unless a function says otherwise.
 *
 * Threads. Any function may be called from any thread. The library checks
 * nothing about the order of calls across threads, but it stays memory safe
 * when a session is closed while another thread still queries it: such a
 * query either completes on the session's snapshot or reports the session as
 * unknown. Well-behaved callers finish their calls on a session before
 * closing it.
 *
 * Plug-ins and the PCI bridge driver library must not call these functions
 * from inside a call that the library makes into them (their exports, their
 * load-time and unload-time code): on that thread every function then
 * returns kVyrManErrSoftwareFault at once and does nothing
 * (vyrManager_finalize closes nothing), and the library's own call
 * completes as usual.
 *
 * Diagnostics. With the environment variable KOVYRMGR_TRACE set when the
 * library builds its state (the first session of a process, or the first
 * after the last one closed), it writes one line per event of every
 * enumeration: why each registration, plug-in or device was left out, and
 * what each session holds. The value is one or more destinations separated
 * by "|", blanks around each ignored: "debugger", in any case, is the
 * debugger output; any other name is a regular file that the lines are
 * appended to, as UTF-8. Every destination gets every line. Unset, empty or
 * blank, nothing is written and no trace call is made. A file is opened
 * without waiting, and a folder, a pipe or a device is refused, so a trace
 * never holds up or ends the process; a name that cannot be used (also "-",
 * a name of 256 bytes or more, a path that cannot be opened) is reported in
 * one line on the debugger output each time the variable is read. Tracing
 * never changes what a function returns.
 *
 * This header is plain C (C89 and later) and C++, and uses only syntax that
 * MSVC, MinGW and GCC accept. Define KOVYRMGR_STATIC when linking the library
 * statically on Windows (no dllimport).
 */
#ifndef KOVYRMGR_H
#define KOVYRMGR_H

#if defined(_MSC_VER) && _MSC_VER < 1600
typedef unsigned __int8 uint8_t;
typedef unsigned __int32 uint32_t;
typedef __int32 int32_t;
typedef unsigned __int64 uint64_t;
#else
#include <stdint.h>
#endif

#define KOVYRMGR_VERSION_MAJOR 15
#define KOVYRMGR_VERSION_MINOR 0
#define KOVYRMGR_VERSION_PATCH 0
#define KOVYRMGR_VERSION_STRING "15.0.0"

/* Calling convention of every export, on declaration and definition. */
#if defined(_WIN32)
#define KOVYRMGR_CALL __cdecl
#else
#define KOVYRMGR_CALL
#endif

/* KOVYRMGR_BUILDING is defined only while the library itself is compiled. */
#if defined(_WIN32)
#if defined(KOVYRMGR_BUILDING)
#define KOVYRMGR_API __declspec(dllexport)
#elif defined(KOVYRMGR_STATIC)
#define KOVYRMGR_API
#else
#define KOVYRMGR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(KOVYRMGR_BUILDING)
#define KOVYRMGR_API __attribute__((visibility("default")))
#else
#define KOVYRMGR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Status codes.
 *
 *   code      name                                   meaning
 *        0    kVyrManSuccess                         success
 *  +388801    kVyrManWarnFlagBit0Clear               vyrManager_initialize succeeded, flag
 *                                                    kVyrManInitNoWarning was not given
 *  -388801    kVyrManErrSoftwareFault                internal fault; also: no session is
 *                                                    open in the process
 *  -388802    kVyrManErrInvalidParam                 null pointer, unknown session, handle
 *                                                    or attribute, bad port index
 *  -388803    kVyrManErrInvalidDevice                (not returned by this interface)
 *  -388804    kVyrManErrAttributeNotSupported        the device has no value for the attribute
 *  -388805    kVyrManErrNotificationsNotAvailable    vyrManager_waitForNotification, always
 *  -388806    kVyrManErrInsufficientBufferSize       handle array too small; string value
 *                                                    too long for the 256-byte buffer
 *  -388807    kVyrManErrNamingRootWithoutName        plug-in answer only: naming root
 *                                                    without a name of its own
 *
 * Platform codes that vyrManager_initialize commonly passes on:
 *   -52000    out of memory
 *   -52005    a library or one of its entry points could not be loaded,
 *             e.g. the PCI bridge driver library kopcibrd.dll is missing
 *   -52006    a registry key is missing, e.g. the plug-in registration key
 *             "SOFTWARE\Tessaro\VYR Manager\Plugins" under HKEY_LOCAL_MACHINE
 *
 * Other negative codes come from the platform (-52xxx), from the PCI bridge
 * driver library (-313xxx) or from external plug-ins, and are passed on
 * unchanged. kovyrmgr_statusName and kovyrmgr_statusText, at the end of this
 * header, name and explain every code of the library, the platform and the
 * bridge library that reaches a caller.
 */
enum vyrManager_status {
    kVyrManSuccess = 0,
    kVyrManWarnFlagBit0Clear = 388801,
    kVyrManErrSoftwareFault = -388801,
    kVyrManErrInvalidParam = -388802,
    kVyrManErrInvalidDevice = -388803,
    kVyrManErrAttributeNotSupported = -388804,
    kVyrManErrNotificationsNotAvailable = -388805,
    kVyrManErrInsufficientBufferSize = -388806,
    kVyrManErrNamingRootWithoutName = -388807
};

/* Flags of vyrManager_initialize; other bits are ignored. */
enum vyrManager_initFlags {
    /* Report success as 0 instead of the warning kVyrManWarnFlagBit0Clear. */
    kVyrManInitNoWarning = 0x1,
    /* Do not wait for pending device installations. */
    kVyrManInitNoInstallWait = 0x2
};

/*
 * Attribute identifiers: bits 24..31 the value type (0x01 signed 32-bit
 * integer, 0x02 UTF-8 string), bits 8..23 the attribute number, bits 0..7 a
 * port index. Only the two attributes marked indexable take a port index
 * (0..255, below the device's downstream port count); add it to the base.
 * Since a port index is one byte, a device has at most 256 downstream ports:
 * a device whose plug-in reports more keeps its first 256 (ports 0 to 255),
 * and kVyrManAttrDownstreamPortCount says 256.
 *
 * An attribute that the device has no value for gives
 * kVyrManErrAttributeNotSupported.
 *
 * Encoding of the strings. Slot paths are ASCII. A device found in the Windows
 * device tree (the built-in plug-in) has the texts of its registry properties
 * exactly as the registry's ANSI interface returns them: bytes in the system's
 * active ANSI code page, not UTF-8 (under Windows-1252 a model name "Hôte€"
 * arrives as the bytes 48 F4 74 65 80), and a character outside that code page
 * arrives as "?". These are kVyrManAttrModelName, kVyrManAttrDownstreamPortName,
 * kVyrManAttrUpstreamPortName, kVyrManAttrTerminalDeviceName and the names made
 * from them, kVyrManAttrTerminalPortName, kVyrManAttrDeviceName and
 * kVyrManAttrChainName. They are UTF-8 only where they are ASCII or the code
 * page is UTF-8 (65001). Texts that an external plug-in reports pass as the
 * plug-in wrote them (plug-ins write UTF-8).
 */
enum vyrManager_attribute {
    /* Integers, for vyrManager_getDeviceAttributeI32. */
    kVyrManAttrHopsFromTerminal = 0x01006500,    /* links to the nearest naming root at or above */
    kVyrManAttrDownstreamPortCount = 0x01006600, /* always supported; 256 at most */
    kVyrManAttrDeviceCategory = 0x01006700,      /* not supported when 0 */
    kVyrManAttrPciBusNumber = 0x01006800,        /* from the handle, even without a device */
    kVyrManAttrPciDeviceNumber = 0x01006900,     /* from the handle, even without a device */
    kVyrManAttrPciFunctionNumber = 0x01006A00,   /* from the handle, even without a device */

    /* Strings, for vyrManager_getDeviceAttributeUTF8. */
    kVyrManAttrUpstreamPortSlotPath = 0x02006500,   /* slot path of the port above the device */
    kVyrManAttrUpstreamPortName = 0x02006600,       /* visible name of the port above */
    kVyrManAttrDownstreamPortSlotPath = 0x02006700, /* indexable: + port */
    kVyrManAttrDownstreamPortName = 0x02006800,     /* indexable: + port */
    kVyrManAttrDeviceName = 0x02006900,             /* own terminal name, else the chain name */
    kVyrManAttrTerminalDeviceName = 0x02006A00,     /* name of the nearest naming root */
    /* Visible name of the port of the nearest naming root strictly above the
       device through which the chain leads down to it. For a naming root
       below another one (such as "Lab" below "Host"), that is the port of the
       root above ("Host"), not one of its own. */
    kVyrManAttrTerminalPortName = 0x02006B00,
    kVyrManAttrModelName = 0x02006C00,
    kVyrManAttrChainName = 0x02006D00 /* e.g. "HostPortADev2" */
};

/* Size of the buffer that vyrManager_getDeviceAttributeUTF8 writes into. */
#define KOVYRMGR_STRING_BUFFER_SIZE 256

/*
 * Opens a session and stores its identifier in *session.
 *
 * Unless flags has kVyrManInitNoInstallWait, the first such call of the
 * process first waits up to 10 seconds for pending device installations
 * (once per process, before any argument check). The first session of the
 * process creates the library's state: it reads the plug-in registration and
 * loads the PCI bridge driver library kopcibrd.dll.
 *
 * Returns 0 (flag kVyrManInitNoWarning given) or kVyrManWarnFlagBit0Clear on
 * success; kVyrManErrInvalidParam when session is null; the code of the
 * failure when the library state or the session's snapshot cannot be built
 * (for example -52006 when the plug-in key is missing, -52005 when the bridge
 * library is missing); *session is then not written and no session exists.
 *
 * Session identifiers are unique among the open sessions; the first session
 * opened while none is open gets 1.
 */
KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_initialize(uint32_t flags, uint32_t* session);

/*
 * Closes a session. An identifier that names no open session changes nothing.
 * Closing the last open session releases all library state; every other
 * function then returns kVyrManErrSoftwareFault until a session is opened.
 * Do not close the last session while calls on other threads are running:
 * they may fail with kVyrManErrSoftwareFault or kVyrManErrInvalidParam.
 */
KOVYRMGR_API void KOVYRMGR_CALL vyrManager_finalize(uint32_t session);

/*
 * Notifications are not available: this function never succeeds.
 * reserved is never read; notification is only tested for null and nothing
 * is written through it.
 * Returns kVyrManErrInvalidParam when notification is null,
 * kVyrManErrSoftwareFault when no session is open, otherwise
 * kVyrManErrNotificationsNotAvailable.
 */
KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_waitForNotification(uint32_t reserved,
                                                                  void* notification);

/*
 * Stores the handle of the device at PCI location bus:device.function in
 * *handle (bus * 65536 + device * 256 + function).
 * Returns kVyrManErrInvalidParam when handle is null, the session is unknown
 * or the session has no device at that location; kVyrManErrSoftwareFault when
 * no session is open.
 */
KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceHandle(uint32_t session, uint8_t bus,
                                                              uint8_t device, uint8_t function,
                                                              uint32_t* handle);

/*
 * Lists the handles of the session's devices in ascending order.
 *
 * Buffer protocol: call with handles null; the result is
 * kVyrManErrInsufficientBufferSize and *count receives the number of devices
 * (also when it is 0). Then call with an array of *count elements. When
 * handles is not null and *count is at least the number of devices, the
 * handles fill the first elements, the rest of the array and *count are left
 * untouched, and the result is 0; otherwise *count receives the number of
 * devices and the result is kVyrManErrInsufficientBufferSize. The number of
 * devices of a session never changes.
 *
 * Returns kVyrManErrInvalidParam when count is null (checked first) or the
 * session is unknown; kVyrManErrSoftwareFault when no session is open.
 */
KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceHandles(uint32_t session, uint32_t* handles,
                                                               uint64_t* count);

/*
 * Reads an integer attribute (kVyrManAttrHopsFromTerminal ...
 * kVyrManAttrPciFunctionNumber) of a device into *value.
 * Returns kVyrManErrInvalidParam when value is null, the session or the
 * attribute is unknown (a nonzero low byte included) or the session has no
 * device with this handle (the three PCI location attributes answer from the
 * handle alone); kVyrManErrAttributeNotSupported when the device has no
 * value; kVyrManErrSoftwareFault when no session is open.
 */
KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceAttributeI32(uint32_t session,
                                                                    uint32_t handle,
                                                                    uint32_t attribute,
                                                                    int32_t* value);

/*
 * Reads a string attribute (kVyrManAttrUpstreamPortSlotPath ...
 * kVyrManAttrChainName, the indexable ones plus a port index) of a device.
 *
 * buffer must have room for KOVYRMGR_STRING_BUFFER_SIZE (256) bytes; on
 * success it receives the UTF-8 text and its terminating NUL, and the bytes
 * after the NUL are not written. A value of 256 bytes or more does not fit:
 * the result is then kVyrManErrInsufficientBufferSize and nothing is written.
 *
 * Returns kVyrManErrInvalidParam when buffer is null, the session or the
 * attribute is unknown, a port index is given for an attribute that takes
 * none, the port index is not below the device's port count, or the session
 * has no device with this handle; kVyrManErrAttributeNotSupported when the
 * device has no value; kVyrManErrSoftwareFault when no session is open; the
 * code of a plug-in failure for names read from the plug-in at query time.
 */
KOVYRMGR_API int32_t KOVYRMGR_CALL vyrManager_getDeviceAttributeUTF8(uint32_t session,
                                                                     uint32_t handle,
                                                                     uint32_t attribute,
                                                                     char* buffer);

/*
 * Names and one-line meanings of status codes, for messages and logs. These
 * are inline functions of this header, not exports of the library.
 *
 * kovyrmgr_statusName returns the code's constant name, for example
 * "kVyrManErrInvalidParam" for -388802; kovyrmgr_statusText returns its
 * meaning in one line without a final full stop. Both return NULL for a code
 * they do not know, such as the private codes of an external plug-in.
 */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define KOVYRMGR_INLINE static inline
#elif defined(_MSC_VER)
#define KOVYRMGR_INLINE static __inline
#elif defined(__GNUC__)
#define KOVYRMGR_INLINE static __inline__
#else
#define KOVYRMGR_INLINE static
#endif

/* One table for both functions: each case gives the name and the meaning. */
/* clang-format off */
#define KOVYRMGR_STATUS_TABLE(entry)                                                            \
    entry(0, "kVyrManSuccess", "success")                                                       \
    entry(388801, "kVyrManWarnFlagBit0Clear",                                                   \
          "success; the session was opened without kVyrManInitNoWarning")                       \
    entry(-388801, "kVyrManErrSoftwareFault", "internal fault of the library, or no session is open") \
    entry(-388802, "kVyrManErrInvalidParam",                                                    \
          "invalid argument: null pointer, unknown session, device, attribute or port")         \
    entry(-388803, "kVyrManErrInvalidDevice", "a device is described incompletely")             \
    entry(-388804, "kVyrManErrAttributeNotSupported", "the device has no value for this attribute") \
    entry(-388805, "kVyrManErrNotificationsNotAvailable", "notifications are not available")    \
    entry(-388806, "kVyrManErrInsufficientBufferSize", "the value does not fit the caller's buffer") \
    entry(-388807, "kVyrManErrNamingRootWithoutName", "a naming root without a name of its own") \
    entry(-52000, "kotumoerr_memoryFull", "out of memory")                                     \
    entry(-52002, "kTumoErrNotSupported", "the operation is not supported")                    \
    entry(-52003, "kTumoErrGeneralFailure", "a system call failed")                            \
    entry(-52005, "kotumoerr_invalidParameter",                                                 \
          "a library or one of its entry points could not be loaded; is the PCI bridge driver " \
          "library kopcibrd.dll installed?")                                                    \
    entry(-52006, "kTumoErrNotFound",                                                           \
          "a registry key is missing; is the plug-in key "                                      \
          "HKLM\\SOFTWARE\\Tessaro\\VYR Manager\\Plugins present?")                            \
    entry(-52007, "kTumoErrTimeout", "a wait timed out")                                        \
    entry(-52008, "kTumoErrInternalError", "internal error of the system")                     \
    entry(-52009, "kTumoErrAccessDenied", "access denied")                                     \
    entry(-52010, "kTumoErrNotReady", "the device is not ready")                               \
    entry(52011, "kTumoWarnPending", "the operation is still pending")                         \
    entry(-52012, "kTumoErrEndOfFile", "end of file")                                          \
    entry(-52013, "kTumoErrAlreadyExists", "already exists")                                   \
    entry(-52019, "kTumoErrBufferTooSmall", "a registry value is too long")                    \
    entry(-52020, "kTumoErrDeviceRemoved", "the device was removed")                           \
    entry(-52021, "kTumoErrInsufficientPower", "insufficient power")                           \
    entry(-52031, "kTumoErrBusy", "the device is busy")                                        \
    entry(-313001, "kPciBrdErrInvalidArgument",                                                 \
          "bridge library: a required argument is missing or a slot path does not parse")      \
    entry(-313002, "kPciBrdErrBufferTooSmall", "bridge library: buffer too small")             \
    entry(-313003, "kPciBrdErrNoBridge", "bridge library: no PCI bridge matches")              \
    entry(-313004, "kPciBrdErrInvalidBridge", "bridge library: unknown bridge handle")         \
    entry(-313005, "kPciBrdErrInvalidSession", "bridge library: unknown or closed session")    \
    entry(-313006, "kPciBrdErrBadTopology",                                                     \
          "bridge library: the PCI bridge topology it reads is malformed")                      \
    entry(-313007, "kPciBrdErrNotSupported", "bridge library: unknown attribute")              \
    entry(-313008, "kPciBrdErrEntryPointMissing", "bridge library: entry point not available") \
    entry(-313009, "kPciBrdErrBridgeNotOpen", "bridge library: the bridge is not open")        \
    entry(-313301, "kPlatformErrWrongValueType", "a registry value has the wrong type")        \
    entry(-313325, "kPlatformErrMalformedText", "malformed text, such as a slot path or map")  \
    entry(-313328, "kPlatformErrConversionFailed", "a text could not be converted")
/* clang-format on */

#define KOVYRMGR_STATUS_NAME_CASE(code, name, text) \
    case code:                                      \
        return name;
#define KOVYRMGR_STATUS_TEXT_CASE(code, name, text) \
    case code:                                      \
        return text;

KOVYRMGR_INLINE const char* kovyrmgr_statusName(int32_t status)
{
    switch (status) {
        KOVYRMGR_STATUS_TABLE(KOVYRMGR_STATUS_NAME_CASE)
        default:
            return 0;
    }
}

KOVYRMGR_INLINE const char* kovyrmgr_statusText(int32_t status)
{
    switch (status) {
        KOVYRMGR_STATUS_TABLE(KOVYRMGR_STATUS_TEXT_CASE)
        default:
            return 0;
    }
}

#ifdef __cplusplus
}
#endif

#endif /* KOVYRMGR_H */
