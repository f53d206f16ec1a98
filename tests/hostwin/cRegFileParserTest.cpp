// The .reg import: every value type, deletions, continuations and comments,
// and malformed files refused whole with the line at fault.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostwin/hostwin.h"
#include "hostwin/hostwinTest.h"
#include "tests/support/cMachineFixture.h"

namespace {

using nKoTestSupport::cMachineFixture;

using tBytes = std::vector<BYTE>;

// Feeds .reg text to hostwin_loadRegistryText, or a file on disk to hostwin_loadRegistryFile, and
// checks the outcome through the registry API or keyExists. load turns a null result into an empty
// string, so a successful load compares equal to "" and a failed one prints its message.
// expectValues reads each named value back with readValue and compares status, type and raw bytes.
// The registry outlives a single load: successive loads in one test build on each other, and the
// fixture clears it before and after each test.
struct sValue {
    LSTATUS status = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    tBytes data;
};

// Asks for the type and size first, then for the data. The first call that fails leaves its code
// in status, so a missing key and a missing value both show up there.
sValue readValue(const char* path, const char* name)
{
    sValue value;
    HKEY key = nullptr;
    value.status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    if (value.status != ERROR_SUCCESS) {
        return value;
    }
    DWORD size = 0;
    value.status = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
    value.data.resize(size);
    // A value of no bytes is complete after the size query. data() of an empty vector may be null,
    // which would turn a second call into another size query.
    if (value.status == ERROR_SUCCESS && size != 0) {
        value.status = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size);
    }
    RegCloseKey(key);
    return value;
}

std::string load(const std::string& text, const char* name = "machine.reg")
{
    // The length is passed on its own because UTF-16 text holds zero bytes in the middle.
    const char* error = hostwin_loadRegistryText(text.data(), text.size(), name);
    return error == nullptr ? std::string() : std::string(error);
}

// Adds no terminator. Callers that expect one count it in the string they pass:
// std::string("default", 8) is seven letters and the closing zero.
tBytes bytes(const std::string& text)
{
    return tBytes(text.begin(), text.end());
}

