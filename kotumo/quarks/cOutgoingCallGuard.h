#pragma once
// Marks the calling thread as running code outside the library: an export of a plug-in library
// or of the bridge library, or their loading and unloading. Such code may call the library's
// exports back on the same thread, in the middle of an operation that holds its locks and
// references into its tables; the exports ask active() first and refuse. A per-thread depth,
// so it is independent of every lock and never waits.

#include <cstdint>

#include "kotumo/quarks/cThreadRecord.h"

namespace nKoTumo_15_0 {

// Inline: an open makes some 400,000 guarded calls into the bridge library and the registry.
class cOutgoingCallGuard {
public:
    // Nested guards: a plug-in that is loaded while the bridge library is being called, say.
    cOutgoingCallGuard() noexcept { ++cThreadRecord::current().outgoingDepth; }
    ~cOutgoingCallGuard() { --cThreadRecord::current().outgoingDepth; }
    cOutgoingCallGuard(const cOutgoingCallGuard&) = delete;
    cOutgoingCallGuard& operator=(const cOutgoingCallGuard&) = delete;

    // True while the calling thread is inside at least one guarded call.
    static bool active() noexcept;
};

}  // namespace nKoTumo_15_0
