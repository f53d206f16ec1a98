/* Built once per C standard: the public header must compile cleanly in each. */
#include "include/kovyrmgr.h"

void KOVYR_PROBE(int32_t status, const char** name, const char** text);

void KOVYR_PROBE(int32_t status, const char** name, const char** text)
{
    *name = kovyrmgr_statusName(status);
    *text = kovyrmgr_statusText(status);
}
