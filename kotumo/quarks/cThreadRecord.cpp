#include "kotumo/quarks/cThreadRecord.h"

#include <new>

namespace nKoTumo_15_0 {
namespace {

std::atomic<bool> gStripeTaken[cThreadRecord::kOwnedStripes] = {};
std::atomic<DWORD> gFlsSlot{FLS_OUT_OF_INDEXES};
// Set once the slots were asked for and refused; then every thread keeps its fallback.
std::atomic<bool> gSlotsRefused{false};

// A record fills an aligned line pair of its own.
constexpr std::align_val_t kRecordAlignment{cThreadRecord::kLinePairBytes};
static_assert(sizeof(sThreadRecord) <= cThreadRecord::kLinePairBytes);

void* allocateRecord() noexcept
{
    return ::operator new(cThreadRecord::kLinePairBytes, kRecordAlignment, std::nothrow);
}

void freeRecord(void* memory) noexcept
{
    ::operator delete(memory, kRecordAlignment);
}

// On the ending thread, or on the unloading one for every thread's record. A call made later
// on the ending thread (from another library's thread-end code) makes a new record.
VOID WINAPI recordEnded(PVOID data)
{
    auto* record = static_cast<sThreadRecord*>(data);
    const DWORD tls = cThreadRecord::slot();
    if (threadRecordValue(tls) == data) {
        setThreadRecordValue(tls, nullptr);
    }
    if (record->ownsStripe) {
        gStripeTaken[record->stripe].store(false, std::memory_order_release);
    }
    record->~sThreadRecord();
    freeRecord(record);
}

}  // namespace

std::atomic<DWORD> cThreadRecord::tlsSlot{TLS_OUT_OF_INDEXES};
cThreadRecord::sUnload cThreadRecord::unload;

cThreadRecord::sUnload::~sUnload()
{
    gSlotsRefused.store(true);
    const DWORD fls = gFlsSlot.exchange(FLS_OUT_OF_INDEXES);
    if (fls != FLS_OUT_OF_INDEXES) {
        FlsFree(fls);
    }
    const DWORD tls = tlsSlot.exchange(TLS_OUT_OF_INDEXES);
    if (tls != TLS_OUT_OF_INDEXES) {
        TlsFree(tls);
    }
}

namespace {

// Both slots, once per process; false when the system has none left.
bool makeSlots(std::atomic<DWORD>& tlsSlot)
{
    if (tlsSlot.load(std::memory_order_acquire) != TLS_OUT_OF_INDEXES) {
        return true;
    }
    if (gSlotsRefused.load(std::memory_order_acquire)) {
        return false;
    }
    const DWORD fls = FlsAlloc(&recordEnded);
    const DWORD tls = fls != FLS_OUT_OF_INDEXES ? TlsAlloc() : TLS_OUT_OF_INDEXES;
    if (tls == TLS_OUT_OF_INDEXES) {
        if (fls != FLS_OUT_OF_INDEXES) {
            FlsFree(fls);
        }
        gSlotsRefused.store(true, std::memory_order_release);
        return false;
    }
    DWORD none = FLS_OUT_OF_INDEXES;
    if (!gFlsSlot.compare_exchange_strong(none, fls)) {
        // Another thread made them first.
        FlsFree(fls);
        TlsFree(tls);
        while (tlsSlot.load(std::memory_order_acquire) == TLS_OUT_OF_INDEXES) {
            SwitchToThread();
        }
        return true;
    }
    tlsSlot.store(tls, std::memory_order_release);
    return true;
}

}  // namespace

sThreadRecord& cThreadRecord::make() noexcept
{
    // Emulated on MinGW, so only for a thread whose record cannot be made.
    thread_local sThreadRecord fallback;
    if (fallback.fallback) {
        return fallback;
    }
    void* memory = makeSlots(tlsSlot) ? allocateRecord() : nullptr;
    auto* record = memory != nullptr ? ::new (memory) sThreadRecord : nullptr;
    const DWORD fls = gFlsSlot.load(std::memory_order_acquire);
    if (record == nullptr || !FlsSetValue(fls, record)) {
        if (memory != nullptr) {
            freeRecord(memory);
        }
        fallback.fallback = true;
        return fallback;
    }
    setThreadRecordValue(tlsSlot.load(std::memory_order_relaxed), record);
    return *record;
}

bool cThreadRecord::takeOwnedStripe(sThreadRecord& record) noexcept
{
    if (record.ownsStripe) {
        return true;
    }
    if (record.fallback) {
        return false;
    }
    for (uint32_t stripe = 0; stripe < kOwnedStripes; ++stripe) {
        bool taken = false;
        if (!gStripeTaken[stripe].load(std::memory_order_relaxed) &&
            gStripeTaken[stripe].compare_exchange_strong(taken, true, std::memory_order_acquire)) {
            record.stripe = stripe;
            record.ownsStripe = true;
            return true;
        }
    }
    return false;
}

uint32_t cThreadRecord::ownedStripesTaken() noexcept
{
    uint32_t taken = 0;
    for (const std::atomic<bool>& stripe : gStripeTaken) {
        taken += stripe.load(std::memory_order_relaxed) ? 1u : 0u;
    }
    return taken;
}

}  // namespace nKoTumo_15_0
