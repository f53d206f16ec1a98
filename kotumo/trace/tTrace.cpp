#include "kotumo/trace/tTrace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
    va_list arguments;
    va_start(arguments, format);
    write(site, "", format, arguments);
    va_end(arguments);
}

void tTrace::writeEventLine(const sTraceSite& site, const char* event, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    write(site, event, format, arguments);
    va_end(arguments);
}

void tTrace::write(const sTraceSite& site, const char* event, const char* format, va_list arguments)
{
    char line[kLineSize];
    char* end = writeTracePrefix(line, sizeof line - 1, site);
    const size_t space = sizeof line - 1 - static_cast<size_t>(end - line);
    // The event keeps at most half the line, the message what the event leaves.
    const size_t eventSize = std::min(std::strlen(event), space / 2);
    const size_t textSpace = space - eventSize;
    const int written = std::vsnprintf(end, textSpace, format, arguments);
    end += written < 0 ? 0
                       : (static_cast<size_t>(written) < textSpace ? static_cast<size_t>(written)
                                                                   : textSpace - 1);
    std::memcpy(end, event, eventSize);
    end += eventSize;
    *end++ = '\n';
    *end = '\0';
    cLock guard(criticalSection);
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
