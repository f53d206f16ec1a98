/*
 * Keeps a status code together with a JSON context text in a buffer that the status's own
 * reallocation function resizes and frees. Recording an error stores the code, resets the text and
 * appends members through a cursor whose hook enlarges the buffer on demand. The result passes on
 * through assign, which hands over the buffer or copies the text, and throwIfError uses the same
 * path to fill an exception.
 */
#include "koerr/ErrorStatus.h"

#include <cstdlib>
#include <cstring>

#include "koerr/Exception.h"
#include "koerr/koerrStatusCodes.h"

namespace koerr {
namespace {

constexpr uint32_t kFirstCapacity = 512;
constexpr uint32_t kLargestCapacity = 0x7FFFFFFF;
// Leaves room for the NUL and the sentinel: 0x7FFFFFFD + 2 is the largest capacity that may be
// requested.
constexpr size_t kLongestText = 0x7FFFFFFD;
constexpr uint32_t kLargestGrowthRequest = 0x7FFFFFFD;
constexpr const char* kEmptyContext = "{}";

uint64_t roundedCapacity(uint32_t requested)
{
    // Held in 64 bits so that doubling cannot wrap; the largest request ends at 0x80000000, which
    // still fits the capacity field.
    uint64_t size = kFirstCapacity;
    while (size < requested) {
        size *= 2;
    }
    return size;
}

}  // namespace

ErrorStatus::~ErrorStatus()
{
    code = 0;
    if (reallocate != nullptr) {
        reallocate(*this, 0);
    }
}

bool ErrorStatus::defaultReallocate(ErrorStatus& status, uint32_t newCapacity)
{
    if (newCapacity == 0) {
        std::free(status.json);
        status.json = nullptr;
        status.capacity = 0;
        return true;
    }
    if (newCapacity <= status.capacity) {
        return true;
    }
    if (newCapacity > kLargestCapacity) {
        return false;
    }
    const uint64_t size = roundedCapacity(newCapacity);
    char* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr) {
        return false;
    }
    // The old text is copied before its buffer is freed; a first allocation starts as "{}".
    layOutContext(buffer, size, status.json != nullptr ? status.json : kEmptyContext);
    std::free(status.json);
    status.json = buffer;
    status.capacity = static_cast<uint32_t>(size);
    return true;
}

void ErrorStatus::resetContext()
{
    if (json == nullptr) {
        return;
    }
    if (capacity < 4) {
        reallocate(*this, 4);
    }
    if (json != nullptr && capacity >= 4) {
        layOutContext(json, capacity, kEmptyContext);
    }
}

bool ErrorStatus::assign(ErrorStatus& source)
{
    // Equal codes never replace each other, so assigning a status to itself stops here.
    if (!storesOver(code, source.code)) {
        return false;
    }
    code = source.code;
    // Drops the old text first, so that a failing copy below cannot leave it paired with the new
    // code.
    resetContext();
    if (reallocate != source.reallocate) {
        setJson(source.json != nullptr ? source.json : kEmptyContext);
        return true;
    }
    reallocate(*this, 0);
    capacity = source.capacity;
    json = source.json;
    source.capacity = 0;
    source.json = nullptr;
    return true;
}

bool ErrorStatus::setJson(const char* text)
{
    if (text == nullptr) {
        text = kEmptyContext;
    }
    const size_t length = std::strlen(text);
    if (length > kLongestText) {
        return false;
    }
    if (!reallocate(*this, static_cast<uint32_t>(length + 2)) || json == nullptr) {
        return false;
    }
    return layOutContext(json, capacity, text);
}

sContextCursor ErrorStatus::beginContext()
{
    if (capacity < 4) {
        reallocate(*this, 4);
    }
    sContextCursor cursor;
    cursor.hook = GrowthHook{&growContext, this};
    cursor.position = findRootEnd(json);
    return cursor;
}

char* ErrorStatus::growContext(char* position, void* context)
{
    ErrorStatus& status = *static_cast<ErrorStatus*>(context);
    const uint32_t oldCapacity = status.capacity;
    // Unsigned on purpose: refuses capacities below 2 and above 0x40000000.
    if (2u * oldCapacity - 4u > kLargestGrowthRequest) {
        return nullptr;
    }
    // Kept as an offset because the reallocation may move the buffer. From capacity 512 the
    // request is 1022, which the default function rounds up to 1024.
    const ptrdiff_t offset = position - status.json;
    if (!status.reallocate(status, 2u * oldCapacity - 2u)) {
        return nullptr;
    }
    // A reallocation that did not grow would have the caller retry forever.
    if (status.json == nullptr || status.capacity <= oldCapacity) {
        return nullptr;
    }
    if (findRootEnd(status.json) == nullptr) {
        return nullptr;
    }
    return status.json + offset;
}

sContextCursor ErrorStatus::record(int32_t newCode, const char* errorConstant, const char* file,
                                   int line)
{
    // An earlier error is kept; the empty cursor has a null position, so members added through it
    // are dropped.
    if (code < 0) {
        return {};
    }
    code = newCode;
    resetContext();
    sContextCursor cursor = beginContext();
    char* p = addString(cursor.position, "error_constant", errorConstant, cursor.hook);
    p = addString(p, "file", file, cursor.hook);
    p = addInt(p, "line", line, cursor.hook);
    cursor.position = addString(p, "component", "kovyrmgr", cursor.hook);
    return cursor;
}

void ErrorStatus::setMemoryFull(const char* file, int line)
{
    // The code is stored even when no buffer can be made for the members.
    record(kotumoerr_memoryFull, "kotumoerr_memoryFull", file, line);
}

void ErrorStatus::throwIfError()
{
    if (code >= 0) {
        return;
    }
    Exception local;
    // With the same reallocation function the buffer moves out, so a second call throws this code
    // without a text.
    local.status.assign(*this);
    throw local;
}

}  // namespace koerr
