// Registry reads against the real registry of the target (Wine's or hostwin's),
// with values written by the machine fixture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "koerr/koerrStatusCodes.h"
#include "platform/registry/user/cRegistryHelper.h"
#include "tests/support/cMachineFixture.h"
#include "tests/support/codePageSamples.h"
#ifndef _WIN32
#include "hostwin/hostwinTest.h"
#include "tests/platform/cUtf8AnsiCodePage.h"
#endif

namespace {

using namespace nKoPlatform_15_0;
using nKoTestSupport::cMachineFixture;
using nKoTestSupport::tBytes;
namespace ts = nKoTestSupport;

// Runs readValue, readStringValue, readDwordValue, allocate and cRegistryKey against values and
// subkeys that each test first writes under kKey. The tables use a row's label as the name of its
// value: one loop writes the rows, a second reads them back by label. Each row is read with a
// status of its own, because the helpers do nothing once a status holds an error. Text goes in as
// ANSI bytes and is expected back as UTF-8, while subkey names stay in ANSI. On the host, further
// tests switch the code page or make single system calls fail.
constexpr const char* kKey = "SOFTWARE\\KovyrPlatformTest\\Values";
// No test may create this key, or the cases that need a missing key would find one.
constexpr const char* kMissingKey = "SOFTWARE\\KovyrPlatformTest\\NoSuchKey";

// The label is also the name of the registry value, so labels must differ within a table; with two
// alike, the later row would overwrite the data of the earlier one before either is read.
struct sValueCase {
    const char* label;
    uint32_t type;
    tBytes stored;
    tBytes block;  // what readValue hands back
};

// GoogleTest builds a new fixture object for each test, so machine and status start afresh every
// time. Within a test, status keeps its first error and later helper calls then do nothing, which
// is why the tables use a local one.
class RegistryTest : public ::testing::Test {
protected:
    void write(const char* name, uint32_t type, const tBytes& data)
    {
        machine.setValue(kKey, name, type, data);
    }
    cMachineFixture machine;
    nKoTumo_15_0::tTumoStatus status;
};

// The terminator handling never looks outside the data, and text is converted.
TEST_F(RegistryTest, ReadValueTerminatesAndConvertsText)
{
    const nKoTestSupport::sCodePageSample sample = nKoTestSupport::activeCodePageSample();
    ASSERT_NE(sample.codePage, 0u) << "no sample text for code page " << GetACP();
    // Zeros are added only where they are missing. A single text ends in one: empty data becomes
    // one zero, and "abc" stored without its terminator reads like the terminated one. A
    // multi-text ends in two: {'x'} gains two, {'a', 0} gains one and empty data becomes two
    // zeros. Binary data comes back as stored.
    const sValueCase cases[] = {
        {"sz", ts::kRegSz, ts::textBytes("abc"), ts::textBytes("abc")},
        {"szUnterminated", ts::kRegSz, ts::textBytes("abc", false), ts::textBytes("abc")},
        {"szEmpty", ts::kRegSz, {}, {0}},
        {"expandEmpty", ts::kRegExpandSz, {}, {0}},
        {"szAnsi", ts::kRegSz, ts::textBytes(sample.ansi), ts::textBytes(sample.utf8)},
        {"multi", ts::kRegMultiSz, ts::multiTextBytes({"a", "b"}), ts::multiTextBytes({"a", "b"})},
        {"multiOneByte", ts::kRegMultiSz, {'x'}, {'x', 0, 0}},
        {"multiOneZero", ts::kRegMultiSz, {0}, {0, 0}},
        {"multiEmpty", ts::kRegMultiSz, {}, {0, 0}},
        {"multiOneTerminator", ts::kRegMultiSz, {'a', 0}, {'a', 0, 0}},
        {"binary", ts::kRegBinary, {1, 2, 3}, {1, 2, 3}},
    };
    for (const sValueCase& c : cases) {
        write(c.label, c.type, c.stored);
    }
    for (const sValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        nKoTumo_15_0::tTumoStatus local;
        // 99 is neither the type nor the size of any row, so both outputs must really be written
        // for the checks to pass.
        uint32_t type = 99;
        uint32_t size = 99;
        void* block = readValue(kKey, c.label, type, size, local);
        // The block is read through below, so a null one has to end the test here.
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(local.code, 0);
        EXPECT_EQ(type, c.type);
        // The size counts the added terminators: the one byte of "multiOneByte" comes back as
        // three.
        EXPECT_EQ(tBytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size),
                  c.block);
        // The block belongs to the caller and is released with free, not delete.
        std::free(block);
    }
}

