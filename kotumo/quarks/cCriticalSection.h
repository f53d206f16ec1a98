#pragma once
// A recursive lock over a Windows critical section. It starts uncreated, so a
// static instance needs no run-time initialisation, and is created through a
// call that reports in a status record.

#include "kotumo/quarks/threadSafety.h"
#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {

class KOTUMO_CAPABILITY("critical section") cCriticalSection {
public:
    constexpr cCriticalSection() = default;
    cCriticalSection(const cCriticalSection&) = delete;
    cCriticalSection& operator=(const cCriticalSection&) = delete;
    ~cCriticalSection();

    // Does nothing when the status already holds an error or the section exists.
    void create(tTumoStatus& status);
    bool created() const { return initialized; }
    // Only on a created section.
    void lock() KOTUMO_ACQUIRE();
    void unlock() KOTUMO_RELEASE();

private:
    CRITICAL_SECTION criticalSection{};
    bool initialized = false;
};

// Holds a created section for its scope.
class KOTUMO_SCOPED_CAPABILITY cLock {
public:
    explicit cLock(cCriticalSection& section) KOTUMO_ACQUIRE(section);
    cLock(const cLock&) = delete;
    cLock& operator=(const cLock&) = delete;
    ~cLock() KOTUMO_RELEASE();

private:
    cCriticalSection& section;
};

}  // namespace nKoTumo_15_0
