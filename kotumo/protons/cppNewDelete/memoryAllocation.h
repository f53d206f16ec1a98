#pragma once
// The one C-heap entry of the platform units. Every block they allocate comes
// from heapAllocate and goes back through heapFree (or free(), which is the
// same), so a test build can make a chosen allocation fail by changing this
// unit alone.

#include <cstddef>
#include <cstdint>

#include "kotumo/quarks/tUniqueHandleTemplated.h"
#include "kotumo/tTumoStatus.h"

namespace nKoTumo_15_0 {

// malloc; a size of 0 asks for one byte, so null always means failure. Sizes no
// heap can satisfy fail without asking the heap.
void* heapAllocate(size_t size) noexcept;
void heapFree(void* block) noexcept;

// heapAllocate that records -52000 (component "kovyrmgr", the given file and
// line) when it fails. Returns null without allocating when the status already
// holds an error.
void* allocateReported(size_t size, tTumoStatus& status, const char* file, uint32_t line);
// The same, recorded as the allocation routine's own failure (file "memoryAllocation").
void* allocateReported(size_t size, tTumoStatus& status);

// Owner of a block from heapAllocate.
template <typename T>
using tHeapPointer = tUniqueHandleTemplated<T*, nullptr, heapFree>;

}  // namespace nKoTumo_15_0
