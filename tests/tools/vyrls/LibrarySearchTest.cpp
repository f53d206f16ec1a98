// vyrls --check and --capture load the bridge library and the plug-ins from where the
// library does: the same cases as kodynlib's.

#include <gtest/gtest.h>

#include "tests/support/librarySearchCases.h"
#include "tools/vyrls/check/LibrarySearch.h"

namespace {

TEST(LibrarySearchTest, LoadsFromWhereTheLibraryLoads)
{
    nKoTestSupport::expectTheLibrarySearch([](const std::string& name, DWORD& error) {
        return nKoVyrLs_15_0::loadLibraryAsKovyrmgr(
            nKoVyrLs_15_0::tWideText(name.begin(), name.end()), error);
    });
}

}  // namespace
