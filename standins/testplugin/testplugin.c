/*
 * A plug-in library driven by the registry, for tests and demos. One source builds every
 * instance; KOVYR_TESTPLUGIN_INSTANCE names the instance and with it the registry key it reads,
 * HKLM\SOFTWARE\Kovyr\TestPlugins\<instance>. KOVYR_TESTPLUGIN_NO_FINALIZE leaves out
 * vyrPlugin_finalize. The registry format is described in README.md beside this file.
 *
 * Nothing is cached: every call reads the registry afresh, so a test can change the plug-in's
 * answers between any two calls.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "include/kovyrplugin.h"
#include "kotumo/win32.h"
#include "standins/callBackExports.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

#ifndef KOVYR_TESTPLUGIN_INSTANCE
#error "KOVYR_TESTPLUGIN_INSTANCE must name the instance"
#endif

#define INSTANCE_KEY "SOFTWARE\\Kovyr\\TestPlugins\\" KOVYR_TESTPLUGIN_INSTANCE

enum {
    kStatusBadIndex = -388802,
    kDefaultMissingStatus = -388804,
    kNameSize = 64,
    kKeyPathSize = sizeof(INSTANCE_KEY) + 32
};

/* --- Registry ---------------------------------------------------------------------------- */


/* The whole data of a value, from malloc, with a zero byte after it; null when absent. */
static char* readData(const char* keyPath, const char* name, DWORD* type, DWORD* size)
{
    HKEY key = NULL;
    char* data = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return NULL;
    }
    *size = 0;
    if (RegQueryValueExA(key, name, NULL, type, NULL, size) == ERROR_SUCCESS) {
        data = (char*)calloc(*size + 1, 1);
        if (data != NULL &&
            RegQueryValueExA(key, name, NULL, type, (BYTE*)data, size) != ERROR_SUCCESS) {
            free(data);
            data = NULL;
        }
    }
    RegCloseKey(key);
    return data;
}

static int readDword(const char* keyPath, const char* name, int32_t* value)
{
    DWORD type = 0;
    DWORD size = 0;
    char* data = readData(keyPath, name, &type, &size);
    int found = data != NULL && type == REG_DWORD && size == sizeof(DWORD);
    if (found) {
        DWORD raw = 0;
        memcpy(&raw, data, sizeof raw);
        *value = (int32_t)raw;
    }
    free(data);
    return found;
}

static int32_t instanceStatus(const char* name, int32_t fallback)
{
    int32_t value = fallback;
    readDword(INSTANCE_KEY, name, &value);
    return value;
}

/* "Repeats" lists runs of indexes "first-last,..." that answer as the index just before each
   run, so that a capture of a plug-in that repeats a device a million times stays small. */
static uint32_t repeatedIndex(uint32_t index)
{
    DWORD type = 0;
    DWORD size = 0;
    char* runs = readData(INSTANCE_KEY, "Repeats", &type, &size);
    const char* at = runs;
    while (at != NULL && type == REG_SZ && *at != '\0') {
        char* end = NULL;
        const unsigned long first = strtoul(at, &end, 10);
        const unsigned long last = *end == '-' ? strtoul(end + 1, &end, 10) : first;
        if (first > 0 && index >= first && index <= last) {
            index = (uint32_t)(first - 1);
            break;
        }
        at = *end == ',' ? end + 1 : NULL;
    }
    free(runs);
    return index;
}

static void deviceKeyPath(uint32_t index, char* path)
{
    snprintf(path, kKeyPathSize, "%s\\Device%u", INSTANCE_KEY, (unsigned)repeatedIndex(index));
}

/* Writes only into a key the test made: the plug-in never creates one. */
static void writeInstanceValue(const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, INSTANCE_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return;
    }
    RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
    RegCloseKey(key);
}

static void writeInstanceDword(const char* name, int32_t value)
{
    DWORD raw = (DWORD)value;
    writeInstanceValue(name, REG_DWORD, &raw, sizeof raw);
}

