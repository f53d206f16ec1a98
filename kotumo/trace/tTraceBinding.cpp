#include "kotumo/trace/tTraceBinding.h"

#include <vector>

#include "kotumo/trace/tConsoleTraceDestination.h"
#include "kotumo/trace/tTrace.h"
#include "kotumo/trace/tTraceLineLayout.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {
namespace {

constexpr const char* kSourceFile = "tTraceBinding";
constexpr const char* kBlanks = " \t\r\n";
// A name too long to be used is shown with this many bytes, so that the line keeps its reason.
constexpr size_t kShownNameBytes = 64;

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

bool namesDebugger(const std::string& name)
{
    const std::string debugger = kTraceToDebugger;
    if (name.size() != debugger.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
        if (c != debugger[i]) {
            return false;
        }
    }
    return true;
}

sTraceRequest requestFor(const std::string& name)
{
    using eKind = sTraceRequest::eKind;
    if (namesDebugger(name)) {
        return {eKind::kDebugger, name, ""};
    }
    if (name == "-") {
        // Standard output is the application's, and may be a pipe that blocks.
        return {eKind::kRefused, name, "\"-\" names no file; name a file, or debugger"};
    }
    if (name.size() >= kTraceNameLimit) {
        return {eKind::kRefused, name,
                "the name is " + std::to_string(name.size()) + " bytes long; at most " +
                    std::to_string(kTraceNameLimit - 1) + " are accepted"};
    }
    return {eKind::kFile, name, ""};
}

// A name too long to be used only by its start, cut before a UTF-8 continuation byte.
std::string shownName(const std::string& name)
{
    if (name.size() < kTraceNameLimit) {
        return name;
    }
    size_t end = kShownNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end) + "...";
}

// One line on the debugger output, with the prefix of a trace line.
void reportRefusal(const std::string& name, const std::string& refusal, uint32_t line)
{
    char prefix[128];
    writeTracePrefix(prefix, sizeof prefix, {"kovyrmgr", kSourceFile, line});
    debugPrintf("%s%s: \"%s\" is not used: %s\n", prefix, kTraceVariable, shownName(name).c_str(),
                refusal.c_str());
}

std::string utf8Of(const WCHAR* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::vector<sTraceRequest> parseTraceValue(const std::string& value)
{
    std::vector<sTraceRequest> requests;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(kTraceSeparator, start);
        end = end == std::string::npos ? value.size() : end;
        const std::string name = trimmed(value.substr(start, end - start));
        if (!name.empty()) {
            requests.push_back(requestFor(name));
        }
        start = end + 1;
    }
    return requests;
}

std::string readTraceVariable()
{
    // The wide form: a path beyond the ANSI code page arrives whole.
    const std::string ascii = kTraceVariable;
    const std::vector<WCHAR> name(ascii.c_str(), ascii.c_str() + ascii.size() + 1);
    std::vector<WCHAR> value(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetEnvironmentVariableW(name.data(), value.data(), DWORD(value.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < value.size()) {
            return utf8Of(value.data(), static_cast<int>(length));
        }
        value.resize(length);  // it needs `length` with its NUL; it may grow once meanwhile
    }
    return std::string();
}

tTraceBinding::tTraceBinding()
{
    for (const sTraceRequest& request : parseTraceValue(readTraceVariable())) {
        bind(request);
    }
    if (destinations.empty()) {
        return;
    }
    tTrace& trace = libraryTrace();
    trace.speakTo(&destinations);
    tracing = trace.speaking();
}

void tTraceBinding::bind(const sTraceRequest& request)
{
    switch (request.kind) {
        case sTraceRequest::eKind::kDebugger:
            destinations.add(libraryTrace().destination());
            return;
        case sTraceRequest::eKind::kRefused:
            reportRefusal(request.name, request.refusal, __LINE__);
            return;
        case sTraceRequest::eKind::kFile:
            break;
    }
    auto file = std::make_unique<tFileTraceDestination>(request.name);
    if (!file->isOpen()) {
        reportRefusal(request.name, file->refusal(), __LINE__);
        return;
    }
    destinations.add(file.get());
    files.push_back(std::move(file));
}

tTraceBinding::~tTraceBinding()
{
    if (tracing) {
        // Must come before `file` is destroyed, which happens after this body: the trace holds a
        // plain pointer to it.
        libraryTrace().speakTo(nullptr);
    }
}

}  // namespace nKoTumo_15_0
