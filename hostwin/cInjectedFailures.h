#pragma once
// Failures that tests inject into hostwin's calls (hostwin_injectFailure), so
// that the error paths of their callers run without a broken machine. Pending
// failures belong to the thread that injected them.

#include <cstdint>

namespace nHostWin_15_0 {

enum class eFailingCall {
    kRegOpenKeyExA,
    kRegQueryInfoKeyA,
    kRegEnumKeyExA,
    kRegQueryValueExA,
    kMultiByteToWideChar,
    kWideCharToMultiByte,
    kCount
};

class cInjectedFailures {
public:
    // False for a function that cannot be made to fail.
    static bool inject(const char* function, uint32_t skip, uint32_t error);
    static void clear();
    // True, with the error, when this call of `call` is the one to fail.
    static bool take(eFailingCall call, uint32_t& error);
};

}  // namespace nHostWin_15_0
