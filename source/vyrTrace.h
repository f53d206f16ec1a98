#pragma once
// The texts that trace lines of the manager core are made of: statuses with their
// constant names, errors with their context, PCI locations. Only built while the
// library trace speaks (KOVYR_TRACE evaluates its arguments then only).

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "include/kovyrmgr.h"
#include "koerr/Exception.h"
#include "kotumo/trace/tTrace.h"
#include "kotumo/trace/tTraceEvent.h"
#include "source/sDeviceKey.h"
#include "source/vyrThreadExit.h"

namespace nKoVyrManager_15_0 {

// The events that vyrls reads back, written beside each line's sentence.
using nKoTumo_15_0::eTraceEvent;
using nKoTumo_15_0::formatTraceEvent;

// "-388803 kVyrManErrInvalidDevice"; a code without a name stands alone.
inline std::string traceStatus(int32_t code)
{
    std::string text = std::to_string(code);
    if (const char* name = kovyrmgr_statusName(code)) {
        text.append(" ").append(name);
    }
    return text;
}

// The status and, when there is one, its context text.
inline std::string traceError(const koerr::Exception& error)
{
    std::string text = traceStatus(error.status.code);
    const char* json = error.getJson();
    if (json != nullptr && *json != '\0') {
        text.append(" ").append(json);
    }
    return text;
}

// For a catch-all handler: the error that is being handled, with its context or without.
inline std::string traceCurrentError(bool withContext = true)
{
    try {
        throw;
    } catch (const koerr::Exception& error) {
        return withContext ? traceError(error) : traceStatus(error.status.code);
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    } catch (...) {
        passThreadExit();
        return "unknown exception";
    }
}

// The error being handled as an event field: "-313004 kPciBrdErrInvalidBridge".
inline std::string traceCurrentStatus()
{
    return traceCurrentError(false);
}

// "03:00.1", as lspci writes a location.
inline std::string traceLocation(const sDeviceKey& key)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%x", unsigned(key.bus), unsigned(key.device),
                  unsigned(key.function));
    return text;
}

}  // namespace nKoVyrManager_15_0
