#pragma once
// Host only: hostwin's ANSI code page is UTF-8 while the object lives. 1252
// gives every byte a character, so a case that needs bytes the code page
// refuses (a double-byte page's lone lead byte on Windows) takes UTF-8's
// unfinished sequences instead.

#include <gtest/gtest.h>

#include "hostwin/hostwinTest.h"

namespace nKoPlatformTest {

class cUtf8AnsiCodePage {
public:
    cUtf8AnsiCodePage() { EXPECT_TRUE(hostwin_setAnsiCodePage(65001)); }
    ~cUtf8AnsiCodePage() { hostwin_setAnsiCodePage(1252); }
    cUtf8AnsiCodePage(const cUtf8AnsiCodePage&) = delete;
    cUtf8AnsiCodePage& operator=(const cUtf8AnsiCodePage&) = delete;
};

}  // namespace nKoPlatformTest