/* Appends to a text value of the instance key when the test asked for it by creating it. */
static void appendInstanceText(const char* name, const char* record)
{
    DWORD type = 0;
    DWORD size = 0;
    char* calls = readData(INSTANCE_KEY, name, &type, &size);
    if (calls == NULL) {
        return;
    }
    size_t used = strlen(calls);
    char* longer = (char*)realloc(calls, used + strlen(record) + 1);
    if (longer != NULL) {
        strcpy(longer + used, record);
        writeInstanceValue(name, REG_SZ, longer, (DWORD)(strlen(longer) + 1));
        calls = longer;
    }
    free(calls);
}

static void recordCall(const char* record)
{
    appendInstanceText("Calls", record);
}

static void recordAttributeCall(const char* kind, uint32_t index, uint32_t attribute)
{
    char record[kNameSize];
    snprintf(record, sizeof record, "%s(%u,%08X);", kind, (unsigned)index, (unsigned)attribute);
    recordCall(record);
}

static void countLoad(void)
{
    int32_t loads = 0;
    if (readDword(INSTANCE_KEY, "Loads", &loads)) {
        writeInstanceDword("Loads", loads + 1);
    }
}

/* --- Calling the library back ------------------------------------------------------------ */

/* Whether `name` is one of the comma-separated items of `list`. */
static int listHas(const char* list, const char* name)
{
    const size_t length = strlen(name);
    const char* item = list;
    while (item != NULL && *item != '\0') {
        const char* end = strchr(item, ',');
        const size_t itemLength = end != NULL ? (size_t)(end - item) : strlen(item);
        if (itemLength == length && strncmp(item, name, length) == 0) {
            return 1;
        }
        item = end != NULL ? end + 1 : NULL;
    }
    return 0;
}

/* One call back at a time: a library that lets it through must not make us recurse. */
static int gCallingBack = 0;

/* From the functions named in "CallBackFrom", calls every export of kovyrmgr back and appends
   "<from>:<statuses>;" to "CallBacks" (when the test created it). */
static void callBack(const char* from)
{
    DWORD type = 0;
    DWORD size = 0;
    char* list = readData(INSTANCE_KEY, "CallBackFrom", &type, &size);
    int wanted = list != NULL && listHas(list, from);
    free(list);
    if (!wanted || gCallingBack) {
        return;
    }
    gCallingBack = 1;
    {
        char record[kNameSize * 4];
        char statuses[kNameSize * 2];
        kovyrCallBackExports((uint32_t)instanceStatus("CallBackSession", 1),
                             (uint32_t)instanceStatus("CallBackHandle", 0), statuses,
                             sizeof statuses);
        snprintf(record, sizeof record, "%s:%s;", from, statuses);
        appendInstanceText("CallBacks", record);
    }
    gCallingBack = 0;
}

/* --- Slow and overlapping calls ---------------------------------------------------------- */

/* Whether the library is initialised, as a plug-in that keeps its devices would know it. */
static int gInitialized = 0;
/* Exports running now, in any thread and for any host. */
static LONG volatile gInside = 0;

/* Counts "Overlaps" (when the test made it) for a call that starts while another runs, and
 * reads the delay of a slow plug-in, "DelayMilliseconds", as the call starts. */
static int32_t enterExport(void)
{
    int32_t overlaps = 0;
    int32_t delay = 0;
    if (InterlockedIncrement(&gInside) > 1 && readDword(INSTANCE_KEY, "Overlaps", &overlaps)) {
        writeInstanceDword("Overlaps", overlaps + 1);
    }
    readDword(INSTANCE_KEY, "DelayMilliseconds", &delay);
    return delay;
}

/* On the host, a function named in "ExitThreadFrom" ends the calling thread (pthread_exit),
 * after its call record, as a plug-in that gives up on its caller's thread would. A Windows
 * thread ends without unwinding the host's frames, so there the value is not read. */
