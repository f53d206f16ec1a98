/*
 * Redirects the library's trace to a file named after this process and hands its lines back as
 * messages. The constructor fills tracePath only if it could set the variable, and with an empty
 * tracePath messages and the destructor do nothing. The object must exist before the session whose
 * trace is wanted.
 */
#include "tools/vyrls/cTraceCapture.h"

#include "kotumo/win32.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace nKoVyrLs_15_0 {
namespace {

constexpr const char* kTraceVariable = "KOVYRMGR_TRACE";

// Set at all, empty included: an empty value asks for a silent library.
bool userAskedForTrace()
{
    char probe[2] = {};
    // An empty value gives 0 as well, so only the last error tells it from a missing variable; it
    // is cleared first so that no old error decides.
    SetLastError(ERROR_SUCCESS);
    return GetEnvironmentVariableA(kTraceVariable, probe, sizeof probe) != 0 ||
           GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace

cTraceCapture::cTraceCapture()
{
    if (userAskedForTrace()) {
        return;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    const std::string name = "vyrls-trace-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string path = (folder / name).string();
    // Process ids are reused, so an earlier run may have left a file of the same name.
    std::remove(path.c_str());
    if (SetEnvironmentVariableA(kTraceVariable, path.c_str())) {
        tracePath = path;
    }
}

cTraceCapture::~cTraceCapture()
{
    if (!capturing()) {
        return;
    }
    SetEnvironmentVariableA(kTraceVariable, nullptr);
    std::remove(tracePath.c_str());
}

std::vector<std::string> cTraceCapture::messages() const
{
    std::vector<std::string> messages;
    if (!capturing()) {
        return messages;
    }
    std::ifstream file(tracePath, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "[a|b|12] text" gives "text"; a line without "] " is kept whole.
        const size_t end = line.find("] ");
        messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return messages;
}

}  // namespace nKoVyrLs_15_0
