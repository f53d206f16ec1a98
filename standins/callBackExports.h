/*
 * For stand-in libraries that misbehave on purpose by calling kovyrmgr back from inside a call
 * the library made into them. The seven exports are found at run time in the library that is
 * already loaded into the process, so the stand-ins need not link against it. C and C++.
 */
#ifndef KOVYR_CALLBACKEXPORTS_H
#define KOVYR_CALLBACKEXPORTS_H

#include <stdio.h>

#include "include/kovyrmgr.h"
#include "kotumo/win32.h"

typedef int32_t(KOVYRMGR_CALL* tCallBackInitialize)(uint32_t, uint32_t*);
typedef void(KOVYRMGR_CALL* tCallBackFinalize)(uint32_t);
typedef int32_t(KOVYRMGR_CALL* tCallBackWait)(uint32_t, void*);
typedef int32_t(KOVYRMGR_CALL* tCallBackHandle)(uint32_t, uint8_t, uint8_t, uint8_t, uint32_t*);
typedef int32_t(KOVYRMGR_CALL* tCallBackHandles)(uint32_t, uint32_t*, uint64_t*);
typedef int32_t(KOVYRMGR_CALL* tCallBackI32)(uint32_t, uint32_t, uint32_t, int32_t*);
typedef int32_t(KOVYRMGR_CALL* tCallBackUTF8)(uint32_t, uint32_t, uint32_t, char*);

/* Through void (*)(void), which converts to every function pointer type without a warning. */
typedef void (*tCallBackAnyEntry)(void);
#define KOVYR_CALLBACK_ENTRY(type, library, name) \
    ((type)(tCallBackAnyEntry)GetProcAddress((library), (name)))

/*
 * Calls each export once with arguments that would have an effect if the call were let through:
 * opening a session, the queries on `session` and the device `handle`, and last closing
 * `session`. Writes the six statuses into `record` as "s,s,s,s,s,s" (initialize,
 * waitForNotification, getDeviceHandle, getDeviceHandles, getDeviceAttributeI32,
 * getDeviceAttributeUTF8), or "no export".
 */
static void kovyrCallBackExports(uint32_t session, uint32_t handle, char* record, size_t size)
{
    /* Or the program itself, when it has the exports compiled in (the fuzzers). */
    HMODULE library = GetModuleHandleA("kovyrmgr.dll");
    tCallBackInitialize initialize;
    tCallBackFinalize finalize;
    tCallBackWait wait;
    tCallBackHandle getHandle;
    tCallBackHandles getHandles;
    tCallBackI32 getI32;
    tCallBackUTF8 getUTF8;
    uint32_t opened = 0;
    uint32_t found = 0;
    uint64_t count = 0;
    int32_t value = 0;
    char text[KOVYRMGR_STRING_BUFFER_SIZE];
    int32_t statuses[6];

    if (library == NULL || GetProcAddress(library, "vyrManager_initialize") == NULL) {
        library = GetModuleHandleA(NULL);
    }
    initialize = KOVYR_CALLBACK_ENTRY(tCallBackInitialize, library, "vyrManager_initialize");
    finalize = KOVYR_CALLBACK_ENTRY(tCallBackFinalize, library, "vyrManager_finalize");
    wait = KOVYR_CALLBACK_ENTRY(tCallBackWait, library, "vyrManager_waitForNotification");
    getHandle = KOVYR_CALLBACK_ENTRY(tCallBackHandle, library, "vyrManager_getDeviceHandle");
    getHandles = KOVYR_CALLBACK_ENTRY(tCallBackHandles, library, "vyrManager_getDeviceHandles");
    getI32 = KOVYR_CALLBACK_ENTRY(tCallBackI32, library, "vyrManager_getDeviceAttributeI32");
    getUTF8 = KOVYR_CALLBACK_ENTRY(tCallBackUTF8, library, "vyrManager_getDeviceAttributeUTF8");
    if (!initialize || !finalize || !wait || !getHandle || !getHandles || !getI32 || !getUTF8) {
        snprintf(record, size, "no export");
        return;
    }

    statuses[0] = initialize(kVyrManInitNoWarning | kVyrManInitNoInstallWait, &opened);
    statuses[1] = wait(0, &found);
    statuses[2] = getHandle(session, (uint8_t)(handle >> 16), (uint8_t)(handle >> 8),
                            (uint8_t)handle, &found);
    statuses[3] = getHandles(session, NULL, &count);
    statuses[4] = getI32(session, handle, kVyrManAttrDownstreamPortCount, &value);
    statuses[5] = getUTF8(session, handle, kVyrManAttrModelName, text);
    finalize(session);
    snprintf(record, size, "%ld,%ld,%ld,%ld,%ld,%ld", (long)statuses[0], (long)statuses[1],
             (long)statuses[2], (long)statuses[3], (long)statuses[4], (long)statuses[5]);
}

#endif /* KOVYR_CALLBACKEXPORTS_H */
