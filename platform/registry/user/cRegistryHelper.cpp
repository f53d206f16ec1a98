/*
 * Reads the local machine's registry through the ANSI API and hands out subkey names, raw blocks,
 * numbers and strings. cRegistryKey keeps a key open for walking its subkeys, while readValue
 * opens and closes the key on each call. readDwordValue and readStringValue build on readValue,
 * which runs text types through finishText to get UTF-8. An error already in the caller's status
 * makes these functions return at once, and handles and blocks sit in owning pointers until they
 * are handed over.
 */
#include "platform/registry/user/cRegistryHelper.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "koerr/koerrStatusCodes.h"
#include "kotumo/protons/cppNewDelete/memoryAllocation.h"
#include "platform/StringUtil.h"

namespace nKoPlatform_15_0 {
namespace {

constexpr const char* kSourceFile = "cRegistryHelper";
constexpr const char* kAllocationFile = "memory";
constexpr const char* kComponent = "kovyrmgr";
// Both rights are needed: RegQueryInfoKeyA requires the first and RegEnumKeyExA the second.
constexpr REGSAM kEnumerateAccess = 0x0009;  // query value, enumerate subkeys
constexpr REGSAM kReadAccess = 0x20019;      // KEY_READ
// An ANSI code page needs up to two bytes (double-byte pages) or three (UTF-8) for
// one UTF-16 unit; a key name has at most 255 units.
constexpr DWORD kAnsiBytesPerUnit = 3;
constexpr DWORD kLongestKeyName = 255;
constexpr DWORD kLongestKeyNameBytes = kLongestKeyName * kAnsiBytesPerUnit + 1;

using nKoTumo_15_0::tHeapPointer;
using nKoTumo_15_0::tWinRegistryKey;

// The mapped error, or -52003 where the mapping gives no error.
void recordRegistryError(LSTATUS error, tTumoStatus& status, uint32_t line)
{
    status.setFromWin32(static_cast<uint32_t>(error), kSourceFile, line);
    status.set(koerr::kTumoErrGeneralFailure, kComponent, kSourceFile, line);
}

bool isTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// How many zero bytes must follow the data so that it ends in `needed` of them.
// Looks only at bytes inside the data, however short it is.
uint32_t missingTerminators(const uint8_t* data, uint32_t size, uint32_t needed)
{
    uint32_t present = 0;
    // Counts zero bytes backwards from the end. For the bytes 'a', 'b', 0 with 2 needed, present
    // becomes 1 and one is missing; with size 0 the loop stops at once and all are missing.
    while (present < needed && present < size && data[size - 1 - present] == 0) {
        ++present;
    }
    return needed - present;
}

// Copies the text into `out` only when the copy could be made.
void assignText(std::string& out, const char* text, size_t length, tTumoStatus& status)
{
    try {
        std::string copy(text, length);
        out.swap(copy);
    } catch (const std::bad_alloc&) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
    }
}

// Makes the text data end in zero bytes (two for REG_MULTI_SZ), converts its first
// string to UTF-8 and puts that back into the block. Null (block freed) on failure.
uint8_t* finishText(tHeapPointer<uint8_t> data, DWORD type, uint32_t& size, tTumoStatus& status)
{
    // Registry text may be stored without its terminator, and ansiToUtf8 finds the end by
    // searching for a zero byte, so one must be there before the conversion.
    const uint32_t missing = missingTerminators(data.get(), size, type == REG_MULTI_SZ ? 2 : 1);
    if (missing != 0) {
        tHeapPointer<uint8_t> longer(
            static_cast<uint8_t*>(allocate(size_t{size} + missing, status)));
        if (!longer) {
            return nullptr;
        }
        if (size != 0) {
            std::memcpy(longer.get(), data.get(), size);
        }
        std::memset(longer.get() + size, 0, missing);
        data = std::move(longer);
        size += missing;
    }
    std::string utf8;
    ansiToUtf8(reinterpret_cast<const char*>(data.get()), utf8, status);
    if (status.isError()) {
        return nullptr;
    }
    // UTF-8 can be longer than code page text: an accented letter of 1 byte plus NUL may become 2
    // plus NUL, and 3 > 2 calls for a new block. If the text fits, block and size stay, and bytes
    // after the new NUL are left over from before.
    if (utf8.size() + 1 > size) {
        data.reset(static_cast<uint8_t*>(allocate(utf8.size() + 1, status)));
        if (!data) {
            return nullptr;
        }
        size = static_cast<uint32_t>(utf8.size() + 1);
    }
    std::memcpy(data.get(), utf8.c_str(), utf8.size() + 1);
    return data.release();
}

}  // namespace

cRegistryKey::cRegistryKey(const char* path, tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    HKEY opened = nullptr;
    const LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, kEnumerateAccess, &opened);
    // A missing key gets its own status, so callers can tell it from a key that could not be
    // opened.
    if (result == ERROR_FILE_NOT_FOUND) {
        status.set(koerr::kTumoErrNotFound, kComponent, kSourceFile, __LINE__);
        return;
    }
    if (result != ERROR_SUCCESS) {
        recordRegistryError(result, status, __LINE__);
        return;
    }
    // Owned from here on, so the key is closed with this object even if the query below fails.
    handle.reset(opened);
    DWORD subKeys = 0;
    DWORD values = 0;
    const LSTATUS info =
        RegQueryInfoKeyA(handle.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                         &values, nullptr, nullptr, nullptr, nullptr);
    if (info != ERROR_SUCCESS) {
        recordRegistryError(info, status, __LINE__);
        return;
    }
    // The count as of opening; getSubKeyName checks its index against this, not against the key's
    // present state.
    subKeyTotal = subKeys;
    valueCount = values;
}

