#include "kotumo/quarks/cReadSection.h"

#include "kotumo/win32.h"

namespace nKoTumo_15_0 {
namespace {

constexpr uint64_t kDepthMask = cReadSection::kDepthMask;
constexpr uint64_t kSequenceMask = cReadSection::kSequenceMask;
constexpr unsigned kTagShift = cReadSection::kTagShift;

uint64_t depthOf(uint64_t visit)
{
    return visit & kDepthMask;
}
uint64_t sequenceOf(uint64_t visit)
{
    return visit & kSequenceMask;
}
uint32_t tagOf(uint64_t visit)
{
    return uint32_t(visit >> kTagShift);
}

// Spins given away before a waiting writer starts to sleep.
constexpr uint32_t kYieldsBeforeSleep = 64;
// A thread on a shared stripe tries for an owned one again after this many entries.
constexpr uint32_t kVisitsBeforeRetry = 1024;

// Thread identifiers on Windows are multiples of 4: their low bits would leave most shared
// stripes unused.
uint32_t sharedStripeOf(DWORD thread)
{
    const uint32_t mixed = uint32_t(thread) * 0x9E3779B1u;
    return cReadSection::kOwnedStripes + (mixed >> 16) % cReadSection::kSharedStripes;
}

void chooseStripe(sThreadRecord& record) noexcept
{
    if (record.stripe != sThreadRecord::kNoStripe && ++record.visitsShared < kVisitsBeforeRetry) {
        return;
    }
    record.visitsShared = 0;
    if (!cThreadRecord::takeOwnedStripe(record)) {
        record.stripe = sharedStripeOf(GetCurrentThreadId());
    }
}

void pause(uint32_t& round) noexcept
{
    if (++round < kYieldsBeforeSleep) {
        SwitchToThread();
    } else {
        Sleep(1);
    }
}

}  // namespace

cReadSection::sProcessWide cReadSection::processWide;

uint32_t cReadSection::announcement() noexcept
{
    const uint32_t chosen = processWide.announcement.load(std::memory_order_acquire);
    if (chosen != kUndecided) {
        return chosen;
    }
    uint32_t none = kUndecided;
    processWide.announcement.compare_exchange_strong(
        none, processBarrierTrusted() ? kPlainStore : kBarrier);
    return processWide.announcement.load();
}

// With plain stores, the writer's FlushProcessWriteBuffers orders this reader's announcement
// before its loads, as seen by the writer; the signal fence keeps the compiler from moving
// them. Otherwise the announcement is sequentially consistent: a writer that saw this stripe
// without this reader published its change before it looked, so this reader sees the change.
cReadSection::sTicket cReadSection::enterSlowly(sThreadRecord& record, uint32_t tag,
                                                bool tagged) noexcept
{
    if (record.readDepth == 0 && !record.ownsStripe) {
        chooseStripe(record);
    }
    ++record.readDepth;
    const tEnterHook hook = processWide.enterHook.load(std::memory_order_relaxed);
    if (!record.ownsStripe) {
        const uint32_t generation = generationCounter.load() & 1u;
        if (hook != nullptr) {
            hook();
        }
        stripes[record.stripe].readers[generation].fetch_add(1);
        return sTicket{&record, record.stripe, generation};
    }
    std::atomic<uint64_t>& word = stripes[record.stripe].visit;
    const uint64_t visit = nextVisit(word.load(std::memory_order_relaxed), tag, tagged);
    if (hook != nullptr) {
        hook();
    }
    if (announcement() == kPlainStore) {
        word.store(visit, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        word.store(visit);
    }
    return sTicket{&record, record.stripe, 0};
}

bool cReadSection::threadIsReading() noexcept
{
    return cThreadRecord::current().readDepth != 0;
}

bool cReadSection::readersUseBarrier() noexcept
{
    return announcement() == kBarrier;
}

void cReadSection::setEnterHook(tEnterHook hook) noexcept
{
    processWide.enterHook.store(hook);
}

bool cReadSection::sharedStripesEmpty() const noexcept
{
    for (uint32_t stripe = kOwnedStripes; stripe < kStripes; ++stripe) {
        if (stripes[stripe].readers[0].load() != 0 || stripes[stripe].readers[1].load() != 0) {
            return false;
        }
    }
    return true;
}

void cReadSection::waitUntilSharedLeft(uint32_t generation) noexcept
{
    for (uint32_t stripe = kOwnedStripes; stripe < kStripes; ++stripe) {
        uint32_t round = 0;
        while (stripes[stripe].readers[generation].load() != 0) {
            pause(round);
        }
    }
}

// Owned stripes: the visits seen inside are waited for until they end, whatever their owners
// do next. Shared stripes: each generation is drained after new readers were sent to the other
// one; both are, whichever generation other writers send readers to meanwhile, since a reader
// may have read the generation long before it counted itself in.
void cReadSection::synchronize(uint32_t tag, bool tagged) noexcept
{
    // Otherwise the publication and the loads below are sequentially consistent, as the
    // readers' announcements are.
    if (announcement() == kPlainStore) {
        FlushProcessWriteBuffers();
    }
    struct sInside {
        uint32_t stripe;
        uint64_t sequence;
    };
    sInside inside[kOwnedStripes];
    uint32_t insideCount = 0;
    for (uint32_t stripe = 0; stripe < kOwnedStripes; ++stripe) {
        const uint64_t visit = stripes[stripe].visit.load();
        if (depthOf(visit) == 0 || (tagged && (visit & kUntagged) == 0 && tagOf(visit) != tag)) {
            continue;
        }
        inside[insideCount++] = sInside{stripe, sequenceOf(visit)};
    }
    if (!sharedStripesEmpty()) {
        const uint32_t first = generationCounter.fetch_add(1) & 1u;
        waitUntilSharedLeft(first);
        generationCounter.fetch_add(1);
        waitUntilSharedLeft(first ^ 1u);
    }
    for (uint32_t i = 0; i < insideCount; ++i) {
        const std::atomic<uint64_t>& word = stripes[inside[i].stripe].visit;
        uint32_t round = 0;
        for (uint64_t visit = word.load();
             depthOf(visit) != 0 && sequenceOf(visit) == inside[i].sequence; visit = word.load()) {
            pause(round);
        }
    }
}

}  // namespace nKoTumo_15_0
