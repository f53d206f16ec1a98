#include "kotumo/quarks/cOutgoingCallGuard.h"

#include "kotumo/quarks/cThreadRecord.h"

namespace nKoTumo_15_0 {

// Nested guards: a plug-in that is loaded while the bridge library is being called, say.
cOutgoingCallGuard::cOutgoingCallGuard() noexcept
{
    ++cThreadRecord::current().outgoingDepth;
}

cOutgoingCallGuard::~cOutgoingCallGuard()
{
    --cThreadRecord::current().outgoingDepth;
}

bool cOutgoingCallGuard::active() noexcept
{
    return cThreadRecord::current().outgoingDepth != 0;
}

}  // namespace nKoTumo_15_0