static void exitThreadIfAsked(const char* from)
{
#if !defined(_WIN32)
    DWORD type = 0;
    DWORD size = 0;
    char* list = readData(INSTANCE_KEY, "ExitThreadFrom", &type, &size);
    int wanted = list != NULL && listHas(list, from);
    free(list);
    if (wanted) {
        InterlockedDecrement(&gInside);
        pthread_exit(NULL);
    }
#else
    (void)from;
#endif
}

/* The delay comes after the work, so the call record shows that the call has started. */
static int32_t leaveExport(int32_t status, int32_t delay)
{
    if (delay > 0) {
        Sleep((DWORD)delay);
    }
    InterlockedDecrement(&gInside);
    return status;
}

/* --- Attributes -------------------------------------------------------------------------- */

struct sAttributeName {
    uint32_t base;
    const char* name;
    int indexed;
};

static const struct sAttributeName kAttributeNames[] = {
    {VYRPLUGIN_ATTR_DEVICE_CATEGORY, "DeviceCategory", 0},
    {VYRPLUGIN_ATTR_PCI_BUS_NUMBER, "PciBusNumber", 0},
    {VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER, "PciDeviceNumber", 0},
    {VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER, "PciFunctionNumber", 0},
    {VYRPLUGIN_ATTR_UPSTREAM_LINK_ID, "UpstreamLinkId", 0},
    {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_COUNT, "DownstreamPortCount", 0},
    {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID, "DownstreamPortLinkId", 1},
    {VYRPLUGIN_ATTR_MODEL_NAME, "ModelName", 0},
    {VYRPLUGIN_ATTR_UPSTREAM_MAP, "UpstreamMap", 0},
    {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP, "DownstreamPortMap", 1},
    {VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME, "DownstreamPortVisibleName", 1},
    {VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME, "TerminalDeviceName", 0},
};

/* The registry value name of an identifier of the given type; 0 when it has none. */
static int attributeValueName(uint32_t attribute, uint32_t type, char* name)
{
    const uint32_t base = attribute & 0xFFFFFF00u;
    const uint32_t port = attribute & 0xFFu;
    size_t i;
    if ((attribute & 0xFF000000u) != type) {
        return 0;
    }
    for (i = 0; i < sizeof kAttributeNames / sizeof kAttributeNames[0]; ++i) {
        const struct sAttributeName* entry = &kAttributeNames[i];
        if (entry->base != base) {
            continue;
        }
        if (entry->indexed) {
            snprintf(name, kNameSize, "%s%u", entry->name, (unsigned)port);
        } else if (port == 0) {
            snprintf(name, kNameSize, "%s", entry->name);
        }
        return entry->indexed || port == 0;
    }
    return 0;
}

static uint32_t deviceCount(void)
{
    return (uint32_t)instanceStatus("DeviceCount", 0);
}

/* Status of an attribute call whose value was found or not; see README.md for the order. */
static int32_t attributeStatus(const char* devicePath, const char* name, int found,
                               const char* exportStatusName)
{
    int32_t status = 0;
    if (name[0] != '\0') {
        char statusName[kNameSize + 8];
        snprintf(statusName, sizeof statusName, "%s.Status", name);
        if (readDword(devicePath, statusName, &status)) {
            return status;
        }
    }
    if (readDword(INSTANCE_KEY, exportStatusName, &status)) {
        return status;
    }
    return found ? 0 : instanceStatus("MissingAttributeStatus", kDefaultMissingStatus);
}

/* --- Exports ----------------------------------------------------------------------------- */

static int32_t initializeCall(void)
{
    int32_t failures = 0;
    recordCall("initialize;");
    callBack("initialize");
    exitThreadIfAsked("initialize");
    if (readDword(INSTANCE_KEY, "InitializeFailures", &failures) && failures > 0) {
        writeInstanceDword("InitializeFailures", failures - 1);
        return instanceStatus("InitializeFailureStatus", -1);
    }
    gInitialized = 1;
    return instanceStatus("InitializeStatus", 0);
}

