#include "kotumo/quarks/cOutgoingCallGuard.h"

#include "kotumo/quarks/cThreadRecord.h"

namespace nKoTumo_15_0 {

bool cOutgoingCallGuard::active() noexcept
{
    return cThreadRecord::current().outgoingDepth != 0;
}

}  // namespace nKoTumo_15_0
