// What only the host can check: the hooks, the places where hostwin
// follows Windows while Wine, which the shared tests also run on, does not, and
// the host's own kinds of files.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostwin/hostwin.h"
#include "hostwin/hostwinTest.h"

namespace {

// Calls hostwin's registry, SetupAPI, loader, file and debug output functions directly and
// compares results and error codes with what Windows gives. The registry and SetupAPI tests run on
// a fixture that clears the registry, holds kRoot open as rootKey and clears again afterwards.
// Their helpers list names in the order the API enumerates them, so ordering is checked along with
// content. The other tests have no fixture and undo their own process-wide effects: they reset the
// wait counter, take the hook out, free modules and delete their files.
constexpr const char* kRoot = "SOFTWARE\\KovyrHostOnly";

// Creates the key below HKEY_LOCAL_MACHINE, or opens it if it is there. The caller closes the
// handle. A failure is recorded without ending the test, and the handle is then null.
HKEY createKey(const char* path)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
}

// Enumerates until a call fails, whatever the reason. A name that does not fit the 64-character
// buffer therefore ends the list early, so keep the names in these tests short.
std::vector<std::string> subKeys(HKEY key)
{
    std::vector<std::string> names;
    char name[64];
    for (DWORD index = 0;; ++index) {
        // Set again in each round because the call replaces it with the length of the name. Left
        // alone after "a", it would announce a buffer of one character for the next name.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

// Works like subKeys, with the same limit on name length, but lists values.
std::vector<std::string> valueNames(HKEY key)
{
    std::vector<std::string> names;
    char name[64];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

class HostRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostwin_clearRegistry();
        rootKey = createKey(kRoot);
    }
    void TearDown() override
    {
        RegCloseKey(rootKey);
        hostwin_clearRegistry();
    }
    // A failed ASSERT returns from this helper only; the calling test carries on with the failure
    // recorded.
    void setByte(const char* name, BYTE value)
    {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(rootKey, name, 0, REG_BINARY, &value, 1));
    }
    HKEY rootKey = nullptr;
};

TEST_F(HostRegistryTest, OrderIsWindowsOrder)
{
    // Subkeys by upper-case name, so "_" comes after the letters, and ANSI
    // letters fold too: "\xE9" and "\xC9" are one key.
    for (const char* name : {"b", "A_", "Ab", "a", "\xE9t\xE9", "\xC9T\xC9"}) {
        RegCloseKey(createKey((std::string(kRoot) + "\\" + name).c_str()));
    }
    // "Ab" compares as "AB", and 'B' (0x42) is below '_' (0x5F), so it precedes "A_"; folding to
    // lower case would swap them, as 'b' is 0x62. Six creations give five keys: the last one opens
    // the key made just before it, which keeps its first spelling.
    EXPECT_EQ((std::vector<std::string>{"a", "Ab", "A_", "b", "\xE9t\xE9"}), subKeys(rootKey));

    // Values in the order first written; writing again keeps the place.
    for (const char* name : {"zeta", "alpha", "mu"}) {
        setByte(name, 1);
    }
    // Matches "zeta" without regard to case and so overwrites it; neither its place nor its
    // spelling changes.
    setByte("ZETA", 2);
    EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mu"}), valueNames(rootKey));
}

TEST_F(HostRegistryTest, ReadsFollowWindowsWhereWineDoesNot)
{
    // Text without a terminator comes back exactly as stored.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(rootKey, "bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3));
    // A null buffer asks for the size alone. The answer must be the 3 bytes written, with no room
    // added for a terminator.
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(rootKey, "bare", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(3u, size);

    // RegQueryInfoKeyA needs KEY_QUERY_VALUE.
    HKEY enumerateOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_ENUMERATE_SUB_KEYS, &enumerateOnly));
    DWORD values = 0;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegQueryInfoKeyA(enumerateOnly, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(enumerateOnly);

    // Key names are limited to 255 characters; Wine creates longer ones.
    HKEY key = nullptr;
    // The limit applies to each name in a path, not to the path: this one is longer than 255
    // characters as a whole and still valid, and one more 'k' in the last name is refused.
    const std::string longest = std::string(kRoot) + "\\" + std::string(255, 'k');
    const std::string tooLong = longest + "k";
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, longest.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, tooLong.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr));
}

TEST_F(HostRegistryTest, ClearingLeavesOpenHandlesOnDeletedKeys)
{
    HKEY child = createKey("SOFTWARE\\KovyrHostOnly\\Child");
    hostwin_clearRegistry();
    DWORD size = 0;
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(child, "v", nullptr, nullptr, nullptr, &size));
    // The key is gone but the handle is not; it still has to be closed, and closing it succeeds.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(child));
    // Starts at 1 so that the 0 expected below can only come from the call.
    DWORD subKeyCount = 1;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subKeyCount, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, subKeyCount);
}

