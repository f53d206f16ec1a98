#pragma once
// A read-mostly section: many readers at memory speed, rare writers that wait.
//
// Readers announce themselves in counters striped by thread (one cache line per
// stripe), so a reader writes no line that readers on other threads write. The first
// kOwnedStripes threads that read own a stripe each for as long as their thread
// identifier lives, and leave with a plain store; further threads share the last
// kSharedStripes stripes, with interlocked operations both ways. A writer
// changes what readers see first (an atomic store), then calls synchronize(), which
// returns once every reader that may still see the old state has left; only then does
// the writer free the old state. Readers never wait; a writer waits for readers, not
// for other writers' readers to stop coming: it waits for two generations in turn,
// and new readers join the generation it is not waiting for.
//
// What the users of a section must do:
//   - read the shared pointers inside the section with sequentially consistent loads,
//     and publish them with sequentially consistent stores;
//   - never call synchronize() while the same thread is inside a read section
//     (threadIsReading() tells), since it would wait for itself.
//
// A static instance needs no run-time initialisation. Built on interlocked operations,
// thread-local storage and SwitchToThread/Sleep only.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nKoTumo_15_0 {

class cReadSection {
public:
    static constexpr uint32_t kOwnedStripes = 64;
    static constexpr uint32_t kSharedStripes = 8;
    static constexpr uint32_t kStripes = kOwnedStripes + kSharedStripes;

    // What leave() needs to undo enter().
    struct sTicket {
        uint32_t stripe;
        uint32_t generation;
        uint32_t owned;  // 0 or 1, a full word so that the ticket stays in registers
    };

    constexpr cReadSection() = default;
    cReadSection(const cReadSection&) = delete;
    cReadSection& operator=(const cReadSection&) = delete;

    // Readers; sections nest.
    sTicket enter() noexcept;
    void leave(sTicket ticket) noexcept;
    // Whether the calling thread is inside any read section.
    static bool threadIsReading() noexcept;

    // Writers: returns when every reader that entered before the call has left.
    // Concurrent writers are served one after the other.
    void synchronize() noexcept;

    // For tests: while set, every enter() calls `hook` once it has read where to announce
    // itself and before it announces itself, so that a test can hold a reader there.
    using tEnterHook = void (*)();
    static void setEnterHook(tEnterHook hook) noexcept;

private:
    struct alignas(64) sStripe {
        std::atomic<uint32_t> readers[2] = {};
    };

    void waitUntilLeft(uint32_t generation) noexcept;

    sStripe stripes[kStripes] = {};
    std::atomic<uint32_t> generationCounter{0};
    std::atomic<bool> writing{false};
};

// Holds a reader's place for its scope.
class cReadGuard {
public:
    explicit cReadGuard(cReadSection& section) noexcept : section(section), ticket(section.enter())
    {
    }
    cReadGuard(const cReadGuard&) = delete;
    cReadGuard& operator=(const cReadGuard&) = delete;
    ~cReadGuard() { section.leave(ticket); }

private:
    cReadSection& section;
    cReadSection::sTicket ticket;
};

}  // namespace nKoTumo_15_0
