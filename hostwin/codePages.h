#pragma once
// Text conversions shared by hostwin's units: Windows-1252 (the host's ANSI
// code page), UTF-8 and UTF-16, and the case folding the registry sorts by.

#include <cstdint>
#include <string>
#include <string_view>

namespace nHostWin_15_0 {

// The UTF-16 unit for an ANSI byte. Windows maps the five bytes that 1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 controls of the
// same value, so every byte has one.
char16_t ansiToUnit(unsigned char byte);
// The ANSI byte for a UTF-16 unit; false when 1252 has none.
bool unitToAnsi(char16_t unit, unsigned char& byte);
// The upper-case unit of an ANSI byte, the key by which names compare.
char16_t foldAnsi(unsigned char byte);
// <0, 0, >0 in case-insensitive registry order.
int compareNames(std::string_view a, std::string_view b);
bool sameName(std::string_view a, std::string_view b);
// Equal for names that compare equal: a quick first test before sameName.
uint32_t nameHash(std::string_view name);

// UTF-8 to UTF-16. Each ill-formed sequence (its maximal subpart) becomes
// U+FFFD; `invalid` tells whether there was one.
std::u16string utf8ToUtf16(const char* text, size_t length, bool& invalid);
// UTF-16 to UTF-8; each lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(const char16_t* text, size_t length, bool& invalid);
// The same for a NUL-terminated text, as the wide Win32 calls take their names.
std::string utf16ToUtf8(const char16_t* text);
// UTF-16 to ANSI; each character 1252 lacks becomes `replacement`.
std::string utf16ToAnsi(const char16_t* text, size_t length, char replacement, bool& usedDefault);

}  // namespace nHostWin_15_0
