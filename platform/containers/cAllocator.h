#pragma once
// Growable NUL-terminated character buffer on the C heap. Slot path texts are
// built in it and the bridge library reads them straight from its block.

#include <cstddef>
#include <cstdint>

#include "kotumo/tTumoStatus.h"

namespace nKoPlatform_15_0 {

class cAllocator {
public:
    // The smallest capacity a block is grown to.
    static constexpr size_t kMinimumCapacity = 127;

    cAllocator() noexcept = default;
    ~cAllocator();
    cAllocator(const cAllocator&) = delete;
    cAllocator& operator=(const cAllocator&) = delete;

    // Null until the first growth.
    char* data() noexcept { return block; }
    const char* data() const noexcept { return block; }
    // Never null: an empty text while there is no block.
    const char* c_str() const noexcept { return block ? block : ""; }
    size_t size() const noexcept { return textLength; }
    size_t capacity() const noexcept { return textCapacity; }
    bool empty() const noexcept { return textLength == 0; }

    // Makes room for `count` bytes of text (plus the NUL).
    void reserve(size_t count, nKoTumo_15_0::tTumoStatus& status);
    // `bytes` may point into this buffer's own block.
    void append(const char* bytes, size_t count, nKoTumo_15_0::tTumoStatus& status);
    void append(const char* text, nKoTumo_15_0::tTumoStatus& status);
    void append(char c, nKoTumo_15_0::tTumoStatus& status);
    // Two upper-case hexadecimal digits, as "%02X" gives them.
    void appendHexByte(uint8_t value, nKoTumo_15_0::tTumoStatus& status);

    // After up to capacity() bytes were written into data() directly: the text is
    // that long and is terminated. A length beyond the capacity is ignored.
    void setLength(size_t length) noexcept;
    // Shortens the text; a longer length is ignored. The block stays.
    void truncate(size_t length) noexcept;
    void clear() noexcept { truncate(0); }
    // Frees the block.
    void reset() noexcept;

private:
    char* block = nullptr;
    size_t textCapacity = 0;
    size_t textLength = 0;
};

}  // namespace nKoPlatform_15_0
