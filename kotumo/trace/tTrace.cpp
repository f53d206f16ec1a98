/*
 * Holds the library's trace object and turns a trace call into one prefixed line for the active
 * destination. speakTo swaps the destination and writeLine uses it under the same critical
 * section, so a line in progress is finished before the old target is replaced.
 */
#include "kotumo/trace/tTrace.h"

#include <cstdarg>
#include <cstdio>

#include "kotumo/tTumoStatus.h"
#include "kotumo/trace/tConsoleTraceDestination.h"

namespace nKoTumo_15_0 {
namespace {

// Constant-initialised: usable before and during every dynamic initialiser.
constinit tConsoleTraceDestination g_consoleDestination;
constinit tTrace g_trace{&g_consoleDestination};

}  // namespace

tTrace::~tTrace()
{
    stateByte = 0;
    // criticalSection deletes itself if it was created, which only an owner does.
}

void tTrace::createOwnSection(tTumoStatus& status)
{
    criticalSection.create(status);
    sectionOwned = criticalSection.created();
}

void tTrace::speakTo(iTraceDestination* target)
{
    if (target != nullptr && !sectionOwned) {
        tTumoStatus status;
        createOwnSection(status);
        if (!sectionOwned) {
            return;  // a trace that cannot serialise its lines stays silent
        }
    }
    cLock guard(criticalSection);
    activeDestination.store(target, std::memory_order_release);
}

void tTrace::writeLine(const sTraceSite& site, const char* format, ...)
{
    char line[kLineSize];
    char* end = writeTracePrefix(line, sizeof line - 1, site);
    const size_t space = sizeof line - 1 - static_cast<size_t>(end - line);
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(end, space, format, arguments);
    va_end(arguments);
    // vsnprintf returns the uncut length. After the 51-character prefix `space` is 4044, so a
    // message of 5000 characters advances `end` by 4043, which leaves two bytes for the line feed
    // and the NUL.
    end += written < 0
               ? 0
               : (static_cast<size_t>(written) < space ? static_cast<size_t>(written) : space - 1);
    *end++ = '\n';
    *end = '\0';
    cLock guard(criticalSection);
    // Read again under the lock, since the trace may have been silenced after the macro's
    // speaking() check.
    iTraceDestination* target = activeDestination.load(std::memory_order_acquire);
    if (target != nullptr) {
        target->writeString(line);
    }
}

tTrace& libraryTrace()
{
    return g_trace;
}

}  // namespace nKoTumo_15_0
