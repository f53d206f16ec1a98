#pragma once
// The machine file: the .reg file that KOVYR_HOST_REGISTRY names, the host's
// stand-in for a machine's registry. The variable is read once, at the first
// registry call, and the registry holds the file's content from then on.
//
// The file is looked at again at every RegOpenKeyExA and RegCreateKeyExA on a
// root key (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER), so also at every
// SetupDiGetClassDevsA and SetupDiOpenDevRegKey, which start from
// HKEY_LOCAL_MACHINE: a call that starts from a root sees the machine as the file
// describes it now, as a new process would. Calls on keys already open do not look.
// The file counts as changed when its modification time, size or file (device
// and inode) differ from those of the one last read; replace a file by renaming a
// complete one over it, so that no look finds it half written.
//
// A changed file replaces the whole registry: what was written through the API
// since (or imported through the test hooks) is gone, as on a machine restored
// from the file. Keys that the file still holds keep their open handles; handles
// to keys it no longer holds see them as deleted (ERROR_KEY_DELETED).
//
// A file that cannot be read or is malformed is reported on stderr once
// ("file:line: reason") and leaves the registry as it was: empty at the first
// call, the last content read afterwards.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace nHostWin_15_0 {

class cRegistry;

class cMachineFile {
public:
    // The process's, for the path that KOVYR_HOST_REGISTRY held at first use.
    static cMachineFile& instance();

    explicit cMachineFile(std::string path);
    cMachineFile(const cMachineFile&) = delete;
    cMachineFile& operator=(const cMachineFile&) = delete;

    // Loads the file into `registry` when it is not the file last looked at.
    // Nothing without a path.
    void refresh(cRegistry& registry);

private:
    struct sStamp {
        bool exists = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t seconds = 0;  // modification time
        int64_t nanoseconds = 0;

        bool operator==(const sStamp&) const = default;
    };

    sStamp stampNow() const;

    const std::string path;
    std::mutex mutex;
    bool looked = false;
    sStamp seen;  // of the file at the last look
};

}  // namespace nHostWin_15_0