#ifndef KOVYR_TESTPLUGIN_NO_FINALIZE
static int32_t finalizeCall(void)
{
    recordCall("finalize;");
    callBack("finalize");
    exitThreadIfAsked("finalize");
    gInitialized = 0;
    return instanceStatus("FinalizeStatus", 0);
}
#endif

static int32_t getDeviceCountCall(uint32_t* count)
{
    recordCall("count;");
    callBack("count");
    exitThreadIfAsked("count");
    *count = gInitialized || !instanceStatus("CountsOnlyWhenInitialized", 0) ? deviceCount() : 0;
    return instanceStatus("GetDeviceCountStatus", 0);
}

static int32_t getDeviceAttributeI32Call(uint32_t index, uint32_t attribute, int32_t* value)
{
    char devicePath[kKeyPathSize];
    char name[kNameSize] = "";
    int found = 0;
    recordAttributeCall("i32", index, attribute);
    callBack("i32");
    exitThreadIfAsked("i32");
    if (index >= deviceCount()) {
        return kStatusBadIndex;
    }
    deviceKeyPath(index, devicePath);
    if (attributeValueName(attribute, 0x01000000u, name)) {
        found = readDword(devicePath, name, value);
    }
    return attributeStatus(devicePath, name, found, "GetDeviceAttributeI32Status");
}

static int32_t getDeviceAttributeUTF8Call(uint32_t index, uint32_t attribute, char* buffer)
{
    char devicePath[kKeyPathSize];
    char name[kNameSize] = "";
    int found = 0;
    recordAttributeCall("utf8", index, attribute);
    callBack("utf8");
    exitThreadIfAsked("utf8");
    if (index >= deviceCount()) {
        return kStatusBadIndex;
    }
    deviceKeyPath(index, devicePath);
    if (attributeValueName(attribute, 0x02000000u, name)) {
        DWORD type = 0;
        DWORD size = 0;
        char* data = readData(devicePath, name, &type, &size);
        if (data != NULL) {
            /* Byte for byte, no terminator added: misbehaving text is the point. */
            memcpy(buffer, data,
                   size < VYRPLUGIN_TEXT_BUFFER_SIZE ? size : VYRPLUGIN_TEXT_BUFFER_SIZE);
            free(data);
            found = 1;
        }
    }
    return attributeStatus(devicePath, name, found, "GetDeviceAttributeUTF8Status");
}

int32_t VYRPLUGIN_CALL vyrPlugin_initialize(void)
{
    const int32_t delay = enterExport();
    return leaveExport(initializeCall(), delay);
}

#ifndef KOVYR_TESTPLUGIN_NO_FINALIZE
int32_t VYRPLUGIN_CALL vyrPlugin_finalize(void)
{
    const int32_t delay = enterExport();
    return leaveExport(finalizeCall(), delay);
}
#endif

int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceCount(uint32_t* count)
{
    const int32_t delay = enterExport();
    return leaveExport(getDeviceCountCall(count), delay);
}

int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceAttributeI32(uint32_t index, uint32_t attribute,
                                                       int32_t* value)
{
    const int32_t delay = enterExport();
    return leaveExport(getDeviceAttributeI32Call(index, attribute, value), delay);
}

int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceAttributeUTF8(uint32_t index, uint32_t attribute,
                                                        char* buffer)
{
    const int32_t delay = enterExport();
    return leaveExport(getDeviceAttributeUTF8Call(index, attribute, buffer), delay);
}

/* --- Load-time code ---------------------------------------------------------------------- */

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        countLoad();
        callBack("load");
    }
    /* Not while the process ends: the library may be gone by then. */
    if (reason == DLL_PROCESS_DETACH && reserved == NULL) {
        callBack("unload");
    }
    return TRUE;
}
#else
__attribute__((constructor)) static void onLoad(void)
{
    countLoad();
    callBack("load");
}
__attribute__((destructor)) static void onUnload(void)
{
    callBack("unload");
}
#endif
