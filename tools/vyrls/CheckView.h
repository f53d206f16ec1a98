#pragma once
// The report of vyrls --check, as text and as JSON.

#include "tools/vyrls/cEnumerationCheck.h"
#include "tools/vyrls/cPluginCheck.h"

#include <ostream>

namespace nKoVyrLs_15_0 {

void printCheck(std::ostream& out, const sPluginCheckReport& plugins,
                const sEnumerationReport& enumeration);
void printCheckJson(std::ostream& out, const sPluginCheckReport& plugins,
                    const sEnumerationReport& enumeration);

}  // namespace nKoVyrLs_15_0
