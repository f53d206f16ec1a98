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
