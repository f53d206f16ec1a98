// The Win32 behaviour that kovyrmgr depends on. The same source runs against
// hostwin on the host and against Wine's registry, SetupAPI and loader, so a
// difference between the two shows up as a failure on one target.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kotumo/win32.h"
#include "tests/support/cLoaderScene.h"
#include "tests/support/cMachineFixture.h"

namespace {

using tWide = std::basic_string<WCHAR>;
using tBytes = std::vector<BYTE>;

// Below HKEY_LOCAL_MACHINE. RegistryTest deletes this whole tree before and after its tests, so it
// must stay a name that nothing else on the machine uses.
constexpr const char* kTestRoot = "SOFTWARE\\KovyrWin32ApiTest";

// Copies unit by unit up to the first zero, so a text with a zero inside comes out cut there.
// Utf8Conversions has such a case and adds the missing unit itself. A surrogate pair is passed on
// as its two units.
tWide wide(const char16_t* text)
{
    tWide out;
    for (; *text != 0; ++text) {
        out += static_cast<WCHAR>(*text);
    }
    return out;
}

// The size is given rather than measured so that the bytes may hold zeros or leave the terminator
// out: bytesOf("abc", 3) is the bare text, bytesOf("default", 8) has its zero byte too.
tBytes bytesOf(const char* text, size_t size)
{
    return tBytes(reinterpret_cast<const BYTE*>(text), reinterpret_cast<const BYTE*>(text) + size);
}

// Returns an empty string when the system has no text for the code. expectSystemMessage then
// fails, since neither of the texts it is given is empty.
std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and writes its address
    // through the buffer argument. That is why the address of the pointer is passed, cast to
    // LPSTR, and why the size argument is 0, here a minimum and not a limit.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
        nullptr);
    std::string message =
        length != 0 && text != nullptr ? std::string(text, length) : std::string();
    // The system allocated this block, so it goes back through LocalFree. The message is already
    // copied out of it at this point.
    LocalFree(text);
    return message;
}

// Wine's message table words many texts more briefly than Windows; either is
// the system's text, and hostwin gives Windows'.
void expectSystemMessage(DWORD code, const char* windowsText, const char* wineText)
{
    // Fetched once and kept, so that the failure message shows the same text that was compared. On
    // a third wording the code and the text found are printed together.
    const std::string text = systemMessage(code);
    EXPECT_TRUE(text == windowsText || text == wineText) << code << ": " << text;
}

// Closes a key at the end of the scope.
class cKey {
public:
    cKey() = default;
    // Two copies would hold the same handle and both close it.
    cKey(const cKey&) = delete;
    cKey& operator=(const cKey&) = delete;
    ~cKey() { reset(); }
    // Closes the key held so far before it hands out the address, so one cKey can take the result
    // of several calls in a row without leaking a handle. If the call then fails and writes
    // nothing, get() gives null and not the former key.
    HKEY* out()
    {
        reset();
        return &key;
    }
    HKEY get() const { return key; }
    // Sets the handle to null after closing it, so the destructor or a further reset() finds
    // nothing to close.
    void reset()
    {
        if (key != nullptr) {
            RegCloseKey(key);
        }
        key = nullptr;
    }

private:
    HKEY key = nullptr;
};

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

class RegistryTest : public ::testing::Test {
protected:
    // Clears what an aborted run may have left; otherwise tests that count keys or values would
    // start with extra ones. The result of the delete is not checked because normally there is
    // nothing to delete.
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestRoot);
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestRoot, 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                                 rootKey.out(), nullptr));
    }
    void TearDown() override
    {
        // The fixture's own handle is closed before the key is deleted. The member is destroyed
        // only after TearDown, so without this line the handle would still be open on a deleted
        // key.
        rootKey.reset();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestRoot);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestRoot);
    }

    // The path may have several parts; RegCreateKeyExA creates the missing parents as well. The
    // handle is closed on return, so it cannot get in the way of a later delete. The assertion
    // returns from this helper alone, not from the test that calls it.
    void createKey(const char* path)
    {
        cKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(rootKey.get(), path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, key.out(), nullptr));
    }
    // Stores the bytes exactly as given, whatever the type says. Tests use this to write text
    // without its terminator, or a REG_DWORD from four zero bytes.
    void setValue(const char* name, DWORD type, const tBytes& data)
    {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(rootKey.get(), name, 0, type, data.data(),
                                                static_cast<DWORD>(data.size())));
    }
    void setText(const char* name, const char* text)
    {
        // The added 1 stores the terminating zero with the text, as REG_SZ data is meant to have
        // it.
        setValue(name, REG_SZ, bytesOf(text, std::strlen(text) + 1));
    }

    cKey rootKey;
};

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase)
{
    // The same path is created twice in different case and the disposition tells the two calls
    // apart: the first must report a new key, the second the existing one. The second call goes
    // through the same cKey, whose out() closes the first handle.
    DWORD disposition = 0;
    cKey created;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(rootKey.get(), "Alpha\\Beta", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, created.out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(rootKey.get(), "ALPHA\\beta", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, created.out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);

    const DWORD seven = 7;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(created.get(), "SlotPath", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&seven), sizeof seven));
    // A second handle, opened under a third spelling, reads what was written through the first.
    // This shows that both handles lead to one key, beyond the lookup of the value name ignoring
    // case.
    cKey opened;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(rootKey.get(), "aLpHa\\BETA", 0, KEY_READ, opened.out()));
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(opened.get(), "SLOTPATH", nullptr, &type,
                                              reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(7u, value);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);

    // Writing under another case replaces the value instead of adding one.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(created.get(), "slotpath", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&seven), sizeof seven));
    // Counted through the other handle. Had "slotpath" been stored beside "SlotPath", there would
    // be 2 values here.
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1u, values);
}

TEST_F(RegistryTest, SubkeysEnumerateInNameOrderIgnoringCase)
{
    // Created out of order and in mixed case. A plain byte comparison would put the capitals first
    // and give "Ab", "C", "a", "ab1", "b", which differs from the order expected below.
    for (const char* name : {"b", "Ab", "C", "a", "ab1"}) {
        createKey(name);
    }
    std::vector<std::string> keys;
    char name[16];
    for (DWORD index = 0;; ++index) {
        // The length is both input and output: the buffer size going in, the name's length without
        // the terminator coming out. It is set again in each round because the last call has
        // overwritten it; after "a" it would be 1, too small for any name.
        DWORD length = sizeof name;
        const LSTATUS status =
            RegEnumKeyExA(rootKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // The end of the keys is the one status that ends the loop normally. Another error fails
        // the assertion, so a broken enumeration cannot pass for a short list or loop forever.
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(ERROR_SUCCESS, status);
        keys.emplace_back(name, length);
    }
    // Wine sorts by lower case where Windows sorts by upper case (they differ
    // for "_" and the like), and keeps values in name order where Windows keeps
    // them in writing order; tests/hostwin checks those on the host.
    EXPECT_EQ((std::vector<std::string>{"a", "Ab", "ab1", "b", "C"}), keys);
}

TEST_F(RegistryTest, EnumerationReportsNamesThatDoNotFit)
{
    createKey("abcd");
    setValue("wxyz", REG_BINARY, tBytes{1, 2, 3});
    // Both names have four characters, so the same three buffer lengths serve for the key and for
    // the value: 5 just fits the name with its zero, 4 lacks room for the zero, and 1 has room for
    // the zero alone.
    struct sCase {
        DWORD bufferLength;
        LSTATUS expected;
    };
    // The buffer length counts the terminating zero.
    for (const sCase& c :
         {sCase{5, ERROR_SUCCESS}, sCase{4, ERROR_MORE_DATA}, sCase{1, ERROR_MORE_DATA}}) {
        char name[8] = "-------";
        DWORD length = c.bufferLength;
        EXPECT_EQ(c.expected, RegEnumKeyExA(rootKey.get(), 0, name, &length, nullptr, nullptr,
                                            nullptr, nullptr))
            << "key buffer " << c.bufferLength;
        // The name and its length are compared on success only. What a failed call leaves in the
        // buffer and in the length is not tested here.
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(4u, length);
            EXPECT_STREQ("abcd", name);
        }
        // The key enumeration has changed the length, so the value enumeration needs the buffer
        // size afresh.
        length = c.bufferLength;
        EXPECT_EQ(c.expected, RegEnumValueA(rootKey.get(), 0, name, &length, nullptr, nullptr,
                                            nullptr, nullptr))
            << "value buffer " << c.bufferLength;
    }
    char name[8];
    // There is one key and one value, both at index 0, so index 1 is the first one past the end.
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumKeyExA(rootKey.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr));
    length = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueA(rootKey.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr));

    // Value data that does not fit: ERROR_MORE_DATA with the size needed.
    BYTE data[2] = {};
    // Two bytes of room for the three stored above. The name buffer of 8 is large enough for
    // "wxyz", so the data alone can be the cause of the error.
    DWORD dataLength = sizeof data;
    length = sizeof name;
    DWORD type = 0;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumValueA(rootKey.get(), 0, name, &length, nullptr, &type, data, &dataLength));
    EXPECT_EQ(3u, dataLength);
}

