#pragma once
// A process-wide object that is built on first use and never destroyed, so
// that calls made from other libraries' static destructors still find it.

#include <new>
#include <utility>

namespace nHostWin_15_0 {

template <typename T>
class tImmortal {
public:
    template <typename... tArgs>
    explicit tImmortal(tArgs&&... args)
    {
        ::new (static_cast<void*>(storage)) T(std::forward<tArgs>(args)...);
    }
    tImmortal(const tImmortal&) = delete;
    tImmortal& operator=(const tImmortal&) = delete;
    T& get() { return *std::launder(reinterpret_cast<T*>(storage)); }

private:
    alignas(T) unsigned char storage[sizeof(T)];
};

}  // namespace nHostWin_15_0
