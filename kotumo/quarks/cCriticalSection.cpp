#include "kotumo/quarks/cCriticalSection.h"

namespace nKoTumo_15_0 {

cCriticalSection::~cCriticalSection()
{
    if (m_created)
        DeleteCriticalSection(&m_section);
}

void cCriticalSection::create(tTumoStatus& status)
{
    if (status.isError() || m_created)
        return;
    InitializeCriticalSection(&m_section);
    m_created = true;
}

void cCriticalSection::lock() { EnterCriticalSection(&m_section); }

void cCriticalSection::unlock() { LeaveCriticalSection(&m_section); }

cLock::cLock(cCriticalSection& section) : m_section(section) { m_section.lock(); }

cLock::~cLock() { m_section.unlock(); }

}  // namespace nKoTumo_15_0
