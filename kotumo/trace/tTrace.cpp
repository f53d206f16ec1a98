#include "kotumo/trace/tTrace.h"

#include "kotumo/trace/tConsoleTraceDestination.h"

namespace nKoTumo_15_0 {
namespace {

// Constant-initialised: usable before and during every dynamic initialiser.
constinit tConsoleTraceDestination g_consoleDestination;
constinit tTrace g_trace{&g_consoleDestination};

}  // namespace

tTrace::~tTrace()
{
    m_state = 0;
    // m_section deletes itself if it was created, which only an owner does.
}

void tTrace::createOwnSection(tTumoStatus& status)
{
    m_section.create(status);
    m_ownsSection = m_section.created();
}

tTrace& libraryTrace() { return g_trace; }

}  // namespace nKoTumo_15_0
