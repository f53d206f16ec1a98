#include "platform/StringUtil.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "koerr/koerrStatusCodes.h"
#include "kotumo/protons/cppNewDelete/memoryAllocation.h"

namespace nKoPlatform_15_0 {
namespace {

constexpr const char* kSourceFile = "StringUtil";
constexpr const char* kComponent = "kovyrmgr";
// Without it the system replaces a lone surrogate by U+FFFD and reports
// success, so invalid UTF-16 would pass as text that was never there.
constexpr DWORD kRejectInvalidUnits = WC_ERR_INVALID_CHARS;
// One UTF-16 unit never needs more than 3 UTF-8 bytes, so the second size fits.
constexpr size_t kLargestFactor = 4;

using nKoTumo_15_0::allocateReported;
using nKoTumo_15_0::tHeapPointer;

// units * bytesPerUnit, or the largest size (which no heap grants) on overflow.
size_t bufferBytes(size_t units, size_t bytesPerUnit)
{
    return units > SIZE_MAX / bytesPerUnit ? SIZE_MAX : units * bytesPerUnit;
}

// The converters take an int; telling them less than the buffer holds is safe.
int converterCapacity(size_t count)
{
    return static_cast<int>(std::min<size_t>(count, INT_MAX));
}

void recordConversionError(DWORD error, tTumoStatus& status, uint32_t line)
{
    const int32_t code = error == ERROR_NO_UNICODE_TRANSLATION
                             ? koerr::kPlatformErrMalformedText
                             : koerr::kPlatformErrConversionFailed;
    status.set(code, kComponent, kSourceFile, line);
}

// Builds the copy first so that `out` changes only when the copy succeeded.
template <typename tString>
void assignText(tString& out, const typename tString::value_type* text, tTumoStatus& status)
{
    try {
        tString copy(text);
        out.swap(copy);
    } catch (const std::bad_alloc&) {
        status.set(koerr::kotumoerr_memoryFull, kComponent, kSourceFile, __LINE__);
    }
}

}  // namespace

void ansiToWide(const char* text, tWideString& out, tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    const size_t units = std::strlen(text) + 1;
    tHeapPointer<WCHAR> buffer(
        static_cast<WCHAR*>(allocateReported(bufferBytes(units, sizeof(WCHAR)), status)));
    if (!buffer) {
        return;
    }
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, buffer.get(),
                            converterCapacity(units)) == 0) {
        recordConversionError(GetLastError(), status, __LINE__);
        return;
    }
    assignText(out, buffer.get(), status);
}

void wideToUtf8(const WCHAR* text, std::string& out, tTumoStatus& status)
{
    if (status.isError()) {
        return;
    }
    const size_t units = std::char_traits<WCHAR>::length(text) + 1;
    for (size_t factor = 1;; factor *= 2) {
        const size_t bytes = bufferBytes(bufferBytes(units, 2), factor);
        tHeapPointer<char> buffer(static_cast<char*>(allocateReported(bytes, status)));
        if (!buffer) {
            return;
        }
        if (WideCharToMultiByte(CP_UTF8, kRejectInvalidUnits, text, -1, buffer.get(),
                                converterCapacity(bytes), nullptr, nullptr) != 0) {
            assignText(out, buffer.get(), status);
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_INSUFFICIENT_BUFFER && factor < kLargestFactor) {
            continue;
        }
        recordConversionError(error, status, __LINE__);
        return;
    }
}

void ansiToUtf8(const char* text, std::string& out, tTumoStatus& status)
{
    tWideString wide;
    ansiToWide(text, wide, status);
    wideToUtf8(wide.c_str(), out, status);
}

}  // namespace nKoPlatform_15_0
