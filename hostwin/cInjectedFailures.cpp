#include "hostwin/cInjectedFailures.h"

#include <array>
#include <cstring>

namespace nHostWin_15_0 {
namespace {

struct sPending {
    bool armed = false;
    uint32_t skip = 0;  // calls that still run normally first
    uint32_t error = 0;
};

constexpr std::array<const char*, static_cast<size_t>(eFailingCall::kCount)> kNames = {
    "RegOpenKeyExA",    "RegQueryInfoKeyA",    "RegEnumKeyExA",
    "RegQueryValueExA", "MultiByteToWideChar", "WideCharToMultiByte"};

thread_local std::array<sPending, static_cast<size_t>(eFailingCall::kCount)> tPending;

}  // namespace

bool cInjectedFailures::inject(const char* function, uint32_t skip, uint32_t error)
{
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (function != nullptr && std::strcmp(function, kNames[i]) == 0) {
            tPending[i] = sPending{true, skip, error};
            return true;
        }
    }
    return false;
}

void cInjectedFailures::clear()
{
    tPending = {};
}

bool cInjectedFailures::take(eFailingCall call, uint32_t& error)
{
    sPending& pending = tPending[static_cast<size_t>(call)];
    if (!pending.armed) {
        return false;
    }
    if (pending.skip != 0) {
        --pending.skip;
        return false;
    }
    pending.armed = false;
    error = pending.error;
    return true;
}

}  // namespace nHostWin_15_0

extern "C" {

bool hostwin_injectFailure(const char* function, uint32_t skip, uint32_t error)
{
    return nHostWin_15_0::cInjectedFailures::inject(function, skip, error);
}

void hostwin_clearInjectedFailures(void)
{
    nHostWin_15_0::cInjectedFailures::clear();
}

}  // extern "C"