TEST_F(RegistryTest, ReadStringValueGivesTheFirstTextAsUtf8)
{
    const nKoTestSupport::sCodePageSample sample = nKoTestSupport::activeCodePageSample();
    ASSERT_NE(sample.codePage, 0u) << "no sample text for code page " << GetACP();
    // The text stops at the first zero byte: the multi-text "a", "b" gives "a", and {'x', 0, 'y'}
    // gives "x". Unlike readDwordValue, this read takes binary data too, and it leaves
    // %SystemRoot% unexpanded.
    struct sCase {
        const char* label;
        uint32_t type;
        tBytes stored;
        std::string expected;
    } const cases[] = {
        {"one", ts::kRegSz, ts::textBytes("1"), "1"},
        {"unterminated", ts::kRegSz, ts::textBytes("C:\\plugins\\x.dll", false),
         "C:\\plugins\\x.dll"},
        {"multi", ts::kRegMultiSz, ts::multiTextBytes({"a", "b"}), "a"},
        {"expand", ts::kRegExpandSz, ts::textBytes("%SystemRoot%\\x"), "%SystemRoot%\\x"},
        {"ansi", ts::kRegSz, ts::textBytes(sample.ansi), sample.utf8},
        {"empty", ts::kRegSz, {}, ""},
        // No zero byte anywhere in the data: the text ends with the data.
        {"binary", ts::kRegBinary, {'x', 'y'}, "xy"},
        {"binaryWithZero", ts::kRegBinary, {'x', 0, 'y'}, "x"},
    };
    for (const auto& c : cases) {
        write(c.label, c.type, c.stored);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        nKoTumo_15_0::tTumoStatus local;
        // The row with no data has to turn this into an empty string, so leaving the output alone
        // does not pass for an empty result.
        std::string result = "before";
        readStringValue(kKey, c.label, result, local);
        EXPECT_EQ(local.code, 0);
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(RegistryTest, ReadDwordValueChecksTheTypeAndStaysInsideShortData)
{
    // The type decides before the size does: four binary bytes are refused, while a dword value
    // with too few bytes is accepted. The bytes count from the lowest, and missing ones are zero,
    // so {0x34, 0x12} gives 0x1234 and no bytes give 0.
    struct sCase {
        const char* label;
        uint32_t type;
        tBytes stored;
        int32_t code;
        uint32_t expected;
    } const cases[] = {
        {"dword", ts::kRegDword, ts::dwordBytes(0x12345678), 0, 0x12345678},
        {"text", ts::kRegSz, ts::textBytes("1"), koerr::kPlatformErrWrongValueType, 0},
        {"binary", ts::kRegBinary, ts::dwordBytes(7), koerr::kPlatformErrWrongValueType, 0},
        {"twoBytes", ts::kRegDword, {0x34, 0x12}, 0, 0x1234},
        {"noBytes", ts::kRegDword, {}, 0, 0},
    };
    for (const auto& c : cases) {
        write(c.label, c.type, c.stored);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        nKoTumo_15_0::tTumoStatus local;
        // A refused value also returns 0, the same as the row without bytes, so only the status
        // tells an error from a stored zero.
        EXPECT_EQ(readDwordValue(kKey, c.label, local), c.expected);
        EXPECT_EQ(local.code, c.code);
        if (c.code != 0) {
            EXPECT_STREQ(local.file, "cRegistryHelper");
        }
    }
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound)
{
    // The value exists under kKey, so in the first case only the key is missing, and in the second
    // only the value.
    write("present", ts::kRegSz, ts::textBytes("x"));
    struct sCase {
        const char* label;
        const char* key;
        const char* value;
    } const cases[] = {{"missing key", kMissingKey, "present"}, {"missing value", kKey, "absent"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        nKoTumo_15_0::tTumoStatus local;
        uint32_t type = 5;
        uint32_t size = 5;
        EXPECT_EQ(readValue(c.key, c.value, type, size, local), nullptr);
        EXPECT_EQ(local.code, koerr::kTumoErrNotFound);
        EXPECT_STREQ(local.file, "cRegistryHelper");
        // A read that starts and then fails sets type and size to 0. A read that is never started,
        // because of an earlier error, leaves them as they were.
        EXPECT_EQ(type, 0u);
        EXPECT_EQ(size, 0u);
    }
    const cRegistryKey key(kMissingKey, status);
    EXPECT_EQ(status.code, koerr::kTumoErrNotFound);
    EXPECT_STREQ(status.file, "cRegistryHelper");
    // A key that could not be opened counts no subkeys, so a loop over its count does nothing.
    EXPECT_EQ(key.subKeyCount(), 0u);
}

// A name takes more ANSI bytes than characters in a double-byte code page.
TEST_F(RegistryTest, KeyCountsAndNamesItsSubkeys)
{
    const std::string nonAscii = nKoTestSupport::activeCodePageSample().ansi;
    ASSERT_FALSE(nonAscii.empty()) << "no sample text for code page " << GetACP();
    machine.createKey(std::string(kKey) + "\\Beta");
    machine.createKey(std::string(kKey) + "\\" + nonAscii);
    write("value", ts::kRegDword, ts::dwordBytes(1));

    const cRegistryKey key(kKey, status);
    ASSERT_EQ(status.code, 0);
    // The count is exact, so the test relies on kKey holding no subkeys other than the two created
    // here.
    EXPECT_EQ(key.subKeyCount(), 2u);
    // One value beside the two subkeys: a count read from the wrong output shows above.
    EXPECT_EQ(readDwordValue(kKey, "value", status), 1u);
    // A set, so the order in which the subkeys are listed does not matter. A name given twice
    // would still fail, since the other one would then be missing.
    std::set<std::string> names;
    for (uint32_t i = 0; i < key.subKeyCount(); ++i) {
        std::string name;
        key.getSubKeyName(i, name, status);
        names.insert(name);
    }
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(names, (std::set<std::string>{nonAscii, "Beta"}));

    // The first index past the end: with two subkeys this asks for number 2. The code is the one
    // that malformed text gives too, so the code alone does not tell the two apart.
    std::string name = "unchanged";
    key.getSubKeyName(key.subKeyCount(), name, status);
    EXPECT_EQ(status.code, koerr::kPlatformErrMalformedText);
    EXPECT_EQ(name, "unchanged");
}

#ifndef _WIN32
// Text that the code page refuses is an error with the conversion's code, never
// text. Host only: Windows keeps REG_SZ data as UTF-16 and hands it back in the
// code page, so a value written through the API reads back in bytes that the
// code page accepts; hostwin keeps the bytes as written. Its 1252 refuses no
// byte, so the case takes UTF-8, which refuses an unfinished sequence as 932
// refuses a lone lead byte.
TEST_F(RegistryTest, AnsiTextTheCodePageRefusesIsAnError)
{
    // Must come before the sample is chosen and stay alive through both reads, since the code page
    // in force at the read decides whether the bytes are refused.
    const nKoPlatformTest::cUtf8AnsiCodePage utf8;
    const std::string malformed = nKoTestSupport::activeCodePageSample().malformed;
    ASSERT_FALSE(malformed.empty());
    write("malformed", ts::kRegSz, ts::textBytes(malformed));

    uint32_t type = 9;
    uint32_t size = 9;
    EXPECT_EQ(readValue(kKey, "malformed", type, size, status), nullptr);
    EXPECT_EQ(status.code, koerr::kPlatformErrMalformedText);
    // The error names StringUtil, not cRegistryHelper: the conversion's own status reaches the
    // caller unchanged.
    EXPECT_STREQ(status.file, "StringUtil");
    EXPECT_EQ(size, 0u);

    // The fixture's status now holds the first read's error, and with it readStringValue would do
    // nothing and prove nothing.
    nKoTumo_15_0::tTumoStatus local;
    std::string text = "kept";
    readStringValue(kKey, "malformed", text, local);
    EXPECT_EQ(local.code, koerr::kPlatformErrMalformedText);
    EXPECT_EQ(text, "kept");
}

// Failures that a sound registry does not give, injected into hostwin's calls:
// each recorded as its mapped code, -52003 where the mapping gives no error
// (997 maps to a warning, 6 to nothing), and a failed conversion stops the read.
TEST_F(RegistryTest, FailedCallsAreRecordedWithTheirMappedCodes)
{
    enum class eOperation { kOpenKey, kSubKeyName, kReadValue };
    // A read calls RegQueryValueExA twice, first for the size and then for the data, so "read:
    // data" lets one call succeed before the failure. Text then goes through MultiByteToWideChar
    // and WideCharToMultiByte, where error 1113 counts as malformed text and 87 as a failed
    // conversion. The file tells which side recorded the error.
    struct sCase {
        const char* label;
        eOperation operation;
        const char* function;
        uint32_t skip;  // calls of `function` that succeed first
        uint32_t error;
        int32_t code;
        const char* file;
    } const cases[] = {
        {"open: missing", eOperation::kOpenKey, "RegOpenKeyExA", 0, 2, koerr::kTumoErrNotFound,
         "cRegistryHelper"},
        {"open: denied", eOperation::kOpenKey, "RegOpenKeyExA", 0, 5, koerr::kTumoErrAccessDenied,
         "cRegistryHelper"},
        {"open: pending", eOperation::kOpenKey, "RegOpenKeyExA", 0, 997,
         koerr::kTumoErrGeneralFailure, "cRegistryHelper"},
        {"open: counts", eOperation::kOpenKey, "RegQueryInfoKeyA", 0, 6,
         koerr::kTumoErrGeneralFailure, "cRegistryHelper"},
        {"name: longest", eOperation::kSubKeyName, "RegQueryInfoKeyA", 0, 1117,
         koerr::kTumoErrGeneralFailure, "cRegistryHelper"},
        {"name: enumeration", eOperation::kSubKeyName, "RegEnumKeyExA", 0, 8,
         koerr::kotumoerr_memoryFull, "cRegistryHelper"},
        {"read: missing key", eOperation::kReadValue, "RegOpenKeyExA", 0, 2,
         koerr::kTumoErrNotFound, "cRegistryHelper"},
        {"read: pending open", eOperation::kReadValue, "RegOpenKeyExA", 0, 997,
         koerr::kTumoErrGeneralFailure, "cRegistryHelper"},
        {"read: size", eOperation::kReadValue, "RegQueryValueExA", 0, 5,
         koerr::kTumoErrAccessDenied, "cRegistryHelper"},
        {"read: data", eOperation::kReadValue, "RegQueryValueExA", 1, 997,
         koerr::kTumoErrGeneralFailure, "cRegistryHelper"},
        {"read: to UTF-16", eOperation::kReadValue, "MultiByteToWideChar", 0, 87,
         koerr::kPlatformErrConversionFailed, "StringUtil"},
        {"read: untranslatable", eOperation::kReadValue, "MultiByteToWideChar", 0, 1113,
         koerr::kPlatformErrMalformedText, "StringUtil"},
        {"read: to UTF-8", eOperation::kReadValue, "WideCharToMultiByte", 0, 1113,
         koerr::kPlatformErrMalformedText, "StringUtil"},
    };
    // Gives index 0 a subkey to name; without it the name cases would fail for want of a subkey
    // and not through the injected error.
    machine.createKey(std::string(kKey) + "\\Sub");
    // The value has to be text, as the last three rows fail inside the conversion, which binary
    // data does not go through.
    write("text", ts::kRegSz, ts::textBytes("abc"));
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.label);
        nKoTumo_15_0::tTumoStatus local;
        switch (c.operation) {
            case eOperation::kOpenKey: {
                // Injected before the key is built, because the constructor itself opens the key
                // and queries its counts.
                ASSERT_TRUE(hostwin_injectFailure(c.function, c.skip, c.error));
                const cRegistryKey key(kKey, local);
                EXPECT_EQ(key.subKeyCount(), 0u);
                break;
            }
            case eOperation::kSubKeyName: {
                const cRegistryKey key(kKey, local);
                ASSERT_EQ(local.code, 0);
                // Injected only after the key is open. The constructor calls RegQueryInfoKeyA too
                // and would otherwise meet the failure meant for getSubKeyName.
                ASSERT_TRUE(hostwin_injectFailure(c.function, c.skip, c.error));
                std::string name = "kept";
                key.getSubKeyName(0, name, local);
                EXPECT_EQ(name, "kept");
                break;
            }
            case eOperation::kReadValue: {
                ASSERT_TRUE(hostwin_injectFailure(c.function, c.skip, c.error));
                uint32_t type = 9;
                uint32_t size = 9;
                EXPECT_EQ(readValue(kKey, "text", type, size, local), nullptr);
                // Both outputs are 0 even in the rows that fail at the conversion, after the
                // registry has already given the type and the data.
                EXPECT_EQ(type, 0u);
                EXPECT_EQ(size, 0u);
                break;
            }
        }
        // Clears a failure that the operation did not use up, so that it cannot strike the next
        // row.
        hostwin_clearInjectedFailures();
        EXPECT_EQ(local.code, c.code);
        EXPECT_STREQ(local.file, c.file);
    }
}
#endif

// Every operation leaves an earlier error and its outputs alone.
TEST_F(RegistryTest, NothingHappensAfterAnEarlierError)
{
    // A sound value, so each read below would succeed with a clean status; only the earlier error
    // can be what holds it back.
    write("dword", ts::kRegDword, ts::dwordBytes(3));
    status.set(koerr::kTumoErrAccessDenied, "kovyrmgr", "earlier", 1);
    const nKoTumo_15_0::tTumoStatus before = status;

    uint32_t type = 9;
    uint32_t size = 9;
    EXPECT_EQ(readValue(kKey, "dword", type, size, status), nullptr);
    EXPECT_EQ(type, 9u);
    EXPECT_EQ(size, 9u);
    // The stored value is 3, so the 0 shows that nothing was read.
    EXPECT_EQ(readDwordValue(kKey, "dword", status), 0u);
    std::string text = "kept";
    readStringValue(kKey, "dword", text, status);
    EXPECT_EQ(text, "kept");
    const cRegistryKey key(kKey, status);
    EXPECT_EQ(key.subKeyCount(), 0u);
    EXPECT_EQ(allocate(16, status), nullptr);
    EXPECT_EQ(std::memcmp(&status, &before, sizeof status), 0);
}

TEST_F(RegistryTest, AllocateReportsAHeapThatCannotServe)
{
    // A request for no bytes still gives a block, which the caller must free. Null from allocate
    // therefore means failure, even for size 0.
    void* block = allocate(0, status);
    EXPECT_NE(block, nullptr);
    std::free(block);
    // No heap can serve SIZE_MAX bytes, so this reaches the failure without using up memory. The
    // status must still be clean here, since an earlier error would give null as well.
    EXPECT_EQ(allocate(SIZE_MAX, status), nullptr);
    EXPECT_EQ(status.code, koerr::kotumoerr_memoryFull);
    EXPECT_STREQ(status.file, "memory");
}

}  // namespace
