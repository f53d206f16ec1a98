/*
 * Builds the one-line message for a status code from what the kovyrmgr library knows, with a
 * general phrase for the rest.
 */
#include "tools/vyrls/StatusText.h"

#include "include/kovyrmgr.h"

namespace nKoVyrLs_15_0 {

sStatusInfo describeStatus(int32_t code)
{
    const char* name = kovyrmgr_statusName(code);
    const char* meaning = kovyrmgr_statusText(code);
    if (name != nullptr && meaning != nullptr) {
        return {name, meaning};
    }
    // Covers -313999 to -313000 and must come before the test for negative codes, which would take
    // them too.
    if (code <= -313000 && code > -314000) {
        return {"", "status of the PCI bridge driver library"};
    }
    if (code < 0) {
        return {"", "error passed on from a plug-in or the platform"};
    }
    return {"", "warning"};
}

std::string statusText(int32_t code)
{
    const sStatusInfo info = describeStatus(code);
    std::string text = std::to_string(code);
    // An unnamed code gives "7: warning", without a double space.
    if (*info.name != '\0') {
        text += ' ';
        text += info.name;
    }
    text += ": ";
    text += info.meaning;
    return text;
}

}  // namespace nKoVyrLs_15_0
