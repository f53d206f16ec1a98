#pragma once
// The floor of a query: what any library must do to answer "the text of this handle" into
// a 256-byte buffer. A call through a function pointer finds the handle in an open-addressing
// table and copies the text, with its NUL, that the library gave for the same handle.

#include <cstdint>
#include <string>
#include <vector>

namespace nKoVyrBench_15_0 {

class cQueryFloor {
public:
    // `texts[i]` is the text of `handles[i]`.
    cQueryFloor(const std::vector<uint32_t>& handles, const std::vector<std::string>& texts);

    using tCall = int32_t (*)(const cQueryFloor& floor, uint32_t handle, char* buffer);
    // Not inlined into the caller's loop.
    static const tCall call;

private:
    struct sSlot {
        uint32_t handle = 0xFFFFFFFFu;
        uint32_t length = 0;
        const char* text = nullptr;
    };
    static int32_t answer(const cQueryFloor& floor, uint32_t handle, char* buffer);

    std::string store;
    std::vector<sSlot> slots;
    uint32_t mask = 0;
};

}  // namespace nKoVyrBench_15_0
