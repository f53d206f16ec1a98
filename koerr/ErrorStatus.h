#pragma once
// A status code with a growable JSON context text. The buffer is always resized
// and freed by the status's own reallocation function, so it may only change
// hands between statuses that share that function.

#include <cstdint>

#include "koerr/ContextText.h"

namespace koerr {

class ErrorStatus {
public:
    using tReallocate = bool (*)(ErrorStatus& status, uint32_t newCapacity);

    int32_t code = 0;
    uint32_t capacity = 0;
    tReallocate reallocate = &defaultReallocate;
    char* json = nullptr;

    ErrorStatus() = default;
    ErrorStatus(const ErrorStatus&) = delete;
    ErrorStatus& operator=(const ErrorStatus&) = delete;
    ~ErrorStatus();

    // C heap, doubling from 512 bytes; capacity 0 frees.
    static bool defaultReallocate(ErrorStatus& status, uint32_t newCapacity);

    // Takes the source's code under the precedence rule and, when it did, its
    // context: the buffer itself with the same reallocation function, else a copy.
    bool assign(ErrorStatus& source);
    // Replaces the text; null stands for "{}".
    bool setJson(const char* text);
    // Cursor at the root end of the text; its position is null when no buffer
    // could be made, so members added through it are dropped.
    sContextCursor beginContext();
    static char* growContext(char* position, void* status);
    // Records -52000 raised by the allocation routine at file:line.
    void setMemoryFull(const char* file, int line);
    // Throws an Exception that takes over this status's context; the code stays here.
    void throwIfError();

    // Sets the text to "{}" when there is a buffer; used where a new code replaces the old.
    void resetContext();
    // When the code is not negative: stores `code`, resets the text and adds
    // "error_constant", "file", "line" and "component" = "kovyrmgr". The cursor
    // continues after them (null position when nothing was recorded).
    sContextCursor record(int32_t code, const char* errorConstant, const char* file, int line);
};

}  // namespace koerr
