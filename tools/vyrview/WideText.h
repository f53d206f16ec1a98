#pragma once
// UTF-8, in which the tool layer keeps its texts, and UTF-16, which the window's controls take.

#include <string>
#include <string_view>

namespace nKoVyrView_15_0 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// Line breaks as CR LF, as edit controls and the clipboard take them.
std::wstring withCrLf(std::wstring_view text);

}  // namespace nKoVyrView_15_0
