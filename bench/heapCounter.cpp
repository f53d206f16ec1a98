// A counting malloc for glibc: the program's own malloc family, forwarding to
// glibc's __libc_ entries, so every allocation of the process (the library, the
// stand-ins, hostwin, the C++ runtime) passes here.

#include "bench/heapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
// The wrappers below must call these entries; a call to plain malloc would come back to the
// wrapper and recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

// Adds a new block to the live total and raises the peak if needed. It counts the usable size, so
// a request for 10 bytes may add 24. Null passes through uncounted.
void* counted(void* block)
{
    if (block == nullptr) {
        return nullptr;
    }
    const int64_t live = gLive.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
                         static_cast<int64_t>(malloc_usable_size(block));
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends when this thread has stored its value or
    // another has stored one at least as high.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void uncount(void* block)
{
    if (block != nullptr) {
        gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
    }
}

}  // namespace

extern "C" {

void* malloc(size_t size)
{
    return counted(__libc_malloc(size));
}
void* calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}
void* memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
void* valloc(size_t size)
{
    return counted(__libc_valloc(size));
}
void* pvalloc(size_t size)
{
    return counted(__libc_pvalloc(size));
}

void free(void* block)
{
    // Must come before the release, because the usable size can be read only while the block is
    // still allocated.
    uncount(block);
    __libc_free(block);
}

// The old size is read first, since the block may be gone after the call. Growing from 24 to 40
// usable bytes changes the live total by -24 + 40 = 16. A null block counts as size 0, and a null
// result for size 0 still takes the old bytes off.
void* realloc(void* block, size_t size)
{
    const size_t old = block != nullptr ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr && size != 0) {
        return nullptr;  // the old block stays, still counted
    }
    gLive.fetch_sub(static_cast<int64_t>(old));
    return counted(moved);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        // The error is the return value here, and *result stays untouched.
        return ENOMEM;
    }
    *result = counted(block);
    return 0;
}

}  // extern "C"

namespace nKoVyrBench_15_0 {

int64_t heapLiveBytes()
{
    return gLive.load();
}
int64_t heapPeakBytes()
{
    return gPeak.load();
}
void resetHeapPeak()
{
    // Lets the next peak reading cover just what follows this call.
    gPeak.store(gLive.load());
}

}  // namespace nKoVyrBench_15_0
