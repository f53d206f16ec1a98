#pragma once
// The JSON context text of a status, built in place in a buffer whose end is
// marked by a sentinel byte after the zero-filled free space:
//   text, NUL, zero bytes ..., 'J' (last byte)
// A position addresses a bracket of the text: a closing one means "append to this
// container", an opening one "insert at its front". Every insertion returns the
// position to continue from, or null when nothing was changed.

#include <cstddef>
#include <cstdint>

namespace koerr {

inline constexpr char kContextSentinel = 'J';

// Asked for a larger buffer when a member does not fit. grow returns the given
// position inside the enlarged buffer, or null when it cannot grow.
struct GrowthHook {
    char* (*grow)(char* position, void* context) = nullptr;
    void* context = nullptr;
};
using sGrowthHook = GrowthHook;

struct sContextCursor {
    char* position = nullptr;
    GrowthHook hook;
};

// Layout and reading.
bool layOutContext(char* buffer, size_t capacity, const char* text);
const char* findRootEnd(const char* text);
char* findRootEnd(char* text);

// Insertion without growth.
char* insertString(char* position, const char* key, const char* value);
char* insertInt(char* position, const char* key, int32_t value);
char* insertUInt(char* position, const char* key, uint32_t value);
char* insertObject(char* position, const char* key);

// Insertion that asks the hook for room until the member fits or the hook gives up.
char* addString(char* position, const char* key, const char* value, const GrowthHook& hook);
char* addInt(char* position, const char* key, int32_t value, const GrowthHook& hook);
char* addUInt(char* position, const char* key, uint32_t value, const GrowthHook& hook);
char* addObject(char* position, const char* key, const GrowthHook& hook);

// Building blocks of the writer.
size_t escapedLength(const char* text);
char* escapeText(char* destination, const char* text);
char* makeRoom(char* position, size_t n);
bool isEmptyContainerAt(const char* p);

}  // namespace koerr
