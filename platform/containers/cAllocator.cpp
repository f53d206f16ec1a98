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
    if (begin == nullptr) return false;
    auto address = reinterpret_cast<uintptr_t>(p);
    auto start = reinterpret_cast<uintptr_t>(begin);
    return address >= start && address - start <= count;
}
}  // namespace

cAllocator::~cAllocator()
{
    reset();
}

void cAllocator::reset() noexcept
{
    nKoTumo_15_0::heapFree(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
}

void cAllocator::reserve(size_t count, nKoTumo_15_0::tTumoStatus& status)
{
    if (status.isError()) return;
    if (m_data != nullptr && count <= m_capacity) return;
    if (count == kMaxSize) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
        return;
    }
    size_t capacity = count > kMinimumCapacity ? count : kMinimumCapacity;
    // One and a half times the old capacity, unless that no longer fits in size_t
    // with the NUL.
    if (m_capacity <= (kMaxSize - 1) / 3 * 2) {
        size_t grown = m_capacity + m_capacity / 2;
        if (grown > capacity) capacity = grown;
    }
    auto* block = static_cast<char*>(nKoTumo_15_0::heapAllocate(capacity + 1));
    if (block == nullptr) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
        return;
    }
    if (m_data != nullptr) std::memcpy(block, m_data, m_length);
    block[m_length] = '\0';
    nKoTumo_15_0::heapFree(m_data);
    m_data = block;
    m_capacity = capacity;
}

void cAllocator::append(const char* bytes, size_t count, nKoTumo_15_0::tTumoStatus& status)
{
    if (status.isError() || count == 0) return;
    if (count > kMaxSize - 1 - m_length) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
        return;
    }
    // A range inside our own block moves with it when the block is replaced.
    const bool own = pointsInto(bytes, m_data, m_capacity);
    const size_t offset = own ? static_cast<size_t>(bytes - m_data) : 0;
    reserve(m_length + count, status);
    if (status.isError()) return;
    if (own) bytes = m_data + offset;
    std::memmove(m_data + m_length, bytes, count);
    m_length += count;
    m_data[m_length] = '\0';
}

void cAllocator::append(const char* text, nKoTumo_15_0::tTumoStatus& status)
{
    if (text == nullptr) return;
    append(text, std::strlen(text), status);
}

void cAllocator::append(char c, nKoTumo_15_0::tTumoStatus& status)
{
    append(&c, 1, status);
}

void cAllocator::appendHexByte(uint8_t value, nKoTumo_15_0::tTumoStatus& status)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char text[2] = {kDigits[value >> 4], kDigits[value & 0x0F]};
    append(text, sizeof text, status);
}

void cAllocator::setLength(size_t length) noexcept
{
    if (m_data == nullptr || length > m_capacity) return;
    m_length = length;
    m_data[m_length] = '\0';
}

void cAllocator::truncate(size_t length) noexcept
{
    if (m_data == nullptr || length >= m_length) return;
    m_length = length;
    m_data[m_length] = '\0';
}

}  // namespace nKoPlatform_15_0
