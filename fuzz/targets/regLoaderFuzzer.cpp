// The host's .reg loader over any bytes. A file it refuses leaves the registry
// exactly as it was and names itself, a line and a reason; a file it accepts
// is accepted again, and importing it twice gives the state of importing once.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/cFuzzInput.h"
#include "fuzz/support/registryDump.h"
#include "hostwin/hostwinTest.h"

namespace {

constexpr const char* kName = "fuzz.reg";

// "fuzz.reg:<line>: <reason>"
bool wellFormedError(const char* error)
{
    const size_t prefix = std::strlen(kName);
    if (std::strncmp(error, kName, prefix) != 0 || error[prefix] != ':') {
        return false;
    }
    const char* p = error + prefix + 1;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
    return p > digits && p[0] == ':' && p[1] == ' ' && p[2] != '\0';
}

// Something the input cannot have written, to see that a refusal keeps it.
void seedRegistry()
{
    nKoFuzz::writeValue("SOFTWARE\\KovyrFuzz\\Before", "kept", 1, std::string("yes", 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy without a terminator: the loader is given a size.
    std::vector<char> text(data, data + size);
    hostwin_clearRegistry();
    seedRegistry();
    const std::string before = nKoFuzz::dumpRegistry();
    const char* error = hostwin_loadRegistryText(text.data(), text.size(), kName);
    if (error != nullptr) {
        FUZZ_CHECK(wellFormedError(error));
        FUZZ_CHECK(nKoFuzz::dumpRegistry() == before);
        hostwin_clearRegistry();
        return 0;
    }
    const std::string once = nKoFuzz::dumpRegistry();
    FUZZ_CHECK(hostwin_loadRegistryText(text.data(), text.size(), kName) == nullptr);
    FUZZ_CHECK(nKoFuzz::dumpRegistry() == once);
    hostwin_clearRegistry();
    return 0;
}
