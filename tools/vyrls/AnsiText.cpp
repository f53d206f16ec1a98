/*
 * Tells valid UTF-8 from other text by a strict trial conversion to UTF-16, and turns other text
 * into UTF-8 by way of UTF-16. Any step that fails hands back the input bytes with the flag still
 * false.
 */
#include "tools/vyrls/AnsiText.h"

#include <climits>
#include <vector>

#include "kotumo/win32.h"

namespace nKoVyrLs_15_0 {
namespace {

// The UTF-16 form of `text` in `codePage`; false when the code page refuses it.
bool toWide(UINT codePage, std::string_view text, std::vector<WCHAR>& wide)
{
    const int length = static_cast<int>(text.size());
    const int units =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    // An empty text ends here too, since the call refuses a length of 0; isUtf8 therefore accepts
    // it beforehand.
    if (units <= 0) {
        return false;
    }
    wide.resize(static_cast<size_t>(units));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                               units) == units;
}

}  // namespace

bool isUtf8(std::string_view text)
{
    std::vector<WCHAR> wide;
    return text.empty() || (text.size() <= INT_MAX && toWide(CP_UTF8, text, wide));
}

std::string decodeAnsiText(std::string_view text, bool& decoded)
{
    decoded = false;
    std::vector<WCHAR> wide;
    // A text over INT_MAX bytes also fails isUtf8, so the size is tested again before toWide casts
    // it to int.
    if (isUtf8(text) || text.size() > INT_MAX || !toWide(CP_ACP, text, wide)) {
        return std::string(text);
    }
    const int units = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::string(text);
    }
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr) !=
        bytes) {
        return std::string(text);
    }
    decoded = true;
    return utf8;
}

}  // namespace nKoVyrLs_15_0
