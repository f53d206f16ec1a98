// Built by the thread-safety build once per case: with every lock taken it must compile, and
// without one clang must refuse it. Were the analysis or the lock annotations ever off, a
// refusal test would build cleanly and fail.
#include <cstdint>

#include "kotumo/quarks/cCriticalSection.h"

namespace {

using nKoTumo_15_0::cCriticalSection;
using nKoTumo_15_0::cLock;

class cCounter {
public:
    void add()
    {
#if !defined(KOVYR_PROBE_MEMBER_UNLOCKED)
        cLock guard(section);
#endif
        ++count;
    }
    void addTwice()
    {
#if !defined(KOVYR_PROBE_HELPER_UNLOCKED)
        cLock guard(section);
#endif
        addLocked();
        addLocked();
    }

private:
    void addLocked() KOTUMO_REQUIRES(section) { ++count; }

    cCriticalSection section;
    uint32_t count KOTUMO_GUARDED_BY(section) = 0;
};

}  // namespace

void threadSafetyProbe()
{
    cCounter counter;
    counter.add();
    counter.addTwice();
}
