#pragma once
// The in-memory registry behind hostwin's Reg* calls. Each method has the
// semantics and error codes of the Win32 call it serves; one lock guards the
// whole tree.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostwin/hostwin.h"

namespace nHostWin_15_0 {

struct sRegKey;

// One change of a .reg import. Paths are below `root`, without leading backslash.
struct sRegEdit {
    enum class eKind { kCreateKey, kDeleteTree, kSetValue, kDeleteValue };
    eKind kind = eKind::kCreateKey;
    HKEY root = HKEY_LOCAL_MACHINE;
    std::string path;
    std::string name;  // "" for the default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

class cRegistry {
public:
    cRegistry();
    ~cRegistry();
    cRegistry(const cRegistry&) = delete;
    cRegistry& operator=(const cRegistry&) = delete;

    // The process's registry, holding the machine file (cMachineFile) from first use.
    static cRegistry& instance();

    LSTATUS openKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result);
    LSTATUS createKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result, LPDWORD disposition);
    LSTATUS closeKey(HKEY key);
    LSTATUS queryInfo(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptor, PFILETIME lastWriteTime);
    LSTATUS enumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                    LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
    LSTATUS enumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataLength);
    LSTATUS queryValue(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                       LPDWORD dataLength);
    LSTATUS setValue(HKEY key, LPCSTR name, DWORD type, const BYTE* data, DWORD dataLength);
    LSTATUS deleteValue(HKEY key, LPCSTR name);
    // RegDeleteKeyA with `tree` false, RegDeleteTreeA with `tree` true.
    LSTATUS deleteKey(HKEY key, LPCSTR subKey, bool tree);

    // Applies a whole import under one lock, adding to what is there.
    void apply(const std::vector<sRegEdit>& edits);
    // Makes both roots hold exactly what the edits make of an empty registry,
    // under one lock. Keys that stay keep their open handles; handles to keys
    // that go see them as deleted.
    void replace(const std::vector<sRegEdit>& edits);
    // Empties both roots; handles to removed keys see them as deleted.
    void clear();

private:
    struct sHandle;
    using tKeyPtr = std::shared_ptr<sRegKey>;

    // The node behind `key`, refused when the handle was opened without `needed`.
    LSTATUS resolve(HKEY key, REGSAM needed, tKeyPtr& node) const;
    // Under the lock: `work(node)` on the node behind `key`, or the error of resolving it.
    template <class tWork>
    LSTATUS withKey(HKEY key, REGSAM needed, tWork&& work);
    LSTATUS openOrCreateKey(HKEY key, LPCSTR subKey, REGSAM access, bool create, PHKEY result,
                            LPDWORD disposition);
    HKEY issue(const tKeyPtr& node, REGSAM access);
    tKeyPtr rootOf(HKEY key) const;
    static void applyEdits(cRegistry& registry, const std::vector<sRegEdit>& edits);

    mutable std::mutex mutex;
    tKeyPtr localMachine;
    tKeyPtr currentUser;
    std::unordered_map<const sHandle*, std::unique_ptr<sHandle>> handles;
};

}  // namespace nHostWin_15_0
