// The DLL that --check names when a plug-in's own DLLs are not all there: read from the import
// table of the file, which may be anything that lies where a plug-in is registered.

#include "tools/vyrls/check/MissingDependency.h"

#include "tests/support/cMachineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

TEST(MissingDependency, NamesTheImportThatTheSearchDoesNotFind)
{
    // Built to import kovyrtest_dependency, which lies in a folder of its own.
    const std::string library = nKoTestSupport::libraryPath("kovyrtest_needsdependency");
    const std::vector<std::string> imports = importedLibraries(library);
    EXPECT_NE(std::find(imports.begin(), imports.end(), "kovyrtest_dependency.dll"), imports.end());
    EXPECT_EQ(findMissingDependency(library, true), "kovyrtest_dependency.dll");
    // A library whose imports all load lacks nothing.
    EXPECT_EQ(findMissingDependency(nKoTestSupport::libraryPath("kovyrtest_dependency"), true),
              std::nullopt);
}

TEST(MissingDependency, AFileThatIsNoLibraryOrIsCutShortImportsNothing)
{
    const std::string library = nKoTestSupport::libraryPath("kovyrtest_needsdependency");
    std::ifstream stream(library, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 4096u);
    const std::string cases[] = {"",
                                 "MZ",
                                 "\x7f"
                                 "ELF",
                                 "not a library\n",
                                 whole.substr(0, 64),
                                 whole.substr(0, 512),
                                 whole.substr(0, 4096)};
    const std::string path = nKoTestSupport::testBinaryDirectory() + "/missing-dependency-cut.bin";
    for (const std::string& bytes : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_TRUE(importedLibraries(path).empty()) << bytes.size() << " bytes";
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace nKoVyrLs_15_0
