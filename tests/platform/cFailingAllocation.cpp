/*
 * Replaces the program's global operator new and delete with malloc and free, and lets one flag,
 * raised by the constructor and lowered by the destructor, make operator new throw.
 */
#include "tests/platform/cFailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {
// The tests run on one thread.
bool gFailing = false;
}  // namespace

cFailingAllocation::cFailingAllocation()
{
    gFailing = true;
}

cFailingAllocation::~cFailingAllocation()
{
    // The flag is no count, so instances must not be nested.
    gFailing = false;
}

void* operator new(std::size_t size)
{
    if (gFailing) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which operator new must not do.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