TEST_F(RegistryTest, QueryValueSizesAndData)
{
    // "a\0b\0" is written with size 5 because the literal brings one more zero of its own: a, 0,
    // b, 0, 0. The last zero ends the list, the one before it the second string.
    setValue("binary", REG_BINARY, tBytes{1, 2, 3});
    setValue("multi", REG_MULTI_SZ, bytesOf("a\0b\0", 5));
    setValue("", REG_SZ, bytesOf("default", 8));
    // An empty expectedData means that the bytes are not compared. It stands for the size query,
    // which has no buffer, and for the buffer that is too small, where just the status, size and
    // type are checked.
    struct sCase {
        const char* name;
        DWORD bufferSize;
        bool withBuffer;
        LSTATUS expected;
        DWORD expectedSize;
        DWORD expectedType;
        tBytes expectedData;
    };
    const sCase cases[] = {
        {"binary", 0, false, ERROR_SUCCESS, 3, REG_BINARY, {}},  // size only
        {"binary", 3, true, ERROR_SUCCESS, 3, REG_BINARY, {1, 2, 3}},
        {"binary", 2, true, ERROR_MORE_DATA, 3, REG_BINARY, {}},
        {"multi", 5, true, ERROR_SUCCESS, 5, REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"BINARY", 16, true, ERROR_SUCCESS, 3, REG_BINARY, {1, 2, 3}},
        {"", 16, true, ERROR_SUCCESS, 8, REG_SZ, bytesOf("default", 8)},  // the default value
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with buffer size " + std::to_string(c.bufferSize));
        // The buffer, size and type are made new for each case. The type starts with a value that
        // no case expects, so a call that leaves it unwritten is noticed, also on ERROR_MORE_DATA.
        BYTE buffer[16] = {};
        DWORD size = c.bufferSize;
        DWORD type = 0xDEAD;
        EXPECT_EQ(c.expected, RegQueryValueExA(rootKey.get(), c.name, nullptr, &type,
                                               c.withBuffer ? buffer : nullptr, &size));
        EXPECT_EQ(c.expectedSize, size);
        EXPECT_EQ(c.expectedType, type);
        // Compares as many bytes as are expected, not the whole buffer: "BINARY" has a buffer of
        // 16 but only three bytes of data.
        if (!c.expectedData.empty()) {
            EXPECT_EQ(c.expectedData, tBytes(buffer, buffer + c.expectedData.size()));
        }
    }
    DWORD size = 16;
    BYTE buffer[16];
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(rootKey.get(), "missing", nullptr, nullptr, buffer, &size));
    // A null name is the default value too; type and size may both be left out.
    size = 0;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(rootKey.get(), nullptr, nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(8u, size);
    // With neither buffer nor size the call still tells whether the value exists.
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(rootKey.get(), "binary", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, TextStoredWithoutTerminatorComesBackWhole)
{
    setValue("bare", REG_SZ, bytesOf("abc", 3));
    // Filled with dashes, so that a zero at text[3] can only come from the call. If three bytes
    // are returned, a dash is still there.
    char text[8] = "-------";
    DWORD size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(rootKey.get(), "bare", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ("abc", std::string(text, 3));
    // Windows returns the three bytes as stored; Wine adds a zero byte.
    EXPECT_TRUE(size == 3 || (size == 4 && text[3] == 0)) << size;
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndLongestNames)
{
    createKey("one");
    createKey("three");
    // The longest name and the largest data are on different values: "x" has 12 bytes of data,
    // "longer" has 4. Taking both maxima from one value would give a wrong result in either case.
    setValue("x", REG_BINARY, tBytes(12, 0));
    setValue("longer", REG_DWORD, tBytes(4, 0));
    DWORD subKeys = 0;
    DWORD maxSubKey = 0;
    DWORD values = 0;
    DWORD maxValueName = 0;
    DWORD maxValue = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(rootKey.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey,
                               nullptr, &values, &maxValueName, &maxValue, nullptr, nullptr));
    EXPECT_EQ(2u, subKeys);
    EXPECT_EQ(5u, maxSubKey);  // "three", without the terminator
    EXPECT_EQ(2u, values);
    EXPECT_EQ(6u, maxValueName);
    EXPECT_EQ(12u, maxValue);
    // Every out parameter is optional.
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(rootKey.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
    // The buffer starts with text and its full size. The key was created with a null class, so the
    // length must come back as 0.
    char keyClass[8] = "x";
    DWORD classLength = sizeof keyClass;
    FILETIME written{};
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(rootKey.get(), keyClass, &classLength, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, &written));
    EXPECT_EQ(0u, classLength);
    // A FILETIME counts steps of 100 nanoseconds from 1601. The low half overflows after about 429
    // seconds, so for any present-day time the high half is not zero.
    EXPECT_NE(0u, written.dwHighDateTime);
}

TEST_F(RegistryTest, MissingKeysAndValuesGiveFileNotFound)
{
    cKey key;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(rootKey.get(), "absent", 0, KEY_READ, key.out()));
    // A missing parent gives the same code as a missing last part. Files differ here: for them a
    // missing folder is ERROR_PATH_NOT_FOUND, as the file tests below check.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(rootKey.get(), "absent\\child", 0, KEY_READ, key.out()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(rootKey.get(), "absent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeA(rootKey.get(), "absent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(rootKey.get(), "absent"));
}

TEST_F(RegistryTest, DeletingKeysAndTrees)
{
    createKey("tree\\branch\\leaf");
    {
        // Scoped so that the handle to the branch is closed before the deletes begin. The value
        // gives the tree delete further down a key with content, not just empty keys.
        cKey branch;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExA(rootKey.get(), "tree\\branch", 0, KEY_ALL_ACCESS, branch.out()));
        const BYTE one = 1;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(branch.get(), "v", 0, REG_BINARY, &one, 1));
    }
    // A key with subkeys is not deleted by RegDeleteKeyA.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(rootKey.get(), "tree"));
    // The leaf has no subkeys and can go. "tree" and "tree\\branch" stay, and the createKey that
    // follows builds only the leaf again.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(rootKey.get(), "tree\\branch\\leaf"));

    // RegDeleteTreeA without a subkey empties the key and keeps it.
    createKey("tree\\branch\\leaf");
    cKey tree;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(rootKey.get(), "tree", 0, KEY_ALL_ACCESS, tree.out()));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(tree.get(), nullptr));
    // Starts at 1, so the expected 0 must have been written by the call.
    DWORD subKeys = 1;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(tree.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, subKeys);
    // Closes the handle before the tree is deleted by name. An open handle to a deleted key is a
    // case of its own, covered by the next test.
    tree.reset();

    createKey("tree\\branch\\leaf");
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(rootKey.get(), "tree"));
    cKey gone;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(rootKey.get(), "tree", 0, KEY_READ, gone.out()));
}

