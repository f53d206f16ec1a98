// The machine file that KOVYR_HOST_REGISTRY names: loaded at the first registry
// call of a process, and loaded again, in place of everything, when it has
// changed. The variable is read once per process, so each case runs in a child
// process of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostwin/hostwin.h"
#include "tests/support/cMachineFixture.h"

namespace {

using nKoTestSupport::cMachineFixture;

// Replaces the file whole, as the header asks: a complete file renamed over it.
void writeFile(const std::string& path, const std::string& text)
{
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    std::rename(partial.c_str(), path.c_str());
}

std::string machinePath(const char* name)
{
    return ::testing::TempDir() + name;
}

LSTATUS openKey(HKEY base, const char* path, HKEY& key)
{
    return RegOpenKeyExA(base, path, 0, KEY_READ, &key);
}

// The text of a REG_SZ value, or "(error N)".
std::string text(HKEY key, const char* name)
{
    char buffer[64] = {};
    DWORD size = sizeof buffer - 1;
    const LSTATUS status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    return status == ERROR_SUCCESS ? std::string(buffer) : "(error " + std::to_string(status) + ")";
}

// What a child process found, as the exit status and the text its parent sees.
class cChildChecks {
public:
    void expect(bool holds, const std::string& what)
    {
        if (!holds) {
            failures += what + "\n";
        }
    }
    void expectText(const std::string& found, const std::string& wanted, const std::string& what)
    {
        expect(found == wanted, what + ": \"" + found + "\", expected \"" + wanted + "\"");
    }
    [[noreturn]] void finish() const
    {
        std::fputs(failures.c_str(), stderr);
        std::exit(failures.empty() ? 0 : 1);
    }

private:
    std::string failures;
};

constexpr const char* kFirst =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Machine\\Kept]\n"
    "\"v\"=\"one\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Machine\\Gone]\n";
constexpr const char* kSecond =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Machine\\Kept]\n"
    "\"v\"=\"two\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Machine\\Added]\n";

class MachineFileTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void exitWithOpenResult(const std::string& file, const char* path)
{
    setenv("KOVYR_HOST_REGISTRY", file.c_str(), 1);
    HKEY key = nullptr;
    std::exit(openKey(HKEY_LOCAL_MACHINE, path, key) == ERROR_SUCCESS ? 0 : 1);
}

TEST_F(MachineFileTest, AWellFormedFileIsTheMachine)
{
    const std::string file = machinePath("hostwin_env_good.reg");
    writeFile(file, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\FromEnv]\n");
    EXPECT_EXIT(exitWithOpenResult(file, "SOFTWARE\\FromEnv"), ::testing::ExitedWithCode(0), "");
}

TEST_F(MachineFileTest, AMalformedFileIsReportedAndLeavesTheRegistryEmpty)
{
    const std::string file = machinePath("hostwin_env_bad.reg");
    writeFile(file, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\FromEnv]\n\"v\"=hex:zz\n");
    EXPECT_EXIT(exitWithOpenResult(file, "SOFTWARE"), ::testing::ExitedWithCode(1),
                "hostwin_env_bad.reg:3: bad hex data");
}

// A rewritten file is the machine from the next call on a root key: keys it
// still holds keep their handles, the others and what the API wrote are gone.
void exitAfterRewrite(const std::string& file)
{
    cChildChecks checks;
    writeFile(file, kFirst);
    setenv("KOVYR_HOST_REGISTRY", file.c_str(), 1);
    HKEY kept = nullptr;
    HKEY gone = nullptr;
    checks.expect(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine\\Kept", kept) == ERROR_SUCCESS,
                  "Kept opens");
    checks.expect(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine\\Gone", gone) == ERROR_SUCCESS,
                  "Gone opens");
    HKEY written = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine\\Written", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &written, nullptr);
    RegSetValueExA(written, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("api"), 4);
    RegCloseKey(written);
    checks.expect(cMachineFixture::keyExists("SOFTWARE\\Machine\\Written"),
                  "an unchanged file keeps API writes");

    writeFile(file, kSecond);
    checks.expectText(text(kept, "v"), "one", "an open key, before any call on a root");
    checks.expect(cMachineFixture::keyExists("SOFTWARE\\Machine\\Added"),
                  "a key the new file adds");
    checks.expectText(text(kept, "v"), "two", "the kept key's handle, after the reload");
    checks.expect(!cMachineFixture::keyExists("SOFTWARE\\Machine\\Gone"),
                  "a key the new file drops");
    checks.expectText(text(gone, "v"), "(error " + std::to_string(ERROR_KEY_DELETED) + ")",
                      "the dropped key's handle");
    checks.expect(!cMachineFixture::keyExists("SOFTWARE\\Machine\\Written"),
                  "a key written through the API");
    RegCloseKey(kept);
    RegCloseKey(gone);
    checks.finish();
}

TEST_F(MachineFileTest, ARewrittenFileReplacesTheRegistry)
{
    EXPECT_EXIT(exitAfterRewrite(machinePath("hostwin_env_rewritten.reg")),
                ::testing::ExitedWithCode(0), "");
}

// A file that turns malformed or goes away is said once; the registry stays as
// it was until a well-formed file comes back.
void exitAfterBadRewrites(const std::string& file)
{
    cChildChecks checks;
    writeFile(file, kFirst);
    setenv("KOVYR_HOST_REGISTRY", file.c_str(), 1);
    checks.expect(cMachineFixture::keyExists("SOFTWARE\\Machine\\Gone"), "the first file");
    writeFile(file, std::string(kSecond) + "\"bad\"=hex:zz\n");
    checks.expect(cMachineFixture::keyExists("SOFTWARE\\Machine\\Gone"),
                  "after a malformed file, the last one");
    checks.expect(cMachineFixture::keyExists("SOFTWARE\\Machine\\Gone"), "looking again");
    std::remove(file.c_str());
    checks.expect(cMachineFixture::keyExists("SOFTWARE\\Machine\\Gone"),
                  "after the file went, the last one");
    writeFile(file, kSecond);
    checks.expect(cMachineFixture::keyExists("SOFTWARE\\Machine\\Added") &&
                      !cMachineFixture::keyExists("SOFTWARE\\Machine\\Gone"),
                  "a well-formed file again");
    checks.finish();
}

TEST_F(MachineFileTest, AMalformedOrMissingRewriteKeepsTheLastMachine)
{
    const std::string file = machinePath("hostwin_env_broken.reg");
    // Each report once, in order, and nothing else on stderr.
    EXPECT_EXIT(exitAfterBadRewrites(file), ::testing::ExitedWithCode(0),
                "^[^\n]*hostwin_env_broken.reg:5: bad hex data[^\n]*\n"
                "[^\n]*hostwin_env_broken.reg:0: cannot open the file[^\n]*\n$");
}

}  // namespace
