/*
 * Keeps the outcome of platform operations in a fixed-size record and turns it into a koerr
 * exception on request. Win32 errors and inner records both end in set(), where koerr::storesOver
 * decides whether the new code replaces the present one; the location is written only when it
 * does. The second half allocates and grows 16-bit text buffers, reporting through
 * koerr::ErrorStatus instead.
 */
#include "kotumo/tTumoStatus.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "koerr/ContextText.h"
#include "koerr/Exception.h"
#include "koerr/koerrStatusCodes.h"

namespace nKoTumo_15_0 {
namespace {

constexpr const char* kSourceFile = "tTumoStatus";
constexpr const char* kComponent = "kovyrmgr";
constexpr size_t kKeptPathEnd = 49;
// Room for "file" and "line" of the longest unescaped file name.
constexpr uint32_t kLocationCapacity = 258;

struct sWin32Mapping {
    uint32_t win32Error;
    int32_t code;
};

constexpr sWin32Mapping kWin32Mappings[] = {
    {0, 0},
    {997, koerr::kTumoWarnPending},
    {8, koerr::kotumoerr_memoryFull},
    {1450, koerr::kotumoerr_memoryFull},
    {50, koerr::kTumoErrNotSupported},
    {1, koerr::kTumoErrNotSupported},
    {31, koerr::kTumoErrGeneralFailure},
    {1117, koerr::kTumoErrGeneralFailure},
    {87, koerr::kotumoerr_invalidParameter},
    {2, koerr::kTumoErrNotFound},
    {121, koerr::kTumoErrTimeout},
    {1359, koerr::kTumoErrInternalError},
    {5, koerr::kTumoErrAccessDenied},
    {21, koerr::kTumoErrNotReady},
    {1617, koerr::kTumoErrDeviceRemoved},
    {38, koerr::kTumoErrEndOfFile},
    {122, koerr::kTumoErrBufferTooSmall},
    {639, koerr::kTumoErrInsufficientPower},
    {183, koerr::kTumoErrAlreadyExists},
    {0xE0000204, koerr::kTumoErrNotFound},
    {258, koerr::kTumoErrTimeout},
    {170, koerr::kTumoErrBusy},
};
static_assert(std::size(kWin32Mappings) == 22);

// Copies up to `size` bytes, stopping at the NUL, zero-fills the rest and keeps
// the last byte NUL.
void copyCut(char* destination, size_t size, const char* source)
{
    // `size` must be at least 1, because the last byte is written in every case. A source of
    // `size` or more characters loses its tail: a 12-character component keeps 9 in the 10-byte
    // field.
    size_t i = 0;
    for (; i < size && source[i] != '\0'; ++i) {
        destination[i] = source[i];
    }
    std::memset(destination + i, 0, size - i);
    destination[size - 1] = '\0';
}

// The array's text, even if something wrote it without a NUL.
template <size_t N>
void copyField(char (&destination)[N + 1], const char (&field)[N])
{
    std::memcpy(destination, field, N);
    destination[N] = '\0';
}

}  // namespace

bool tTumoStatus::set(int32_t newCode, const char* newComponent, const char* newFile,
                      uint32_t newLine)
{
    if (!koerr::storesOver(code, newCode)) {
        return false;
    }
    code = newCode;
    // A code of 0 leaves the earlier location as it was. A record with structSize below 208 gets
    // the code alone, since it does not claim to have the later fields.
    if (newCode == 0 || !hasLocation()) {
        return true;
    }
    copyCut(component, sizeof component, newComponent != nullptr ? newComponent : "");
    const char* path = newFile != nullptr ? newFile : "";
    copyCut(file, sizeof file, path);
    const size_t length = std::strlen(path);
    // A long path keeps both ends, so the file name usually survives. With 150 characters, 0 to 48
    // are kept, then "..", then 101 to 149: 100 characters and the NUL.
    if (length > sizeof file - 1) {
        std::memcpy(file, path, kKeptPathEnd);
        std::memcpy(file + kKeptPathEnd, "..", 2);
        std::memcpy(file + kKeptPathEnd + 2, path + length - kKeptPathEnd, kKeptPathEnd);
        file[sizeof file - 1] = '\0';
    }
    line = newLine;
    // The list ends at its first zero word, so this one write drops the details of the previous
    // outcome.
    extension[0] = 0;
    return true;
}

void tTumoStatus::setFromWin32(uint32_t win32Error, const char* newFile, uint32_t newLine)
{
    // An error that is not in the table becomes kTumoErrGeneralFailure: 122 gives
    // kTumoErrBufferTooSmall, while 3 has no entry and falls back.
    const auto* found =
        std::find_if(std::begin(kWin32Mappings), std::end(kWin32Mappings),
                     [&](const sWin32Mapping& m) { return m.win32Error == win32Error; });
    const int32_t mapped =
        found != std::end(kWin32Mappings) ? found->code : koerr::kTumoErrGeneralFailure;
    set(mapped, kComponent, newFile, newLine);
}

void tTumoStatus::throwIfError() const
{
    // Only negative codes raise; positive ones such as warnings return normally.
    if (code >= 0) {
        return;
    }
    koerr::Exception local;
    koerr::ErrorStatus& status = local.status;
    if (koerr::storesOver(status.code, code)) {
        status.code = code;
        status.resetContext();
    }
    if (hasLocation()) {
        // One byte longer than the field, because copyField adds a NUL after copying all of it.
        char fileText[sizeof file + 1];
        char componentText[sizeof component + 1];
        copyField(fileText, file);
        copyField(componentText, component);
        if (fileText[0] != '\0') {
            status.reallocate(status, kLocationCapacity);
            char* p = koerr::insertString(koerr::findRootEnd(status.json), "file", fileText);
            koerr::insertUInt(p, "line", line);
        }
        if (componentText[0] != '\0') {
            status.reallocate(status, kLocationCapacity);
            koerr::insertString(koerr::findRootEnd(status.json), "component", componentText);
        }
    }
    throw local;
}

bool tTumoStatus::merge(const tTumoStatus& other)
{
    const bool otherHasLocation = other.hasLocation();
    char otherFile[sizeof file + 1] = {};
    char otherComponent[sizeof component + 1] = {};
    if (otherHasLocation) {
        copyField(otherFile, other.file);
        copyField(otherComponent, other.component);
    }
    if (!set(other.code, otherComponent, otherFile, otherHasLocation ? other.line : 0)) {
        return false;
    }
    if (!otherHasLocation || !hasLocation()) {
        return true;
    }
    for (size_t i = 0; i < std::size(extension); ++i) {
        extension[i] = other.extension[i];
        // The zero is copied too and ends the list. Words behind it may be stale but are not part
        // of it; ten nonzero words fill the array without an end mark.
        if (extension[i] == 0) {
            break;
        }
    }
    return true;
}

tWideUnit* allocateWide(size_t count, koerr::ErrorStatus& status)
{
    if (status.code < 0) {
        return nullptr;
    }
    if (count == 0) {
        count = 1;
    }
    // Guards the multiplication below: with a 64-bit size_t, a count of 2^63 would wrap to a
    // request for 0 bytes.
    if (count > SIZE_MAX / sizeof(tWideUnit)) {
        status.setMemoryFull(kSourceFile, __LINE__);
        return nullptr;
    }
    auto* units = static_cast<tWideUnit*>(std::malloc(count * sizeof(tWideUnit)));
    if (units == nullptr) {
        status.setMemoryFull(kSourceFile, __LINE__);
    }
    return units;
}

tWideBuffer::~tWideBuffer()
{
    std::free(pointer);
}

void growWideBuffer(tWideBuffer& buffer, size_t minimumCapacity, koerr::ErrorStatus& status)
{
    // A buffer without an array falls through even for a minimum of 0, so success always leaves a
    // terminated text.
    if (minimumCapacity <= buffer.capacity && buffer.capacity != 0) {
        return;
    }
    // Growth is by half, at least 127 units, or the minimum if that is larger. From 127, a request
    // for 128 gives 127 + 63 = 190, while a request for 500 gives 500.
    size_t newCapacity = std::max<size_t>(minimumCapacity, 127);
    const size_t half = buffer.capacity / 2;
    if (buffer.capacity <= SIZE_MAX - half) {
        newCapacity = std::max(newCapacity, buffer.capacity + half);
    }
    // Adding the unit for the terminator would wrap this value to 0.
    if (newCapacity == SIZE_MAX) {
        status.setMemoryFull(kSourceFile, __LINE__);
        return;
    }
    // A new array is filled before the old one is freed, which is what keeps the text intact when
    // the allocation fails.
    tWideUnit* units = allocateWide(newCapacity + 1, status);
    if (units == nullptr) {
        return;
    }
    // An empty buffer may have a null pointer, which memcpy must not be given.
    if (buffer.length != 0) {
        std::memcpy(units, buffer.pointer, buffer.length * sizeof(tWideUnit));
    }
    units[buffer.length] = 0;
    std::free(buffer.pointer);
    buffer.pointer = units;
    buffer.capacity = newCapacity;
}

}  // namespace nKoTumo_15_0
