/*
 * kovyrplugin.h - the interface between kovyrmgr and an external plug-in library.
 *
 * A plug-in is a Windows x64 DLL that reports link endpoint devices to kovyrmgr. It exports the
 * five functions declared below, undecorated (use a .def file or VYRPLUGIN_EXPORT), and is
 * registered under HKEY_LOCAL_MACHINE:
 *
 *   SOFTWARE\Tessaro\VYR Manager\Plugins\<any subkey name>
 *       "VyrPluginInterfaceVersion"  REG_DWORD  must be 1 (VYRPLUGIN_INTERFACE_VERSION)
 *       "VyrPluginPath"              REG_SZ     path of the DLL, in the system's ANSI code page
 *
 * Plug-ins are used in the order of the registry's subkeys, before the built-in device-tree
 * plug-in; when several plug-ins report the same PCI location, the first one describes it.
 * A registration that is broken in any way (wrong version, missing file, a missing export) is
 * skipped; docs/plugin-sdk.md lists in one table every rule that admits or leaves out a
 * registration or a device, and `vyrls --check` (or KOVYRMGR_TRACE) says which one applied. The registration is read when kovyrmgr builds its manager object: at the
 * first session of a process, and again at the first session after the last one has closed.
 *
 * Life of a plug-in inside the host process:
 *   1. The library is loaded when kovyrmgr builds its manager object; no export is called
 *      then, but the library's own load-time code runs.
 *   2. At each enumeration (every vyrManager_initialize of the host application):
 *      vyrPlugin_finalize (not at the first), vyrPlugin_initialize, vyrPlugin_getDeviceCount,
 *      then for each device index the PCI bus, device and function numbers. When
 *      vyrPlugin_initialize fails, nothing else is called in that enumeration.
 *   3. Until the next enumeration, any attribute of any device index of the last snapshot may
 *      be asked, in any order, at any time.
 *   4. When the last session closes: vyrPlugin_finalize if the last vyrPlugin_initialize
 *      succeeded, then the library is unloaded. A later session loads it again.
 * So a plug-in keeps its device indexes stable from vyrPlugin_initialize to the next
 * vyrPlugin_finalize, accepts vyrPlugin_finalize after a failed vyrPlugin_initialize, and
 * accepts vyrPlugin_initialize again after vyrPlugin_finalize.
 *
 * Threads: kovyrmgr never makes two calls into one plug-in at once, but successive calls may
 * come from different threads of the host process. A plug-in needs no lock of its own unless
 * it starts threads itself. A session that closes waits for the calls on it still running
 * while other sessions open, so an enumeration (step 2) may come between two calls made for
 * one of those; every call names a device index of the latest snapshot.
 *
 * Calling kovyrmgr back: a plug-in may itself be a user of kovyrmgr, but not from inside a call
 * that kovyrmgr makes into it. While any of the five exports, or the library's load-time or
 * unload-time code, runs on a thread, every kovyrmgr function called on that thread returns
 * kVyrManErrSoftwareFault (-388801) at once and does nothing (vyrManager_finalize closes
 * nothing); the call that kovyrmgr was making completes as usual.
 *
 * Calls on other threads are not refused, but while kovyrmgr's call into a plug-in runs, some
 * of them can wait until it has returned:
 *   - vyrManager_initialize: it takes a lock that kovyrmgr holds throughout its calls into
 *     plug-ins while a session opens; vyrManager_finalize takes that lock too, then waits for
 *     the calls in progress on the session it closes (on the last session, for every call in
 *     progress);
 *   - the text queries of kVyrManAttrTerminalDeviceName, kVyrManAttrDeviceName and
 *     kVyrManAttrChainName, which ask the plug-in of a naming root again, and kovyrmgr makes
 *     one call into plug-ins at a time.
 * Every other query answers from the session's snapshot and does not wait. So a plug-in may
 * start threads that use kovyrmgr and let them run, but inside its five exports and its
 * load-time and unload-time code it must never wait without a time limit for such a thread
 * while the thread may be in one of the calls above (join it, or wait for an event that it
 * sets afterwards): the thread waits for the plug-in, the plug-in for the thread, and every
 * later vyrManager_initialize of the process, and vyrManager_finalize of that session, waits
 * behind them.
 *
 * Statuses: every export returns a signed 32-bit status.
 *   0 (VYRPLUGIN_STATUS_OK)               success
 *   any positive value                     a warning; treated exactly like success
 *   VYRPLUGIN_STATUS_ATTRIBUTE_NOT_SUPPORTED (-388804), from the two attribute functions only:
 *                                          the device has no such attribute (no value)
 *   VYRPLUGIN_STATUS_NAMING_ROOT (-388807), from vyrPlugin_getDeviceAttributeUTF8 for
 *                                          VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME only: the device
 *                                          is a naming root without a name of its own
 *   any other negative value               an error; the host passes it on to the application
 *                                          unchanged. The status of vyrPlugin_finalize is
 *                                          ignored.
 * After an error the host discards whatever the plug-in wrote into the output. A failing
 * vyrPlugin_initialize or vyrPlugin_getDeviceCount leaves the plug-in out of that enumeration;
 * a failing PCI location read leaves that device out.
 *
 * Text: the host does not check that text is UTF-8. Whatever bytes the plug-in writes up to
 * the first zero byte reach the application unchanged; write UTF-8.
 */
