#pragma once
// The open sessions by identifier, read by calls without a lock.
//
// Open addressing over slots that the writer (under the manager lock) fills and empties in
// place, so that opening or closing a session replaces nothing that a call may be reading.
// A slot holds its value by copy (a small record), one load nearer the calls than a pointer:
// the value is written only while no search can find the slot, and read only by a call that
// found the slot open, which the session's close waits for before the slot is reused.
// A slot's key says whether it is empty (never used: a search stops there), open, closing
// (found by no search, not yet reusable: its calls may still be inside) or free again. When
// the slots run short the writer builds a larger array and publishes it; the older arrays stay
// until the table goes, so a call still searching one reads valid memory. The published word
// carries the array's address with its capacity's logarithm in the low bits, so that a call
// reaches a slot without loading the array's header first; it may live apart from the table
// (the manager's is a global, which a call loads beside the manager rather than through it).

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>

namespace nKoVyrManager_15_0 {

template <class tValue>
class cVyrSessionTableTemplated {
public:
    using tPublishedWord = std::atomic<uintptr_t>;

    cVyrSessionTableTemplated() : cVyrSessionTableTemplated(ownWord) {}
    // Publishes into `word`, which must outlive the table and serve no other table meanwhile.
    explicit cVyrSessionTableTemplated(tPublishedWord& word)
        : owned(makeSlots(kFirstCapacity)), published(word)
    {
        publish();
    }
    ~cVyrSessionTableTemplated() { published.store(0); }
    cVyrSessionTableTemplated(const cVyrSessionTableTemplated&) = delete;
    cVyrSessionTableTemplated& operator=(const cVyrSessionTableTemplated&) = delete;

    // Readers: the value of an open session, or null; it stays while the call's read section
    // keeps the session from closing.
    const tValue* find(uint32_t identifier) const noexcept { return find(published, identifier); }
    // Through the word a live table publishes into.
    static const tValue* find(const tPublishedWord& published, uint32_t identifier) noexcept
    {
        const uintptr_t word = published.load();
        const sSlot* slots = reinterpret_cast<const sSlot*>(word & ~kShiftBits);
        const uint32_t mask = uint32_t((uint64_t{1} << (word & kShiftBits)) - 1);
        for (uint32_t i = identifier & mask, probes = 0; probes <= mask;
             i = (i + 1) & mask, ++probes) {
            const uint64_t key = slots[i].key.load(std::memory_order_acquire);
            if (stateOf(key) == kEmpty) {
                return nullptr;
            }
            if (key == keyOf(kOpen, identifier)) {
                return &slots[i].value;
            }
        }
        return nullptr;
    }

    // Writers, one at a time. Whether the identifier is open or still closing.
    bool holds(uint32_t identifier) const noexcept
    {
        return findSlot(*owned, keyOf(kOpen, identifier)) != nullptr ||
               findSlot(*owned, keyOf(kClosing, identifier)) != nullptr;
    }
    // May raise std::bad_alloc when the slots grow; then nothing changed.
    void insert(uint32_t identifier, const tValue& value)
    {
        if ((taken + 1) * 2 > owned->mask + 1) {
            grow();
        }
        sSlot& slot = *freeSlot(*owned, identifier);
        taken += stateOf(slot.key.load(std::memory_order_relaxed)) == kEmpty ? 1u : 0u;
        slot.value = value;
        slot.key.store(keyOf(kOpen, identifier), std::memory_order_release);
    }
    // Calls that search afterwards do not find the session; its slot stays taken until
    // release(). The caller then waits for the calls that may have found it.
    void unpublish(uint32_t identifier) noexcept
    {
        if (sSlot* slot = findSlot(*owned, keyOf(kOpen, identifier))) {
            slot->key.store(keyOf(kClosing, identifier));
        }
    }
    void release(uint32_t identifier) noexcept
    {
        if (sSlot* slot = findSlot(*owned, keyOf(kClosing, identifier))) {
            slot->key.store(keyOf(kFree, 0), std::memory_order_relaxed);
        }
    }

private:
    static constexpr uint32_t kFirstCapacity = 16;
    enum eState : uint32_t { kEmpty, kOpen, kClosing, kFree };

    // Aligned so that an array's address leaves the low bits of the published word free.
    struct alignas(32) sSlot {
        std::atomic<uint64_t> key{0};
        tValue value{};
    };
    struct sSlots {
        uint32_t mask = 0;
        std::unique_ptr<sSlot[]> slots;
        std::unique_ptr<sSlots> older;
    };

    static constexpr uint64_t keyOf(eState state, uint32_t identifier)
    {
        return (uint64_t(state) << 32) | identifier;
    }
    static constexpr eState stateOf(uint64_t key) { return eState(key >> 32); }

    static std::unique_ptr<sSlots> makeSlots(uint32_t capacity)
    {
        auto slots = std::make_unique<sSlots>();
        slots->mask = capacity - 1;
        slots->slots = std::make_unique<sSlot[]>(capacity);
        return slots;
    }
    static sSlot* findSlot(const sSlots& slots, uint64_t key) noexcept
    {
        for (uint32_t i = uint32_t(key) & slots.mask, probes = 0; probes <= slots.mask;
             i = (i + 1) & slots.mask, ++probes) {
            const uint64_t found = slots.slots[i].key.load(std::memory_order_relaxed);
            if (found == key) {
                return &slots.slots[i];
            }
            if (stateOf(found) == kEmpty) {
                return nullptr;
            }
        }
        return nullptr;
    }
    // The first empty or free slot on the identifier's probe; the caller made room.
    static sSlot* freeSlot(const sSlots& slots, uint32_t identifier) noexcept
    {
        for (uint32_t i = identifier & slots.mask;; i = (i + 1) & slots.mask) {
            const eState state = stateOf(slots.slots[i].key.load(std::memory_order_relaxed));
            if (state == kEmpty || state == kFree) {
                return &slots.slots[i];
            }
        }
    }
    // Open and closing sessions move; free slots stay behind.
    void grow()
    {
        auto larger = makeSlots((owned->mask + 1) * 2);
        uint32_t moved = 0;
        for (uint32_t i = 0; i <= owned->mask; ++i) {
            const uint64_t key = owned->slots[i].key.load(std::memory_order_relaxed);
            if (stateOf(key) != kOpen && stateOf(key) != kClosing) {
                continue;
            }
            sSlot& slot = *freeSlot(*larger, uint32_t(key));
            slot.value = owned->slots[i].value;
            slot.key.store(key, std::memory_order_relaxed);
            ++moved;
        }
        larger->older = std::move(owned);
        owned = std::move(larger);
        taken = moved;
        publish();
    }
    void publish() noexcept
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(owned->slots.get());
        published.store(address | uintptr_t(std::countr_zero(owned->mask + 1)));
    }

    std::unique_ptr<sSlots> owned;
    static constexpr uintptr_t kShiftBits = alignof(sSlot) - 1;
    static_assert(kShiftBits >= 31, "room for the logarithm of any capacity");
    tPublishedWord ownWord{0};
    tPublishedWord& published;
    uint32_t taken = 0;  // slots not empty in the current array
};

}  // namespace nKoVyrManager_15_0
