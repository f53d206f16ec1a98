/* A plain C application of the library: it includes only the public header. Run on the
 * machine cClientMachine.reg, it checks the device list and a few attributes. */
#include <stdio.h>
#include <string.h>

#include "include/kovyrmgr.h"

/* Takes one session through its whole life from C: open, ask for the number of devices, fetch
   their handles, read attributes, close. A failed check is printed and counted without stopping
   the run, and main turns the count into exit code 0 or 1. */
static int failures = 0;

static void check(int ok, const char* what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    uint32_t session = 0;
    uint32_t handles[4] = {0, 0, 0, 0};
    uint64_t count = 0;
    int32_t hops = -7;
    char text[KOVYRMGR_STRING_BUFFER_SIZE];

    check(vyrManager_initialize(kVyrManInitNoWarning, &session) == kVyrManSuccess, "initialize");
    /* Without an array the call reports the needed size through count, and the insufficient-buffer
       status is the expected answer. */
    check(vyrManager_getDeviceHandles(session, NULL, &count) == kVyrManErrInsufficientBufferSize,
          "size query");
    check(count == 2, "two devices");
    /* On input count is the capacity of the array, here 4 slots for 2 devices. */
    count = 4;
    check(vyrManager_getDeviceHandles(session, handles, &count) == kVyrManSuccess, "handles");
    check(handles[0] == 0x010000 && handles[1] == 0x030000, "handle values");
    check(vyrManager_getDeviceAttributeUTF8(session, handles[1], kVyrManAttrDeviceName, text) ==
              kVyrManSuccess,
          "device name");
    check(strcmp(text, "HostPortADev1") == 0, "device name value");
    check(vyrManager_getDeviceAttributeUTF8(
              session, handles[0], kVyrManAttrDownstreamPortSlotPath + 0, text) == kVyrManSuccess,
          "slot path");
    check(strcmp(text, "MR00:08,00,08") == 0, "slot path value");
    check(vyrManager_getDeviceAttributeI32(session, handles[1], kVyrManAttrHopsFromTerminal,
                                           &hops) == kVyrManSuccess &&
              hops == 1,
          "hops");
    vyrManager_finalize(session);
    /* The only session is closed, so the answer is a software fault rather than a complaint about
       the identifier. */
    check(vyrManager_getDeviceHandles(session, NULL, &count) == kVyrManErrSoftwareFault,
          "no manager after finalize");
    printf("%s\n", failures == 0 ? "ok" : "failed");
    return failures == 0 ? 0 : 1;
}
