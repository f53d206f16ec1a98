#pragma once
// A read-mostly section: many readers at memory speed, rare writers that wait.
//
// Readers announce themselves on stripes, one cache line each, so that a reader writes no line
// that readers on other threads write. A thread owns a stripe for as long as it lives
// (cThreadRecord), up to kOwnedStripes threads at a time, and announces itself there with a
// plain store of its visit: whether it is inside, a sequence number and what it reads for (its
// tag). Threads beyond those share the last kSharedStripes stripes, chosen by a mix of the
// thread identifier, with interlocked counts in two generations.
//
// A writer changes what readers see first (an atomic store), then calls synchronize(), which
// returns once every reader that may still see the old state has left; only then does the
// writer free the old state. A writer that changed only what one tag names calls
// synchronize(tag) and waits only for the readers with that tag, the untagged ones and those on
// shared stripes. Readers never wait. A writer waits for the visits it saw inside, not for later
// ones, so readers that keep coming cannot hold it up; writers do not wait for each other.
//
// The order between a reader's announcement and its loads, against the writer's publication
// and its look at the stripes: where FlushProcessWriteBuffers can be trusted (processBarrier-
// Trusted(), the host), the writer calls it before it looks and the reader's store needs no
// barrier; elsewhere (Windows) the reader's store is sequentially consistent. The choice is
// made once per process, at the first use of any section.
//
// What the users of a section must do:
//   - read the shared pointers inside the section with sequentially consistent loads,
//     and publish them with sequentially consistent stores;
//   - never call synchronize() while the same thread is inside a read section
//     (threadIsReading() tells), since it would wait for itself.
//
// A static instance needs no run-time initialisation. Built on interlocked operations, the
// thread record, FlushProcessWriteBuffers and SwitchToThread/Sleep only.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kotumo/quarks/cThreadRecord.h"

namespace nKoTumo_15_0 {

class cReadSection {
public:
    static constexpr uint32_t kOwnedStripes = cThreadRecord::kOwnedStripes;
    static constexpr uint32_t kSharedStripes = 8;
    static constexpr uint32_t kStripes = kOwnedStripes + kSharedStripes;

    // What leave() needs to undo enter().
    struct sTicket {
        sThreadRecord* record;
        uint32_t stripe;
        uint32_t generation;  // on a shared stripe
    };

    constexpr cReadSection() = default;
    cReadSection(const cReadSection&) = delete;
    cReadSection& operator=(const cReadSection&) = delete;

    // Readers; sections nest. A tagged reader reads only what its tag names.
    sTicket enter() noexcept { return enter(0, false); }
    sTicket enter(uint32_t tag) noexcept { return enter(tag, true); }
    void leave(sTicket ticket) noexcept;
    // Whether the calling thread is inside any read section.
    static bool threadIsReading() noexcept;

    // Writers: returns when every reader that entered before the call has left, or, with a
    // tag, every such reader that may read what the tag names.
    void synchronize() noexcept { synchronize(0, false); }
    void synchronize(uint32_t tag) noexcept { synchronize(tag, true); }

    // Which form of announcement this process uses.
    static bool readersUseBarrier() noexcept;
    // Which stripe the calling thread announces itself on, and whether it owns it.
    static sThreadRecord& threadRecord() noexcept { return cThreadRecord::current(); }

    // For tests: while set, every enter() calls `hook` once it has read where to announce
    // itself and before it announces itself, so that a test can hold a reader there.
    using tEnterHook = void (*)();
    static void setEnterHook(tEnterHook hook) noexcept;

private:
    struct alignas(64) sStripe {
        // Owned: the owner's visit, see cReadSection.cpp; shared: readers by generation.
        std::atomic<uint64_t> visit{0};
        std::atomic<uint32_t> readers[2] = {};
    };

    sTicket enter(uint32_t tag, bool tagged) noexcept;
    void synchronize(uint32_t tag, bool tagged) noexcept;
    bool sharedStripesEmpty() const noexcept;
    void waitUntilSharedLeft(uint32_t generation) noexcept;

    sStripe stripes[kStripes] = {};
    // Sends new readers of shared stripes to one generation or the other.
    std::atomic<uint32_t> generationCounter{0};
};

// Holds a reader's place for its scope.
class cReadGuard {
public:
    explicit cReadGuard(cReadSection& section) noexcept : section(section), ticket(section.enter())
    {
    }
    cReadGuard(cReadSection& section, uint32_t tag) noexcept
        : section(section), ticket(section.enter(tag))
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
