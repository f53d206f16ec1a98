// The manager through its C++ interface, where the context of a raised error is visible.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koerr/Exception.h"
#include "source/cVyrManager.h"
#include "tests/support/systemMachine.h"

namespace nKoSystemTest {
namespace {

using nKoVyrManager_15_0::cVyrManager;
using nKoVyrManager_15_0::nextSessionIdentifier;
using nKoVyrManager_15_0::tVyrSessionTable;

// Runs one text query that has to fail and returns what() of the raised error. The filler in text
// shows that a failed query leaves the caller's string alone. When nothing is raised, the recorded
// failure is what fails the test: a caller that checks for the absence of a message would pass on
// the empty string returned.
std::string contextOf(uint32_t session, uint32_t handle, uint32_t attribute)
{
    std::string text = "untouched";
    try {
        cVyrManager::queryAttributeUTF8(session, handle, attribute, text);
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
    // In these tests each openSession follows an acquire of its own. The assertion ends the test
    // here if the manager could not be had, before a session is asked of it.
    ASSERT_EQ(cVyrManager::acquire(1), 0);
    const uint32_t session = cVyrManager::openSession();
    const std::string message =
        "\"Message\":\"Tried to specify an index on a non-indexable attribute.\"";
    // Both attributes are refused with the same code, so the message alone tells them apart: the
    // first must carry the index text, the second no "Message" at all. The handle 0x030001 stands
    // for bus 3, device 0, function 1, where the lookup in the next test finds no device; the
    // index text must come for it all the same.
    for (const uint32_t handle : {0x010000u, 0x030001u}) {
        EXPECT_NE(contextOf(session, handle, 0x02006501).find(message), std::string::npos);
        EXPECT_EQ(contextOf(session, handle, 0x02006E00).find("Message"), std::string::npos);
    }
    cVyrManager::finalize(session);
    // Checks that something is raised at all; the try block below reads the code but would pass
    // silently if the call returned.
    EXPECT_THROW(cVyrManager::waitForNotification(), koerr::Exception);
    try {
        cVyrManager::waitForNotification();
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(error.status.code, koerr::kVyrManErrSoftwareFault);
    }
}

TEST(ManagerContext, AbsentDeviceKeyIsRaisedByTheHandleLookup)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    ASSERT_EQ(cVyrManager::acquire(1), 0);
    const uint32_t session = cVyrManager::openSession();
    // The handle packs bus, device and function into one byte each: {3, 0, 0} gives 0x030000.
    EXPECT_EQ(cVyrManager::getDeviceHandle(session, {3, 0, 0}), 0x030000u);
    std::string context;
    try {
        cVyrManager::getDeviceHandle(session, {3, 0, 1});
        ADD_FAILURE() << "nothing raised";
    } catch (const koerr::Exception& error) {
        EXPECT_EQ(error.status.code, koerr::kVyrManErrInvalidParam);
        context = error.what();
    }
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means
    // that the context begins with this text.
    EXPECT_EQ(
        context.rfind("{\"error_constant\":\"kVyrManErrInvalidParam\",\"file\":\"cVyrManager\"", 0),
        0u)
        << context;
    cVyrManager::finalize(session);
}

// Sessions opened across the wrap from 0xFFFFFFFF to 0 are all found, closed in any order.
TEST(ManagerSessions, SessionsAcrossTheWrapAreFound)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    ASSERT_EQ(cVyrManager::acquire(1), 0);
    // Placed between the acquire and the first open, so that the first session gets 0xFFFFFFFD and
    // five sessions reach across the wrap to 1.
    cVyrManager::seedLastSession(0xFFFFFFFCu);
    std::vector<uint32_t> sessions{cVyrManager::openSession()};
    for (int more = 0; more < 4; ++more) {
        ASSERT_EQ(cVyrManager::acquire(1), 0);
        sessions.push_back(cVyrManager::openSession());
    }
    EXPECT_EQ(sessions, (std::vector<uint32_t>{0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u}));
    // Turns a raised error into false, so that open and closed sessions can be checked alike, even
    // after the last close.
    const auto answers = [](uint32_t session) {
        try {
            return cVyrManager::getDeviceHandle(session, {3, 0, 0}) == 0x030000u;
        } catch (const koerr::Exception&) {
            return false;
        }
    };
    // The closing order follows neither the opening order nor the numbers, and takes from both
    // sides of the wrap in turn. Before each close, all sessions still open must answer.
    for (const uint32_t closing : {0xFFFFFFFFu, 0xFFFFFFFDu, 1u, 0u, 0xFFFFFFFEu}) {
        for (const uint32_t open : sessions) {
            EXPECT_TRUE(answers(open)) << std::hex << open;
        }
        cVyrManager::finalize(closing);
        EXPECT_FALSE(answers(closing)) << std::hex << closing;
        std::erase(sessions, closing);
    }
}

TEST(ManagerSessions, IdentifiersWrapAndSkipOpenOnes)
{
    struct sCase {
        uint32_t last;
        std::vector<uint32_t> open;
        std::vector<uint32_t> closing;  // left the table, their calls not yet waited for
        uint32_t next;
    };
    // The search starts at last + 1, wraps to 0 and passes over taken identifiers. With last
    // 0xFFFFFFFF and 0, 1 and 3 open, it tries 0 and 1 and takes 2. Gaps below last are not
    // filled: after 4, with 1 and 2 open, comes 5 and not 3.
    const sCase cases[] = {
        {0, {}, {}, 1},
        {0xFFFFFFFE, {}, {}, 0xFFFFFFFF},
        {0xFFFFFFFF, {}, {}, 0},
        {0xFFFFFFFF, {0, 1, 3}, {}, 2},
        {0xFFFFFFFD, {0, 0xFFFFFFFE, 0xFFFFFFFF}, {}, 1},
        {4, {1, 2}, {}, 5},
        {0xFFFFFFFF, {0}, {1}, 2},
    };
    for (const sCase& each : cases) {
        tVyrSessionTable open;
        for (const uint32_t identifier : each.open) {
            open.insert(identifier, {});
        }
        for (const uint32_t identifier : each.closing) {
            open.insert(identifier, {});
            // An unpublished identifier still counts as taken: in the last case 0 is open and 1 is
            // closing, so 2 is next.
            open.unpublish(identifier);
        }
        EXPECT_EQ(nextSessionIdentifier(each.last, open), each.next) << each.last;
    }
}

}  // namespace
}  // namespace nKoSystemTest
