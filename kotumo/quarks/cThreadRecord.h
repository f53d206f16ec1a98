#pragma once
// What the library keeps for each thread that calls it: the stripe it announces itself on in
// read sections, how deep it is inside them, and how deep inside calls out of the library.
//
// The record is reached through one pointer per thread (threadRecordValue in kotumo/win32.h: the
// system's TLS slot on Windows, whose compiler emulates thread-locals with a lookup per access,
// an initial-exec thread-local on the host). A fiber-local slot's callback gives the record up
// when its thread ends,
// which Windows runs although the library turned thread notifications off; the thread's owned
// stripe goes back with it, so any number of threads may come and go and the threads alive own
// the stripes. Where the system's slots or the heap fail, a thread keeps a record of the
// compiler's kind, which shares stripes.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kotumo/win32.h"

namespace nKoTumo_15_0 {

// Written on every call by its thread only: cThreadRecord gives each one a line pair of its
// own, so that threads whose records the heap would put side by side do not take each other's
// lines. Not over-aligned itself: the compiler's thread-local fallback would take the library's
// whole TLS block to that alignment, and a library loaded later finds too little static TLS.
struct sThreadRecord {
    static constexpr uint32_t kNoStripe = 0xFFFFFFFFu;

    uint32_t stripe = kNoStripe;  // below cThreadRecord::kOwnedStripes when owned
    uint32_t readDepth = 0;       // read sections entered and not left, of any section
    uint32_t outgoingDepth = 0;   // guarded calls out of the library
    uint32_t visitsShared = 0;    // entries on a shared stripe since it last tried to own one
    bool ownsStripe = false;
    bool fallback = false;  // the compiler's thread-local, never freed, never owns a stripe
};

class cThreadRecord {
public:
    // Stripes that one thread owns at a time, while it lives: as many threads as call the
    // library at once in heavy use, each a pair of cache lines of every read section.
    static constexpr uint32_t kOwnedStripes = 128;
    // What one thread writes lives alone in an aligned pair of cache lines: processors fetch
    // lines in adjacent pairs.
    static constexpr size_t kLinePairBytes = 128;

    // The calling thread's record, made at its first use.
    [[gnu::always_inline]] static sThreadRecord& current() noexcept
    {
#ifdef _WIN32
        void* record = threadRecordValue(tlsSlot.load(std::memory_order_relaxed));
#else
        // The host's thread-local needs no slot: no load of it on every call.
        void* record = threadRecordValue(TLS_OUT_OF_INDEXES);
#endif
        return record != nullptr ? *static_cast<sThreadRecord*>(record) : make();
    }

    // Gives the record an owned stripe if one is free; false when all are owned or the record
    // could not give it back at its thread's end.
    static bool takeOwnedStripe(sThreadRecord& record) noexcept;
    // How many owned stripes threads hold now.
    static uint32_t ownedStripesTaken() noexcept;

    // The thread-local slot, TLS_OUT_OF_INDEXES before the first record and after unload.
    static DWORD slot() noexcept { return tlsSlot.load(std::memory_order_acquire); }

private:
    // Frees both slots at unload, so that no callback runs into a library that is gone.
    struct sUnload {
        ~sUnload();
    };

    [[gnu::noinline]] static sThreadRecord& make() noexcept;

    static std::atomic<DWORD> tlsSlot;
    static sUnload unload;
};

}  // namespace nKoTumo_15_0
