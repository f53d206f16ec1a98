#pragma once
// Helpers shared by the tests that drive the registry-driven test plug-ins
// (standins/testplugin/README.md describes their registry format).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "koerr/Exception.h"
#include "platform/registry/user/cRegistryHelper.h"
#include "tests/support/statusNames.h"
#include "tests/support/testPluginKeys.h"

namespace kovyrtest {

using nKoTestSupport::testPluginDevice;
using nKoTestSupport::testPluginKey;

// The plug-in's call record, "" when it has none.
inline std::string readCalls(const std::string& instance)
{
    nKoTumo_15_0::tTumoStatus status;
    std::string calls;
    nKoPlatform_15_0::readStringValue(testPluginKey(instance).c_str(), "Calls", calls, status);
    return calls;
}

inline uint32_t readLoads(const std::string& instance)
{
    nKoTumo_15_0::tTumoStatus status;
    return nKoPlatform_15_0::readDwordValue(testPluginKey(instance).c_str(), "Loads", status);
}

// Runs `call`, which must raise a koerr::Exception with `code` whose context holds each of
// the given JSON fragments.
inline void expectRaised(const std::function<void()>& call, int32_t code,
                         std::initializer_list<const char*> fragments)
{
    try {
        call();
        ADD_FAILURE() << "nothing raised, expected " << code;
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(nKoTestSupport::sStatus(error.status.code), code);
        const std::string json = error.what();
        for (const char* fragment : fragments) {
            EXPECT_NE(json.find(fragment), std::string::npos) << fragment << " in " << json;
        }
    }
}

}  // namespace kovyrtest
