// The manager through its C++ interface, where the context of a raised error is visible.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "koerr/Exception.h"
#include "source/cVyrManager.h"
#include "system/systemMachine.h"

namespace nKoSystemTest {
namespace {

using nKoVyrManager_15_0::cVyrManager;
using nKoVyrManager_15_0::nextSessionIdentifier;

// Runs the query on a manager that the caller must keep alive for the call. The marker in the
// output string shows that a refused query writes nothing, and a query that raises nothing is
// recorded as a failure before the empty string goes back.
std::string contextOf(cVyrManager& manager, uint32_t session, uint32_t handle, uint32_t attribute)
{
    std::string text = "untouched";
    try {
        manager.queryAttributeUTF8(session, handle, attribute, text);
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(error.status.code, koerr::kVyrManErrInvalidParam);
        EXPECT_EQ(text, "untouched");
        return error.what();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

TEST(ManagerContext, IndexOnANonIndexableAttributeSaysSo)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    ASSERT_EQ(cVyrManager::acquire(1), 0);
    auto manager = cVyrManager::getManager();
    const uint32_t session = manager->openSession();
    const std::string message =
        "\"Message\":\"Tried to specify an index on a non-indexable attribute.\"";
    // Both a present device (01:00.0) and an absent one (03:00.1) are asked, because the answer
    // about the index has to be the same for either.
    for (const uint32_t handle : {0x010000u, 0x030001u}) {
        EXPECT_NE(contextOf(*manager, session, handle, 0x02006501).find(message), std::string::npos);
        EXPECT_EQ(contextOf(*manager, session, handle, 0x02006E00).find("Message"),
                  std::string::npos);
    }
    {
        // The manager itself is the lock, held here around closeSession. The block ends before the
        // pointer is reset, so the guard unlocks a manager that is still held.
        std::lock_guard<cVyrManager> guard(*manager);
        EXPECT_EQ(manager->closeSession(session), 1u);
    }
    manager.reset();
    // Gives back what acquire(1) took at the start. The test's own pointer is dropped first, and
    // from here on getManager has to raise.
    cVyrManager::release();
    EXPECT_THROW(cVyrManager::getManager(), koerr::Exception);
}

TEST(ManagerContext, AbsentDeviceKeyIsRaisedByTheHandleLookup)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    ASSERT_EQ(cVyrManager::acquire(1), 0);
    auto manager = cVyrManager::getManager();
    const uint32_t session = manager->openSession();
    EXPECT_EQ(manager->getDeviceHandle(session, {3, 0, 0}), 0x030000u);
    std::string context;
    try {
        // Differs from the key found above only in its function number, so a lookup that ignored
        // the function would find 03:00.0 and raise nothing.
        manager->getDeviceHandle(session, {3, 0, 1});
        ADD_FAILURE() << "nothing raised";
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(error.status.code, koerr::kVyrManErrInvalidParam);
        context = error.what();
    }
    EXPECT_EQ(context.rfind("{\"error_constant\":\"kVyrManErrInvalidParam\",\"file\":\"cVyrManager\"",
                            0),
              0u)
        << context;
    {
        std::lock_guard<cVyrManager> guard(*manager);
        EXPECT_EQ(manager->closeSession(session), 1u);
    }
    manager.reset();
    cVyrManager::release();
}

TEST(ManagerSessions, IdentifiersWrapAndSkipOpenOnes)
{
    struct sCase {
        uint32_t last;
        // Only the keys matter to the cases; the int values are filler. The map sorts its keys, so
        // the order in which a case lists them has no effect.
        std::map<uint32_t, int> open;
        uint32_t next;
    };
    // Fifth case: after 0xFFFFFFFD the candidates 0xFFFFFFFE, 0xFFFFFFFF and, past the wrap, 0 are
    // all open, so 1 is next.
    const sCase cases[] = {
        {0, {}, 1},
        {0xFFFFFFFE, {}, 0xFFFFFFFF},
        {0xFFFFFFFF, {}, 0},
        {0xFFFFFFFF, {{0, 0}, {1, 0}, {3, 0}}, 2},
        {0xFFFFFFFD, {{0xFFFFFFFE, 0}, {0xFFFFFFFF, 0}, {0, 0}}, 1},
        {4, {{1, 0}, {2, 0}}, 5},
    };
    for (const sCase& each : cases) {
        EXPECT_EQ(nextSessionIdentifier(each.last, each.open), each.next) << each.last;
    }
}

}  // namespace
}  // namespace nKoSystemTest