void cRegistryKey::getSubKeyName(uint32_t index, std::string& name, tTumoStatus& status) const
{
    if (status.isError()) {
        return;
    }
    if (index >= subKeyTotal) {
        status.set(koerr::kPlatformErrMalformedText, kComponent, kSourceFile, __LINE__);
        return;
    }
    DWORD longest = 0;
    const LSTATUS info =
        RegQueryInfoKeyA(handle.get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    if (info != ERROR_SUCCESS) {
        recordRegistryError(info, status, __LINE__);
        return;
    }
    // The longest length counts UTF-16 units, the enumeration ANSI bytes: size for
    // the widest code page, and for a longer name that took the index meanwhile.
    DWORD capacity = std::min<DWORD>(longest, kLongestKeyName) * kAnsiBytesPerUnit + 1;
    // At most two passes: first a size from the longest name, say 10 * 3 + 1 = 31 bytes, then 255
    // * 3 + 1 = 766. At 766 no further pass is allowed, and ERROR_MORE_DATA is recorded as an
    // error.
    for (;;) {
        tHeapPointer<char> buffer(static_cast<char*>(allocate(capacity, status)));
        if (!buffer) {
            return;
        }
        DWORD length = capacity;
        const LSTATUS result = RegEnumKeyExA(handle.get(), index, buffer.get(), &length, nullptr,
                                             nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA && capacity < kLongestKeyNameBytes) {
            capacity = kLongestKeyNameBytes;
            continue;
        }
        if (result != ERROR_SUCCESS) {
            recordRegistryError(result, status, __LINE__);
            return;
        }
        assignText(name, buffer.get(), std::strlen(buffer.get()), status);
        return;
    }
}

// The returned block belongs to the caller; the two readers below wrap it in a tHeapPointer at
// once. Unless the status already held an error, size and type are zeroed first and filled in only
// on success.
void* readValue(const char* path, const char* name, uint32_t& type, uint32_t& size,
                tTumoStatus& status)
{
    if (status.isError()) {
        return nullptr;
    }
    size = 0;
    type = 0;
    HKEY opened = nullptr;
    LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, kReadAccess, &opened);
    if (result != ERROR_SUCCESS) {
        recordRegistryError(result, status, __LINE__);
        return nullptr;
    }
    tWinRegistryKey key(opened);
    DWORD dataSize = 0;
    // Asks only for the size. A value that grows before the second read makes that read fail; for
    // one that shrinks, readSize gives the true length.
    result = RegQueryValueExA(key.get(), name, nullptr, nullptr, nullptr, &dataSize);
    if (result != ERROR_SUCCESS) {
        recordRegistryError(result, status, __LINE__);
        return nullptr;
    }
    tHeapPointer<uint8_t> data(static_cast<uint8_t*>(allocate(dataSize, status)));
    if (!data) {
        return nullptr;
    }
    DWORD valueType = 0;
    DWORD readSize = dataSize;
    result = RegQueryValueExA(key.get(), name, nullptr, &valueType, data.get(), &readSize);
    if (result != ERROR_SUCCESS) {
        recordRegistryError(result, status, __LINE__);
        return nullptr;
    }
    key.reset();
    uint32_t blockSize = readSize;
    if (isTextType(valueType)) {
        // The move empties data, and finishText gives back either the finished block or null with
        // the reason in status.
        data.reset(finishText(std::move(data), valueType, blockSize, status));
        if (!data) {
            return nullptr;
        }
    }
    size = blockSize;
    type = valueType;
    return data.release();
}

// Returns 0 on failure too, so only the status tells a stored 0 from an error.
uint32_t readDwordValue(const char* path, const char* name, tTumoStatus& status)
{
    if (status.isError()) {
        return 0;
    }
    uint32_t type = 0;
    uint32_t size = 0;
    const tHeapPointer<uint8_t> data(
        static_cast<uint8_t*>(readValue(path, name, type, size, status)));
    if (status.isError() || !data) {
        return 0;
    }
    if (type != REG_DWORD) {
        status.set(koerr::kPlatformErrWrongValueType, kComponent, kSourceFile, __LINE__);
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < std::min<uint32_t>(size, 4); ++i) {
        // The lowest byte comes first: 10 02 00 00 in hexadecimal gives 0x10 + 0x200 = 528. Data
        // shorter than 4 bytes leaves the upper bytes 0.
        value |= uint32_t{data.get()[i]} << (8 * i);
    }
    return value;
}

void readStringValue(const char* path, const char* name, std::string& text, tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    uint32_t type = 0;
    uint32_t size = 0;
    const tHeapPointer<char> data(static_cast<char*>(readValue(path, name, type, size, status)));
    if (status.isError() || !data) {
        return;
    }
    // Data of other types need not hold a zero byte at all.
    const char* end = std::find(data.get(), data.get() + size, '\0');
    // Without a zero byte, end is data + size and all bytes are taken. Text types hold a NUL by
    // now, so a REG_MULTI_SZ gives its first string; other types are copied unconverted.
    assignText(text, data.get(), static_cast<size_t>(end - data.get()), status);
}

void* allocate(size_t size, tTumoStatus& status)
{
    // Passes the same file name and line for every caller, so the location does not show which
    // step asked for the memory.
    return nKoTumo_15_0::allocateReported(size, status, kAllocationFile, __LINE__);
}

}  // namespace nKoPlatform_15_0
