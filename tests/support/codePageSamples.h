#pragma once
// Non-ASCII text in the ANSI code page the test runs under: 1252 on the host and
// in the default Wine prefix, 932 in the Japanese one (65001 when a prefix is made
// with a UTF-8 ANSI code page). Tests that store or convert ANSI text take their
// samples from here, so one source runs under each.

#include <string>

#include "kotumo/win32.h"

namespace nKoTestSupport {

struct sCodePageSample {
    unsigned codePage = 0;
    std::string ansi;       // non-ASCII text in the code page
    std::string utf8;       // the same text in UTF-8
    std::u16string utf16;   // and in UTF-16
    std::string malformed;  // bytes the code page refuses; empty where every byte is a character
};

// The sample of the active code page; codePage 0 when there is none for it.
inline sCodePageSample activeCodePageSample()
{
    switch (GetACP()) {
        case 1252:
            return {1252, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC", u"Caf\u00E9 \u20AC", ""};
        case 932:
            // Katakana "kana" twice over, and a lead byte that no trail byte follows.
            return {932, "\x83\x4A\x83\x5E\x83\x4A\x83\x69",
                    "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A", u"\u30AB\u30BF\u30AB\u30CA",
                    "a\x82"};
        case 65001:
            return {65001, "Caf\xC3\xA9", "Caf\xC3\xA9", u"Caf\u00E9", "a\xC3"};
        default:
            return {};
    }
}

}  // namespace nKoTestSupport
