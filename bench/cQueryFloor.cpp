/*
 * Builds a hash table from handles to texts once, then answers each lookup by probing from the
 * handle's hashed slot until it meets the handle or an empty slot, which means unknown.
 */
#include "bench/cQueryFloor.h"

#include <cstring>

namespace nKoVyrBench_15_0 {
namespace {

uint32_t slotOf(uint32_t handle, uint32_t mask)
{
    return (handle * 0x9E3779B1u) >> 8 & mask;
}

}  // namespace

const cQueryFloor::tCall cQueryFloor::call = &cQueryFloor::answer;

cQueryFloor::cQueryFloor(const std::vector<uint32_t>& handles,
                         const std::vector<std::string>& texts)
{
    // At least half the slots stay empty, so probes come to an end: 3 handles give size 8 and mask
    // 7.
    uint32_t size = 2;
    while (size < handles.size() * 2) {
        size *= 2;
    }
    slots.resize(size);
    mask = size - 1;
    // Offsets, not pointers, because a later append may move the whole store; pointers are taken
    // only when it is complete.
    std::vector<size_t> offsets;
    for (const std::string& text : texts) {
        offsets.push_back(store.size());
        store.append(text.c_str(), text.size() + 1);
    }
    for (size_t i = 0; i < handles.size(); ++i) {
        uint32_t at = slotOf(handles[i], mask);
        while (slots[at].handle != 0xFFFFFFFFu) {
            at = (at + 1) & mask;
        }
        slots[at] = sSlot{handles[i], uint32_t(texts[i].size()), store.data() + offsets[i]};
    }
}

int32_t cQueryFloor::answer(const cQueryFloor& floor, uint32_t handle, char* buffer)
{
    for (uint32_t at = slotOf(handle, floor.mask);; at = (at + 1) & floor.mask) {
        const sSlot& slot = floor.slots[at];
        if (slot.handle == handle) {
            std::memcpy(buffer, slot.text, slot.length + 1);
            return 0;
        }
        if (slot.handle == 0xFFFFFFFFu) {
            return -1;
        }
    }
}

}  // namespace nKoVyrBench_15_0