TEST_F(RegistryTest, HandleToADeletedKeyFailsWithKeyDeleted)
{
    // The child makes the enumeration below meaningful: before the delete, index 0 would have
    // returned a name.
    createKey("doomed\\child");
    cKey doomed;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(rootKey.get(), "doomed", 0, KEY_ALL_ACCESS, doomed.out()));
    // Deleted through the root while `doomed` is still open. From here on the handle refers to a
    // key that no longer exists, and each kind of call on it must report that: query, enumerate,
    // info, write and create.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(rootKey.get(), "doomed"));

    DWORD size = 0;
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegQueryValueExA(doomed.get(), "v", nullptr, nullptr, nullptr, &size));
    char name[16];
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegEnumKeyExA(doomed.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    DWORD subKeys = 0;
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegQueryInfoKeyA(doomed.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
    const BYTE one = 1;
    EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(doomed.get(), "v", 0, REG_BINARY, &one, 1));
    cKey child;
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegCreateKeyExA(doomed.get(), "new", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, child.out(), nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(doomed.get()));
    *doomed.out() = nullptr;
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced)
{
    setText("v", "x");
    // Opened anew from HKEY_LOCAL_MACHINE rather than using rootKey, which has KEY_ALL_ACCESS. The
    // rights belong to the handle, so the same key is refused through one handle and readable
    // through another.
    cKey enumerateOnly;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestRoot, 0, KEY_ENUMERATE_SUB_KEYS,
                                           enumerateOnly.out()));
    // Only the size is asked for, and even that needs KEY_QUERY_VALUE. The value "v" exists, so
    // the refusal cannot be mistaken for a missing value.
    DWORD size = 0;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegQueryValueExA(enumerateOnly.get(), "v", nullptr, nullptr, nullptr, &size));
    // Windows documents that RegQueryInfoKeyA needs KEY_QUERY_VALUE too; Wine
    // does not check it (tests/hostwin checks it on the host).
    DWORD values = 0;
    cKey readOnly;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestRoot, 0, KEY_READ, readOnly.out()));
    // KEY_READ covers querying values and enumerating subkeys but not KEY_SET_VALUE, so the write
    // is refused although the value is there.
    const BYTE one = 1;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(readOnly.get(), "v", 0, REG_BINARY, &one, 1));
    // The system opens its keys with query value and enumerate subkeys only.
    cKey lookup;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestRoot, 0,
                                           KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, lookup.out()));
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(lookup.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1u, values);
}

TEST_F(RegistryTest, ClosingAClosedHandleFails)
{
    // A plain HKEY instead of a cKey, whose destructor would close the handle once more. Nothing
    // is opened between the two calls, because a new key could be given the same handle value.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestRoot, 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
}

// ---------------------------------------------------------------------------
// SetupAPI
// ---------------------------------------------------------------------------

constexpr const char* kEnumerator = "SYSTEM\\CurrentControlSet\\Enum\\KOVYRW32TEST";
// Stored as text in the "ClassGUID" value. The tests rely on this value being present for a device
// to be listed.
constexpr const char* kSystemClass = "{4d36e97d-e325-11ce-bfc1-08002be10318}";

// What one pass over a device set found. The counts include the machine's own devices, so tests
// compare them with an earlier walk; the markers come from the tests' devices alone and can be
// compared directly.
struct sWalk {
    size_t devices = 0;
    size_t withoutDeviceKey = 0;  // SetupDiOpenDevRegKey failed
    DWORD lastOpenError = ERROR_SUCCESS;
    std::vector<std::string> markers;  // "KovyrMarker" of our devices, in set order
};

// Returns an empty string both when the value is missing and when it is empty. walkDevices takes
// either to mean that the device is not one of the test's.
std::string readMarker(HKEY key)
{
    char text[32] = {};
    // One byte less than the buffer, which starts as zeros. Even 31 bytes stored without a
    // terminator leave text[31] at zero, so the text always ends.
    DWORD size = sizeof text - 1;
    if (RegQueryValueExA(key, "KovyrMarker", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                         &size) != ERROR_SUCCESS) {
        return std::string();
    }
    return text;
}

sWalk walkDevices(HDEVINFO set)
{
    sWalk walk;
    SP_DEVINFO_DATA info{};
    // The size must be set before the first call. SetupAPI uses it to check which structure it was
    // given and refuses others, as EnumerationChecksTheRecordSizeAndTheEnd shows.
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        ++walk.devices;
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        // This function reports failure with INVALID_HANDLE_VALUE, not with null as the registry
        // calls might suggest. A test against null would go on with an invalid key.
        if (key == INVALID_HANDLE_VALUE) {
            ++walk.withoutDeviceKey;
            // Read directly after the failed call, before anything else can change it. Each
            // further failure overwrites it, so the walk ends with the code of the last one.
            walk.lastOpenError = GetLastError();
            continue;
        }
        const std::string marker = readMarker(key);
        if (!marker.empty()) {
            walk.markers.push_back(marker);
        }
        RegCloseKey(key);
    }
    // The loop ends on any failure, so the reason is checked here: only ERROR_NO_MORE_ITEMS means
    // that the whole set was seen. No other call may come between the loop and this line.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_ITEMS), GetLastError());
    return walk;
}

sWalk walkPresentDevices()
{
    HDEVINFO set =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    // An EXPECT followed by a return, because the ASSERT macros can only be used in functions that
    // return void.
    EXPECT_NE(INVALID_HANDLE_VALUE, set);
    if (set == INVALID_HANDLE_VALUE) {
        return sWalk{};
    }
    const sWalk walk = walkDevices(set);
    // The set belongs to the caller of SetupDiGetClassDevsA. It is released after the walk, whose
    // results are copies and do not depend on it.
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return walk;
}

class SetupApiTest : public ::testing::Test {
protected:
    // Removes devices left by an aborted run. They would already be counted in the first walk, and
    // creating them again would not raise the count.
    void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEnumerator); }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEnumerator);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEnumerator);
    }

    // Enum\KOVYRW32TEST\<device>\<instance>, with a "Device Parameters" key
    // holding the marker when `marker` is given.
    void addDevice(const std::string& device, bool withClassGuid, const char* marker)
    {
        // `device` holds two parts such as "DEV_A\\1", and both keys are created in one call.
        // Several instances of one device share the first part.
        const std::string instance = std::string(kEnumerator) + "\\" + device;
        cKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, instance.c_str(), 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                                 key.out(), nullptr));
        if (withClassGuid) {
            ASSERT_EQ(ERROR_SUCCESS,
                      RegSetValueExA(key.get(), "ClassGUID", 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(kSystemClass),
                                     static_cast<DWORD>(std::strlen(kSystemClass) + 1)));
        }
        if (marker == nullptr) {
            return;
        }
        // Created below the instance key. SetupDiOpenDevRegKey with DIREG_DEV opens this key,
        // which is how walkDevices gets to the marker.
        cKey parameters;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(key.get(), "Device Parameters", 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                                 parameters.out(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(parameters.get(), "KovyrMarker", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(marker),
                                                static_cast<DWORD>(std::strlen(marker) + 1)));
    }
};

