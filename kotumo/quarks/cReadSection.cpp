#include "kotumo/quarks/cReadSection.h"

#include "kotumo/win32.h"

namespace nKoTumo_15_0 {
namespace {

constexpr uint32_t kNoStripe = 0xFFFFFFFFu;
// Spins given away before a waiting writer starts to sleep.
constexpr uint32_t kYieldsBeforeSleep = 64;

struct sReaderThread {
    uint32_t stripe = kNoStripe;
    uint32_t depth = 0;
};

thread_local sReaderThread tReader;
std::atomic<uint32_t> gNextStripe{0};

// Threads take the stripes in turn, so up to kStripes threads share no counter.
uint32_t stripeOfThisThread() noexcept
{
    sReaderThread& self = tReader;
    if (self.stripe == kNoStripe) {
        self.stripe = gNextStripe.fetch_add(1, std::memory_order_relaxed) % cReadSection::kStripes;
    }
    return self.stripe;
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

// The increment is sequentially consistent: a writer that saw this stripe empty
// published its change before it looked, so this reader sees the change.
cReadSection::sTicket cReadSection::enter() noexcept
{
    const uint32_t stripe = stripeOfThisThread();
    const uint32_t generation = m_generation.load() & 1u;
    m_stripes[stripe].readers[generation].fetch_add(1);
    ++tReader.depth;
    return sTicket{stripe, generation};
}

void cReadSection::leave(sTicket ticket) noexcept
{
    --tReader.depth;
    m_stripes[ticket.stripe].readers[ticket.generation].fetch_sub(1, std::memory_order_release);
}

bool cReadSection::threadIsReading() noexcept { return tReader.depth != 0; }

void cReadSection::waitUntilLeft(uint32_t generation) noexcept
{
    for (const sStripe& stripe : m_stripes) {
        uint32_t round = 0;
        while (stripe.readers[generation].load() != 0) pause(round);
    }
}

// Each generation is drained after readers were sent to the other one, so readers
// that keep coming cannot hold a writer up. Two rounds catch a reader that read the
// generation just before the first switch.
void cReadSection::synchronize() noexcept
{
    uint32_t round = 0;
    while (m_writing.exchange(true, std::memory_order_acquire)) pause(round);
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t draining = m_generation.fetch_add(1) & 1u;
        waitUntilLeft(draining);
    }
    m_writing.store(false, std::memory_order_release);
}

}  // namespace nKoTumo_15_0
