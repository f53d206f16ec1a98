#pragma once
// The calling thread's last error, reached directly by hostwin's own functions: initial-exec,
// so that setting it costs no call into the dynamic linker, and hidden, so that no call goes
// through the PLT.

#include "hostwin/hostwin.h"

namespace nHostWin_15_0 {

extern __attribute__((tls_model("initial-exec"),
                      visibility("hidden"))) constinit thread_local DWORD tLastError;

}  // namespace nHostWin_15_0
