#pragma once
// Loads a library where kovyrmgr loads it from (kodynlib/dynload.h), so that --check
// and --capture judge the library that a session would get: a bare name through the
// safe search (the application's folder and the system's); when that fails, the file
// from the application's folder, the system folder or the first absolute folder of
// PATH that holds it, by its full path with flags 0, so that its dependencies are
// searched in the standard order. Never from the current directory or a relative PATH
// entry, where anyone may have left a library of that name. A path with a folder part
// or a drive is loaded as given.

#include "kotumo/win32.h"

#include <string>

namespace nKoVyrLs_15_0 {

using tWideText = std::basic_string<WCHAR>;

// Null with the Win32 error of the search otherwise.
HMODULE loadLibraryAsKovyrmgr(const tWideText& path, DWORD& error);

}  // namespace nKoVyrLs_15_0
