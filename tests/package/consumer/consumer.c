/* Opens a session, counts the devices and closes it: enough to prove that the
 * installed header, import library and DLL fit together. */
#include <kovyrmgr.h>

#include <stdio.h>

int main(void)
{
    uint32_t session = 0;
    uint64_t count = 0;
    int32_t status =
        vyrManager_initialize(kVyrManInitNoWarning | kVyrManInitNoInstallWait, &session);
    if (status != kVyrManSuccess) {
        printf("vyrManager_initialize: %ld\n", (long)status);
        return 1;
    }
    status = vyrManager_getDeviceHandles(session, NULL, &count);
    vyrManager_finalize(session);
    printf("session %lu: %lu devices\n", (unsigned long)session, (unsigned long)count);
    return status == kVyrManErrInsufficientBufferSize ? 0 : 1;
}
