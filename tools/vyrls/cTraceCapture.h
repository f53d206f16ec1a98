#pragma once
// Points KOVYRMGR_TRACE at a temporary file for the sessions opened while the object
// lives, so that vyrls can read what the library says about its enumeration. A trace
// that the user set is left alone, an empty one too; the capture then holds nothing.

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
    std::string tracePath;
};

}  // namespace nKoVyrLs_15_0
