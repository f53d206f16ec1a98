#pragma once
// A place in the PCI hierarchy: a root bus and a chain of device/function steps,
// one per bridge level, in the bridge library's text form "MR1A:10,08".
//
// The steps of a path as deep as PCI paths are in practice live inside the object;
// only a deeper one moves them, all at once, into one heap block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kotumo/tTumoStatus.h"
#include "platform/containers/cAllocator.h"

namespace nKoPlatform_15_0 {

class cSlotPath {
public:
    // Steps held without any allocation.
    static constexpr size_t kInlineSteps = 32;
    // Room for the text of a path of kInlineSteps steps and its NUL.
    static constexpr size_t kInlineTextSize = 5 + 3 * kInlineSteps;

    cSlotPath() = default;
    cSlotPath(const cSlotPath&) = default;
    cSlotPath(cSlotPath&&) noexcept = default;
    cSlotPath& operator=(const cSlotPath&) = default;
    cSlotPath& operator=(cSlotPath&&) noexcept = default;
    virtual ~cSlotPath();

    // Every operation does nothing when `status` already holds an error.

    // Replaces the whole path by the parsed text form; a null text reads as "".
    void setFromText(const char* text, nKoTumo_15_0::tTumoStatus& status);
    // The same, giving what setFromText would record: 0, kPlatformErrMalformedText or
    // kotumoerr_memoryFull. For callers that pass the code on without a location.
    int32_t readText(const char* text) noexcept;
    // Clears `buffer` and writes the text form into it.
    void toText(cAllocator& buffer, nKoTumo_15_0::tTumoStatus& status) const;
    void toString(std::string& out, nKoTumo_15_0::tTumoStatus& status) const;
    // The length of `text` when it is already what toString writes of the path readText
    // reads from it, and reading it needs no room beyond the inline steps: "MR", two
    // upper-case hexadecimal digits, ":", then up to kInlineSteps such pairs separated by
    // ","; 0 for any other text. Such a text may be passed on as it is.
    static size_t writtenFormLength(const char* text) noexcept;
    // Copies `text` into `out`; false when the copy could not be allocated, `out` then
    // unchanged.
    static bool copyText(std::string& out, std::string_view text) noexcept;
    // Records a failed copy of a text form, as toString records it.
    static void recordCopyFailure(nKoTumo_15_0::tTumoStatus& status);
    // The length of the text form, without its NUL.
    size_t textLength() const noexcept;
    // Writes the text form and its NUL when `capacity` holds textLength() + 1 bytes;
    // returns textLength() either way.
    size_t writeText(char* out, size_t capacity) const noexcept;
    // Adds the step device * 8 + function (truncated to 8 bits) at the front.
    void pushChild(uint8_t device, uint8_t function, nKoTumo_15_0::tTumoStatus& status);
    // Items "-" (up one level) and "d<device>f<function>" (down), separated by ",";
    // read as a C text, so an embedded NUL ends it.
    void applyRelativePath(const std::string& text, nKoTumo_15_0::tTumoStatus& status);
    // pushChild, then applyRelativePath, without a record: 0, or the code they would record,
    // which recordFailure then records as they do. For callers that raise any failure.
    int32_t descend(uint8_t device, uint8_t function, const std::string& relativePath) noexcept;
    static void recordFailure(int32_t code, nKoTumo_15_0::tTumoStatus& status);
    // Removes all steps; the root bus stays.
    void clear() noexcept;

    uint8_t rootBus() const noexcept { return rootBusNumber; }
    // Front = deepest step, back = the step on the root bus.
    std::span<const uint8_t> elements() const noexcept { return {steps(), stepCount}; }

private:
    const uint8_t* steps() const noexcept
    {
        return overflow.empty() ? inlineSteps : overflow.data();
    }
    uint8_t* steps() noexcept { return overflow.empty() ? inlineSteps : overflow.data(); }
    bool grow() noexcept;
    // Each gives 0, kotumoerr_memoryFull or kPlatformErrMalformedText.
    int32_t addStep(bool atFront, uint8_t step) noexcept;
    int32_t pushChildStep(uint8_t device, uint8_t function) noexcept;
    int32_t applyItem(std::string_view item) noexcept;
    int32_t applyRelativeItems(const std::string& text) noexcept;
    bool growAndAppend(uint8_t step) noexcept;
    // At the back; the common case, room in place, without a call.
    bool appendStep(uint8_t step) noexcept
    {
        if (overflow.empty() && stepCount < kInlineSteps) {
            inlineSteps[stepCount++] = step;
            return true;
        }
        return growAndAppend(step);
    }
    void removeFront() noexcept;
    // +1 towards the back, -1 towards the front.
    void shiftInline(int direction) noexcept;
    // Every form of text readText accepts, by the scanf rules.
    int32_t readAnyText(std::string_view view) noexcept;

    uint8_t inlineSteps[kInlineSteps] = {};
    // Empty, or every step once the path outgrew the inline room.
    std::vector<uint8_t> overflow;
    size_t stepCount = 0;
    uint8_t rootBusNumber = 0;
};

}  // namespace nKoPlatform_15_0
