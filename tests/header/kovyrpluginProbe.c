/* The SDK header as a C plug-in author sees it: compiled as C, its values handed to the C++
 * side of the test for comparison. */
#include "include/kovyrplugin.h"

#include "tests/header/kovyrpluginProbe.h"

static const uint32_t kAttributes[] = {
    VYRPLUGIN_ATTR_DEVICE_CATEGORY,
    VYRPLUGIN_ATTR_PCI_BUS_NUMBER,
    VYRPLUGIN_ATTR_PCI_DEVICE_NUMBER,
    VYRPLUGIN_ATTR_PCI_FUNCTION_NUMBER,
    VYRPLUGIN_ATTR_UPSTREAM_LINK_ID,
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_COUNT,
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_LINK_ID,
    VYRPLUGIN_ATTR_MODEL_NAME,
    VYRPLUGIN_ATTR_UPSTREAM_MAP,
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_MAP,
    VYRPLUGIN_ATTR_DOWNSTREAM_PORT_VISIBLE_NAME,
    VYRPLUGIN_ATTR_TERMINAL_DEVICE_NAME,
};

static const int32_t kStatuses[] = {
    VYRPLUGIN_STATUS_OK,
    VYRPLUGIN_STATUS_INVALID_PARAM,
    VYRPLUGIN_STATUS_ATTRIBUTE_NOT_SUPPORTED,
    VYRPLUGIN_STATUS_NAMING_ROOT,
};

const uint32_t* sdkCAttributes(size_t* count)
{
    *count = sizeof kAttributes / sizeof kAttributes[0];
    return kAttributes;
}

const int32_t* sdkCStatuses(size_t* count)
{
    *count = sizeof kStatuses / sizeof kStatuses[0];
    return kStatuses;
}

unsigned sdkCTextBufferSize(void)
{
    return VYRPLUGIN_TEXT_BUFFER_SIZE;
}
