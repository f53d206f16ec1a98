/*
 * Checks the names and texts that the public header gives for status codes. A table pairs library
 * constants with their spelling, and the first test looks up each entry; the second expects null
 * for codes without a name. The third asks the same questions through probe functions built under
 * different language standards and compares their answers with direct calls made here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "include/kovyrmgr.h"
#include "koerr/koerrStatusCodes.h"

extern "C" {
using tProbe = void (*)(int32_t, const char**, const char**);
// headerProbe.c defines whatever function KOVYR_PROBE names, so a separate name per build lets the
// builds link into one program. The declarations must match that signature, and C linkage keeps
// the names unmangled.
void headerProbe_c90(int32_t, const char**, const char**);
void headerProbe_c99(int32_t, const char**, const char**);
void headerProbe_c11(int32_t, const char**, const char**);
void headerProbe_c17(int32_t, const char**, const char**);
void headerProbe_cxx98(int32_t, const char**, const char**);
void headerProbe_cxx11(int32_t, const char**, const char**);
void headerProbe_cxx14(int32_t, const char**, const char**);
void headerProbe_cxx17(int32_t, const char**, const char**);
void headerProbe_cxx20(int32_t, const char**, const char**);
}

namespace {

// KOVYR_NAMED fills both fields from one token, so the expected name cannot differ from the
// constant's spelling.
struct sNamedCode {
    int32_t code;
    const char* name;
};

// The library's own constants: the header's names must be theirs.
// clang-format off
#define KOVYR_NAMED(constant) sNamedCode{koerr::constant, #constant}
// clang-format on
const sNamedCode kLibraryCodes[] = {
    sNamedCode{kVyrManSuccess, "kVyrManSuccess"},
    KOVYR_NAMED(kVyrManWarnFlagBit0Clear),
    KOVYR_NAMED(kVyrManErrSoftwareFault),
    KOVYR_NAMED(kVyrManErrInvalidParam),
    KOVYR_NAMED(kVyrManErrInvalidDevice),
    KOVYR_NAMED(kVyrManErrAttributeNotSupported),
    KOVYR_NAMED(kVyrManErrNotificationsNotAvailable),
    KOVYR_NAMED(kVyrManErrInsufficientBufferSize),
    KOVYR_NAMED(kVyrManErrNamingRootWithoutName),
    KOVYR_NAMED(kotumoerr_memoryFull),
    KOVYR_NAMED(kTumoErrNotSupported),
    KOVYR_NAMED(kTumoErrGeneralFailure),
    KOVYR_NAMED(kotumoerr_invalidParameter),
    KOVYR_NAMED(kTumoErrNotFound),
    KOVYR_NAMED(kTumoErrTimeout),
    KOVYR_NAMED(kTumoErrInternalError),
    KOVYR_NAMED(kTumoErrAccessDenied),
    KOVYR_NAMED(kTumoErrNotReady),
    KOVYR_NAMED(kTumoWarnPending),
    KOVYR_NAMED(kTumoErrEndOfFile),
    KOVYR_NAMED(kTumoErrAlreadyExists),
    KOVYR_NAMED(kTumoErrBufferTooSmall),
    KOVYR_NAMED(kTumoErrDeviceRemoved),
    KOVYR_NAMED(kTumoErrInsufficientPower),
    KOVYR_NAMED(kTumoErrBusy),
    KOVYR_NAMED(kPciBrdErrInvalidArgument),
    KOVYR_NAMED(kPciBrdErrBufferTooSmall),
    KOVYR_NAMED(kPciBrdErrNoBridge),
    KOVYR_NAMED(kPciBrdErrInvalidBridge),
    KOVYR_NAMED(kPciBrdErrInvalidSession),
    KOVYR_NAMED(kPciBrdErrBadTopology),
    KOVYR_NAMED(kPciBrdErrNotSupported),
    KOVYR_NAMED(kPciBrdErrEntryPointMissing),
    KOVYR_NAMED(kPciBrdErrBridgeNotOpen),
    KOVYR_NAMED(kPlatformErrWrongValueType),
    KOVYR_NAMED(kPlatformErrMalformedText),
    KOVYR_NAMED(kPlatformErrConversionFailed),
};
#undef KOVYR_NAMED

TEST(HeaderStatusNames, EveryLibraryCodeHasItsConstantsNameAndAMeaning)
{
    for (const sNamedCode& entry : kLibraryCodes) {
        SCOPED_TRACE(entry.code);
        ASSERT_NE(kovyrmgr_statusName(entry.code), nullptr);
        EXPECT_STREQ(kovyrmgr_statusName(entry.code), entry.name);
        const char* text = kovyrmgr_statusText(entry.code);
        // Stops before strlen and strchr, which must not be given a null pointer.
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        EXPECT_EQ(std::strchr(text, '\n'), nullptr);
    }
}

TEST(HeaderStatusNames, UnknownCodesHaveNeither)
{
    // Both ends of int32_t are included: INT32_MIN has no positive counterpart, so a lookup that
    // negated its argument would overflow there.
    for (int32_t code :
         {1, -1, -1234, -388808, 388802, -52001, -313000, -313010, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(kovyrmgr_statusName(code), nullptr);
        EXPECT_EQ(kovyrmgr_statusText(code), nullptr);
    }
}

TEST(HeaderStatusNames, EveryLanguageStandardGivesTheSameAnswers)
{
    const tProbe probes[] = {headerProbe_c90,   headerProbe_c99,   headerProbe_c11,
                             headerProbe_c17,   headerProbe_cxx98, headerProbe_cxx11,
                             headerProbe_cxx14, headerProbe_cxx17, headerProbe_cxx20};
    for (tProbe probe : probes) {
        // The explicit int32_t gives the list a single element type, which deduction needs. -1234
        // is also among the unknown codes above, so null answers are compared as well.
        for (int32_t code : {int32_t{kVyrManErrInvalidParam}, -52006, -313006, -1234}) {
            // A marker that is neither null nor a status name: if a probe left name unwritten, the
            // comparison would see "unset" instead of, for -1234, "(null)".
            const char* name = "unset";
            const char* text = "unset";
            probe(code, &name, &text);
            // Null becomes "(null)" first, as a std::string cannot be built from a null pointer.
            // Contents are compared, not addresses, because separately compiled builds need not
            // share their string literals.
            EXPECT_EQ(name == nullptr ? std::string("(null)") : std::string(name),
                      kovyrmgr_statusName(code) == nullptr ? "(null)" : kovyrmgr_statusName(code));
            EXPECT_EQ(text == nullptr, kovyrmgr_statusText(code) == nullptr);
        }
    }
}

}  // namespace
