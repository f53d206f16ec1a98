#include "kotumo/protons/cppNewDelete/memoryAllocation.h"

#include <cstdint>
#include <cstdlib>

#include "koerr/koerrStatusCodes.h"

namespace nKoTumo_15_0 {
namespace {

constexpr const char* kSourceFile = "memoryAllocation";
constexpr const char* kComponent = "kovyrmgr";

}  // namespace

void* heapAllocate(size_t size) noexcept
{
    // Larger requests cannot be met; refusing them here keeps sanitizer heaps,
    // which abort on such sizes, on the same path as a plain null from malloc.
    if (size > static_cast<size_t>(PTRDIFF_MAX)) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void heapFree(void* block) noexcept
{
    std::free(block);
}

void* allocateReported(size_t size, tTumoStatus& status, const char* file, uint32_t line)
{
    if (status.isError()) {
        return nullptr;
    }
    void* block = heapAllocate(size);
    if (block == nullptr) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, file, line);
    }
    return block;
}

void* allocateReported(size_t size, tTumoStatus& status)
{
    return allocateReported(size, status, kSourceFile, __LINE__);
}

}  // namespace nKoTumo_15_0
