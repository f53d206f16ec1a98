#pragma once
// Run-time loading of libraries given by UTF-8 path, and lookup of their exports.
// A failure is recorded as -52005 with a context that names the path or symbol
// and the system's error; nothing is raised. Both operations do nothing and
// return null when the status already holds an error, so calls may be chained.

#include "koerr/ErrorStatus.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"
#include "kotumo/win32Handles.h"

namespace nKoDynLib_15_0 {

// Loads the library. A path with a folder part (or a drive, "C:x.dll") is loaded as
// given, with LoadLibraryExW(path, nullptr, 0). A bare file name is looked for beside
// the application and in the system folders (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS); when
// that fails, the file is looked for in the application's folder, the system folder
// and each absolute folder of PATH in order (UNC folders included), and the first one
// found is loaded by its full path with flags 0, so that its own dependencies are
// searched in the standard order, which reaches the current directory after the
// system folders. The library itself is never taken from the current directory or a
// relative PATH folder. The first file found ends the search, whether it loads or
// not; the error recorded is its load's, or the safe search's when no file was found.
// Null on failure.
HMODULE kodynlib_load(const char* utf8Path, koerr::ErrorStatus& status);
// GetProcAddress. Null on failure.
void* kodynlib_findSymbol(HMODULE module, const char* name, koerr::ErrorStatus& status);

// The loader's UTF-8 decoder, appending UTF-16 units to `buffer` (which stays
// zero-terminated, and is allocated even for an empty text). It does not
// validate: a byte that starts no sequence stands for itself, and so does the
// first byte of a sequence cut off by the end of the text; continuation bytes
// are taken as they come. An allocation failure records -52000.
void kodynlib_decodeUtf8(const char* text, nKoTumo_15_0::tWideBuffer& buffer,
                         koerr::ErrorStatus& status);

}  // namespace nKoDynLib_15_0
