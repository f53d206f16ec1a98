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
// The thread environment block's TLS slots.
#include <winternl.h>
// setupapi.h and cfgmgr32.h need the definitions of windows.h first.
#include <setupapi.h>
#include <cfgmgr32.h>
#else
#include "hostwin/hostwin.h"
#endif

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

namespace nKoTumo_15_0 {

// One pointer per thread for the library's record of the thread (kotumo/quarks/cThreadRecord.h):
// the system's TLS slot `slot` on Windows, where the compiler's thread-locals are emulated, an
// initial-exec thread-local on the host, where hostwin's TlsGetValue would cost a call.
#ifdef _WIN32
// The first 64 slots are read in place from the thread's environment block, where
// TlsSetValue keeps them, without TlsGetValue's call through the import table and its setting
// of the last error on every query; later slots through TlsGetValue.
inline void* threadRecordValue(DWORD slot)
{
    constexpr DWORD kSlotsInPlace = sizeof(_TEB::TlsSlots) / sizeof(_TEB::TlsSlots[0]);
    if (slot < kSlotsInPlace) {
        // The slot's offset in the block, read through the segment that addresses it; volatile
        // and ordered against memory, since TlsSetValue may have changed it since.
        void* value = nullptr;
        asm volatile("movq %%gs:%c1(,%2,8), %0"
                     : "=r"(value)
                     : "i"(offsetof(_TEB, TlsSlots)), "r"(uint64_t(slot))
                     : "memory");
        return value;
    }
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
