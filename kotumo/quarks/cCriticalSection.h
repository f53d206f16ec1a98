#pragma once
// A recursive lock over a Windows critical section. It starts uncreated, so a
// static instance needs no run-time initialisation, and is created through a
// call that reports in a status record.

#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {

class cCriticalSection {
public:
    constexpr cCriticalSection() = default;
    cCriticalSection(const cCriticalSection&) = delete;
    cCriticalSection& operator=(const cCriticalSection&) = delete;
    ~cCriticalSection();

    // Does nothing when the status already holds an error or the section exists.
    void create(tTumoStatus& status);
    bool created() const { return initialized; }
    // Only on a created section.
    void lock();
    void unlock();

private:
    CRITICAL_SECTION criticalSection{};
    bool initialized = false;
};

// Holds a created section for its scope.
class cLock {
public:
    explicit cLock(cCriticalSection& section);
    cLock(const cLock&) = delete;
    cLock& operator=(const cLock&) = delete;
    ~cLock();

private:
    cCriticalSection& section;
};

}  // namespace nKoTumo_15_0
