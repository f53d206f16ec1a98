/*
 * Saves the trace variable, sets it to a file named after the process ID with the saved value
 * behind it, and undoes both on destruction. The constructor records the path only once the
 * variable is set, so an empty tracePath tells the other methods that there is nothing to read or
 * restore. The destructor removes the file, so messages() has to be called before that.
 */
#include "tools/vyrls/check/cTraceCapture.h"

#include "kotumo/win32.h"

#include <fstream>
#include <system_error>

namespace nKoVyrLs_15_0 {
namespace {

using tWide = std::basic_string<WCHAR>;

// The separator of the library's list of trace destinations.
constexpr WCHAR kSeparator = '|';

const WCHAR* variableName()
{
    static constexpr WCHAR kName[] = {'K', 'O', 'V', 'Y', 'R', 'M', 'G', 'R',
                                      '_', 'T', 'R', 'A', 'C', 'E', 0};
    return kName;
}

// The variable's value; none when it is unset (an empty value is set).
std::optional<std::u16string> readVariable()
{
    // With too small a buffer the call returns the size needed, terminating zero included: "ab"
    // answers 3, and the second try fits. The value can grow between two calls, hence the further
    // attempt.
    std::vector<WCHAR> value(2);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A result of 0 means either unset or empty. Clearing the last error first keeps an older
        // code from passing for "not found".
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(variableName(), value.data(), DWORD(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::u16string();
        }
        if (length < value.size()) {
            return std::u16string(value.begin(), value.begin() + length);
        }
        value.resize(length);
    }
    return std::nullopt;
}

tWide wideOf(const std::u16string& units)
{
    return tWide(units.begin(), units.end());
}

}  // namespace

cTraceCapture::cTraceCapture() : userValue(readVariable())
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    const std::filesystem::path path =
        folder / ("vyrls-trace-" + std::to_string(GetCurrentProcessId()) + ".txt");
    // Process IDs are reused, so a file of this name may be left over from an earlier run, and its
    // lines could show up in messages().
    std::filesystem::remove(path, error);
    tWide value = wideOf(path.u16string());
    if (userValue && !userValue->empty()) {
        value += kSeparator;
        value += wideOf(*userValue);
    }
    if (SetEnvironmentVariableW(variableName(), value.c_str())) {
        tracePath = path;
    }
}

cTraceCapture::~cTraceCapture()
{
    if (!capturing()) {
        return;
    }
    const tWide restored = wideOf(userValue.value_or(std::u16string()));
    // A null pointer removes the variable, while an empty text would leave it set.
    SetEnvironmentVariableW(variableName(), userValue ? restored.c_str() : nullptr);
    std::error_code error;
    std::filesystem::remove(tracePath, error);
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
        // "[a|b|3] text" becomes "text"; a line without the separator is kept whole.
        const size_t end = line.find("] ");
        messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return messages;
}

}  // namespace nKoVyrLs_15_0
