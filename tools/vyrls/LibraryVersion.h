#pragma once
// The file version of the kovyrmgr library that vyrls runs with, from the version resource
// of the loaded file (GetFileVersionInfoW; on the host, hostwin reads the version that
// kovyrmgr.so was built with), for --version.

#include <string>

namespace nKoVyrLs_15_0 {

// "kovyrmgr 15.0.0.0 (file version of C:\...\kovyrmgr.dll)", or why there is none.
std::string loadedLibraryVersion();

}  // namespace nKoVyrLs_15_0
