#include "tests/allocfail/cAllocationFailure.h"

#include <errno.h>
#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// The allocator underneath: the sanitizer's when the program has one, else the C library's. This
// unit itself is built without instrumentation: malloc runs before the sanitizer is set up.
#if defined(KOVYR_ALLOCFAIL_ASAN)
extern "C" void* __interceptor_malloc(size_t);
extern "C" void* __interceptor_calloc(size_t, size_t);
extern "C" void* __interceptor_realloc(void*, size_t);
#define KOVYR_REAL(name) __interceptor_##name
extern "C" void __lsan_disable();
extern "C" void __lsan_enable();
#else
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
#define KOVYR_REAL(name) __libc_##name
#endif

namespace nKoAllocFail {
namespace {

struct sRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

enum eModule { kLibrary, kRuntime, kLoader, kOther };

// Executable segments of the library and of the runtimes that allocate on its behalf.
constexpr int kMaxRanges = 16;
sRange gLibrary[kMaxRanges];
sRange gRuntime[kMaxRanges];
sRange gLoader[kMaxRanges];
int gLibraryCount = 0;
int gRuntimeCount = 0;
int gLoaderCount = 0;
bool gMapped = false;

std::atomic<bool> gArmed{false};
std::atomic<uint64_t> gCounted{0};
std::atomic<uint64_t> gFailAt{0};
std::atomic<bool> gInjected{false};
thread_local bool tInside = false;  // an allocation made while deciding is let through

bool contains(const sRange* ranges, int count, uintptr_t address)
{
    for (int i = 0; i < count; ++i) {
        if (address >= ranges[i].begin && address < ranges[i].end) {
            return true;
        }
    }
    return false;
}

int addSegments(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const bool library = std::strstr(name, "/kovyrmgr.so") != nullptr;
    const bool runtime = std::strstr(name, "libstdc++") != nullptr ||
                         std::strstr(name, "libc.so") != nullptr ||
                         std::strstr(name, "libgcc_s") != nullptr;
    const bool loader = std::strstr(name, "/ld-linux") != nullptr;
    if (!library && !runtime && !loader) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) {
            continue;
        }
        sRange range{info->dlpi_addr + header.p_vaddr,
                     info->dlpi_addr + header.p_vaddr + header.p_memsz};
        if (library && gLibraryCount < kMaxRanges) {
            gLibrary[gLibraryCount++] = range;
        }
        if (runtime && gRuntimeCount < kMaxRanges) {
            gRuntime[gRuntimeCount++] = range;
        }
        if (loader && gLoaderCount < kMaxRanges) {
            gLoader[gLoaderCount++] = range;
        }
    }
    return 0;
}

eModule moduleOf(uintptr_t address)
{
    if (contains(gLibrary, gLibraryCount, address)) {
        return kLibrary;
    }
    if (contains(gRuntime, gRuntimeCount, address)) {
        return kRuntime;
    }
    if (contains(gLoader, gLoaderCount, address)) {
        return kLoader;
    }
    return kOther;
}

// Done once at start, after the modules linked to the program are loaded: backtrace() loads the
// unwinder on its first call.
__attribute__((constructor)) void mapModules()
{
    if (gMapped) {
        return;
    }
    dl_iterate_phdr(&addSegments, nullptr);
    gMapped = true;
    // The loader is known now, so the unwinder it loads here is not taken for a leak.
    void* frames[4];
    backtrace(frames, 4);
    gLibraryCount = gRuntimeCount = gLoaderCount = 0;
    dl_iterate_phdr(&addSegments, nullptr);
}

// A runtime function allocating: whose behalf? The first frame past the runtime's decides.
bool runtimeCalledFromLibrary()
{
    void* frames[24];
    const int depth = backtrace(frames, 24);
    bool inRuntime = false;
    for (int i = 0; i < depth; ++i) {
        const eModule module = moduleOf(reinterpret_cast<uintptr_t>(frames[i]));
        if (module == kRuntime) {
            inRuntime = true;
        } else if (inRuntime) {
            return module == kLibrary;
        }
    }
    return false;
}

// True when this allocation is to fail.
bool failHere(void* caller)
{
    if (!gArmed.load(std::memory_order_relaxed) || tInside) {
        return false;
    }
    tInside = true;
    const eModule module = moduleOf(reinterpret_cast<uintptr_t>(caller));
    const bool counted = module == kLibrary || (module == kRuntime && runtimeCalledFromLibrary());
    tInside = false;
    if (!counted) {
        return false;
    }
    const uint64_t number = gCounted.fetch_add(1) + 1;
    if (number != gFailAt.load()) {
        return false;
    }
    gInjected.store(true);
    return true;
}

// The leak checker lets the dynamic loader's own blocks be, by their caller; with this unit in
// between it would take them for leaks of the program.
struct tLoaderScope {
    explicit tLoaderScope(void* caller)
        : active(gMapped && moduleOf(reinterpret_cast<uintptr_t>(caller)) == kLoader)
    {
#if defined(KOVYR_ALLOCFAIL_ASAN)
        if (active) {
            __lsan_disable();
        }
#endif
    }
    ~tLoaderScope()
    {
#if defined(KOVYR_ALLOCFAIL_ASAN)
        if (active) {
            __lsan_enable();
        }
#endif
    }
    bool active;
};

void* allocateOrThrow(size_t size, void* caller)
{
    if (failHere(caller)) {
        throw std::bad_alloc();
    }
    if (void* block = KOVYR_REAL(malloc)(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void* allocateOrNull(size_t size, void* caller) noexcept
{
    if (failHere(caller)) {
        return nullptr;
    }
    return KOVYR_REAL(malloc)(size == 0 ? 1 : size);
}

}  // namespace

void arm(uint64_t failAt)
{
    mapModules();
    gCounted.store(0);
    gInjected.store(false);
    gFailAt.store(failAt);
    gArmed.store(true);
}

uint64_t disarm()
{
    gArmed.store(false);
    return gCounted.load();
}

bool injected()
{
    return gInjected.load();
}

}  // namespace nKoAllocFail

using nKoAllocFail::allocateOrNull;
using nKoAllocFail::allocateOrThrow;
using nKoAllocFail::failHere;
using nKoAllocFail::tLoaderScope;

extern "C" void* malloc(size_t size)
{
    if (failHere(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    const tLoaderScope scope(__builtin_return_address(0));
    return KOVYR_REAL(malloc)(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (failHere(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    const tLoaderScope scope(__builtin_return_address(0));
    return KOVYR_REAL(calloc)(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    if (size != 0 && failHere(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    const tLoaderScope scope(__builtin_return_address(0));
    return KOVYR_REAL(realloc)(block, size);
}

// operator new comes from malloc here, so every operator delete goes back to free.
void* operator new(size_t size)
{
    return allocateOrThrow(size, __builtin_return_address(0));
}
void* operator new[](size_t size)
{
    return allocateOrThrow(size, __builtin_return_address(0));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, __builtin_return_address(0));
}
// The aligned forms too: per-thread records come from them.
namespace {
void* alignedOrNull(size_t size, std::align_val_t alignment, void* caller) noexcept
{
    if (failHere(caller)) {
        return nullptr;
    }
    void* block = nullptr;
    const size_t bytes = size == 0 ? 1 : size;
    return posix_memalign(&block, static_cast<size_t>(alignment), bytes) == 0 ? block : nullptr;
}
}  // namespace
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedOrNull(size, alignment, __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t alignment)
{
    if (void* block = alignedOrNull(size, alignment, __builtin_return_address(0))) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
