#pragma once
// Reads of the local machine's registry (HKEY_LOCAL_MACHINE, ANSI functions, no
// view flag). Every operation does nothing when the status already holds an
// error and records only the first error. String values come back as UTF-8,
// converted from the ANSI code page; paths and names are passed on unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kotumo/protons/driver/tWinRegistryKey.h"
#include "kotumo/tTumoStatus.h"

namespace nKoPlatform_15_0 {

using nKoTumo_15_0::tTumoStatus;

// A key kept open for enumerating its subkeys; the counts are those at opening.
class cRegistryKey {
public:
    // Opens the key with query-value and enumerate-subkeys access. A missing key
    // gives -52006, any other failure the mapped Win32 error (else -52003).
    cRegistryKey(const char* path, tTumoStatus& status);

    uint32_t subKeyCount() const { return subKeyTotal; }
    // The name of subkey `index` in ANSI bytes, however many a character takes in the
    // code page; an index not below subKeyCount() gives -313325.
    void getSubKeyName(uint32_t index, std::string& name, tTumoStatus& status) const;

private:
    nKoTumo_15_0::tWinRegistryKey handle;
    uint32_t subKeyTotal = 0;
    uint32_t valueCount = 0;
};

// The value's raw data in a C-heap block that the caller frees with free(), or
// null. REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data is zero-terminated (two zero
// bytes for REG_MULTI_SZ, unless its first string grew in the conversion: then the
// block holds that string and one zero byte) and its first string converted to
// UTF-8; `size` counts the block's bytes. Other types are returned as stored.
void* readValue(const char* path, const char* name, uint32_t& type, uint32_t& size,
                tTumoStatus& status);
// A REG_DWORD value (little-endian; data shorter than four bytes is zero-extended).
// Another type gives -313301. Returns 0 on any failure.
uint32_t readDwordValue(const char* path, const char* name, tTumoStatus& status);
// The value's text up to its first zero byte, whatever its type (the first
// string of a REG_MULTI_SZ).
void readStringValue(const char* path, const char* name, std::string& text, tTumoStatus& status);
// C heap that records -52000 (file "memory") when it fails; null without
// allocating when the status already holds an error.
void* allocate(size_t size, tTumoStatus& status);

}  // namespace nKoPlatform_15_0
