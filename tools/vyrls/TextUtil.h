#pragma once
// Text helpers of vyrls: every byte that reaches the output goes through here,
// so that what vyrls prints is valid UTF-8 whatever a plug-in reported.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nKoVyrLs_15_0 {

// The pieces one after the other.
std::string join(std::initializer_list<std::string_view> pieces);

// Invalid UTF-8 sequences become U+FFFD; control characters other than tab become '?'.
std::string sanitizeUtf8(std::string_view text);

// The text as a Graphviz quoted string, quotes included.
std::string dotString(std::string_view text);

// How the text views show a value that the device does not have (JSON writes null).
inline constexpr const char* kAbsent = "(none)";

// Terminal columns the UTF-8 text takes: East Asian wide and fullwidth
// characters take two, combining marks and zero-width characters none.
size_t displayWidth(std::string_view text);

// "bb:dd.f" in lower-case hexadecimal, as lspci writes a PCI location.
std::string formatLocation(uint32_t handle);

// Reads "bb:dd.f" (hexadecimal bus and device, function 0 to 7); false if malformed.
bool parseLocation(std::string_view text, uint8_t& bus, uint8_t& device, uint8_t& function);

}  // namespace nKoVyrLs_15_0
