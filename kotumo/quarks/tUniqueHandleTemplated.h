#pragma once
// Owner of one platform handle: a module, a registry key, a device information
// set, a heap block. It closes the handle exactly once, when it is destroyed or
// reset, and never closes the invalid value. Move-only.
//
// kInvalid is the handle's "none": nullptr, or an integer that the handle is made
// of, such as -1 for INVALID_HANDLE_VALUE (a pointer made from an integer is no
// constant expression, so it cannot be the argument itself). kClose is called
// with the handle; what it returns is ignored, since a close that fails leaves
// nothing to undo.
//
// Self-contained on purpose (the standard library only), so that programs which
// do not link the platform library may use it too.

#include <cstdint>
#include <type_traits>
#include <utility>

namespace nKoTumo_15_0 {

template <typename tHandle, auto kInvalid, auto kClose>
class tUniqueHandleTemplated {
public:
    static tHandle invalid() noexcept
    {
        if constexpr (std::is_pointer_v<tHandle> && std::is_integral_v<decltype(kInvalid)>) {
            return reinterpret_cast<tHandle>(static_cast<intptr_t>(kInvalid));
        } else {
            return static_cast<tHandle>(kInvalid);
        }
    }

    tUniqueHandleTemplated() noexcept = default;
    explicit tUniqueHandleTemplated(tHandle handle) noexcept : handle(handle) {}
    tUniqueHandleTemplated(const tUniqueHandleTemplated&) = delete;
    tUniqueHandleTemplated& operator=(const tUniqueHandleTemplated&) = delete;
    tUniqueHandleTemplated(tUniqueHandleTemplated&& other) noexcept : handle(other.release()) {}
    tUniqueHandleTemplated& operator=(tUniqueHandleTemplated&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~tUniqueHandleTemplated() { reset(); }

    tHandle get() const noexcept { return handle; }
    bool valid() const noexcept { return handle != invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the handle up without closing it.
    tHandle release() noexcept { return std::exchange(handle, invalid()); }
    // Closes the handle held, then takes `replacement`. Taking the handle already
    // held changes nothing: closing it would leave this owner with a dead handle.
    void reset(tHandle replacement = invalid()) noexcept
    {
        if (replacement == handle) {
            return;
        }
        const tHandle old = std::exchange(handle, replacement);
        if (old != invalid()) {
            kClose(old);
        }
    }

private:
    tHandle handle = invalid();
};

}  // namespace nKoTumo_15_0
