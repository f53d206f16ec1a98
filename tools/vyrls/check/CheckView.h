#pragma once
// The report of vyrls --check, as text and as JSON.

#include "tools/vyrls/check/cEnumerationCheck.h"
#include "tools/vyrls/check/cPluginCheck.h"

#include <ostream>
#include <string>

namespace nKoVyrLs_15_0 {

void printCheck(std::ostream& out, const sPluginCheckReport& plugins,
                const sEnumerationReport& enumeration);
void printCheckJson(std::ostream& out, const sPluginCheckReport& plugins,
                    const sEnumerationReport& enumeration);
// "link of HostPortADev2 [05:00.1] below HostPortADev1 port Out runs at 2.5 GT/s x4, below ...",
// as --check says it.
std::string linkProblemText(const sLinkProblem& problem);

}  // namespace nKoVyrLs_15_0
