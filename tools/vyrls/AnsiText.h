#pragma once
// Texts that are not UTF-8. The built-in plug-in answers the device properties it
// reads ("modelName", the port names, "vyrTerminalDeviceName", and the names made
// from them) exactly as the registry's ANSI interface returns them, in the active
// code page; vyrls shows such a text decoded from that code page.

#include <string>
#include <string_view>

namespace nKoVyrLs_15_0 {

// Valid UTF-8 (as the system's strict decoder takes it).
bool isUtf8(std::string_view text);

// A text that is not valid UTF-8, decoded from the active ANSI code page into
// UTF-8, and `decoded` true; otherwise the text unchanged and `decoded` false.
std::string decodeAnsiText(std::string_view text, bool& decoded);

// The marker --json writes beside a decoded value.
inline constexpr const char* kAnsiEncoding = "ansi";

}  // namespace nKoVyrLs_15_0