// Four threads each create 200 keys in a branch of their own while also enumerating the parent
// that they share. The count at the end shows whether a creation was lost.
TEST_F(HostRegistryTest, ConcurrentWritersAndReaders)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([t]() {
            const std::string path = std::string(kRoot) + "\\T" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                HKEY key = createKey((path + "\\K" + std::to_string(i)).c_str());
                const DWORD value = static_cast<DWORD>(i);
                RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof value);
                RegCloseKey(key);
                HKEY root = nullptr;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, &root) == ERROR_SUCCESS) {
                    // The list is discarded: what it holds depends on timing. The call is here to
                    // read the parent while other threads add to it.
                    subKeys(root);
                    RegCloseKey(root);
                }
            }
        });
    }
    // The counts below are final only once all writers have finished.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExA(rootKey, ("T" + std::to_string(t)).c_str(), 0, KEY_READ, &key));
        EXPECT_EQ(200u, subKeys(key).size());
        RegCloseKey(key);
    }
}

TEST(HostHooksTest, InstallWaitsAreCounted)
{
    // The counter belongs to the process, so calls made earlier must not be counted here.
    hostwin_resetInstallWaitCount();
    EXPECT_EQ(0u, hostwin_installWaitCount());
    CMP_WaitNoPendingInstallEvents(10000);
    CMP_WaitNoPendingInstallEvents(0);
    // Each call counts once, whatever its timeout.
    EXPECT_EQ(2u, hostwin_installWaitCount());
    hostwin_resetInstallWaitCount();
    EXPECT_EQ(0u, hostwin_installWaitCount());
}

TEST(HostHooksTest, DebugOutputReachesTheHookWhileInstalled)
{
    std::vector<std::string> captured;
    // The hook is a plain function pointer, so the lambda cannot capture the vector and receives
    // it through the context argument.
    hostwin_setDebugOutputHook(
        [](const char* text, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(text);
        },
        &captured);
    OutputDebugStringA("first");
    OutputDebugStringA("second\n");
    // Must come before captured goes out of scope, or later debug output would be written to a
    // destroyed vector.
    hostwin_setDebugOutputHook(nullptr, nullptr);
    OutputDebugStringA("discarded");
    EXPECT_EQ((std::vector<std::string>{"first", "second\n"}), captured);
}

// ---------------------------------------------------------------------------
// Loader names written for Windows
// ---------------------------------------------------------------------------

std::basic_string<WCHAR> wide(const std::string& text)
{
    // Widens each char by itself without decoding, so it suits ASCII names only.
    return std::basic_string<WCHAR>(text.begin(), text.end());
}

// Returns the directory without a trailing slash: "/a/b/test" gives "/a/b". The loader test builds
// full paths to the probe library from it.
std::string programDirectory()
{
    char path[1024] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string program(path, length);
    return program.substr(0, program.rfind('/'));
}

// Windows lists a device that is not present only without DIGCF_PRESENT, and keeps
// configuration-specific keys in the hardware profile; Wine does neither.
TEST_F(HostRegistryTest, SetupApiKnowsAbsentDevicesAndProfileKeys)
{
    const char* instance = "SYSTEM\\CurrentControlSet\\Enum\\KOVYRHOST\\DEV\\1";
    HKEY device = createKey(instance);
    const char guid[] = "{4d36e97d-e325-11ce-bfc1-08002be10318}";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(device, "ClassGUID", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(guid), sizeof guid));
    // This subkey is what DICS_FLAG_GLOBAL with DIREG_DEV opens further down.
    RegCloseKey(createKey((std::string(instance) + "\\Device Parameters").c_str()));
    auto listed = [](DWORD flags) {
        HDEVINFO set =
            SetupDiGetClassDevsA(nullptr, "KOVYRHOST", nullptr, flags | DIGCF_ALLCLASSES);
        SP_DEVINFO_DATA info{};
        // SetupAPI callers must fill in cbSize before passing the structure.
        info.cbSize = sizeof info;
        DWORD count = 0;
        // count is also the index of the next device, so it equals the number of devices when the
        // enumeration fails past the end.
        while (SetupDiEnumDeviceInfo(set, count, &info)) {
            ++count;
        }
        SetupDiDestroyDeviceInfoList(set);
        return count;
    };
    EXPECT_EQ(1u, listed(DIGCF_PRESENT));
    const DWORD one = 1;
    // A nonzero Phantom value marks the device as absent. From here on it is listed only without
    // DIGCF_PRESENT.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(device, "Phantom", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&one), sizeof one));
    EXPECT_EQ(0u, listed(DIGCF_PRESENT));
    EXPECT_EQ(1u, listed(0));
    RegCloseKey(device);

    // Taken as a baseline, so the checks below measure only the set opened next. The lambda
    // destroyed each of its own.
    const uint32_t openSets = hostwin_openDeviceSetCount();
    // The device is still marked absent, so adding DIGCF_PRESENT here would leave the set empty.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, "KOVYRHOST", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
    // Failure is INVALID_HANDLE_VALUE, not null as with other key handles. The profile key does
    // not exist yet; once it is created below, the same call succeeds.
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              SetupDiOpenDevRegKey(set, &info, DICS_FLAG_CONFIGSPECIFIC, 0, DIREG_DEV, KEY_READ));
    EXPECT_EQ(static_cast<DWORD>(ERROR_KEY_DOES_NOT_EXIST), GetLastError());
    RegCloseKey(createKey(
        "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\SYSTEM\\CurrentControlSet\\Enum\\"
        "KOVYRHOST\\DEV\\1"));
    HKEY profile =
        SetupDiOpenDevRegKey(set, &info, DICS_FLAG_CONFIGSPECIFIC, 0, DIREG_DEV, KEY_READ);
    EXPECT_NE(INVALID_HANDLE_VALUE, profile);
    RegCloseKey(profile);
    HKEY global = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    EXPECT_NE(INVALID_HANDLE_VALUE, global);
    RegCloseKey(global);
    EXPECT_EQ(openSets + 1, hostwin_openDeviceSetCount());
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(openSets, hostwin_openDeviceSetCount());
}

