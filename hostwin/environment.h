#pragma once
// Folders between the host's spelling and Windows': the host's root is drive Z:,
// as under Wine ("/usr/lib" is "Z:\usr\lib"); a relative folder only changes its
// separators.

#include <string>

namespace nHostWin_15_0 {

std::string windowsFolder(const std::string& hostFolder);
// A path on another drive than Z: keeps its drive, and so names nothing here.
std::string hostFolder(const std::string& windowsFolder);

}  // namespace nHostWin_15_0
