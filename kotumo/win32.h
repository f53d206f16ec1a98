#pragma once
// The one header that brings in the Win32 API: the system headers on Windows,
// hostwin's stand-in everywhere else.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// setupapi.h and cfgmgr32.h need the definitions of windows.h first.
#include <setupapi.h>
#include <cfgmgr32.h>
#else
#include "hostwin/hostwin.h"
#endif

#ifdef __cplusplus
namespace nKoTumo_15_0 {

// One pointer per thread for the library's record of the thread (kotumo/quarks/cThreadRecord.h):
// the system's TLS slot `slot` on Windows, where the compiler's thread-locals are emulated, an
// initial-exec thread-local on the host, where hostwin's TlsGetValue would cost a call.
#ifdef _WIN32
inline void* threadRecordValue(DWORD slot)
{
    return TlsGetValue(slot);
}
inline void setThreadRecordValue(DWORD slot, void* value)
{
    TlsSetValue(slot, value);
}
#else
inline void*& threadRecordCell()
{
    __attribute__((tls_model("initial-exec"))) static constinit thread_local void* cell = nullptr;
    return cell;
}
inline void* threadRecordValue(DWORD)
{
    return threadRecordCell();
}
inline void setThreadRecordValue(DWORD, void* value)
{
    threadRecordCell() = value;
}
#endif

// Whether FlushProcessWriteBuffers makes every running thread of the process pass a full
// barrier. Never trusted on Windows: Wine 8 implements it as an empty stub, and the DLL does
// not ask where it runs. On the host, hostwin says whether the kernel lets it do its work.
#ifdef _WIN32
inline bool processBarrierTrusted()
{
    return false;
}
#else
inline bool processBarrierTrusted()
{
    return hostwin_processBarrierWorks() != FALSE;
}
#endif

}  // namespace nKoTumo_15_0
#endif
