/*
 * sampleplugin - a minimal kovyrmgr plug-in library.
 *
 * It reports a fixed table of two link endpoint devices: the expansion chassis
 * of an extension link whose endpoint functions have no driver installed, so
 * that the Windows device tree does not announce them. A real plug-in would
 * find its devices by its own means (a vendor driver, a management network)
 * and take a fresh snapshot in vyrPlugin_initialize.
 *
 * The table shows both ways of describing where a device sits:
 *   - the first device gives its link identifiers itself: the PCI bus on which
 *     the bridge of its upstream port sits, and per downstream port the bus
 *     directly behind that port's bridge;
 *   - the second gives relative maps instead, slot path text from its own PCI
 *     function to the bridge of its upstream port, and kovyrmgr derives the
 *     link identifier from the PCI bridge topology.
 *
 * Build it as sampleplugin.dll and register it under HKEY_LOCAL_MACHINE:
 *   [HKEY_LOCAL_MACHINE\SOFTWARE\Tessaro\VYR Manager\Plugins\Sample]
 *   "VyrPluginInterfaceVersion"=dword:00000001
 *   "VyrPluginPath"="sampleplugin.dll"
 * A bare file name is looked up in the folder of the application first.
 */
#include "kovyrplugin.h"

#include <stddef.h>
#include <string.h>

#define SAMPLE_NO_LINK (-1) /* not given: kovyrmgr derives it from the map */
#define SAMPLE_MAX_PORTS 2

struct samplePort {
    const char* visibleName;
    int32_t linkId;  /* or SAMPLE_NO_LINK and a map */
    const char* map; /* NULL when linkId is given */
};

struct sampleDevice {
    int32_t bus, device, function; /* PCI location of the device's own function */
    const char* modelName;
    int32_t category;
    const char* terminalName; /* NULL: the device is named after the naming root above it */
    int32_t upstreamLinkId;   /* or SAMPLE_NO_LINK and upstreamMap */
    const char* upstreamMap;  /* NULL: no upstream link at all */
    int32_t portCount;
    struct samplePort ports[SAMPLE_MAX_PORTS];
};

static const struct sampleDevice sampleDevices[] = {
    /* Hangs on the port whose bridge has secondary bus 5; its own port leads to bus 7. */
    {0x05,
     0x00,
     0x1,
     "Tessaro XC-4 Expansion Chassis",
     2,
     NULL,
     0x05,
     NULL,
     1,
     {{"Out", 0x07, NULL}}},
    /* At 07:00.1, beside its upstream port's bridge at 07:00.0: "-" climbs from the
     * device's own function to the bridge above its bus, "d0f0" steps down to 07:00.0. */
    {0x07,
     0x00,
     0x1,
     "Tessaro XC-4 Expansion Chassis",
     2,
     NULL,
     SAMPLE_NO_LINK,
     "-,d0f0",
     0,
     {{NULL, 0, NULL}}},
};

#define SAMPLE_DEVICE_COUNT (sizeof sampleDevices / sizeof sampleDevices[0])

/* kovyrmgr never calls a plug-in from two threads at once, so a plain flag will do. */
static int sampleInitialized = 0;

static const struct sampleDevice* findDevice(uint32_t index)
{
    if (!sampleInitialized || index >= SAMPLE_DEVICE_COUNT) {
        return NULL;
    }
    return &sampleDevices[index];
}

/* Copies text into the host's 256-byte buffer, cutting it at 255 bytes. */
static int32_t answerText(char* buffer, const char* text)
{
    size_t length;
    if (text == NULL) {
        return VYRPLUGIN_STATUS_ATTRIBUTE_NOT_SUPPORTED;
    }
    length = strlen(text);
    if (length >= VYRPLUGIN_TEXT_BUFFER_SIZE) {
        length = VYRPLUGIN_TEXT_BUFFER_SIZE - 1;
    }
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return VYRPLUGIN_STATUS_OK;
}

static int32_t answerNumber(int32_t* value, int32_t number)
{
    if (number == SAMPLE_NO_LINK) {
        return VYRPLUGIN_STATUS_ATTRIBUTE_NOT_SUPPORTED;
    }
    *value = number;
    return VYRPLUGIN_STATUS_OK;
}

VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_initialize(void)
{
    sampleInitialized = 1;
    return VYRPLUGIN_STATUS_OK;
}

VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_finalize(void)
{
    sampleInitialized = 0;
    return VYRPLUGIN_STATUS_OK;
}

VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceCount(uint32_t* count)
{
    if (!sampleInitialized) {
        return VYRPLUGIN_STATUS_INVALID_PARAM;
    }
    *count = (uint32_t)SAMPLE_DEVICE_COUNT;
    return VYRPLUGIN_STATUS_OK;
}

VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceAttributeI32(uint32_t index,
                                                                        uint32_t attribute,
                                                                        int32_t* value)
{
    const struct sampleDevice* device = findDevice(index);
    const uint32_t port = attribute & 0xFFu;
    if (device == NULL) {
        return VYRPLUGIN_STATUS_INVALID_PARAM;
    }
    if ((attribute & ~0xFFu) == VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID) {
        if (port >= (uint32_t)device->portCount) {
            return VYRPLUGIN_STATUS_INVALID_PARAM;
        }
        return answerNumber(value, device->ports[port].linkId);
    }
    switch (attribute) {
        case VYRPLUGIN_ATTR_DEVICE_CATEGORY:
            return answerNumber(value, device->category);
        case VYRPLUGIN_ATTR_PCI_BUS_NUMBER:
            return answerNumber(value, device->bus);
        case VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER:
            return answerNumber(value, device->device);
        case VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER:
            return answerNumber(value, device->function);
        case VYRPLUGIN_ATTR_UPSTREAM_LINK_ID:
            return answerNumber(value, device->upstreamLinkId);
        case VYRPLUGIN_ATTR_DOWNSTREAM_PORT_COUNT:
            return answerNumber(value, device->portCount);
        default:
            return VYRPLUGIN_STATUS_INVALID_PARAM;
    }
}

VYRPLUGIN_EXPORT int32_t VYRPLUGIN_CALL vyrPlugin_getDeviceAttributeUTF8(uint32_t index,
                                                                         uint32_t attribute,
                                                                         char* buffer)
{
    const struct sampleDevice* device = findDevice(index);
    const uint32_t base = attribute & ~0xFFu;
    const uint32_t port = attribute & 0xFFu;
    if (device == NULL) {
        return VYRPLUGIN_STATUS_INVALID_PARAM;
    }
    if (base == VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP ||
        base == VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME) {
        if (port >= (uint32_t)device->portCount) {
            return VYRPLUGIN_STATUS_INVALID_PARAM;
        }
        return answerText(buffer, base == VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP
                                      ? device->ports[port].map
                                      : device->ports[port].visibleName);
    }
    switch (attribute) {
        case VYRPLUGIN_ATTR_MODEL_NAME:
            return answerText(buffer, device->modelName);
        case VYRPLUGIN_ATTR_UPSTREAM_MAP:
            return answerText(buffer, device->upstreamMap);
        case VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME:
            return answerText(buffer, device->terminalName);
        default:
            return VYRPLUGIN_STATUS_INVALID_PARAM;
    }
}
