/*
 * Keeps text in one heap block that is a byte larger than its capacity, so the closing NUL fits
 * even when the text is full. The other append forms end in the counted append, which calls
 * reserve for room and then writes at the end of the text. Failures go into the caller's status,
 * and a status that already holds an error makes reserve and append do nothing.
 */
#include "platform/containers/cAllocator.h"

#include <cstdlib>
#include <cstring>

#include "koerr/koerrStatusCodes.h"
#include "kotumo/protons/cppNewDelete/memoryAllocation.h"

namespace nKoPlatform_15_0 {

namespace {
constexpr const char* kSourceFile = "cAllocator";
constexpr const char* kComponent = "kovyrmgr";
constexpr size_t kMaxSize = static_cast<size_t>(-1);

// Whether `p` lies inside [begin, begin + count]; compared as integers because
// relational operators on unrelated pointers are undefined.
bool pointsInto(const char* p, const char* begin, size_t count)
{
    if (begin == nullptr) {
        return false;
    }
    auto address = reinterpret_cast<uintptr_t>(p);
    auto start = reinterpret_cast<uintptr_t>(begin);
    // Checking the lower bound first keeps the subtraction from wrapping.
    return address >= start && address - start <= count;
}
}  // namespace

cAllocator::~cAllocator()
{
    reset();
}

void cAllocator::reset() noexcept
{
    nKoTumo_15_0::heapFree(block);
    block = nullptr;
    textCapacity = 0;
    textLength = 0;
}

void cAllocator::reserve(size_t count, nKoTumo_15_0::tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    if (block != nullptr && count <= textCapacity) {
        return;
    }
    // The largest size_t leaves no room for the NUL: capacity + 1 would wrap to 0.
    if (count == kMaxSize) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
        return;
    }
    size_t capacity = count > kMinimumCapacity ? count : kMinimumCapacity;
    // One and a half times the old capacity, unless that no longer fits in size_t
    // with the NUL.
    if (textCapacity <= (kMaxSize - 1) / 3 * 2) {
        // A full 127-byte text that needs 128 gets 127 + 63 = 190, so a run of small appends does
        // not copy the text each time.
        size_t grown = textCapacity + textCapacity / 2;
        if (grown > capacity) {
            capacity = grown;
        }
    }
    auto* newBlock = static_cast<char*>(nKoTumo_15_0::heapAllocate(capacity + 1));
    // Nothing has been changed up to here, so a failure leaves the old text intact.
    if (newBlock == nullptr) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
        return;
    }
    if (block != nullptr) {
        std::memcpy(newBlock, block, textLength);
    }
    newBlock[textLength] = '\0';
    nKoTumo_15_0::heapFree(block);
    block = newBlock;
    textCapacity = capacity;
}

void cAllocator::append(const char* bytes, size_t count, nKoTumo_15_0::tTumoStatus& status)
{
    if (status.isError() || count == 0) {
        return;
    }
    // Written as a subtraction because textLength + count could wrap.
    if (count > kMaxSize - 1 - textLength) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
        return;
    }
    // A range inside our own block moves with it when the block is replaced.
    const bool own = pointsInto(bytes, block, textCapacity);
    const size_t offset = own ? static_cast<size_t>(bytes - block) : 0;
    reserve(textLength + count, status);
    if (status.isError()) {
        return;
    }
    if (own) {
        bytes = block + offset;
    }
    // memmove, since a source inside this block may overlap the bytes being written.
    std::memmove(block + textLength, bytes, count);
    textLength += count;
    block[textLength] = '\0';
}

void cAllocator::append(const char* text, nKoTumo_15_0::tTumoStatus& status)
{
    if (text == nullptr) {
        return;
    }
    append(text, std::strlen(text), status);
}

void cAllocator::append(char c, nKoTumo_15_0::tTumoStatus& status)
{
    append(&c, 1, status);
}

void cAllocator::appendHexByte(uint8_t value, nKoTumo_15_0::tTumoStatus& status)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // 0x3A becomes '3' and 'A'. The array has no NUL, so its length is passed along.
    const char text[2] = {kDigits[value >> 4], kDigits[value & 0x0F]};
    append(text, sizeof text, status);
}

void cAllocator::setLength(size_t length) noexcept
{
    // A length equal to the capacity is allowed: the block's extra byte takes the NUL.
    if (block == nullptr || length > textCapacity) {
        return;
    }
    textLength = length;
    block[textLength] = '\0';
}

void cAllocator::truncate(size_t length) noexcept
{
    if (block == nullptr || length >= textLength) {
        return;
    }
    textLength = length;
    block[textLength] = '\0';
}

}  // namespace nKoPlatform_15_0