// UTF-16LE with its byte order mark, as regedit writes version 5 files.
std::string utf16File(const std::u16string& text)
{
    std::string out = "\xFF\xFE";
    for (const char16_t unit : text) {
        // Low byte first: U+20AC goes out as AC 20.
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

class RegFileTest : public ::testing::Test {
protected:
    void SetUp() override { hostwin_clearRegistry(); }
    void TearDown() override { hostwin_clearRegistry(); }
};

struct sExpected {
    const char* name;
    DWORD type;
    tBytes data;
};

// Uses EXPECT rather than ASSERT, so one wrong value does not hide the others; the name printed
// with each failure tells them apart.
void expectValues(const char* path, const std::vector<sExpected>& expected)
{
    for (const sExpected& e : expected) {
        const sValue value = readValue(path, e.name);
        EXPECT_EQ(ERROR_SUCCESS, value.status) << e.name;
        EXPECT_EQ(e.type, value.type) << e.name;
        EXPECT_EQ(e.data, value.data) << e.name;
    }
}

TEST_F(RegFileTest, Regedit4HoldsEveryValueType)
{
    const std::string file =
        "REGEDIT4\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Types]\n"
        "@=\"default\"\n"
        "\"String\"=\"say \\\"hi\\\" \\\\ there\"\n"
        "\"Ansi\"=\"caf\xE9\"\n"
        "\"Dword\"=dword:0000002a\n"
        "\"Short dword\"=DWORD:7\n"
        "\"Binary\"=hex:00,ff,1A\n"
        "\"Empty\"=hex:\n"
        "\"Expand\"=hex(2):25,53,52,25,00\n"
        "\"Multi\"=hex(7):61,00,62,00,00\n"
        "\"Qword\"=hex(b):01,02,00,00,00,00,00,80\n"
        "\"None\"=hex(0):05\n"
        "\"Custom\"=hex(100):ab\n";
    ASSERT_EQ("", load(file));
    // A dword is a number, so 0000002a is stored as 2A 00 00 00, while hex data keeps the order in
    // which it is written. The type in parentheses is hexadecimal too: hex(100) is type 0x100, not
    // 100. In a REGEDIT4 file hex(2) and hex(7) data is already ANSI and is stored byte for byte.
    expectValues("SOFTWARE\\KovyrReg\\Types",
                 {
                     {"", REG_SZ, bytes(std::string("default", 8))},
                     {"String", REG_SZ, bytes(std::string("say \"hi\" \\ there", 17))},
                     {"Ansi", REG_SZ, {'c', 'a', 'f', 0xE9, 0}},  // ANSI bytes kept as they are
                     {"Dword", REG_DWORD, {0x2A, 0, 0, 0}},
                     {"Short dword", REG_DWORD, {7, 0, 0, 0}},
                     {"Binary", REG_BINARY, {0x00, 0xFF, 0x1A}},
                     {"Empty", REG_BINARY, {}},
                     {"Expand", REG_EXPAND_SZ, bytes(std::string("%SR%", 5))},
                     {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
                     {"Qword", REG_QWORD, {1, 2, 0, 0, 0, 0, 0, 0x80}},
                     {"None", REG_NONE, {5}},
                     {"Custom", 0x100, {0xAB}},
                 });
}

TEST_F(RegFileTest, Version5TextIsStoredInTheAnsiCodePage)
{
    // In version 5 files hex(2) and hex(7) data is UTF-16LE.
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Caf\u00E9]\r\n"
        u"\"Name\"=\"\u20AC 5 caf\u00E9 \u4E00\"\r\n"
        u"\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        u"\"Multi\"=hex(7):e9,00,00,00,ac,20,00,00,00,00\r\n"
        u"\"Binary\"=hex:e9,00\r\n";
    ASSERT_EQ("", load(utf16File(text)));
    // The key name is converted as well, so it is looked up with the single byte E9. The euro sign
    // becomes 80, and U+4E00, which the code page lacks, becomes '?'. The ten bytes of Multi are
    // five UTF-16 units, E9, 0, 20AC, 0 and 0, and shrink to five bytes.
    expectValues("SOFTWARE\\KovyrReg\\Caf\xE9",
                 {
                     {"Name", REG_SZ, {0x80, ' ', '5', ' ', 'c', 'a', 'f', 0xE9, ' ', '?', 0}},
                     {"Expand", REG_EXPAND_SZ, bytes(std::string("%A%", 4))},
                     {"Multi", REG_MULTI_SZ, {0xE9, 0, 0x80, 0, 0}},
                     {"Binary", REG_BINARY, {0xE9, 0x00}},  // binary data is never converted
                 });

    const std::string utf8 =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
        "[HKEY_CURRENT_USER\\KovyrReg]\n"
        "\"Name\"=\"caf\xC3\xA9\"\n";
    // Version 5 text may also be UTF-8 behind its byte order mark; C3 A9 must become the single
    // byte E9. The value sits under HKEY_CURRENT_USER, which readValue does not open, so it is
    // read by hand.
    ASSERT_EQ("", load(utf8));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "KovyrReg", 0, KEY_READ, &key));
    BYTE data[8] = {};
    DWORD size = sizeof data;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Name", nullptr, nullptr, data, &size));
    // The query has lowered size from 8 to the 5 bytes stored, so the unused end of the buffer
    // stays out of the comparison.
    EXPECT_EQ((tBytes{'c', 'a', 'f', 0xE9, 0}), tBytes(data, data + size));
    RegCloseKey(key);
}

TEST_F(RegFileTest, DeletionsOfKeysAndValues)
{
    ASSERT_EQ("", load("REGEDIT4\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Gone\\Child]\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Kept]\n"
                       "\"Stays\"=dword:1\n"
                       "\"Goes\"=dword:2\n"));
    // Applied on top of the first load. Gone still has a subkey when its deletion is reached, and
    // the value line after it must not bring the key back.
    ASSERT_EQ("", load("REGEDIT4\n"
                       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Gone]\n"
                       "\"Ignored\"=dword:3\n"  // regedit skips the values of a deleted key
                       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\NeverThere]\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Kept]\n"
                       "\"goes\"=-\n"
                       "\"NeverThere\"=-\n"));
    EXPECT_FALSE(cMachineFixture::keyExists("SOFTWARE\\KovyrReg\\Gone"));
    // Deleting a key that does not exist is no error, and it does not create the key either.
    EXPECT_FALSE(cMachineFixture::keyExists("SOFTWARE\\KovyrReg\\NeverThere"));
    EXPECT_EQ(ERROR_SUCCESS, readValue("SOFTWARE\\KovyrReg\\Kept", "Stays").status);
    // The file deletes "goes" in lower case: value names match without regard to case.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, readValue("SOFTWARE\\KovyrReg\\Kept", "Goes").status);
}

