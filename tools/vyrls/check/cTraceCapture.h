#pragma once
// Puts a temporary file of vyrls' own first in KOVYRMGR_TRACE for the sessions opened while
// the object lives, so that vyrls reads what the library says about its enumeration whatever
// the user set: the destinations that the user named (the value is a "|"-separated list,
// kovyrmgr.h) follow it and still get every line. The variable is set back as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

class cTraceCapture {
public:
    cTraceCapture();
    ~cTraceCapture();
    cTraceCapture(const cTraceCapture&) = delete;
    cTraceCapture& operator=(const cTraceCapture&) = delete;

    bool capturing() const { return !tracePath.empty(); }
    // The messages written so far, each without its "[component|file|line] " prefix.
    std::vector<std::string> messages() const;

private:
    std::optional<std::u16string> userValue;  // none when the variable was unset
    std::filesystem::path tracePath;
};

}  // namespace nKoVyrLs_15_0
