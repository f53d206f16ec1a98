#pragma once
// Text conversion between the ANSI code page, UTF-16 and UTF-8 through the
// system's converters. Each function does nothing when the status already holds
// an error, and leaves its output as it was when it fails.

#include <string>

#include "kotumo/tTumoStatus.h"
#include "kotumo/win32.h"

namespace nKoTumo_15_0 {
using tWideString = std::basic_string<WCHAR>;
}

namespace nKoPlatform_15_0 {

using nKoTumo_15_0::tTumoStatus;
using nKoTumo_15_0::tWideString;

// CP_ACP text to UTF-16. Bytes the code page rejects give -313325.
void ansiToWide(const char* text, tWideString& out, tTumoStatus& status);
// UTF-16 to UTF-8. Invalid UTF-16 (a lone surrogate) gives -313325.
void wideToUtf8(const WCHAR* text, std::string& out, tTumoStatus& status);
// Both steps on the same status.
void ansiToUtf8(const char* text, std::string& out, tTumoStatus& status);

}  // namespace nKoPlatform_15_0
