#pragma once
// The search for a library named without a folder, one table for both loaders that
// must agree on it: kodynlib_load and vyrls' LibrarySearch. Each case builds a scene
// (cLoaderScene), loads one name through the loader under test and checks where the
// module came from, or the Win32 error of the failure.
//
// Use:
//     nKoTestSupport::expectTheLibrarySearch([](const std::string& name, DWORD& error) {
//         return myLoad(name, error);  // null with `error` set on failure
//     });
//
// Needs the libraries kodynlibtest (tests/kodynlib) and kovyrtest_needsdependency
// (tests/golden) built beside the test program.

#include <functional>
#include <string>

#include "kotumo/win32.h"

namespace nKoTestSupport {

// A loader under test: the module (which the caller frees), or null with the Win32 error.
using tLibraryLoad = std::function<HMODULE(const std::string& name, DWORD& error)>;

void expectTheLibrarySearch(const tLibraryLoad& load);

}  // namespace nKoTestSupport
