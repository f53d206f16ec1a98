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
