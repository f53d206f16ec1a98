#include "tests/support/librarySearchCases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "kotumo/win32Handles.h"
#include "tests/support/cLoaderScene.h"
#include "tests/support/cMachineFixture.h"

namespace nKoTestSupport {
namespace {

using nKoTumo_15_0::tModuleHandle;

constexpr const char* kPlanted = "kovyrplanted";

// The test library, a file that is no library, or a library that imports one kept in
// the folder "fixture-dependency" beside the test program.
enum class eCopy { kLibrary, kBroken, kNeedsDependency };

struct sPlant {
    const char* folder;  // below the scene's folder
    eCopy copy;
};

// A PATH entry: a folder of the scene, as given (relative to the current directory,
// "current"), absolute, or absolute in the long UNC form "\\?\C:\..."; or a folder
// beside the test program.
enum class eEntry { kRelative, kAbsolute, kUnc, kBesideProgram };

struct sEntry {
    eEntry kind;
    const char* folder;
};

struct sCase {
    const char* label;
    std::vector<sPlant> plants;
    std::vector<sEntry> path;
    const char* name;        // "*" stands for the scene's drive letter
    const char* loadedFrom;  // the folder the module comes from; null: it fails
    DWORD error;             // the failure's Win32 error
    bool windowsOnly;        // hostwin has no UNC folders, the host resolves dependencies itself
};

// The folder part of a loaded module's file name, after its last separator.
std::string moduleFolderName(HMODULE module)
{
    char path[1024] = {};
    GetModuleFileNameA(module, path, sizeof path);
    const std::string text = path;
    const size_t file = text.find_last_of("\\/");
    if (file == std::string::npos || file == 0) {
        return std::string();
    }
    const size_t folder = text.find_last_of("\\/", file - 1);
    return text.substr(folder == std::string::npos ? 0 : folder + 1, file - (folder + 1));
}

std::string binaryFolderName()
{
    return std::filesystem::path(testBinaryDirectory()).filename().string();
}

void buildScene(cLoaderScene& scene, const sCase& c)
{
    for (const sPlant& plant : c.plants) {
        if (plant.copy == eCopy::kBroken) {
            const std::string extension =
                std::filesystem::path(libraryPath("x")).extension().string();
            scene.plantText(plant.folder, kPlanted + extension, "not a library\n");
            continue;
        }
        const char* source =
            plant.copy == eCopy::kLibrary ? "kodynlibtest" : "kovyrtest_needsdependency";
        scene.plant(libraryPath(source), plant.folder, kPlanted);
    }
    scene.enter("current");
    std::vector<std::string> entries;
    for (const sEntry& entry : c.path) {
        switch (entry.kind) {
            case eEntry::kRelative:
                entries.push_back(std::string("..\\") + entry.folder);
                break;
            case eEntry::kAbsolute:
                entries.push_back(scene.windowsFolder(entry.folder));
                break;
            case eEntry::kUnc:
                entries.push_back("\\\\?\\" + scene.windowsFolder(entry.folder));
                break;
            case eEntry::kBesideProgram:
                entries.push_back(testBinaryDirectory() + "\\" + entry.folder);
                break;
        }
    }
    scene.prependSearchPath(entries);
}

std::string nameOf(const cLoaderScene& scene, const char* name)
{
    std::string text = name;
    if (!text.empty() && text[0] == '*') {
        text.replace(0, 1, scene.windowsFolder("").substr(0, 1));
    }
    return text;
}

}  // namespace

void expectTheLibrarySearch(const tLibraryLoad& load)
{
    const std::string beside = binaryFolderName();
    // clang-format off
    const sCase cases[] = {
        // label, planted copies, PATH entries, name, loaded from (null: fails), error, Windows only
        {"only in the current directory", {{"current", eCopy::kLibrary}}, {},
         "kovyrplanted.dll", nullptr, ERROR_MOD_NOT_FOUND, false},
        {"in a relative PATH folder", {{"planted", eCopy::kLibrary}},
         {{eEntry::kRelative, "planted"}}, "kovyrplanted.dll", nullptr, ERROR_MOD_NOT_FOUND, false},
        {"in the current directory and an absolute PATH folder",
         {{"current", eCopy::kLibrary}, {"onpath", eCopy::kLibrary}},
         {{eEntry::kAbsolute, "onpath"}}, "kovyrplanted.dll", "onpath", 0, false},
        {"in the PATH folder after a missing one", {{"onpath", eCopy::kLibrary}},
         {{eEntry::kAbsolute, "missing"}, {eEntry::kAbsolute, "onpath"}}, "kovyrplanted.dll",
         "onpath", 0, false},
        {"a broken copy in the first PATH folder ends the search",
         {{"first", eCopy::kBroken}, {"second", eCopy::kLibrary}},
         {{eEntry::kAbsolute, "first"}, {eEntry::kAbsolute, "second"}}, "kovyrplanted.dll",
         nullptr, ERROR_BAD_EXE_FORMAT, false},
        {"a name without extension is the .dll", {{"onpath", eCopy::kLibrary}},
         {{eEntry::kAbsolute, "onpath"}}, "kovyrplanted", "onpath", 0, false},
        // A drive and no folder: a path into the drive's current directory, never searched.
        {"a drive-relative name", {{"current", eCopy::kLibrary}, {"onpath", eCopy::kLibrary}},
         {{eEntry::kAbsolute, "onpath"}}, "*:kovyrplanted.dll", "current", 0, false},
        {"a drive-relative name whose dependency is on PATH",
         {{"current", eCopy::kNeedsDependency}},
         {{eEntry::kBesideProgram, "fixture-dependency"}}, "*:kovyrplanted.dll", "current", 0,
         true},
        {"in a UNC PATH folder", {{"onpath", eCopy::kLibrary}}, {{eEntry::kUnc, "onpath"}},
         "kovyrplanted.dll", "onpath", 0, true},
        // Beside the application, with the library it imports in a folder of PATH only:
        // that dependency is searched in the standard order, which reaches PATH.
        {"a dependency nowhere", {}, {}, "kovyrtest_needsdependency.dll", nullptr,
         ERROR_MOD_NOT_FOUND, true},
        {"a dependency on PATH", {}, {{eEntry::kBesideProgram, "fixture-dependency"}},
         "kovyrtest_needsdependency.dll", beside.c_str(), 0, true},
    };
    // clang-format on
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.label);
#ifndef _WIN32
        if (c.windowsOnly) {
            continue;
        }
#endif
        cLoaderScene scene;
        buildScene(scene, c);
        DWORD error = ERROR_SUCCESS;
        const tModuleHandle module(load(nameOf(scene, c.name), error));
        if (c.loadedFrom == nullptr) {
            EXPECT_FALSE(module) << "loaded from " << moduleFolderName(module.get());
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(module) << "Win32 error " << error;
        EXPECT_EQ(moduleFolderName(module.get()), c.loadedFrom);
    }
}

}  // namespace nKoTestSupport