TEST(HostLoaderTest, WindowsNamesMapToSharedObjects)
{
    // This handle stays open through the loop, keeping the module loaded so that each further name
    // can be compared with it.
    HMODULE bare = LoadLibraryExW(wide("win32api_probe.dll").c_str(), nullptr, 0);
    ASSERT_NE(nullptr, bare);
    const std::string directory = programDirectory();
    const std::string names[] = {
        "win32api_probe",                    // no extension: ".so", as Windows adds ".dll"
        "WIN32API_PROBE.DLL",                // the suffix in any case
        directory + "/win32api_probe.dll",   // a path with the Windows suffix
        directory + "\\win32api_probe.dll",  // and with a Windows separator
        directory + "/win32api_probe.so",    // a host path as it is
    };
    for (const std::string& name : names) {
        HMODULE module = LoadLibraryExW(wide(name).c_str(), nullptr, 0);
        if (name == "WIN32API_PROBE.DLL") {
            // Host file names keep their case: no such file.
            EXPECT_EQ(nullptr, module);
            EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
            continue;
        }
        EXPECT_EQ(bare, module) << name;
        if (module != nullptr) {
            // Each successful load adds a reference, so it is released here and only the one held
            // by bare remains.
            FreeLibrary(module);
        }
    }
    // Finds the loaded module by its Windows name without adding a reference, so the single
    // FreeLibrary below balances the first load.
    EXPECT_EQ(bare, GetModuleHandleA("win32api_probe.dll"));
    EXPECT_TRUE(FreeLibrary(bare));
    EXPECT_EQ(nullptr, LoadLibraryExW(wide("").c_str(), nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST(HostLoaderTest, AFileThatIsNoLibraryIsABadFormat)
{
    const std::string path = ::testing::TempDir() + "hostwin_not_a_library.so";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fputs("this is not an ELF file, it is long enough to have a header though........", file);
    std::fclose(file);
    EXPECT_EQ(nullptr, LoadLibraryExW(wide(path).c_str(), nullptr, 0));
    // A file that exists but cannot be loaded has its own error, distinct from the
    // ERROR_MOD_NOT_FOUND of a missing one.
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_EXE_FORMAT), GetLastError());
    std::remove(path.c_str());
}

// A FIFO is a pipe: opening it never waits for a reader, and writing after the reader went
// fails as Windows fails, with no SIGPIPE for the process.
TEST(HostFileTest, AFifoNeverWaitsAndAReaderThatGoesRaisesNoSignal)
{
    const std::string path = ::testing::TempDir() + "hostwin_fifo";
    // A FIFO left by an interrupted run would make mkfifo fail.
    std::remove(path.c_str());
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    const auto open = [&path]() {
        // OPEN_ALWAYS creates a missing file, so the FIFO has to exist before this runs; otherwise
        // the test would write to a regular file.
        return CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // With no reader, a plain blocking open for writing would hang here; the call must fail at
    // once instead.
    EXPECT_EQ(INVALID_HANDLE_VALUE, open());
    EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());

    // O_NONBLOCK lets the reading end open although there is no writer yet.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    HANDLE writer = open();
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(static_cast<DWORD>(FILE_TYPE_PIPE), GetFileType(writer));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer, "x", 1, &written, nullptr));
    // This was the only reader, so the next write meets a broken pipe, which by default raises
    // SIGPIPE and ends the process.
    close(reader);
    EXPECT_FALSE(WriteFile(writer, "y", 1, &written, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), GetLastError());
    // written held 1 from the first write, so 0 shows that the failed call resets it.
    EXPECT_EQ(0u, written);
    sigset_t pending;
    // Surviving the write shows that no signal was delivered. This also rules out one that was
    // blocked during the write and left pending, to strike later.
    sigpending(&pending);
    EXPECT_EQ(0, sigismember(&pending, SIGPIPE));
    EXPECT_TRUE(CloseHandle(writer));
    EXPECT_FALSE(CloseHandle(writer));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    std::remove(path.c_str());
}

}  // namespace
