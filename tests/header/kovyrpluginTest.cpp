// The plug-in SDK header agrees with the library: the same identifiers and statuses, seen from C
// (kovyrpluginProbe.c) and from C++.

#include <gtest/gtest.h>

#include <iterator>

#include "include/kovyrplugin.h"
#include "koerr/koerrStatusCodes.h"
#include "source/iVyrPlugin.h"
#include "tests/header/kovyrpluginProbe.h"

namespace {

using namespace nKoVyrManager_15_0::nKoVyrPluginWrapper_15_0;

TEST(PluginSdk, AttributeIdentifiersAreTheLibrarysOwn)
{
    // Kept in the order of kAttributes in the C probe, since the loop compares by position: an
    // identifier added to one list goes into the other at the same place.
    const uint32_t expected[] = {
        kVyrPluginAttrDeviceCategory,
        kVyrPluginAttrPciBusNumber,
        kVyrPluginAttrPciDeviceNumber,
        kVyrPluginAttrPciFunctionNumber,
        kVyrPluginAttrUpstreamLinkId,
        kVyrPluginAttrDownstreamPortCount,
        kVyrPluginAttrDownstreamPortLinkId,
        kVyrPluginAttrModelName,
        kVyrPluginAttrUpstreamMap,
        kVyrPluginAttrDownstreamPortMap,
        kVyrPluginAttrDownstreamPortVisibleName,
        kVyrPluginAttrTerminalDeviceName,
    };
    size_t count = 0;
    const uint32_t* fromC = sdkCAttributes(&count);
    // A different count must end the test here, because the loop runs to the C side's count and
    // would otherwise read past the end of expected.
    ASSERT_EQ(count, std::size(expected));
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(fromC[i], expected[i]) << "entry " << i;
    }
}

TEST(PluginSdk, StatusesAreTheLibrarysOwn)
{
    // Again in the probe's order, that of kStatuses; success is written as a plain 0.
    const int32_t expected[] = {0, koerr::kVyrManErrInvalidParam,
                                koerr::kVyrManErrAttributeNotSupported,
                                koerr::kVyrManErrNamingRootWithoutName};
    size_t count = 0;
    const int32_t* fromC = sdkCStatuses(&count);
    ASSERT_EQ(count, std::size(expected));
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(fromC[i], expected[i]) << "entry " << i;
    }
    // Compared with a literal, so a changed size in the header fails here until this number is
    // changed too.
    EXPECT_EQ(sdkCTextBufferSize(), 256u);
}

}  // namespace
