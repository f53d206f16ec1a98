#pragma once
// The library's trace object, bound to the debugger output. It is silent until a
// manager lets it speak (KOVYRMGR_TRACE); silent, it makes no call at all.

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "kotumo/quarks/cCriticalSection.h"
#include "kotumo/trace/iTraceDestination.h"
#include "kotumo/trace/tTraceLineLayout.h"

namespace nKoTumo_15_0 {

class tTrace {
public:
    static constexpr uint8_t kStateBound = 1;
    // A line longer than this is cut; the debugger output cuts at 511 anyway.
    static constexpr size_t kLineSize = 4096;

    constexpr explicit tTrace(iTraceDestination* destination)
        : boundDestination(destination), stateByte(kStateBound)
    {
    }
    tTrace(const tTrace&) = delete;
    tTrace& operator=(const tTrace&) = delete;
    ~tTrace();

    iTraceDestination* destination() const { return boundDestination; }
    uint8_t state() const { return stateByte; }
    // Gives the trace a critical section of its own, deleted with it.
    void createOwnSection(tTumoStatus& status);
    bool ownsSection() const { return sectionOwned; }

    bool speaking() const { return activeDestination.load(std::memory_order_acquire) != nullptr; }
    // Lines go to `target` from now on; null makes the trace silent again. The caller
    // keeps the target alive until it is replaced.
    void speakTo(iTraceDestination* target);
    // One line: the prefix, the message, a line feed.
    void writeLine(const sTraceSite& site, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // One line that ends in `event` (tTraceEvent.h): a long message is cut before the event,
    // so that the event stays whole.
    void writeEventLine(const sTraceSite& site, const char* event, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

private:
    void write(const sTraceSite& site, const char* event, const char* format, va_list arguments);

    iTraceDestination* boundDestination;
    uint8_t stateByte;
    bool sectionOwned = false;
    cCriticalSection criticalSection;
    std::atomic<iTraceDestination*> activeDestination{nullptr};
};

// The library's static trace object, bound to its console destination.
tTrace& libraryTrace();

}  // namespace nKoTumo_15_0

// Writes a line to the library trace when it speaks; the unit's kSourceFile names the site.
#define KOVYR_TRACE(...)                                                            \
    do {                                                                            \
        ::nKoTumo_15_0::tTrace& kovyrTrace = ::nKoTumo_15_0::libraryTrace();        \
        if (kovyrTrace.speaking()) {                                                \
            kovyrTrace.writeLine({"kovyrmgr", kSourceFile, __LINE__}, __VA_ARGS__); \
        }                                                                           \
    } while (false)

// A line with an event: `event` is the std::string of formatTraceEvent, built only when the trace
// speaks, as every argument.
#define KOVYR_TRACE_EVENT(event, ...)                                           \
    do {                                                                        \
        ::nKoTumo_15_0::tTrace& kovyrTrace = ::nKoTumo_15_0::libraryTrace();    \
        if (kovyrTrace.speaking()) {                                            \
            kovyrTrace.writeEventLine({"kovyrmgr", kSourceFile, __LINE__},      \
                                      std::string(event).c_str(), __VA_ARGS__); \
        }                                                                       \
    } while (false)
