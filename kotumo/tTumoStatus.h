#pragma once
// The fixed-size status record through which platform-level operations report.
// Its layout is shared with other components, hence the checks below.

#include <cstddef>
#include <cstdint>

#include "koerr/ErrorStatus.h"

namespace nKoTumo_15_0 {

struct tTumoStatus {
    static constexpr uint32_t kCurrentSize = 208;

    uint32_t structSize = kCurrentSize;
    int32_t code = 0;
    char component[10] = {};
    char file[101] = {};
    uint32_t line = 0;
    uint64_t extension[10] = {};  // ends at the first zero word

    // Stores `code` under the precedence rule and, in a full-size record, the
    // location (component cut to 9 characters, file to 100 as 49 + ".." + 49).
    bool set(int32_t code, const char* component, const char* file, uint32_t line);
    // Maps a Win32 error to a status code and stores it with component "kovyrmgr".
    void setFromWin32(uint32_t win32Error, const char* file, uint32_t line);
    // Raises an error as a koerr::Exception with "file", "line" and "component".
    void throwIfError() const;
    // Passes the outcome of an inner record on to this one.
    bool merge(const tTumoStatus& other);
    bool isError() const { return code < 0; }
    bool hasLocation() const { return structSize >= kCurrentSize; }
};

static_assert(sizeof(tTumoStatus) == 208);
static_assert(offsetof(tTumoStatus, structSize) == 0);
static_assert(offsetof(tTumoStatus, code) == 4);
static_assert(offsetof(tTumoStatus, component) == 8);
static_assert(offsetof(tTumoStatus, file) == 18);
static_assert(offsetof(tTumoStatus, line) == 120);
static_assert(offsetof(tTumoStatus, extension) == 128);

// 16-bit text units; the same layout as WCHAR on Windows.
using tWideUnit = char16_t;

// `count` units from the C heap (free() them), or null with -52000 recorded in the
// status. Does nothing when the status already holds an error.
tWideUnit* allocateWide(size_t count, koerr::ErrorStatus& status);

// A growable NUL-terminated 16-bit text; owns its array.
struct tWideBuffer {
    tWideUnit* pointer = nullptr;
    size_t capacity = 0;  // units, not counting the terminating 0
    size_t length = 0;

    tWideBuffer() = default;
    tWideBuffer(const tWideBuffer&) = delete;
    tWideBuffer& operator=(const tWideBuffer&) = delete;
    ~tWideBuffer();
};

// Makes room for at least `minimumCapacity` units, keeping the text; on failure the
// buffer is unchanged and the status holds the error.
void growWideBuffer(tWideBuffer& buffer, size_t minimumCapacity, koerr::ErrorStatus& status);

}  // namespace nKoTumo_15_0