TEST_F(SetupApiTest, PresentDevicesAreTheInstanceKeysWithAClassGuid)
{
    // Taken before anything is added, since the machine may have devices of its own and some of
    // them may lack a device key. The checks are on the difference.
    const sWalk before = walkPresentDevices();
    addDevice("DEV_A\\2", true, "A2");
    addDevice("DEV_0\\1", true, "01");
    addDevice("DEV_A\\1", true, "A1");
    addDevice("DEV_A\\3", false, "A3");    // no ClassGUID: not listed
    addDevice("DEV_B\\1", true, nullptr);  // no Device Parameters
    const sWalk after = walkPresentDevices();

    // Five are added and four are listed; "A3" has no ClassGUID. One of the four, DEV_B, has no
    // device key, so it adds to withoutDeviceKey and has no marker.
    EXPECT_EQ(before.devices + 4, after.devices);
    // In registry order, whatever order they were written in.
    EXPECT_EQ((std::vector<std::string>{"01", "A1", "A2"}), after.markers);
    EXPECT_EQ(before.withoutDeviceKey + 1, after.withoutDeviceKey);
    // Windows documents the SetupAPI code; the system only records it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_KEY_DOES_NOT_EXIST), after.lastOpenError);
}

TEST_F(SetupApiTest, TheSetIsASnapshot)
{
    addDevice("DEV_A\\1", true, "A1");
    HDEVINFO set =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    // Added after the set was built. The walk looks at the old set, so the new device must not
    // turn up although its key exists by then.
    addDevice("DEV_A\\2", true, "A2");
    const sWalk walk = walkDevices(set);
    EXPECT_EQ((std::vector<std::string>{"A1"}), walk.markers);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(SetupApiTest, InstanceIdNamesTheInstanceKeyAndReportsItsSize)
{
    addDevice("DEV_A\\1", true, "A1");
    // Naming the enumerator limits the set to the test's own devices. Index 0 is therefore the
    // single device added above, whatever else the machine has.
    HDEVINFO set =
        SetupDiGetClassDevsA(nullptr, "KOVYRW32TEST", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
    const std::string expected = "KOVYRW32TEST\\DEV_A\\1";
    char id[64] = {};
    DWORD required = 0;
    // Four characters are too few for any part of the answer to count. The required size includes
    // the terminator: the ID has 20 characters, so 21 is reported.
    EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &info, id, 4, &required));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(expected.size() + 1, required);
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, &required));
    // Instance IDs compare without case; Windows spells them in capitals.
    std::string upper = id;
    // The cast to unsigned char keeps toupper within its defined range, since a plain char may be
    // negative.
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(expected, upper);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

// A device property where Windows and Wine keep it: Properties\{FMTID}\NNNN under the instance
// key, its default value typed 0xFFFF0000 | DEVPROPTYPE; asked for by name.
TEST_F(SetupApiTest, DevicePropertiesAreReadByKeyFromTheInstanceKey)
{
    addDevice("DEV_A\\1", true, "A1");
    // The last two parts are the property's key as text: the GUID is the same as `pci` below, and
    // 0009 is the number 9 in `speed`. The two spellings have to be changed together.
    const std::string property =
        std::string(kEnumerator) +
        "\\DEV_A\\1\\Properties\\{3ab22e31-8264-4b4e-9af5-a8d2d8e33e62}\\0009";
    cKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, property.c_str(), 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                             key.out(), nullptr));
    const uint32_t sixteen = 16;
    // The null name selects the default value. The low half of the registry type, 7, is what the
    // query below must return as DEVPROP_TYPE_UINT32, and the data is the four bytes of the
    // number.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.get(), nullptr, 0, 0xFFFF0007,
                                            reinterpret_cast<const BYTE*>(&sixteen), 4));
    HDEVINFO set =
        SetupDiGetClassDevsA(nullptr, "KOVYRW32TEST", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
    const GUID pci = {0x3ab22e31, 0x8264, 0x4b4e, {0x9a, 0xf5, 0xa8, 0xd2, 0xd8, 0xe3, 0x3e, 0x62}};
    const DEVPROPKEY speed = {pci, 9};
    // Same GUID as `speed` but number 10, for which no key was created. It serves for the query
    // that must find nothing.
    const DEVPROPKEY width = {pci, 10};
    // The type, value and size start with something other than the expected result, so each of the
    // three must be written by the call.
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    uint32_t value = 0;
    DWORD required = 0;
    ASSERT_TRUE(SetupDiGetDevicePropertyW(
        set, &info, &speed, &type, reinterpret_cast<PBYTE>(&value), sizeof value, &required, 0));
    EXPECT_EQ(static_cast<DEVPROPTYPE>(DEVPROP_TYPE_UINT32), type);
    EXPECT_EQ(16u, value);
    EXPECT_EQ(4u, required);
    // Too small a buffer: the size needed.
    required = 0;
    // Two bytes for a value of four. The size is set to 0 before, so the 4 cannot be left over
    // from the successful call.
    EXPECT_FALSE(SetupDiGetDevicePropertyW(set, &info, &speed, &type,
                                           reinterpret_cast<PBYTE>(&value), 2, &required, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(4u, required);
    // A property the node does not have.
    EXPECT_FALSE(SetupDiGetDevicePropertyW(
        set, &info, &width, &type, reinterpret_cast<PBYTE>(&value), sizeof value, &required, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), GetLastError());
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(SetupApiTest, EnumerationChecksTheRecordSizeAndTheEnd)
{
    HDEVINFO set =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVINFO_DATA info{};
    // Wrong by a single byte, to show that the size is compared exactly. The index is 0, and the
    // size is refused whether or not the machine has a device at that place.
    info.cbSize = sizeof info - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &info));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_USER_BUFFER), GetLastError());
    info.cbSize = sizeof info;
    // Far beyond the number of devices a machine has, so the end is reached without counting them
    // first.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 100000, &info));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_ITEMS), GetLastError());
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST(InstallEventsTest, WaitReturnsAtOnceWhenNothingIsPending)
{
    // The argument is the longest wait in milliseconds. Had an installation still been pending
    // after ten seconds, the result would be WAIT_TIMEOUT instead.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), CMP_WaitNoPendingInstallEvents(10000));
}

// ---------------------------------------------------------------------------
// Loader and system messages
// ---------------------------------------------------------------------------

class LoaderTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a loaded library does not stay loaded for the next
    // test. A test that frees the library itself must set the member to null, or it would be freed
    // twice.
    void TearDown() override
    {
        if (library != nullptr) {
            FreeLibrary(library);
        }
    }
    HMODULE library = nullptr;
};

TEST_F(LoaderTest, MissingLibraryGives126WithItsSystemText)
{
    // Cleared first, so that the code checked below must come from this call and not from an
    // earlier failure.
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryExW(wide(u"kovyr_no_such_library.dll").c_str(), nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    expectSystemMessage(ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n",
                        "Module not found.\r\n");
}

TEST_F(LoaderTest, LoadsALibraryAndFindsOnlyItsOwnExports)
{
    library = LoadLibraryExW(wide(u"win32api_probe.dll").c_str(), nullptr, 0);
    ASSERT_NE(nullptr, library) << GetLastError();
    using tAnswer = int (*)();
    // The way through void* avoids compiler warnings about casting one function pointer type
    // directly to another. The type must match the exported function, which takes nothing and
    // returns int.
    const auto answer = reinterpret_cast<tAnswer>(
        reinterpret_cast<void*>(GetProcAddress(library, "win32apiProbe_answer")));
    ASSERT_NE(nullptr, answer);
    // Calling the function shows that the address is usable, which a non-null result alone would
    // not.
    EXPECT_EQ(42, answer());

    struct sCase {
        const char* symbol;
    };
    // "malloc" is an export of the C runtime the probe uses, not of the probe.
    for (const sCase& c : {sCase{"vyrPlugin_finalize"}, sCase{"malloc"}, sCase{""}}) {
        SetLastError(0);
        EXPECT_EQ(nullptr, reinterpret_cast<void*>(GetProcAddress(library, c.symbol))) << c.symbol;
        EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError()) << c.symbol;
    }
    expectSystemMessage(ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n",
                        "Procedure not found.\r\n");
}

