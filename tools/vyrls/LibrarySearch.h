#pragma once
// Loads a library where kovyrmgr loads it from, so that --check and --capture
// judge the library that a session would get: a bare name from the application's
// folder and the system's, then from each absolute folder of PATH by full path;
// never from the current directory or a relative PATH entry, where anyone may
// have left a library of that name. A path with a folder part is loaded as given.

#include "kotumo/win32.h"

#include <string>

namespace nKoVyrLs_15_0 {

using tWideText = std::basic_string<WCHAR>;

// Null with the Win32 error of the search otherwise.
HMODULE loadLibraryAsKovyrmgr(const tWideText& path, DWORD& error);

}  // namespace nKoVyrLs_15_0
