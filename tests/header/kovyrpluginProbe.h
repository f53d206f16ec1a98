/*
 * C-linkage accessors for the SDK header's constants as C compiles them.
 */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
const uint32_t* sdkCAttributes(size_t* count);
const int32_t* sdkCStatuses(size_t* count);
unsigned sdkCTextBufferSize(void);
#ifdef __cplusplus
}
#endif
