/*
 * Wraps the registry calls for the fuzz code: helpers that create, write, read and delete under
 * HKEY_LOCAL_MACHINE, and a recursive dump of both root keys. A failed create, write or
 * enumeration aborts through FUZZ_CHECK, while reading or deleting something absent is quietly
 * accepted.
 */
#include "fuzz/support/registryDump.h"

#include <cstdio>
#include <vector>

#include "fuzz/support/cFuzzInput.h"
#include "kotumo/win32.h"

namespace nKoFuzz {
namespace {

void appendHex(std::string& out, const BYTE* data, DWORD size)
{
    static const char kDigits[] = "0123456789abcdef";
    for (DWORD i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
}

void dumpValues(HKEY key, std::string& out)
{
    // The index runs until the registry reports no more items, so the key must not change during
    // the walk.
    for (DWORD index = 0;; ++index) {
        char name[16384];
        // Reset on each round, because the call replaces it with the length of the name found.
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        // Holds 65536 bytes; larger data makes the call fail and the check below abort.
        std::vector<BYTE> data(1 << 16);
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS result =
            RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
        if (result == ERROR_NO_MORE_ITEMS) {
            return;
        }
        FUZZ_CHECK(result == ERROR_SUCCESS);
        // A DWORD of 1 named "A" gives the line "A" 4 01000000 on a little-endian host.
        out += "  \"" + std::string(name, nameLength) + "\" " + std::to_string(type) + " ";
        appendHex(out, data.data(), size);
        out += "\n";
    }
}

void dumpKey(HKEY key, const std::string& path, std::string& out)
{
    out += "[" + path + "]\n";
    dumpValues(key, out);
    for (DWORD index = 0;; ++index) {
        // Windows keeps key names to 255 characters; hostwin's registry takes longer ones.
        char name[16384];
        DWORD nameLength = sizeof name;
        const LSTATUS result =
            RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            return;
        }
        FUZZ_CHECK(result == ERROR_SUCCESS);
        HKEY child = nullptr;
        // The check contains the call itself; FUZZ_CHECK evaluates its condition exactly once and
        // in every build.
        FUZZ_CHECK(RegOpenKeyExA(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS);
        // The child stays open during the recursion, so one handle and one 16 KB name buffer are
        // held per level.
        dumpKey(child, path + "\\" + std::string(name, nameLength), out);
        RegCloseKey(child);
    }
}

}  // namespace

std::string dumpRegistry()
{
    std::string out;
    dumpKey(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", out);
    dumpKey(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", out);
    return out;
}

void createKey(const std::string& keyPath)
{
    HKEY key = nullptr;
    // An existing key is opened with its values untouched.
    FUZZ_CHECK(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr) == ERROR_SUCCESS);
    RegCloseKey(key);
}

void writeValue(const std::string& keyPath, const std::string& name, unsigned type,
                const std::string& data)
{
    HKEY key = nullptr;
    FUZZ_CHECK(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr) == ERROR_SUCCESS);
    const LSTATUS result =
        RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
    // Closed before the result is checked, so the handle is released first.
    RegCloseKey(key);
    FUZZ_CHECK(result == ERROR_SUCCESS);
}

std::string readText(const std::string& keyPath, const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    // The first query asks only for the size, the second fetches the data. The type is not
    // checked.
    DWORD size = 0;
    std::string data;
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
            data.clear();
        }
    }
    RegCloseKey(key);
    // Without a zero byte find gives npos and the whole data is returned.
    return data.substr(0, data.find('\0'));
}

void deleteValue(const std::string& keyPath, const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    // The result is ignored, so deleting a value that was never written does nothing.
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

}  // namespace nKoFuzz
