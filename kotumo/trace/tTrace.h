#pragma once
// The library's trace object, bound to the debugger output. Nothing in this
// system writes trace lines; the object exists from load to unload.

#include <cstdint>

#include "kotumo/quarks/cCriticalSection.h"
#include "kotumo/trace/iTraceDestination.h"

namespace nKoTumo_15_0 {

class tTrace {
public:
    static constexpr uint8_t kStateBound = 1;

    constexpr explicit tTrace(iTraceDestination* destination)
        : m_destination(destination), m_state(kStateBound)
    {
    }
    tTrace(const tTrace&) = delete;
    tTrace& operator=(const tTrace&) = delete;
    ~tTrace();

    iTraceDestination* destination() const { return m_destination; }
    uint8_t state() const { return m_state; }
    // Gives the trace a critical section of its own, deleted with it.
    void createOwnSection(tTumoStatus& status);
    bool ownsSection() const { return m_ownsSection; }

private:
    iTraceDestination* m_destination;
    uint8_t m_state;
    bool m_ownsSection = false;
    cCriticalSection m_section;
};

// The library's static trace object, bound to its console destination.
tTrace& libraryTrace();

}  // namespace nKoTumo_15_0
