#pragma once
// A read-mostly section: many readers at memory speed, rare writers that wait.
//
// Readers announce themselves on stripes, two cache lines each (processors fetch lines in
// adjacent pairs), so that a reader writes no line that readers on other threads write. A
// thread owns a stripe for as long as it lives (cThreadRecord), up to kOwnedStripes threads at
// a time, and announces itself there with a plain store of its visit: whether it is inside, a
// sequence number and what it reads for (its tag). Threads beyond those share the last
// kSharedStripes stripes, chosen by a mix of the thread identifier, with interlocked counts in
// two generations.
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
    static constexpr size_t kStripeBytes = cThreadRecord::kLinePairBytes;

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
    [[gnu::always_inline]] sTicket enter() noexcept { return enter(0, false); }
    [[gnu::always_inline]] sTicket enter(uint32_t tag) noexcept { return enter(tag, true); }
    [[gnu::always_inline]] inline void leave(sTicket ticket) noexcept;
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

    // An owned stripe's visit word, written by its owner only: the depth of the owner's nesting
    // in this section (inside while not 0), whether the visit is untagged, a sequence number
    // that each outermost entry advances, and the tag.
    static constexpr uint64_t kDepthMask = 0xFFu;
    static constexpr uint64_t kUntagged = uint64_t{1} << 8;
    static constexpr unsigned kSequenceShift = 9;
    static constexpr uint64_t kSequenceMask = ((uint64_t{1} << 23) - 1) << kSequenceShift;
    static constexpr unsigned kTagShift = 32;

private:
    // How readers on owned stripes announce themselves, chosen once per process.
    enum eAnnouncement : uint32_t { kUndecided, kPlainStore, kBarrier };
    // Read on every entry, so kept together.
    struct alignas(64) sProcessWide {
        std::atomic<uint32_t> announcement{kUndecided};
        std::atomic<tEnterHook> enterHook{nullptr};
    };

    struct alignas(kStripeBytes) sStripe {
        // Owned: the owner's visit, see cReadSection.cpp; shared: readers by generation.
        std::atomic<uint64_t> visit{0};
        std::atomic<uint32_t> readers[2] = {};
    };

    // The common case is inlined into every reader, the rest stays out of its way.
    [[gnu::always_inline]] inline sTicket enter(uint32_t tag, bool tagged) noexcept;
    [[gnu::noinline]] sTicket enterSlowly(sThreadRecord& record, uint32_t tag,
                                          bool tagged) noexcept;
    static uint64_t nextVisit(uint64_t visit, uint32_t tag, bool tagged) noexcept;
    static uint32_t announcement() noexcept;
    void synchronize(uint32_t tag, bool tagged) noexcept;
    bool sharedStripesEmpty() const noexcept;
    void waitUntilSharedLeft(uint32_t generation) noexcept;

    static sProcessWide processWide;

    sStripe stripes[kStripes] = {};
    // Sends new readers of shared stripes to one generation or the other.
    std::atomic<uint32_t> generationCounter{0};
};

// The common case inline: a thread on its own stripe, the announcement chosen, no hook.
inline cReadSection::sTicket cReadSection::enter(uint32_t tag, bool tagged) noexcept
{
    sThreadRecord& record = cThreadRecord::current();
    const uint32_t form = processWide.announcement.load(std::memory_order_relaxed);
    if (!record.ownsStripe || form == kUndecided ||
        processWide.enterHook.load(std::memory_order_relaxed) != nullptr) {
        return enterSlowly(record, tag, tagged);
    }
    ++record.readDepth;
    std::atomic<uint64_t>& word = stripes[record.stripe].visit;
    const uint64_t visit = nextVisit(word.load(std::memory_order_relaxed), tag, tagged);
    if (form == kPlainStore) {
        word.store(visit, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        word.store(visit);
    }
    return sTicket{&record, record.stripe, 0};
}

inline uint64_t cReadSection::nextVisit(uint64_t visit, uint32_t tag, bool tagged) noexcept
{
    if ((visit & kDepthMask) == 0) {
        const uint64_t sequence =
            ((visit & kSequenceMask) + (uint64_t{1} << kSequenceShift)) & kSequenceMask;
        return (uint64_t(tag) << kTagShift) | sequence | (tagged ? 0 : kUntagged) | 1u;
    }
    // A nested visit for something else may read anything.
    visit += 1;
    if (!tagged || uint32_t(visit >> kTagShift) != tag) {
        visit |= kUntagged;
    }
    return visit;
}

// Whatever the reader read happens before the writer's look at the stripe that sees it gone.
inline void cReadSection::leave(sTicket ticket) noexcept
{
    --ticket.record->readDepth;
    if (ticket.stripe >= kOwnedStripes) {
        stripes[ticket.stripe].readers[ticket.generation].fetch_sub(1, std::memory_order_release);
        return;
    }
    std::atomic<uint64_t>& word = stripes[ticket.stripe].visit;
    word.store(word.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

// Holds a reader's place for its scope.
class cReadGuard {
public:
    [[gnu::always_inline]] explicit cReadGuard(cReadSection& section) noexcept
        : section(section), ticket(section.enter())
    {
    }
    [[gnu::always_inline]] cReadGuard(cReadSection& section, uint32_t tag) noexcept
        : section(section), ticket(section.enter(tag))
    {
    }
    cReadGuard(const cReadGuard&) = delete;
    cReadGuard& operator=(const cReadGuard&) = delete;
    [[gnu::always_inline]] ~cReadGuard() { section.leave(ticket); }

private:
    cReadSection& section;
    cReadSection::sTicket ticket;
};

}  // namespace nKoTumo_15_0
