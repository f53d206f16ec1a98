#pragma once
// glibc ends a thread (pthread_exit, cancellation) by unwinding its stack with
// abi::__forced_unwind, and a handler that swallows that unwind aborts the process. A plug-in
// may end its own thread inside our call into it, so every catch-all handler that does not
// end in `throw;` calls passThreadExit() first. Windows ends a thread without unwinding it:
// there the clause below never matches.

#include <cxxabi.h>

namespace nKoVyrManager_15_0 {

// Rethrows the error being handled when it is a thread's exit; returns for anything else.
// The exit carries no object, so the runtime binds the clause's reference to null: that is
// how the unwind is handed over, not a fault for the null check to stop.
__attribute__((no_sanitize("null"))) inline void passThreadExit()
{
    try {
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // The handler that called us deals with it.
    }
}

}  // namespace nKoVyrManager_15_0