TEST_F(LoaderTest, ModuleFileNames)
{
    library = LoadLibraryExW(wide(u"win32api_probe.dll").c_str(), nullptr, 0);
    ASSERT_NE(nullptr, library);
    char path[1024] = {};
    // The returned length leaves out the terminator, so it equals strlen. Had the path not fitted,
    // it would be the buffer size instead.
    const DWORD length = GetModuleFileNameA(library, path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::strlen(path), length);
    // Searched with the dot but without an extension, so the end of the file name is left open.
    EXPECT_NE(std::string::npos, std::string(path).find("win32api_probe.")) << path;

    // A full path loads the same module again.
    HMODULE again = nullptr;
    {
        std::u16string units;
        for (const char* c = path; *c != 0; ++c) {
            // Through unsigned char, so that a byte above 0x7F stays a single small unit: 0xE9
            // becomes 0x00E9, where a signed char would give 0xFFE9.
            units += static_cast<char16_t>(static_cast<unsigned char>(*c));
        }
        again = LoadLibraryExW(wide(units.c_str()).c_str(), nullptr, 0);
    }
    // Loading a loaded module returns the same handle and raises its reference count. The second
    // load therefore needs its own FreeLibrary; the first one is released in TearDown.
    EXPECT_EQ(library, again);
    if (again != nullptr) {
        FreeLibrary(again);
    }

    // A short buffer gets the path cut and terminated, its size, and error 122.
    // Wine copies six characters without a terminator, as Windows XP did, and
    // sets no error.
    char shortBuffer[8] = "#######";
    EXPECT_EQ(6u, GetModuleFileNameA(library, shortBuffer, 6));
    // Only five characters are compared because the sixth is either the terminator or one more
    // character of the path. Index 6 is beyond the size given and must still hold its '#'.
    EXPECT_EQ(std::string(path, 5), std::string(shortBuffer, 5));
    EXPECT_EQ('#', shortBuffer[6]);

    char program[1024] = {};
    // A null module stands for the program itself.
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    EXPECT_NE(std::string::npos, std::string(program).find("win32api_test")) << program;
}

// The folder part of a loaded module's file name, after its last separator.
std::string moduleFolderName(HMODULE module)
{
    char path[1024] = {};
    GetModuleFileNameA(module, path, sizeof path);
    std::string text = path;
    // Either separator counts. For "C:\\bin\\a.dll" the last one is at index 6 and the one before
    // it at index 2, so three characters from index 3 are returned: "bin".
    const size_t file = text.find_last_of("\\/");
    if (file == std::string::npos) {
        return std::string();
    }
    const size_t folder = text.find_last_of("\\/", file - 1);
    // Without an earlier separator `folder` is npos, and npos + 1 wraps around to 0. The count is
    // then simply `file`, the text from the start up to the separator.
    return text.substr(folder == std::string::npos ? 0 : folder + 1, file - (folder + 1));
}

// Widens each char by a plain cast, with no code page involved. This is right for ASCII only,
// which is all the names and paths used here are expected to hold.
tWide wideOf(const std::string& ascii)
{
    tWide out;
    for (const char c : ascii) {
        out += static_cast<WCHAR>(c);
    }
    return out;
}