#ifndef KOVYRPLUGIN_H
#define KOVYRPLUGIN_H

#include <stdint.h>

/* Calling convention of the five exports: the platform's C convention. */
#if defined(_WIN32)
#define VYRPLUGIN_CALL __cdecl
#else
#define VYRPLUGIN_CALL
#endif

/* Marks the exports when the plug-in's own build defines them; define it empty beforehand when
 * a .def file does the exporting. */
#ifndef VYRPLUGIN_EXPORT
#if defined(_WIN32)
#define VYRPLUGIN_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define VYRPLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define VYRPLUGIN_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The registration, under HKEY_LOCAL_MACHINE. */
#define VYRPLUGIN_REGISTRY_KEY "SOFTWARE\\Tessaro\\VYR Manager\\Plugins"
#define VYRPLUGIN_REGISTRY_VERSION_VALUE "VyrPluginInterfaceVersion"
#define VYRPLUGIN_REGISTRY_PATH_VALUE "VyrPluginPath"
#define VYRPLUGIN_INTERFACE_VERSION 1

/* Size of the text buffer of vyrPlugin_getDeviceAttributeUTF8: at most 255 bytes of text and
 * the terminating zero byte. */
#define VYRPLUGIN_TEXT_BUFFER_SIZE 256

enum vyrPluginStatus {
    VYRPLUGIN_STATUS_OK = 0,
    VYRPLUGIN_STATUS_INVALID_PARAM = -388802, /* a suitable answer to a bad index or identifier */
    VYRPLUGIN_STATUS_ATTRIBUTE_NOT_SUPPORTED = -388804,
    VYRPLUGIN_STATUS_NAMING_ROOT = -388807
};

/*
 * Attribute identifiers: value type in bits 24..31 (0x01 signed 32-bit integer, 0x02 UTF-8
 * text), attribute number in bits 8..23, and for the three identifiers marked "+ port" the
 * port number (0 to 255) in bits 0..7: port 3's map is VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP + 3.
 * So a device has at most 256 downstream ports: for a device that reports a larger port count,
 * the host reads and shows ports 0 to 255 only, and its port count reads as 256.
 *
 * A device either gives a link identifier or the relative map from which the host derives it
 * through the PCI bridge topology. A link identifier is the number of the PCI bus at one end of
 * a cabled link; a map is relative slot path text applied from the device's own PCI function:
 * items separated by ",", each "d<device>f<function>" for one step down or "-" for one level
 * up, for example "d0f0,d1f0".
 */