TEST_F(RegFileTest, ContinuationsCommentsAndLineEndings)
{
    // A backslash at the end of a line joins the next one, and the indentation there is skipped,
    // so three lines make one value of five bytes. A semicolon starts a comment outside quotes
    // only; inside them, as in "a;b", it is text.
    ASSERT_EQ("", load("REGEDIT4\r\n"
                       "; a comment before the first key\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Long]   \r\n"
                       "   ; an indented comment\r\n"
                       "\"Bytes\"=hex:01,02,\\\r\n"
                       "  03,04,\\\r\n"
                       "  05\r\n"
                       "  \"After\"=dword:00000001 ; a trailing comment\r\n"
                       "\"Text\"=\"a;b\"\r\n"));
    expectValues("SOFTWARE\\KovyrReg\\Long", {
                                                 {"Bytes", REG_BINARY, {1, 2, 3, 4, 5}},
                                                 {"After", REG_DWORD, {1, 0, 0, 0}},
                                                 {"Text", REG_SZ, bytes(std::string("a;b", 4))},
                                             });
}

TEST_F(RegFileTest, MalformedFilesAreRefusedWholeWithTheirLine)
{
    // Loaded separately, so that each refused file below can be shown to leave earlier contents
    // alone.
    ASSERT_EQ("", load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Before]\n"));
    const std::string start =
        "REGEDIT4\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Early]\n"
        "\"Early\"=dword:1\n";
    struct sCase {
        const char* fault;
        std::string text;
        const char* error;
    };
    const sCase cases[] = {
        {"bad header", "REGEDIT5\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Early]\n",
         "bad.reg:1: bad header"},
        {"empty file", "", "bad.reg:1: bad header"},
        {"unterminated key", start + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\n",
         "bad.reg:4: unterminated key name"},
        {"unknown root", start + "[HKEY_NOWHERE\\X]\n", "bad.reg:4: unknown root key"},
        {"root deletion", start + "[-HKEY_LOCAL_MACHINE]\n",
         "bad.reg:4: a root key cannot be deleted"},
        {"long key name", start + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(256, 'k') + "]\n",
         "bad.reg:4: key name longer than 255 characters"},
        {"bad hex", start + "\"v\"=hex:01,0g\n", "bad.reg:4: bad hex data"},
        {"long hex byte", start + "\"v\"=hex:123\n", "bad.reg:4: bad hex data"},
        {"bad hex on a continued line", start + "\"v\"=hex:01,\\\n  02,\\\n  zz\n",
         "bad.reg:6: bad hex data"},
        {"continued to the end", start + "\"v\"=hex:01,\\",
         "bad.reg:4: continued value at the end of the file"},
        {"bad escape", start + "\"v\"=\"a\\qb\"\n", "bad.reg:4: bad escape sequence"},
        {"unterminated string", start + "\"v\"=\"abc\n", "bad.reg:4: unterminated string"},
        {"unterminated name", start + "\"v=dword:1\n", "bad.reg:4: unterminated string"},
        {"missing =", start + "\"v\" dword:1\n", "bad.reg:4: expected '='"},
        {"bad dword", start + "\"v\"=dword:123456789\n", "bad.reg:4: bad dword value"},
        {"unknown type", start + "\"v\"=str:\"x\"\n", "bad.reg:4: unknown value type"},
        {"bad hex type", start + "\"v\"=hex(x):00\n", "bad.reg:4: bad value type"},
        {"text after a string", start + "\"v\"=\"x\" y\n",
         "bad.reg:4: unexpected text after the string"},
        {"stray text", start + "oops\n", "bad.reg:4: unexpected text"},
        {"value outside a key", "REGEDIT4\n\"v\"=dword:1\n", "bad.reg:2: value outside a key"},
        {"odd UTF-16", utf16File(u"Windows Registry Editor Version 5.00\n") + "x",
         "bad.reg:1: UTF-16 text"},
    };
    for (const sCase& c : cases) {
        const std::string error = load(c.text, "bad.reg");
        // Position 0 means the message starts with the expected text; more may follow it. A load
        // that wrongly succeeds gives an empty string, where find returns npos, so that fails here
        // too.
        EXPECT_EQ(0u, error.find(c.error)) << c.fault << ": " << error;
        EXPECT_FALSE(cMachineFixture::keyExists("SOFTWARE\\KovyrReg\\Early")) << c.fault;
        EXPECT_TRUE(cMachineFixture::keyExists("SOFTWARE\\KovyrReg\\Before")) << c.fault;
    }
}

TEST_F(RegFileTest, FilesAreReadFromDisk)
{
    const std::string path = ::testing::TempDir() + "hostwin_machine.reg";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fputs("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KovyrReg\\Disk]\n\"v\"=dword:1\n", file);
    std::fclose(file);
    EXPECT_EQ(nullptr, hostwin_loadRegistryFile(path.c_str()));
    EXPECT_TRUE(cMachineFixture::keyExists("SOFTWARE\\KovyrReg\\Disk"));
    // Removed before the second load, which needs the same path to be missing.
    std::remove(path.c_str());

    const char* error = hostwin_loadRegistryFile(path.c_str());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(0u, std::string(error).find(path + ":0: cannot open the file")) << error;
}

}  // namespace