// Where the library looks for a file before it loads it: the program's folder, the system
// folder, and whether a file is there (a missing folder told apart from a missing file).
TEST_F(LoaderTest, FoldersAndFilesTheSearchLooksAt)
{
    WCHAR program[1024] = {};
    // The size is counted in units for the W function, hence 1024 and not sizeof, which would
    // claim more room than there is.
    const DWORD length = GetModuleFileNameW(nullptr, program, 1024);
    ASSERT_GT(length, 0u);
    char narrow[1024] = {};
    ASSERT_EQ(length, GetModuleFileNameA(nullptr, narrow, sizeof narrow));
    // Both functions must name the same file. As one char is compared with one unit, equal lengths
    // are required first.
    EXPECT_EQ(tWide(program), wideOf(narrow));
    WCHAR cut[8] = {};
    EXPECT_EQ(6u, GetModuleFileNameW(nullptr, cut, 6));

    WCHAR system[1024] = {};
    // Asked without a buffer, the function returns the size including the terminator; on success
    // it returns the length without it; with too small a buffer, the size again. For
    // "C:\\Windows\\System32", with 19 characters, that is 20, then 19, then 20 for a buffer of
    // 19.
    const UINT needed = GetSystemDirectoryW(nullptr, 0);
    ASSERT_GT(needed, 1u);
    EXPECT_EQ(needed - 1, GetSystemDirectoryW(system, 1024));
    EXPECT_EQ(needed, GetSystemDirectoryW(system, needed - 1));

    nKoTestSupport::cLoaderScene scene;
    scene.plant(nKoTestSupport::libraryPath("win32api_probe"), "folder", "win32api_planted");
    enum class eFound { kFile, kFolder, kNothing };
    struct sCase {
        // The same planted file name is looked up in a folder that exists and in one that does
        // not. The pair of error codes lets a caller tell where the path stops being valid.
        std::string path;
        eFound found;
        DWORD error;  // when nothing is found
    } const cases[] = {
        {scene.windowsFolder("folder") + "\\win32api_planted.dll", eFound::kFile, 0},
        {scene.windowsFolder("folder"), eFound::kFolder, 0},
        {scene.windowsFolder("folder") + "\\win32api_missing.dll", eFound::kNothing,
         ERROR_FILE_NOT_FOUND},
        {scene.windowsFolder("missing") + "\\win32api_planted.dll", eFound::kNothing,
         ERROR_PATH_NOT_FOUND},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(0);
        const DWORD attributes = GetFileAttributesW(wideOf(c.path).c_str());
        if (c.found == eFound::kNothing) {
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, attributes);
            EXPECT_EQ(c.error, GetLastError());
            continue;
        }
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        // Both directions are checked: the folder must have the directory bit and the planted file
        // must not.
        EXPECT_EQ(c.found == eFound::kFolder, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    }
    // Uses the path written above by GetSystemDirectoryW and shows that it names an existing
    // folder.
    const DWORD systemAttributes = GetFileAttributesW(system);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, systemAttributes);
    EXPECT_NE(0u, systemAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the standard search (flags 0) and the safe one look for a relative name.
// The build puts a copy of the probe in bin/win32api-sub beside this program.
TEST_F(LoaderTest, RelativeNamesAreSearchedInTheSystemsOrder)
{
    library = LoadLibraryExW(wide(u"win32api_probe.dll").c_str(), nullptr, 0);
    ASSERT_NE(nullptr, library);
    // The path is taken while the module is loaded, since GetModuleFileNameA needs its handle. It
    // is the source for the files planted below.
    char probe[1024] = {};
    ASSERT_GT(GetModuleFileNameA(library, probe, sizeof probe), 0u);
    // A module already loaded would be found by its name alone.
    FreeLibrary(library);
    // Tells TearDown that there is nothing left to free.
    library = nullptr;

    nKoTestSupport::cLoaderScene scene;
    scene.plant(probe, "current", "win32api_current");
    // The probe's own name is planted in the current directory as well. The bare name must still
    // load from "bin", which shows that the program's folder is searched before the current
    // directory.
    scene.plant(probe, "current", "win32api_probe");
    scene.plant(probe, "current/cwdsub", "win32api_current");
    scene.plant(probe, "onpath", "win32api_onpath");
    scene.plant(probe, "onpath/pathsub", "win32api_onpath");
    // Changes what the search sees, so it comes after the library was located. The "current" and
    // "onpath" files have names of their own: each can be found through one place only, and the
    // loaded folder tells which place it was.
    scene.enter("current");
    scene.prependSearchPath({scene.windowsFolder("onpath")});
    struct sCase {
        const char* name;
        DWORD flags;
        const char* folder;  // the folder it is loaded from, null: not loaded
    };
    const sCase cases[] = {
        // A folder part is searched below each folder of the search, the application's first.
        {"win32api-sub\\win32api_probe.dll", 0, "win32api-sub"},
        {"cwdsub\\win32api_current.dll", 0, "cwdsub"},
        {"pathsub\\win32api_onpath.dll", 0, "pathsub"},
        {"nosuchsub\\win32api_probe.dll", 0, nullptr},
        // A bare name: the current directory and PATH only in the standard search.
        {"win32api_probe.dll", 0, "bin"},
        {"win32api_current.dll", 0, "current"},
        {"win32api_onpath.dll", 0, "onpath"},
        {"win32api_probe.dll", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, "bin"},
        {"win32api_current.dll", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, nullptr},
        {"win32api_onpath.dll", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, nullptr},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with flags " + std::to_string(c.flags));
        SetLastError(0);
        // Each module is freed before the next case. Otherwise a bare name such as
        // "win32api_probe.dll" could match a module that is still loaded and return without any
        // search.
        HMODULE module = LoadLibraryExW(wideOf(c.name).c_str(), nullptr, c.flags);
        if (c.folder == nullptr) {
            EXPECT_EQ(nullptr, module);
            // A missing folder part gives the same code as a missing library; the search does not
            // say how far it got.
            EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
            continue;
        }
        ASSERT_NE(nullptr, module) << GetLastError();
        // Only the last folder of the path is compared, so the test does not depend on where the
        // build or the scene keeps its files.
        EXPECT_EQ(c.folder, moduleFolderName(module));
        FreeLibrary(module);
    }
}

TEST(SystemMessageTest, TextsOfTheCodesTheSystemReports)
{
    struct sCase {
        DWORD code;
        const char* windowsText;
        const char* wineText;
    };
    const sCase cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n",
         "File not found.\r\n"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n", "Invalid parameter.\r\n"},
        {ERROR_MORE_DATA, "More data is available.\r\n", "More data available.\r\n"},
        {ERROR_NO_UNICODE_TRANSLATION,
         "No mapping for the Unicode character exists in the target multi-byte code page.\r\n",
         "No Unicode translation.\r\n"},
    };
    for (const sCase& c : cases) {
        expectSystemMessage(c.code, c.windowsText, c.wineText);
    }

    // Into the caller's buffer: the length without the terminator, or 122.
    const std::string expected = systemMessage(ERROR_INVALID_PARAMETER);
    // 64 characters hold either text of this code with its terminator: Windows' has 29 characters
    // with the line end, Wine's 20. Both are also longer than the 10 allowed in the last call, so
    // that call fails on either system.
    char buffer[64] = {};
    const DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    EXPECT_EQ(expected.size(), FormatMessageA(flags, nullptr, ERROR_INVALID_PARAMETER, 0, buffer,
                                              sizeof buffer, nullptr));
    EXPECT_EQ(expected, buffer);
    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageA(flags, nullptr, ERROR_INVALID_PARAMETER, 0, buffer, 10, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// MoveFileExW in a folder of its own, with the files "new" (new), "old" (old) and "folder".
class MoveFileTest : public ::testing::Test {
protected:
    // MoveFileExReplacesOnlyWhenAsked calls this again for each case, so it must rebuild the
    // folder from any state, including one where "new" was moved or "old" replaced. The process ID
    // keeps two runs at the same time apart.
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("kovyr-win32api-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "folder");
        write("new", "new");
        write("old", "old");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The stream is a temporary and is closed at the end of the statement. The text is therefore
    // on disk, and no handle is open, when the file is moved.
    void write(const char* name, const char* text) { std::ofstream(folder / name) << text; }
    std::string read(const char* name) const
    {
        // "(none)" stands for a missing file and also for a folder. The case that tries to replace
        // "folder" relies on this: it reads "(none)" before and after.
        if (!std::filesystem::is_regular_file(folder / name)) {
            return "(none)";
        }
        std::ifstream file(folder / name);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Converted to WCHAR units, as MoveFileExW takes them. The result is a temporary, so its
    // c_str() is valid only within the calling expression.
    tWide path(const char* name) const { return (folder / name).string<WCHAR>(); }

    std::filesystem::path folder;
};

TEST_F(MoveFileTest, MoveFileExReplacesOnlyWhenAsked)
{
    struct sCase {
        const char* what;
        const char* from;
        const char* to;
        DWORD flags;
        DWORD error;             // ERROR_SUCCESS: it moved
        const char* afterwards;  // what `to` holds then
    };
    const sCase cases[] = {
        {"replaces a file", "new", "old", MOVEFILE_REPLACE_EXISTING, ERROR_SUCCESS, "new"},
        {"keeps a file unless asked", "new", "old", 0, ERROR_ALREADY_EXISTS, "old"},
        {"takes a free name", "new", "free", 0, ERROR_SUCCESS, "new"},
        {"source missing", "none", "old", MOVEFILE_REPLACE_EXISTING, ERROR_FILE_NOT_FOUND, "old"},
        {"folder of the new name missing", "new", "none/old", MOVEFILE_REPLACE_EXISTING,
         ERROR_PATH_NOT_FOUND, "(none)"},
        {"never replaces a folder", "new", "folder", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED,
         "(none)"},
    };
    for (const sCase& c : cases) {
        // Starts each case from the same three entries; the first case alone uses up "new" and
        // changes "old".
        SetUp();
        SetLastError(0);
        const BOOL moved = MoveFileExW(path(c.from).c_str(), path(c.to).c_str(), c.flags);
        EXPECT_EQ(c.error == ERROR_SUCCESS, moved != FALSE) << c.what;
        // The last error is looked at only after a failure, because a successful call need not
        // reset it. A success counts as ERROR_SUCCESS, so one column of the table covers both.
        EXPECT_EQ(c.error, moved ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError()) << c.what;
        EXPECT_EQ(c.afterwards, read(c.to)) << c.what;
        // A move must also remove the old name; a copy would pass the check before this one.
        if (moved) {
            EXPECT_EQ("(none)", read(c.from)) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------

tWide toWide(UINT codePage, DWORD flags, const std::string& text, int& result, DWORD& error)
{
    WCHAR buffer[64] = {};
    SetLastError(0);
    result = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                                 buffer, 64);
    // Read before the string is built, so that nothing done for the return value can change it.
    // The guard on the next line turns a failed call into an empty string.
    error = GetLastError();
    return tWide(buffer, buffer + (result > 0 ? result : 0));
}

// The counterpart of toWide, with the same limit of 64, here in bytes. The last two arguments are
// null because WideCharToMultiByte does not accept a default character or its flag for CP_UTF8.
std::string toNarrow(UINT codePage, DWORD flags, const tWide& text, int& result, DWORD& error)
{
    char buffer[64] = {};
    SetLastError(0);
    result = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                 buffer, 64, nullptr, nullptr);
    error = GetLastError();
    return std::string(buffer, result > 0 ? static_cast<size_t>(result) : 0);
}

TEST(CodePageTest, AnsiIsWindows1252)
{
    struct sCase {
        const char* text;
        std::u16string expected;
    };
    // The five bytes 1252 leaves undefined map to the C1 controls and are not
    // invalid, even under MB_ERR_INVALID_CHARS.
    const sCase cases[] = {
        {"\x80", u"\u20AC"},
        {"\xE9t\xE9", u"\u00E9t\u00E9"},
        {"\x9F\x8A", u"\u0178\u0160"},
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
    };
    for (const sCase& c : cases) {
        int result = 0;
        DWORD error = 0;
        const tWide converted = toWide(CP_ACP, MB_ERR_INVALID_CHARS, c.text, result, error);
        EXPECT_EQ(wide(c.expected.c_str()), converted) << c.text;
        EXPECT_EQ(static_cast<int>(c.expected.size()), result);
        // And back again.
        EXPECT_EQ(std::string(c.text), toNarrow(CP_ACP, 0, converted, result, error));
    }
    // A character 1252 lacks becomes the default character.
    BOOL usedDefault = FALSE;
    // One unit is converted, so one byte comes back. The flag is how a caller can tell this '?'
    // from a real question mark in the text.
    char narrow[4] = {};
    const tWide han = wide(u"\u4E00");
    EXPECT_EQ(1, WideCharToMultiByte(CP_ACP, 0, han.data(), 1, narrow, sizeof narrow, nullptr,
                                     &usedDefault));
    EXPECT_EQ('?', narrow[0]);
    EXPECT_TRUE(usedDefault);
}

TEST(CodePageTest, Utf8Conversions)
{
    // The texts are std::string and std::u16string rather than pointers, so that the last case can
    // hold a single zero, which a pointer would show as an empty text.
    struct sCase {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    const sCase cases[] = {
        {"euro", "\xE2\x82\xAC", u"\u20AC"},
        {"e acute", "\xC3\xA9", u"\u00E9"},
        {"outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"empty with terminator", std::string(1, '\0'), std::u16string(1, u'\0')},
    };
    for (const sCase& c : cases) {
        int result = 0;
        DWORD error = 0;
        // wide() stops at the zero and gives an empty string for the last case, so one zero unit
        // is added to the expected value there. In the other cases nothing is added.
        EXPECT_EQ(wide(c.utf16.c_str()) + (c.utf16 == std::u16string(1, 0) ? tWide(1, 0) : tWide()),
                  toWide(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8, result, error))
            << c.name;
        // Built from the whole string and not through wide(), so that the zero of the last case is
        // kept. The emoji goes in as the two units D83D and DE00 and must come out as one sequence
        // of four bytes, not two of three.
        tWide units;
        for (const char16_t unit : c.utf16) {
            units += static_cast<WCHAR>(unit);
        }
        EXPECT_EQ(c.utf8, toNarrow(CP_UTF8, 0, units, result, error)) << c.name;
    }
}

TEST(CodePageTest, InvalidInput)
{
    // Each text puts the bad bytes between 'a' and 'z' to show that the neighbours survive. The
    // letter after an escape must not be a hexadecimal digit: in "\x80z" the escape ends at the z,
    // but a 'b' in its place would be read as part of it.
    struct sCase {
        const char* name;
        std::string utf8;
    };
    // Each is refused with 1113 under MB_ERR_INVALID_CHARS and replaced by
    // U+FFFD without it.
    const sCase cases[] = {
        {"lone continuation byte", "a\x80z"},     {"cut-off sequence", "a\xC3z"},
        {"overlong slash", "a\xC0\xAFz"},         {"encoded surrogate", "a\xED\xA0\x80z"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80z"},
    };
    for (const sCase& c : cases) {
        int result = 0;
        DWORD error = 0;
        toWide(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8, result, error);
        EXPECT_EQ(0, result) << c.name;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), error) << c.name;
        const tWide replaced = toWide(CP_UTF8, 0, c.utf8, result, error);
        // How many U+FFFD stand for one bad sequence is left open, since that differs between
        // decoders. Required are at least three units: 'a' first, U+FFFD second and 'z' last.
        ASSERT_GE(replaced.size(), 3u) << c.name;
        EXPECT_EQ(static_cast<WCHAR>(u'a'), replaced.front()) << c.name;
        EXPECT_EQ(static_cast<WCHAR>(0xFFFD), replaced[1]) << c.name;
        EXPECT_EQ(static_cast<WCHAR>(u'z'), replaced.back()) << c.name;
    }

    // A lone high surrogate: Windows replaces it unless WC_ERR_INVALID_CHARS asks
    // for the error.
    const tWide lone = {static_cast<WCHAR>(u'a'), static_cast<WCHAR>(0xD800),
                        static_cast<WCHAR>(u'z')};
    int result = 0;
    DWORD error = 0;
    // EF BF BD is U+FFFD in UTF-8, so the lone surrogate becomes one replacement character and its
    // neighbours are unchanged.
    EXPECT_EQ("a\xEF\xBF\xBDz", toNarrow(CP_UTF8, 0, lone, result, error));
    toNarrow(CP_UTF8, WC_ERR_INVALID_CHARS, lone, result, error);
    EXPECT_EQ(0, result);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), error);
}

TEST(CodePageTest, SizeQueriesAndShortBuffers)
{
    // Length -1 counts the terminator, a counted length does not add one.
    EXPECT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0));
    EXPECT_EQ(3, MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 0));
    // One unit short of the four that "abc" needs with its terminator. The call returns 0, not the
    // number of units that would have fitted.
    WCHAR units[3];
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, units, 3));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

    // Ten units of three UTF-8 bytes each: 31 bytes with the terminator.
    const tWide euros(10, static_cast<WCHAR>(0x20AC));
    EXPECT_EQ(31, WideCharToMultiByte(CP_UTF8, 0, euros.c_str(), -1, nullptr, 0, nullptr, nullptr));
    // 31 bytes are needed. The call with 22 must fail although seven whole characters, 21 bytes,
    // would fit; the call with 44 succeeds and reports the bytes used, not the size of the buffer.
    char bytes[44];
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, euros.c_str(), -1, bytes, 22, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(31, WideCharToMultiByte(CP_UTF8, 0, euros.c_str(), -1, bytes, 44, nullptr, nullptr));
    EXPECT_EQ(30u, std::strlen(bytes));

    SetLastError(0);
    // A length of 0 is refused and does not mean an empty text. Callers that convert a possibly
    // empty string must handle that case before the call.
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abc", 0, units, 3));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// ---------------------------------------------------------------------------
// Kernel
// ---------------------------------------------------------------------------

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The section is now held twice, so it takes two calls of LeaveCriticalSection before another
    // thread can enter.
    EXPECT_TRUE(TryEnterCriticalSection(&section));  // the owner enters again

    // The attempt has to come from another thread, since the owner would get in at any time. If it
    // succeeds, the thread leaves again at once, so asking does not change the state. Joining
    // before the return makes `entered` final.
    auto otherThreadEnters = [&section]() {
        bool entered = false;
        std::thread other([&]() {
            entered = TryEnterCriticalSection(&section) != FALSE;
            if (entered) {
                LeaveCriticalSection(&section);
            }
        });
        other.join();
        return entered;
    };
    EXPECT_FALSE(otherThreadEnters());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(otherThreadEnters());  // still held once
    LeaveCriticalSection(&section);
    EXPECT_TRUE(otherThreadEnters());

    // Deliberately not atomic: the section is its only protection. If two threads were ever inside
    // together, increments could be lost and the sum fall below 4 * 5000 = 20000.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&]() {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&section);
                // Entered twice so that recursion is also tried under contention. The first leave
                // must keep the section locked.
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(20000, counter);
    // Only after all workers are joined and each enter has had its leave; a section in use must
    // not be deleted.
    DeleteCriticalSection(&section);
}

