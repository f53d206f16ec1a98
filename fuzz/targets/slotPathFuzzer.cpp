// Slot paths: parsing any text stays inside it and leaves a path whose text
// form parses back to the same path; relative navigation and pushChild keep
// that property, and an error status stops every operation.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/support/cFuzzInput.h"
#include "koerr/koerrStatusCodes.h"
#include "platform/containers/cAllocator.h"
#include "platform/slotpath/cSlotPath.h"

namespace {

using nKoFuzz::cFuzzInput;
using nKoPlatform_15_0::cAllocator;
using nKoPlatform_15_0::cSlotPath;
using nKoTumo_15_0::tTumoStatus;

// The root bus and the elements in their order make up the whole comparison.
bool samePath(const cSlotPath& a, const cSlotPath& b)
{
    return a.rootBus() == b.rootBus() && std::ranges::equal(a.elements(), b.elements());
}

// The text form is "MR", two upper-case digits, ":", then two-digit steps.
void checkTextForm(const std::string& text, const cSlotPath& path)
{
    // An element takes two digits, with a comma between elements: two elements give 5 + 3 * 2 - 1
    // = 10 characters, as in "MR00:08,10".
    FUZZ_CHECK(text.size() == 5 + (path.elements().empty() ? 0 : 3 * path.elements().size() - 1));
    FUZZ_CHECK(text.compare(0, 2, "MR") == 0 && text[4] == ':');
    for (size_t i = 5; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        // Counted from index 5, each third character is a comma: in "MR00:08,10" that is index 7.
        FUZZ_CHECK((i - 5) % 3 == 2 ? c == ',' : digit);
    }
}

void checkRoundTrip(const cSlotPath& path)
{
    tTumoStatus status;
    std::string text;
    path.toString(text, status);
    FUZZ_CHECK(!status.isError());
    checkTextForm(text, path);
    cAllocator buffer;
    // The two ways of writing a path must give the same text.
    path.toText(buffer, status);
    FUZZ_CHECK(!status.isError() && text == buffer.c_str());
    cSlotPath again;
    again.setFromText(text.c_str(), status);
    FUZZ_CHECK(!status.isError());
    FUZZ_CHECK(samePath(path, again));
}

// Runs the operations with a status that already holds an error; path, output and code must stay
// as they were. The code is one that the checks below do not accept from these operations, so an
// overwritten status would show.
void checkErrorStops(cSlotPath& path, const std::string& text)
{
    const cSlotPath before = path;
    tTumoStatus status;
    status.code = koerr::kotumoerr_memoryFull;
    path.setFromText(text.c_str(), status);
    path.applyRelativePath(text, status);
    path.pushChild(1, 2, status);
    std::string out = "unchanged";
    path.toString(out, status);
    FUZZ_CHECK(status.code == koerr::kotumoerr_memoryFull);
    FUZZ_CHECK(out == "unchanged");
    FUZZ_CHECK(samePath(path, before));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cFuzzInput input(data, size);
    cSlotPath path;
    tTumoStatus status;
    // An exact-size copy with its NUL, so that any read past it is reported.
    const std::string first = input.text();
    std::vector<char> text(first.begin(), first.end());
    text.push_back('\0');
    path.setFromText(text.data(), status);
    // Malformed text is an allowed result, and the path must be usable even then, so the round
    // trip runs in both cases.
    FUZZ_CHECK(status.code == 0 || status.code == koerr::kPlatformErrMalformedText);
    checkRoundTrip(path);

    while (!input.empty()) {
        tTumoStatus step;
        if (input.flag()) {
            const size_t depth = path.elements().size();
            const std::string relative = input.text();
            path.applyRelativePath(relative, step);
            FUZZ_CHECK(step.code == 0 || step.code == koerr::kPlatformErrMalformedText);
            // An empty relative path has to keep the depth.
            FUZZ_CHECK(!relative.empty() || path.elements().size() == depth);
        } else {
            const uint8_t device = input.byte();
            const uint8_t function = input.byte();
            path.pushChild(device, function, step);
            FUZZ_CHECK(step.code == 0);
            // The new step comes first in the list. The cast drops what does not fit in a byte:
            // device 33 and function 1 give 265, stored as 9.
            FUZZ_CHECK(path.elements().front() == static_cast<uint8_t>((device << 3) | function));
        }
        checkRoundTrip(path);
    }
    checkErrorStops(path, first);
    return 0;
}
