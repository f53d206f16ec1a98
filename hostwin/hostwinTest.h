#pragma once
// Host-only hooks for tests: nothing here exists on Windows.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Calls of CMP_WaitNoPendingInstallEvents since start or the last reset.
uint32_t hostwin_installWaitCount(void);
void hostwin_resetInstallWaitCount(void);
// The time-out in milliseconds that the latest of those calls asked for.
uint32_t hostwin_lastInstallWaitTimeout(void);
// Device information sets that SetupDiGetClassDevsA made and no
// SetupDiDestroyDeviceInfoList has destroyed yet.
uint32_t hostwin_openDeviceSetCount(void);

// Receives every OutputDebugStringA text while installed; null uninstalls.
typedef void (*hostwin_tDebugOutputHook)(const char* text, void* context);
void hostwin_setDebugOutputHook(hostwin_tDebugOutputHook hook, void* context);

// Imports a .reg file, or .reg text of `size` bytes, into the registry, as
// regedit does: keys and values are added to what is there. A malformed input
// is refused whole and the registry is left unchanged. Returns null on success,
// else "name:line: reason", valid until the calling thread's next load.
const char* hostwin_loadRegistryFile(const char* path);
const char* hostwin_loadRegistryText(const char* text, size_t size, const char* name);
// Removes every key and value; open handles then see their keys as deleted.
void hostwin_clearRegistry(void);

// Makes one call of `function` on the calling thread fail: the next `skip` calls
// run as usual, the one after returns `error` (the Reg* calls) or returns 0 with
// `error` as the thread's last error (MultiByteToWideChar, WideCharToMultiByte),
// doing nothing else. One failure per function is pending; a new one replaces
// it. The functions: RegOpenKeyExA, RegQueryInfoKeyA, RegEnumKeyExA,
// RegQueryValueExA, MultiByteToWideChar, WideCharToMultiByte; false for another.
bool hostwin_injectFailure(const char* function, uint32_t skip, uint32_t error);
// Drops the calling thread's pending failures.
void hostwin_clearInjectedFailures(void);

// The ANSI code page: what GetACP answers and what CP_ACP converts in
// MultiByteToWideChar and WideCharToMultiByte, for every thread. 1252 (the
// default) or 65001 (UTF-8, whose converters refuse ill-formed bytes under
// MB_ERR_INVALID_CHARS, as a double-byte page refuses a lone lead byte); false
// for another. The rest of hostwin (name order, the .reg loader) stays with 1252.
bool hostwin_setAnsiCodePage(uint32_t codePage);

#ifdef __cplusplus
}
#endif