TEST(InterlockedTest, CompareExchangeSwapsOnlyOnAMatchAndReturnsTheFormerValue)
{
    volatile LONG flag = 0;
    // The arguments are the new value, then the value compared with. The flag is 0 as expected, so
    // it becomes 1 and the former 0 is returned. The next exchange finds 1 instead of 0, changes
    // nothing and returns 1.
    EXPECT_EQ(0, InterlockedCompareExchange(&flag, 1, 0));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(1, InterlockedCompareExchange(&flag, 5, 0));
    EXPECT_EQ(1, flag);

    // Of many threads racing for the flag, exactly one wins.
    volatile LONG race = 0;
    // Atomic, so that two winners would be counted as 2. With a plain int a second increment could
    // be lost and hide the failure.
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&]() {
            if (InterlockedCompareExchange(&race, 1, 0) == 0) {
                ++winners;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(1, winners.load());
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// A device that every system has.
#ifdef _WIN32
constexpr const char* kDevice = "NUL";
#else
constexpr const char* kDevice = "/dev/null";
#endif

// Allows others to read, write and delete the file while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILE_APPEND_DATA without the general write right makes each write go to the end of the file. The
// caller owns the handle. Failure is INVALID_HANDLE_VALUE, not null.
HANDLE openForAppending(const std::string& path, DWORD disposition = OPEN_ALWAYS)
{
    return CreateFileW(wideOf(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string contentsOf(const std::string& path)
{
    // Binary, so that line ends are not translated and the bytes are compared as written. A file
    // that cannot be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class FileTest : public ::testing::Test {
protected:
    // The tests need the file to be absent at the start: one expects to create it, the other to
    // find it missing. A file that is not there makes remove fail, which is harmless here.
    void SetUp() override { std::remove(path.c_str()); }
    void TearDown() override { std::remove(path.c_str()); }

    // Must stay above `path`, which is built from it; members are initialised in the order of
    // their declaration.
    const std::string folder = nKoTestSupport::testBinaryDirectory();
    const std::string path = folder + "/win32api-file.txt";
};

TEST_F(FileTest, AppendOnlyAccessCreatesThenAppendsAndTellsThatTheFileExisted)
{
    for (const char* text : {"first ", "second"}) {
        // Neither of the codes expected below. OPEN_ALWAYS has to set the last error also on
        // success: 0 when it created the file, ERROR_ALREADY_EXISTS when the file was there.
        SetLastError(12345);
        HANDLE file = openForAppending(path);
        ASSERT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
        // The first letter tells the rounds apart: "first " creates the file, "second" finds it.
        EXPECT_EQ(static_cast<DWORD>(text[0] == 'f' ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS),
                  GetLastError());
        EXPECT_EQ(static_cast<DWORD>(FILE_TYPE_DISK), GetFileType(file));
        DWORD written = 0;
        EXPECT_TRUE(
            WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr));
        EXPECT_EQ(std::strlen(text), written);
        // Closed in each round, so the second text goes through a newly opened handle. That it
        // lands after the first shows the append access at work and not merely a file position
        // carried on.
        EXPECT_TRUE(CloseHandle(file));
    }
    EXPECT_EQ("first second", contentsOf(path));
    const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileTest, FoldersAndMissingPathsAreNoFiles)
{
    // The three ways to fail have different codes: the path is a folder, a folder on the way is
    // missing, or the file itself is missing. The last needs OPEN_EXISTING, since OPEN_ALWAYS
    // would create the file.
    struct sCase {
        std::string path;
        DWORD disposition;
        DWORD error;
    };
    const sCase cases[] = {
        {folder, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {folder + "/kovyr-no-such-folder/file.txt", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {path, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
    };
    for (const sCase& c : cases) {
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, openForAppending(c.path, c.disposition)) << c.path;
        EXPECT_EQ(c.error, GetLastError()) << c.path;
    }
    EXPECT_NE(0u, GetFileAttributesW(wideOf(folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    SetLastError(0);
    // Also shows that the failed attempts above have not created the file.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(wideOf(path).c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(DeviceFileTest, ADeviceIsACharacterFile)
{
    HANDLE device = CreateFileW(wideOf(kDevice).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, device) << GetLastError();
    // FILE_TYPE_CHAR tells a device from a file on disk, which gives FILE_TYPE_DISK in the test
    // above.
    EXPECT_EQ(static_cast<DWORD>(FILE_TYPE_CHAR), GetFileType(device));
    EXPECT_TRUE(CloseHandle(device));
}

}  // namespace

TEST(ThreadStorageTest, TlsSlotsArePerThreadAndStartNull)
{
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    int mine = 0;
    // TlsGetValue returns null both for an empty slot and on failure, and clears the last error on
    // success. The preset error makes that clearing visible.
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // a null value, no failure
    EXPECT_TRUE(TlsSetValue(slot, &mine));
    // Starts with a pointer that is not null, so the null expected later must have been read by
    // the other thread.
    void* seenByOther = &mine;
    std::thread other([&] { seenByOther = TlsGetValue(slot); });
    other.join();
    EXPECT_EQ(seenByOther, nullptr);
    // The other thread's read has not disturbed this thread's value.
    EXPECT_EQ(TlsGetValue(slot), &mine);
    EXPECT_TRUE(TlsFree(slot));
}

// A sum of the values passed to the callback, not a count of its calls, so that a test can tell
// which values it was called for. Atomic because the callback runs on whichever thread ends or
// frees the slot.
std::atomic<int> gFlsCallbacks{0};
VOID WINAPI countFlsCallback(PVOID data)
{
    // The data is the pointer stored with FlsSetValue, so the int behind it must still exist when
    // the thread ends or the slot is freed.
    gFlsCallbacks += *static_cast<int*>(data);
}

// The callback runs when a thread with a value ends, also with thread notifications off, and
// for the values left when the slot is freed.
TEST(ThreadStorageTest, FlsCallbackRunsAtThreadEndAndAtFree)
{
    // The sum is global and would carry over if the test is repeated in one process.
    gFlsCallbacks = 0;
    const DWORD slot = FlsAlloc(&countFlsCallback);
    ASSERT_NE(slot, FLS_OUT_OF_INDEXES);
    // Different weights make the total readable: 1 after the first thread, 11 at the end. A second
    // call for the first value would give 12, a missed one 10. Both live in the test's own frame
    // and so outlast the callbacks.
    int one = 1;
    int ten = 10;
    std::thread ending([&] { EXPECT_TRUE(FlsSetValue(slot, &one)); });
    ending.join();
    // This thread never sets a value, so it sees null although another thread had set one, and its
    // end must not call the callback. The sum is checked after it for that reason.
    std::thread withoutValue([&] { EXPECT_EQ(FlsGetValue(slot), nullptr); });
    withoutValue.join();
    EXPECT_EQ(gFlsCallbacks.load(), 1);
    EXPECT_TRUE(FlsSetValue(slot, &ten));
    EXPECT_EQ(FlsGetValue(slot), &ten);
    // The value was set on this thread, which goes on running. Freeing the slot is therefore what
    // calls the callback and adds the 10.
    EXPECT_TRUE(FlsFree(slot));
    EXPECT_EQ(gFlsCallbacks.load(), 11);
}
