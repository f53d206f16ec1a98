#include "kotumo/quarks/cOutgoingCallGuard.h"

namespace nKoTumo_15_0 {
namespace {

// Nested guards: a plug-in that is loaded while the bridge library is being called, say.
thread_local uint32_t tOutgoingDepth = 0;

}  // namespace

cOutgoingCallGuard::cOutgoingCallGuard() noexcept
{
    ++tOutgoingDepth;
}

cOutgoingCallGuard::~cOutgoingCallGuard()
{
    --tOutgoingDepth;
}

bool cOutgoingCallGuard::active() noexcept
{
    return tOutgoingDepth != 0;
}

}  // namespace nKoTumo_15_0
