#pragma once
// A place in the PCI hierarchy: a root bus and a chain of device/function steps,
// one per bridge level, in the bridge library's text form "MR1A:10,08".

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "kotumo/tTumoStatus.h"
#include "platform/containers/cAllocator.h"

namespace nKoPlatform_15_0 {

class cSlotPath {
public:
    cSlotPath() = default;
    cSlotPath(const cSlotPath&) = default;
    cSlotPath(cSlotPath&&) noexcept = default;
    cSlotPath& operator=(const cSlotPath&) = default;
    cSlotPath& operator=(cSlotPath&&) noexcept = default;
    virtual ~cSlotPath();

    // Every operation does nothing when `status` already holds an error.

    // Replaces the whole path by the parsed text form; a null text reads as "".
    void setFromText(const char* text, nKoTumo_15_0::tTumoStatus& status);
    // Clears `buffer` and writes the text form into it.
    void toText(cAllocator& buffer, nKoTumo_15_0::tTumoStatus& status) const;
    void toString(std::string& out, nKoTumo_15_0::tTumoStatus& status) const;
    // Adds the step device * 8 + function (truncated to 8 bits) at the front.
    void pushChild(uint8_t device, uint8_t function, nKoTumo_15_0::tTumoStatus& status);
    // Items "-" (up one level) and "d<device>f<function>" (down), separated by ",".
    void applyRelativePath(const std::string& text, nKoTumo_15_0::tTumoStatus& status);
    // Removes all steps; the root bus stays.
    void clear() noexcept { m_elements.clear(); }

    uint8_t rootBus() const noexcept { return m_rootBus; }
    void setRootBus(uint8_t bus) noexcept { m_rootBus = bus; }
    // Front = deepest step, back = the step on the root bus.
    const std::list<uint8_t>& elements() const noexcept { return m_elements; }

private:
    bool addStep(bool atFront, uint8_t step, nKoTumo_15_0::tTumoStatus& status);
    bool applyItem(std::string_view item, nKoTumo_15_0::tTumoStatus& status);

    std::list<uint8_t> m_elements;
    uint8_t m_rootBus = 0;
};

}  // namespace nKoPlatform_15_0
