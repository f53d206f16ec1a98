#include "hostwin/cMachineFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hostwin/cRegFileParser.h"
#include "hostwin/cRegistry.h"
#include "hostwin/tImmortal.h"

namespace nHostWin_15_0 {

cMachineFile& cMachineFile::instance()
{
    static cMachineFile& file = []() -> cMachineFile& {
        const char* path = std::getenv("KOVYR_HOST_REGISTRY");
        static tImmortal<cMachineFile> holder(std::string(path != nullptr ? path : ""));
        return holder.get();
    }();
    return file;
}

cMachineFile::cMachineFile(std::string path) : path(std::move(path)) {}

cMachineFile::sStamp cMachineFile::stampNow() const
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return sStamp{};
    }
    return sStamp{true,
                  static_cast<uint64_t>(info.st_dev),
                  static_cast<uint64_t>(info.st_ino),
                  static_cast<int64_t>(info.st_size),
                  static_cast<int64_t>(info.st_mtim.tv_sec),
                  static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

void cMachineFile::refresh(cRegistry& registry)
{
    if (path.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Stamped before reading: a change made while it is read shows at the next look.
    const sStamp now = stampNow();
    if (looked && now == seen) {
        return;
    }
    looked = true;
    seen = now;
    std::vector<sRegEdit> edits;
    const std::string error = parseRegistryFile(path, edits);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    registry.replace(edits);
}

}  // namespace nHostWin_15_0
