// A plug-in that ends its caller's thread (pthread_exit) inside a call the library made into
// it: the thread's stack unwinds through the library, which gives back the locks and the
// reference that the call held, the thread ends there, and the calls that follow are served
// as usual. Host only: a Windows thread ends without unwinding.

#include <pthread.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/hostileMachine.h"
#include "include/kovyrmgr.h"
#include "tests/support/systemExports.h"

namespace nKoHostileTest {
namespace {

using nKoSystemTest::cSession;
using nKoSystemTest::expectText;
using nKoSystemTest::handlesOf;
using nKoSystemTest::managerExists;

// What the thread asks of the library.
enum class eCall { kOpen, kNameQuery };

struct sThreadCall {
    eCall call;
    uint32_t session;
    bool returned = false;
};

void* runCall(void* argument)
{
    sThreadCall& work = *static_cast<sThreadCall*>(argument);
    if (work.call == eCall::kOpen) {
        uint32_t session = 0;
        if (vyrManager_initialize(kVyrManInitNoWarning | kVyrManInitNoInstallWait, &session) >= 0) {
            vyrManager_finalize(session);
        }
    } else {
        char buffer[KOVYRMGR_STRING_BUFFER_SIZE];
        vyrManager_getDeviceAttributeUTF8(work.session, kRoot, kVyrManAttrDeviceName, buffer);
    }
    work.returned = true;
    return nullptr;
}

// Runs the call on a thread of its own and waits for the thread to end.
bool returnedOnAThreadOfItsOwn(eCall call, uint32_t session)
{
    sThreadCall work{call, session};
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, nullptr, runCall, &work), 0);
    EXPECT_EQ(pthread_join(thread, nullptr), 0);
    return work.returned;
}

void expectWholeSession(uint32_t session)
{
    EXPECT_EQ(handlesOf(session), (std::vector<uint32_t>{kRoot, kChild}));
    expectText(session, kRoot, kVyrManAttrDeviceName, "Root");
    expectText(session, kChild, kVyrManAttrDeviceName, "RootPortADev1");
}

struct sExitCase {
    const char* name;
    const char* from;  // the plug-in function that ends the thread
    bool sessionOpen;  // the main thread holds a session throughout
    eCall call;
};

std::string nameOf(const testing::TestParamInfo<sExitCase>& info)
{
    return info.param.name;
}

class ThreadEndedInsidePlugin : public testing::TestWithParam<sExitCase> {};

TEST_P(ThreadEndedInsidePlugin, TheLibraryServesTheCallsThatFollow)
{
    const sExitCase& c = GetParam();
    const std::string instance = testPluginKey(kPluginA);
    cMachineFixture machine;
    addPluginMachine(machine);
    {
        std::optional<cSession> held;
        if (c.sessionOpen) {
            held.emplace();
            ASSERT_EQ(held->status, 0);
        }
        const uint32_t heldId = held ? held->id : 0;
        machine.setString(instance, "ExitThreadFrom", c.from);
        EXPECT_FALSE(returnedOnAThreadOfItsOwn(c.call, heldId));
        machine.setString(instance, "ExitThreadFrom", "");

        if (held) {
            // Its snapshot stands; what it asks of the plug-in waits for the next enumeration,
            // as after any enumeration that did not finish.
            EXPECT_EQ(handlesOf(heldId), (std::vector<uint32_t>{kRoot, kChild}));
        }
        // The ended call took no identifier and kept no reference.
        cSession next;
        ASSERT_EQ(next.status, 0);
        EXPECT_EQ(next.id, held ? 2u : 1u);
        expectWholeSession(next.id);
        if (held) {
            expectWholeSession(heldId);
        }
    }
    EXPECT_FALSE(managerExists());
}

// The first three end the thread while it builds the manager and the first session, the next
// two while it opens a second session, the last one inside a query that asks the plug-in.
INSTANTIATE_TEST_SUITE_P(
    EachKindOfCall, ThreadEndedInsidePlugin,
    testing::Values(sExitCase{"InitializeOfTheFirstSession", "initialize", false, eCall::kOpen},
                    sExitCase{"LocationReadOfTheFirstSession", "i32", false, eCall::kOpen},
                    sExitCase{"SnapshotOfTheFirstSession", "utf8", false, eCall::kOpen},
                    sExitCase{"FinalizeBeforeASecondSession", "finalize", true, eCall::kOpen},
                    sExitCase{"CountOfASecondSession", "count", true, eCall::kOpen},
                    sExitCase{"NameQuery", "utf8", true, eCall::kNameQuery}),
    nameOf);

}  // namespace
}  // namespace nKoHostileTest
