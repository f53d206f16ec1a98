// Runs beside a build of the stand-in library that lacks entry points
// (KOVYR_FIRST_MISSING names the first of them in the loader's table), or
// beside no library at all (KOVYR_FIRST_MISSING empty). KOVYR_NOTHING_BOUND:
// the loader binds no entry at all.

#include <gtest/gtest.h>

#include <string>

#include "koerr/ErrorStatus.h"
#include "koerr/Exception.h"
#include "pciBrdWrapper/cPciBrdDynLib.h"
#include "pciBrdWrapper/cPciBrdWrapper_ex.h"
#include "platform/slotpath/cSlotPath.h"

namespace {

using nKoPciBrdWrapper_15_0::cPciBrdDynLib;
using nKoPciBrdWrapper_15_0::cPciBrdWrapper_ex;

const std::string kFirstMissing = KOVYR_FIRST_MISSING;

// What the context must name: the missing entry point, or the library file.
std::string expectedMember()
{
    if (kFirstMissing.empty()) {
        return "\"path\":\"kopcibrd.dll\"";
    }
    return "\"kodynlib_symbol\":\"" + kFirstMissing + "\"";
}

TEST(cPciBrdDynLibMissingTest, ConstructionRecordsTheFirstFailure)
{
    koerr::ErrorStatus status;
    cPciBrdDynLib library(status);
    EXPECT_EQ(koerr::kotumoerr_invalidParameter, status.code);
    ASSERT_NE(nullptr, status.json);
    EXPECT_NE(std::string::npos, std::string(status.json).find(expectedMember())) << status.json;
}

TEST(cPciBrdDynLibMissingTest, TheWrapperRaisesTheLoadersStatus)
{
    try {
        cPciBrdWrapper_ex wrapper;
        FAIL() << "no exception";
    } catch (const koerr::Exception& e) {
        EXPECT_EQ(koerr::kotumoerr_invalidParameter, e.status.code);
        ASSERT_NE(nullptr, e.getJson());
        EXPECT_NE(std::string::npos, std::string(e.getJson()).find(expectedMember()));
        EXPECT_NE(std::string::npos, std::string(e.getJson()).find("\"file\":\"dynload\""));
    }
}

#ifdef KOVYR_NOTHING_BOUND
// Without KoPciBrd_OpenSession, or without the library, no entry is bound.
TEST(cPciBrdDynLibMissingTest, OperationsWithoutTheirEntryPoint)
{
    koerr::ErrorStatus status;
    cPciBrdDynLib library(status);
    uint32_t value = 5;
    EXPECT_EQ(0, library.closeSession(1));
    EXPECT_EQ(0, library.closeBridge(1, 2));
    EXPECT_EQ(koerr::kPciBrdErrEntryPointMissing,
              library.getAttributeU32(1, 2, 0x20000300, &value));
    EXPECT_EQ(5u, value);
    nKoPlatform_15_0::cSlotPath path;
    EXPECT_EQ(koerr::kPciBrdErrEntryPointMissing, library.getBridgeSlotPath(1, 2, path));
    EXPECT_EQ(koerr::kPciBrdErrEntryPointMissing, library.findBridgeBySlotPath(1, path, &value));
    EXPECT_EQ(koerr::kPciBrdErrEntryPointMissing, library.openSession(1, 0, &value));
}
#endif

}  // namespace
