/* Prints the Python table of status names, bindings/python/kovyrmgr/_statuses.py, from
 * the header's own functions: ctypes cannot call static inline functions, so the
 * package carries this copy and a test keeps it equal to the header. */
#include "include/kovyrmgr.h"

#include <stdio.h>

/* Every code the header names lies well inside this range. */
#define KOVYR_SCAN_LIMIT 1000000

static void printLiteral(const char* text)
{
    putchar('"');
    for (const unsigned char* c = (const unsigned char*)text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') {
            printf("\\%c", *c);
        } else if (*c < 0x20 || *c == 0x7F) {
            printf("\\x%02x", *c);
        } else {
            putchar(*c);
        }
    }
    putchar('"');
}

int main(void)
{
    printf(
        "# Generated from include/kovyrmgr.h (kovyrmgr_statusName, kovyrmgr_statusText) by\n"
        "# tests/python/statusTable.c; a test keeps the two equal. After a change of the header:\n"
        "#     build/host/bin/kovyr_status_table > bindings/python/kovyrmgr/_statuses.py\n"
        "\"\"\"Names and one-line meanings of the status codes.\"\"\"\n"
        "\n"
        "from typing import Dict, Tuple\n"
        "\n"
        "STATUSES: Dict[int, Tuple[str, str]] = {\n");
    for (long code = -KOVYR_SCAN_LIMIT; code <= KOVYR_SCAN_LIMIT; ++code) {
        const char* name = kovyrmgr_statusName((int32_t)code);
        if (name == NULL) {
            continue;
        }
        const char* text = kovyrmgr_statusText((int32_t)code);
        printf("    %ld: (", code);
        printLiteral(name);
        printf(", ");
        printLiteral(text != NULL ? text : "");
        printf("),\n");
    }
    printf("}\n");
    return 0;
}
