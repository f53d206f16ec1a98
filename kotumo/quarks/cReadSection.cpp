#include "kotumo/quarks/cReadSection.h"

#include "kotumo/win32.h"

namespace nKoTumo_15_0 {
namespace {

constexpr uint32_t kNoStripe = 0xFFFFFFFFu;
// Spins given away before a waiting writer starts to sleep.
constexpr uint32_t kYieldsBeforeSleep = 64;

struct sReaderThread {
    uint32_t stripe = kNoStripe;
    bool owned = false;
    uint32_t depth = 0;
};

thread_local sReaderThread tReader;

// The thread that owns each owned stripe, in every section alike; 0 for none. A thread
// that ended leaves its stripe to the next thread that gets its identifier, which can only
// be one that runs after it.
std::atomic<DWORD> gStripeOwners[cReadSection::kOwnedStripes] = {};

std::atomic<cReadSection::tEnterHook> gEnterHook{nullptr};

void takeStripe(sReaderThread& self) noexcept
{
    const DWORD thread = GetCurrentThreadId();
    for (uint32_t i = 0; i < cReadSection::kOwnedStripes; ++i) {
        if (gStripeOwners[i].load(std::memory_order_relaxed) == thread) {
            self = sReaderThread{i, true, self.depth};
            return;
        }
    }
    for (uint32_t i = 0; i < cReadSection::kOwnedStripes; ++i) {
        DWORD none = 0;
        if (gStripeOwners[i].compare_exchange_strong(none, thread)) {
            self = sReaderThread{i, true, self.depth};
            return;
        }
    }
    self = sReaderThread{cReadSection::kOwnedStripes + thread % cReadSection::kSharedStripes, false,
                         self.depth};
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

// The announcement is sequentially consistent: a writer that saw this stripe without this
// reader published its change before it looked, so this reader sees the change.
cReadSection::sTicket cReadSection::enter() noexcept
{
    sReaderThread& self = tReader;
    if (self.stripe == kNoStripe) {
        takeStripe(self);
    }
    ++self.depth;
    const uint32_t generation = generationCounter.load() & 1u;
    if (const tEnterHook hook = gEnterHook.load(std::memory_order_relaxed)) {
        hook();
    }
    std::atomic<uint32_t>& readers = stripes[self.stripe].readers[generation];
    if (self.owned) {
        readers.store(readers.load(std::memory_order_relaxed) + 1);
    } else {
        readers.fetch_add(1);
    }
    return sTicket{self.stripe, generation, self.owned ? 1u : 0u};
}

// Whatever the reader read happens before the writer's look at the stripe that sees it gone.
void cReadSection::leave(sTicket ticket) noexcept
{
    --tReader.depth;
    std::atomic<uint32_t>& readers = stripes[ticket.stripe].readers[ticket.generation];
    if (ticket.owned) {
        readers.store(readers.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    } else {
        readers.fetch_sub(1, std::memory_order_release);
    }
}

void cReadSection::setEnterHook(tEnterHook hook) noexcept
{
    gEnterHook.store(hook);
}

bool cReadSection::threadIsReading() noexcept
{
    return tReader.depth != 0;
}

void cReadSection::waitUntilLeft(uint32_t generation) noexcept
{
    for (const sStripe& stripe : stripes) {
        uint32_t round = 0;
        while (stripe.readers[generation].load() != 0) {
            pause(round);
        }
    }
}

// Each generation is drained after readers were sent to the other one, so readers
// that keep coming cannot hold a writer up. Two rounds catch a reader that read the
// generation just before the first switch.
void cReadSection::synchronize() noexcept
{
    uint32_t round = 0;
    while (writing.exchange(true, std::memory_order_acquire)) {
        pause(round);
    }
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t draining = generationCounter.fetch_add(1) & 1u;
        waitUntilLeft(draining);
    }
    writing.store(false, std::memory_order_release);
}

}  // namespace nKoTumo_15_0