enum vyrPluginAttribute {
    /* Integer attributes, vyrPlugin_getDeviceAttributeI32. */
    VYRPLUGIN_ATTR_DEVICE_CATEGORY = 0x01000100,         /* 0 means none */
    VYRPLUGIN_ATTR_PCI_BUS_NUMBER = 0x01000200,          /* PCI location of the device's */
    VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER = 0x01000300,       /* own function; required of every */
    VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER = 0x01000400,     /* device */
    VYRPLUGIN_ATTR_UPSTREAM_LINK_ID = 0x01000500,        /* bus of the upstream port's bridge */
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_COUNT = 0x01000600,   /* ports 0 to 255 are used, see above */
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID = 0x01000700, /* + port: bus below the port's bridge */
    /* Text attributes, vyrPlugin_getDeviceAttributeUTF8. */
    VYRPLUGIN_ATTR_MODEL_NAME = 0x02000100,
    VYRPLUGIN_ATTR_UPSTREAM_MAP = 0x02000200,        /* "" when the device's own function is
                                                            its upstream port's bridge */
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP = 0x02000300, /* + port */
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME = 0x02000400, /* + port: name shown to users */
    VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME = 0x02000500
};

/*
 * Prepares the plug-in and takes a snapshot of its devices, numbered from 0. Called on a newly
 * loaded plug-in and after every vyrPlugin_finalize. Any negative status leaves the plug-in out
 * of this enumeration; vyrPlugin_finalize is still called before the next attempt.
 */
VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_initialize(void);

/*
 * Drops the snapshot and releases what vyrPlugin_initialize took. Also called after a failed
 * vyrPlugin_initialize, where it must do nothing harmful. Its status is ignored.
 */
VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_finalize(void);

/*
 * Writes the number of devices in the snapshot to *count, which the host has set to 0 and
 * which is never null. On a negative status the plug-in is left out of this enumeration.
 * The host reads at most the first 16777216 device indexes (0 to 16777215) of one plug-in per
 * enumeration: devices are told apart by their PCI location, and its bus, device and function
 * numbers, one byte each, make no more locations than that. A plug-in that gives each device
 * a location of its own therefore loses none.
 */
VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceCount(uint32_t* count);

/* The number of device indexes that the host reads of one plug-in, as said above. */
#define VYRPLUGIN_MAX_DEVICE_INDEXES 16777216u

/*
 * Writes the integer attribute `attribute` of device `index` to *value, which the host has set
 * to -1 and which is never null. Return VYRPLUGIN_STATUS_ATTRIBUTE_NOT_SUPPORTED, or 0 and leave
 * *value unwritten, when the device has no value; both read as -1. The index may be any value
 * below the count of the last snapshot; answer anything else with a negative status.
 */
VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceAttributeI32(uint32_t index,
                                                                        uint32_t attribute,
                                                                        int32_t* value);

/*
 * Writes the text attribute `attribute` of device `index` into `buffer`: at most 255 bytes of
 * UTF-8 text and a terminating zero byte, VYRPLUGIN_TEXT_BUFFER_SIZE bytes in all; no size is
 * passed. The host clears the buffer before the call and takes the text up to the first zero
 * byte. A text that fills all 256 bytes without a zero byte is kept whole and is therefore too
 * long for the application's 256-byte buffer: the application gets
 * kVyrManErrInsufficientBufferSize (-388806) for it, never a shortened text. Return
 * VYRPLUGIN_STATUS_ATTRIBUTE_NOT_SUPPORTED when the device has no value. For
 * VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME, VYRPLUGIN_STATUS_NAMING_ROOT says that the device is a
 * naming root without a name of its own.
 */
VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceAttributeUTF8(uint32_t index,
                                                                         uint32_t attribute,
                                                                         char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* KOVYRPLUGIN_H */
