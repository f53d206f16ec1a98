#pragma once
// Files that the tools write, whole or not at all: the bytes go into a new file beside the
// target, which is renamed over it once complete (MoveFileExW). A reader never sees half a
// file, and a write that fails leaves the previous file as it was.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nKoVyrLs_15_0 {

// "cannot write PATH: why"; the previous file, if any, is unchanged.
class cFileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `path` as the C runtime takes a file name. The new file gets the permissions of the one it
// replaces; a link is followed, and a target that is no regular file (a device, a pipe) is
// written into as it is. Raises cFileWriteError.
void writeFileAtomically(const std::string& path, std::string_view bytes);
// The same for a wide name, as a window program has it.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// `shown` is the name that an error message gives.
void writeFileAtomically(const std::filesystem::path& path, const std::string& shown,
                         std::string_view bytes);

}  // namespace nKoVyrLs_15_0
