/*
 * Wraps a Windows critical section that create() initialises once and the destructor deletes only
 * if it was created; cLock enters it when constructed and leaves it when destroyed.
 */
#include "kotumo/quarks/cCriticalSection.h"

namespace nKoTumo_15_0 {

cCriticalSection::~cCriticalSection()
{
    if (initialized) {
        DeleteCriticalSection(&criticalSection);
    }
}

void cCriticalSection::create(tTumoStatus& status)
{
    if (status.isError() || initialized) {
        return;
    }
    InitializeCriticalSection(&criticalSection);
    initialized = true;
}

void cCriticalSection::lock()
{
    EnterCriticalSection(&criticalSection);
}

void cCriticalSection::unlock()
{
    LeaveCriticalSection(&criticalSection);
}

cLock::cLock(cCriticalSection& section) : section(section)
{
    this->section.lock();
}

cLock::~cLock()
{
    section.unlock();
}

}  // namespace nKoTumo_15_0
