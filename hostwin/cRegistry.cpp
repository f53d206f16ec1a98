/*
 * Keeps a registry in memory as two trees of keys, one for each supported root, and answers
 * Win32-style calls on them. A call goes through withKey, which takes the lock, turns the handle
 * into a key and checks its rights; walk then follows subkey paths and creates keys on request.
 * One mutex guards the trees and the table of open handles. Parsed edits enter in bulk: apply
 * merges them into the live trees, while replace builds a separate registry and mirrors it into
 * the live one, so that handles to surviving keys keep working.
 */
#include "hostwin/cRegistry.h"

#include <chrono>
#include <cstring>

#include "hostwin/cMachineFile.h"
#include "hostwin/codePages.h"
#include "hostwin/tImmortal.h"

namespace nHostWin_15_0 {

// The data is kept as raw bytes, with whatever terminators the writer supplied. The hash must be
// set together with the name, or findValue misses the value.
struct sRegValue {
    std::string name;
    uint32_t hash = 0;  // nameHash(name)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A key owns its children, while the link to the parent is weak, so the two do not keep each other
// alive. Only a root has no parent while it is in use, and deleteKey recognises roots by that. The
// deleted flag is for handles, which can outlive the key's place in the tree.
struct sRegKey {
    std::string name;
    std::weak_ptr<sRegKey> parent;
    std::vector<std::shared_ptr<sRegKey>> children;  // in registry order
    std::vector<sRegValue> values;                   // in the order first written
    bool deleted = false;
    FILETIME written{};
};

// The shared pointer keeps a deleted key in memory for as long as a handle refers to it, so
// resolve can still read its flag.
struct cRegistry::sHandle {
    tKeyPtr node;
    REGSAM access = 0;
};

namespace {

using tKeyPtr = std::shared_ptr<sRegKey>;

constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericExecute = 0x20000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

FILETIME now()
{
    // 100 ns ticks since 1601-01-01.
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // Nanoseconds divided by 100 are ticks, and the constant is the span from 1601 to 1970 in
    // ticks. One second after the start of 1970 gives the constant plus 10,000,000.
    const uint64_t ticks = static_cast<uint64_t>(since1970 / 100) + 116444736000000000ull;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void touch(sRegKey& key)
{
    key.written = now();
}

// Turns generic rights into the KEY_ rights that the methods ask for and keeps the bits already
// present. A handle opened with kGenericRead gains KEY_READ, so it can query and enumerate, but
// setValue refuses it. Asking for the maximum allowed grants full access.
REGSAM mapAccess(REGSAM access)
{
    if ((access & (kGenericAll | kMaximumAllowed)) != 0) {
        access |= KEY_ALL_ACCESS;
    }
    if ((access & (kGenericRead | kGenericExecute)) != 0) {
        access |= KEY_READ;
    }
    if ((access & kGenericWrite) != 0) {
        access |= KEY_WRITE;
    }
    return access;
}

// Every needed bit must be granted, not just one of them. A need of 0 passes for any handle.
bool allows(REGSAM granted, REGSAM needed)
{
    return (granted & needed) == needed;
}

// Calls `each` with every non-empty part of a backslash-separated path; stops at
// the first part for which it returns false.
template <class tEach>
bool forEachPart(LPCSTR path, tEach&& each)
{
    if (path == nullptr) {
        return true;
    }
    const char* start = path;
    for (const char* c = path;; ++c) {
        if (*c != '\\' && *c != 0) {
            continue;
        }
        // An empty stretch between two backslashes, or at either end, is skipped: "A\\B\" yields A
        // and B. The view points into the caller's string and has no terminator of its own.
        if (c != start && !each(std::string_view(start, static_cast<size_t>(c - start)))) {
            return false;
        }
        if (*c == 0) {
            return true;
        }
        start = c + 1;
    }
}

bool hasParts(LPCSTR path)
{
    // The callback refuses the first part it gets, so the walk returns true only when there was
    // none: for null, an empty path or bare backslashes.
    return !forEachPart(path, [](std::string_view) { return false; });
}

// Binary search for the first child whose name is not less than `name`; this is also where a new
// child of that name belongs. With children Alpha, Delta and Zeta, Beta compares against Delta,
// then Alpha, and gives 1. It depends on the children staying sorted by compareNames.
size_t lowerBound(const sRegKey& key, std::string_view name)
{
    size_t low = 0;
    size_t high = key.children.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (compareNames(key.children[middle]->name, name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The result points into the children list, so it is good only until a child is added or removed
// there.
const tKeyPtr* findChild(const sRegKey& key, std::string_view name)
{
    const size_t at = lowerBound(key, name);
    if (at < key.children.size() && sameName(key.children[at]->name, name)) {
        return &key.children[at];
    }
    return nullptr;
}

// The caller must have made sure that the name is not there yet, since nothing here checks for
// duplicates. Inserting at the lower bound keeps the list sorted, and the parent's write time
// changes along with the child's.
tKeyPtr addChild(const tKeyPtr& parent, std::string_view name)
{
    auto child = std::make_shared<sRegKey>();
    child->name = std::string(name);
    child->parent = parent;
    touch(*child);
    parent->children.insert(
        parent->children.begin() + static_cast<ptrdiff_t>(lowerBound(*parent, name)), child);
    touch(*parent);
    return child;
}

// The whole subtree is flagged because a handle may be open on any key in it, and resolve looks
// only at the handle's own key.
void markDeleted(sRegKey& key)
{
    key.deleted = true;
    for (const tKeyPtr& child : key.children) {
        markDeleted(*child);
    }
}

// Takes a key out of its parent's list and flags it with everything below. `node` must be the
// caller's own pointer, not the element in that list, because erasing would change the element
// before markDeleted uses it.
void detach(const tKeyPtr& node)
{
    const tKeyPtr parent = node->parent.lock();
    if (parent != nullptr) {
        auto& siblings = parent->children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (*it != node) {
                continue;
            }
            siblings.erase(it);
            break;
        }
        touch(*parent);
    }
    markDeleted(*node);
}

// The key itself is not flagged, so handles open on it stay usable; handles to keys below it
// report ERROR_KEY_DELETED.
void emptyKey(sRegKey& key)
{
    for (const tKeyPtr& child : key.children) {
        markDeleted(*child);
    }
    key.children.clear();
    key.values.clear();
    touch(key);
}

// Windows refuses to create a key whose name is longer than this.
constexpr size_t kMaxKeyNameLength = 255;

// Follows `path` from `from`, creating what is missing when `create` is set.
LSTATUS walk(const tKeyPtr& from, LPCSTR path, bool create, tKeyPtr& out, bool& created)
{
    created = false;
    const sRegKey* node = from.get();
    tKeyPtr made;  // holds the last key created, so that `node` stays valid
    LSTATUS status = ERROR_SUCCESS;
    // Points at the shared pointer for the key reached so far, as addChild needs one to set the
    // new key's parent.
    const tKeyPtr* reached = &from;
    forEachPart(path, [&](std::string_view part) {
        const tKeyPtr* child = findChild(*node, part);
        if (child == nullptr && !create) {
            status = ERROR_FILE_NOT_FOUND;
            return false;
        }
        // The limit applies only when the key would have to be created; a plain open has already
        // failed with ERROR_FILE_NOT_FOUND.
        if (child == nullptr && part.size() > kMaxKeyNameLength) {
            status = ERROR_INVALID_PARAMETER;
            return false;
        }
        if (child == nullptr) {
            // `reached` may point at `made` itself. That works because addChild has finished with
            // the parent before the assignment, and the old key lives on in its own parent's list.
            made = addChild(*reached, part);
            created = true;
            child = &made;
        }
        reached = child;
        node = child->get();
        return true;
    });
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // A path without parts leaves `reached` at the start, so the result is the starting key.
    out = *reached;
    return ERROR_SUCCESS;
}

// A null name and an empty one both mean the default value; a view must not be built from a null
// pointer.
std::string_view valueName(LPCSTR name)
{
    return name == nullptr ? std::string_view() : std::string_view(name);
}

// Values are few per key but asked often: the hash settles most comparisons.
sRegValue* findValue(sRegKey& key, std::string_view name)
{
    // Names that sameName treats as equal must have equal hashes, or a stored value would not be
    // found.
    const uint32_t hash = nameHash(name);
    for (sRegValue& value : key.values) {
        if (value.hash == hash && sameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

// False when the key holds no value of that name.
bool removeValue(sRegKey& key, std::string_view name)
{
    // Erasing keeps the order of the rest, but later values move down one index. The write time is
    // left to the caller.
    for (auto it = key.values.begin(); it != key.values.end(); ++it) {
        if (!sameName(it->name, name)) {
            continue;
        }
        key.values.erase(it);
        return true;
    }
    return false;
}

void storeValue(sRegKey& key, std::string_view name, DWORD type, const BYTE* data, size_t size)
{
    // An existing value is overwritten in place, so it keeps its position and the spelling of its
    // name from the first write.
    sRegValue* value = findValue(key, name);
    if (value == nullptr) {
        key.values.push_back(sRegValue{std::string(name), nameHash(name), type, {}});
        value = &key.values.back();
    }
    value->type = type;
    // With size 0 the data pointer may be null: the range is then empty.
    value->data.assign(data, data + size);
    touch(key);
}

// A name into a caller's buffer of *length characters, the terminator included.
LSTATUS copyName(const std::string& name, LPSTR buffer, LPDWORD length)
{
    // "Run" needs room for 4 characters. With 3 the call fails and leaves *length alone; on
    // success *length becomes 3, without the terminator.
    if (name.size() + 1 > *length) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Keys have no class here: an empty one.
LSTATUS copyEmptyClass(LPSTR keyClass, LPDWORD classLength)
{
    if (keyClass == nullptr) {
        if (classLength != nullptr) {
            *classLength = 0;
        }
        return ERROR_SUCCESS;
    }
    if (classLength == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Even an empty class needs room for its terminator, so a length of 0 gives ERROR_MORE_DATA.
    return copyName(std::string(), keyClass, classLength);
}

// Data into a caller's buffer under the Win32 rules: a null buffer asks for
// the size, a short one gets ERROR_MORE_DATA and the size.
LSTATUS copyData(const sRegValue& value, LPDWORD type, LPBYTE data, LPDWORD dataLength)
{
    // The type is reported before the size is checked, so the caller gets it even with
    // ERROR_MORE_DATA.
    if (type != nullptr) {
        *type = value.type;
    }
    if (dataLength == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD size = static_cast<DWORD>(value.data.size());
    // For 5 bytes of data and a buffer of 4, nothing is copied and the length becomes 5. A null
    // buffer passes this test and ends in success with the size.
    if (data != nullptr && *dataLength < size) {
        *dataLength = size;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && size != 0) {
        std::memcpy(data, value.data.data(), size);
    }
    *dataLength = size;
    return ERROR_SUCCESS;
}

bool sameValues(const std::vector<sRegValue>& a, const std::vector<sRegValue>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Values are compared by position and exact spelling, so a new order or a change of case
    // counts as a change. The hash follows from the name and needs no test.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

// Makes `live` hold what `fresh` holds. A key that both hold keeps its node, so
// handles open on it stay valid; a key only `live` holds is deleted.
void mirror(const tKeyPtr& live, const tKeyPtr& fresh)
{
    bool changed = false;
    if (!sameValues(live->values, fresh->values)) {
        // Moves the values out, so `fresh` is used up by the merge and must not be read
        // afterwards.
        live->values = std::move(fresh->values);
        changed = true;
    }
    // Both lists are in registry order.
    std::vector<tKeyPtr> children;
    size_t l = 0;
    size_t f = 0;
    // Merges the two sorted lists in one pass. With A and C live and B and C fresh, A sorts first
    // and is deleted, B is added, and C is kept and mirrored in turn. Once one list runs out, the
    // rest of the other is deleted or added.
    while (l < live->children.size() || f < fresh->children.size()) {
        const int order = l == live->children.size() ? 1
                          : f == fresh->children.size()
                              ? -1
                              : compareNames(live->children[l]->name, fresh->children[f]->name);
        if (order < 0) {
            markDeleted(*live->children[l++]);
            changed = true;
            continue;
        }
        if (order > 0) {
            const tKeyPtr& added = fresh->children[f++];
            // The parent in the fresh tree goes away after the merge. Without this link the key
            // would look like a root to deleteKey, and detach could not take it out of its list.
            added->parent = live;
            children.push_back(added);
            changed = true;
            continue;
        }
        const tKeyPtr& kept = live->children[l++];
        const tKeyPtr& source = fresh->children[f++];
        // Names can compare as equal and still be spelled differently; the fresh spelling wins, on
        // the same node.
        if (kept->name != source->name) {
            kept->name = source->name;
            changed = true;
        }
        // Changes further down set the write times of the keys they concern, not this key's.
        mirror(kept, source);
        children.push_back(kept);
    }
    live->children = std::move(children);
    // A key whose own values, name and list of children are the same keeps its write time.
    if (changed) {
        touch(*live);
    }
}

}  // namespace

// The roots get no parent, which marks them as roots. Each registry has its own pair, so replace
// can build a second one beside the live one.
cRegistry::cRegistry()
    : localMachine(std::make_shared<sRegKey>()), currentUser(std::make_shared<sRegKey>())
{
    localMachine->name = "HKEY_LOCAL_MACHINE";
    currentUser->name = "HKEY_CURRENT_USER";
    touch(*localMachine);
    touch(*currentUser);
}

cRegistry::~cRegistry() = default;

cRegistry& cRegistry::instance()
{
    // The static reference is initialised once, even with several threads, and callers wait until
    // the first load is done. The registry is passed to refresh as an argument, since a call to
    // instance() from in there would re-enter this initialisation.
    static cRegistry& registry = []() -> cRegistry& {
        static tImmortal<cRegistry> holder;
        cMachineFile::instance().refresh(holder.get());
        return holder.get();
    }();
    return registry;
}

// Root handles are fixed values and never stand in the handle table. Null means that the key is
// not one of the two roots kept here.
cRegistry::tKeyPtr cRegistry::rootOf(HKEY key) const
{
    if (key == HKEY_LOCAL_MACHINE) {
        return localMachine;
    }
    if (key == HKEY_CURRENT_USER) {
        return currentUser;
    }
    return nullptr;
}

// The caller must hold the mutex. Roots skip the checks for deletion and rights, so they accept
// every operation.
LSTATUS cRegistry::resolve(HKEY key, REGSAM needed, tKeyPtr& node) const
{
    node = rootOf(key);
    if (node != nullptr) {
        return ERROR_SUCCESS;
    }
    // The handle is only looked up by its value and not followed as a pointer, so a value that is
    // not in the table gives an error instead of a bad memory access.
    const auto found = handles.find(reinterpret_cast<const sHandle*>(key));
    if (found == handles.end()) {
        return ERROR_INVALID_HANDLE;
    }
    node = found->second->node;
    // Deletion is tested before rights, so a handle to a deleted key reports that whatever access
    // it was opened with.
    if (node->deleted) {
        return ERROR_KEY_DELETED;
    }
    return allows(found->second->access, needed) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Runs `work` under the lock, and its status becomes the result of the call. The mutex is not
// recursive, so `work` must not call a method that locks, such as closeKey. The local pointer
// keeps the key alive even when `work` removes it from the tree.
template <class tWork>
LSTATUS cRegistry::withKey(HKEY key, REGSAM needed, tWork&& work)
{
    std::lock_guard<std::mutex> lock(mutex);
    tKeyPtr node;
    const LSTATUS status = resolve(key, needed, node);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return work(node);
}

// The handle is the address of its own table entry, so opening a key twice gives two handles, each
// with its own rights. The caller must hold the mutex.
HKEY cRegistry::issue(const tKeyPtr& node, REGSAM access)
{
    auto handle = std::make_unique<sHandle>();
    handle->node = node;
    handle->access = mapAccess(access);
    // Taken before the move, which leaves `handle` null.
    const sHandle* address = handle.get();
    handles.emplace(address, std::move(handle));
    return reinterpret_cast<HKEY>(const_cast<sHandle*>(address));
}

LSTATUS cRegistry::openKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result)
{
    return openOrCreateKey(key, subKey, access, false, result, nullptr);
}

LSTATUS cRegistry::createKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result,
                             LPDWORD disposition)
{
    return openOrCreateKey(key, subKey, access, true, result, disposition);
}

LSTATUS cRegistry::openOrCreateKey(HKEY key, LPCSTR subKey, REGSAM access, bool create,
                                   PHKEY result, LPDWORD disposition)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    // No right is demanded of the base handle, but it must be valid and its key not deleted. The
    // new handle gets the rights asked for here, independent of those of the base.
    return withKey(key, 0, [&](const tKeyPtr& base) -> LSTATUS {
        // Needs a test of its own, because walk would skip a leading backslash as an empty part.
        if (subKey != nullptr && subKey[0] == '\\') {
            return ERROR_BAD_PATHNAME;
        }
        tKeyPtr target;
        bool created = false;
        // A null or empty subkey leads to the base key itself, so the caller gets another handle
        // to the same key.
        const LSTATUS status = walk(base, subKey, create, target, created);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (disposition != nullptr) {
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
        *result = issue(target, access);
        return ERROR_SUCCESS;
    });
}

LSTATUS cRegistry::closeKey(HKEY key)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Closing a root succeeds and changes nothing, as it has no entry in the table.
    if (rootOf(key) != nullptr) {
        return ERROR_SUCCESS;
    }
    // Looks in the table directly instead of using resolve, so a handle to a deleted key can still
    // be closed.
    const auto found = handles.find(reinterpret_cast<const sHandle*>(key));
    if (found == handles.end()) {
        return ERROR_INVALID_HANDLE;
    }
    handles.erase(found);
    return ERROR_SUCCESS;
}

LSTATUS cRegistry::queryInfo(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                             LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                             LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                             LPDWORD securityDescriptor, PFILETIME lastWriteTime)
{
    if (reserved != nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return withKey(key, KEY_QUERY_VALUE, [&](const tKeyPtr& node) -> LSTATUS {
        const LSTATUS classStatus = copyEmptyClass(keyClass, classLength);
        if (classStatus != ERROR_SUCCESS) {
            return classStatus;
        }
        // Name lengths leave out the terminator: for children Run and Classes the longest is 7,
        // and enumKey needs a buffer of 8 for it. Data lengths are in bytes.
        DWORD longestKey = 0;
        for (const tKeyPtr& child : node->children) {
            longestKey = std::max(longestKey, static_cast<DWORD>(child->name.size()));
        }
        DWORD longestName = 0;
        DWORD longestData = 0;
        for (const sRegValue& value : node->values) {
            longestName = std::max(longestName, static_cast<DWORD>(value.name.size()));
            longestData = std::max(longestData, static_cast<DWORD>(value.data.size()));
        }
        if (subKeys != nullptr) {
            *subKeys = static_cast<DWORD>(node->children.size());
        }
        if (maxSubKeyLength != nullptr) {
            *maxSubKeyLength = longestKey;
        }
        if (maxClassLength != nullptr) {
            *maxClassLength = 0;
        }
        if (values != nullptr) {
            *values = static_cast<DWORD>(node->values.size());
        }
        if (maxValueNameLength != nullptr) {
            *maxValueNameLength = longestName;
        }
        if (maxValueLength != nullptr) {
            *maxValueLength = longestData;
        }
        if (securityDescriptor != nullptr) {
            *securityDescriptor = 0;
        }
        if (lastWriteTime != nullptr) {
            *lastWriteTime = node->written;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS cRegistry::enumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                           LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime)
{
    if (name == nullptr || nameLength == nullptr || reserved != nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return withKey(key, KEY_ENUMERATE_SUB_KEYS, [&](const tKeyPtr& node) -> LSTATUS {
        // The index is a position in the sorted list, so adding or deleting a key between calls
        // shifts the ones after it.
        if (index >= node->children.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const sRegKey& child = *node->children[index];
        LSTATUS status = copyName(child.name, name, nameLength);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        status = copyEmptyClass(keyClass, classLength);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (lastWriteTime != nullptr) {
            *lastWriteTime = child.written;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS cRegistry::enumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength,
                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength)
{
    if (name == nullptr || nameLength == nullptr || reserved != nullptr ||
        (data != nullptr && dataLength == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return withKey(key, KEY_QUERY_VALUE, [&](const tKeyPtr& node) -> LSTATUS {
        if (index >= node->values.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const sRegValue& value = node->values[index];
        // The name goes first; when its buffer is too short, the type, the data and its length are
        // left alone.
        const LSTATUS nameStatus = copyName(value.name, name, nameLength);
        if (nameStatus != ERROR_SUCCESS) {
            return nameStatus;
        }
        return copyData(value, type, data, dataLength);
    });
}

LSTATUS cRegistry::queryValue(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                              LPDWORD dataLength)
{
    if (reserved != nullptr || (data != nullptr && dataLength == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return withKey(key, KEY_QUERY_VALUE, [&](const tKeyPtr& node) -> LSTATUS {
        const sRegValue* value = findValue(*node, valueName(name));
        if (value == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        return copyData(*value, type, data, dataLength);
    });
}

LSTATUS cRegistry::setValue(HKEY key, LPCSTR name, DWORD type, const BYTE* data, DWORD dataLength)
{
    // Null data with length 0 is allowed and stores an empty value.
    if (data == nullptr && dataLength != 0) {
        return ERROR_NOACCESS;
    }
    return withKey(key, KEY_SET_VALUE, [&](const tKeyPtr& node) -> LSTATUS {
        // The bytes are stored as given: no terminator is added and the type is not checked
        // against them.
        storeValue(*node, valueName(name), type, data, dataLength);
        return ERROR_SUCCESS;
    });
}

LSTATUS cRegistry::deleteValue(HKEY key, LPCSTR name)
{
    return withKey(key, KEY_SET_VALUE, [&](const tKeyPtr& node) -> LSTATUS {
        if (!removeValue(*node, valueName(name))) {
            return ERROR_FILE_NOT_FOUND;
        }
        touch(*node);
        return ERROR_SUCCESS;
    });
}

// Serves both the single and the tree deletion. Without `tree`, a key that has subkeys is refused,
// while its values do not stand in the way. With `tree`, the named key goes together with
// everything below it.
LSTATUS cRegistry::deleteKey(HKEY key, LPCSTR subKey, bool tree)
{
    if (!tree && subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return withKey(key, 0, [&](const tKeyPtr& base) -> LSTATUS {
        tKeyPtr target;
        bool created = false;
        const LSTATUS status = walk(base, subKey, false, target, created);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        // RegDeleteTreeA without a subkey empties the key and keeps it.
        if (tree && target == base && !hasParts(subKey)) {
            emptyKey(*target);
            return ERROR_SUCCESS;
        }
        // A key below a root is held by its parent's list, and walk reaches only such keys from a
        // base that is not deleted, so a missing parent means a root.
        if (target->parent.expired()) {
            return ERROR_ACCESS_DENIED;  // a root
        }
        if (!tree && !target->children.empty()) {
            return ERROR_ACCESS_DENIED;
        }
        detach(target);
        return ERROR_SUCCESS;
    });
}

// Merges the edits into the present content. The lock covers the whole batch, so no other call
// sees part of it.
void cRegistry::apply(const std::vector<sRegEdit>& edits)
{
    std::lock_guard<std::mutex> lock(mutex);
    applyEdits(*this, edits);
}

void cRegistry::replace(const std::vector<sRegEdit>& edits)
{
    // Built before the lock is taken, so other calls wait only for the merge. It starts empty, so
    // live content that the edits do not describe is gone afterwards.
    cRegistry fresh;
    applyEdits(fresh, edits);
    std::lock_guard<std::mutex> lock(mutex);
    // Mirroring flags keys below the root as deleted, never the root, so the root nodes stay in
    // place.
    mirror(localMachine, fresh.localMachine);
    mirror(currentUser, fresh.currentUser);
}

// Takes no lock: the registry must be private to the caller or already locked.
void cRegistry::applyEdits(cRegistry& registry, const std::vector<sRegEdit>& edits)
{
    // Order counts: deleting the tree A and then setting a value in A leaves A with that value
    // alone.
    for (const sRegEdit& edit : edits) {
        const tKeyPtr root = registry.rootOf(edit.root);
        if (root == nullptr) {
            continue;
        }
        // Deletions must not create the path they are aimed at. When it is missing, walk fails and
        // the edit is skipped, as there is nothing to remove.
        const bool creates =
            edit.kind == sRegEdit::eKind::kCreateKey || edit.kind == sRegEdit::eKind::kSetValue;
        tKeyPtr node;
        bool created = false;
        if (walk(root, edit.path.c_str(), creates, node, created) != ERROR_SUCCESS) {
            continue;
        }
        switch (edit.kind) {
            case sRegEdit::eKind::kCreateKey:
                // walk has already created the key.
                break;
            case sRegEdit::eKind::kDeleteTree:
                // An empty path makes walk return the root, which has to stay in place.
                if (node != root) {
                    detach(node);
                }
                break;
            case sRegEdit::eKind::kSetValue:
                storeValue(*node, edit.name, edit.type, edit.data.data(), edit.data.size());
                break;
            case sRegEdit::eKind::kDeleteValue:
                removeValue(*node, edit.name);
                break;
        }
    }
}

// Empties both roots but keeps the handle table: handles to keys below the roots now report
// ERROR_KEY_DELETED and can still be closed.
void cRegistry::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    emptyKey(*localMachine);
    emptyKey(*currentUser);
}

}  // namespace nHostWin_15_0
