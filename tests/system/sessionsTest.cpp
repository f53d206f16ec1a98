// Sessions, their identifiers, the argument checks and the handle list, through the exports.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/systemExports.h"
#include "tests/support/systemMachine.h"

namespace nKoSystemTest {
namespace {

// Opens a session that the caller has to finalize. The status must be exactly 0, so flags that
// lead to the bit 0 warning would fail here. A failure does not stop the test.
uint32_t open(uint32_t flags = kVyrManInitNoWarning)
{
    uint32_t session = 0;
    EXPECT_EQ(sStatus(vyrManager_initialize(flags, &session)), 0);
    return session;
}

TEST(Sessions, IdentifiersAreIssuedInOrderAndStartAgainWithANewManager)
{
    cMachineFixture machine;
    machine.createPluginsKey();
    EXPECT_EQ(open(), 1u);
    EXPECT_EQ(open(), 2u);
    EXPECT_EQ(open(), 3u);
    vyrManager_finalize(2);
    // The closed identifier 2 is not issued again while the manager lives.
    EXPECT_EQ(open(), 4u);
    // Unknown and repeated identifiers release nothing.
    vyrManager_finalize(2);
    vyrManager_finalize(99);
    // The manager has to outlast each close but the last, so it is checked before every one of the
    // three.
    for (const uint32_t session : {1u, 3u, 4u}) {
        EXPECT_TRUE(managerExists());
        uint64_t count = 7;
        // This machine has no devices, yet a null buffer is still answered with the buffer size
        // error; the count goes from 7 to 0.
        EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(session, nullptr, &count)),
                  kVyrManErrInsufficientBufferSize);
        EXPECT_EQ(count, 0u);
        vyrManager_finalize(session);
    }
    EXPECT_FALSE(managerExists());
    // The last close took the manager with it, so counting begins again at 1.
    EXPECT_EQ(open(), 1u);
    vyrManager_finalize(1);
    EXPECT_FALSE(managerExists());
}

TEST(Sessions, InitializeResultFollowsBitZero)
{
    cMachineFixture machine;
    machine.createPluginsKey();
    struct sCase {
        uint32_t flags;
        int32_t status;
    };
    // Bit 0 alone decides the status: 2 and 0xFFFFFFFC have it clear and give the warning, 3 and
    // 0xFFFFFFFD have it set and give 0. The high bits are accepted without an error.
    const sCase cases[] = {
        {0, kVyrManWarnFlagBit0Clear},          {1, 0},
        {2, kVyrManWarnFlagBit0Clear},          {3, 0},
        {0xFFFFFFFC, kVyrManWarnFlagBit0Clear}, {0xFFFFFFFD, 0},
    };
    for (const sCase& each : cases) {
        uint32_t session = 0;
        EXPECT_EQ(sStatus(vyrManager_initialize(each.flags, &session)), each.status) << each.flags;
        // The warning comes with a usable session. It is 1 in each case because the close at the
        // end of the previous case ended that manager.
        EXPECT_EQ(session, 1u) << each.flags;
        vyrManager_finalize(session);
    }
}

TEST(Sessions, NullArgumentsAreCheckedFirst)
{
    cMachineFixture machine;
    machine.createPluginsKey();
    uint32_t handle = 0;
    uint64_t count = 0;
    int32_t value = 0;
    char text[KOVYRMGR_STRING_BUFFER_SIZE];
    int token = 0;
    struct sCase {
        const char* what;
        std::function<int32_t(uint32_t session)> call;
        int32_t withoutManager;  // valid pointers, no session open
        int32_t withSession;     // valid pointers, session open (device 00:00.0 absent)
    };
    // The entries pair by index with those of nulls below, and the loops take their length from
    // this table, so both must keep the same order and size.
    const sCase valid[] = {
        {"waitForNotification", [&](uint32_t) { return vyrManager_waitForNotification(0, &token); },
         kVyrManErrSoftwareFault, kVyrManErrNotificationsNotAvailable},
        {"getDeviceHandle",
         [&](uint32_t s) { return vyrManager_getDeviceHandle(s, 0, 0, 0, &handle); },
         kVyrManErrSoftwareFault, kVyrManErrInvalidParam},
        {"getDeviceHandles",
         [&](uint32_t s) { return vyrManager_getDeviceHandles(s, nullptr, &count); },
         kVyrManErrSoftwareFault, kVyrManErrInsufficientBufferSize},
        {"getDeviceAttributeI32",
         [&](uint32_t s) {
             // The bus number is answered with status 0 although no device is there, whereas the
             // model name below is refused.
             return vyrManager_getDeviceAttributeI32(s, 0, kVyrManAttrPciBusNumber, &value);
         },
         kVyrManErrSoftwareFault, 0},
        {"getDeviceAttributeUTF8",
         [&](uint32_t s) {
             return vyrManager_getDeviceAttributeUTF8(s, 0, kVyrManAttrModelName, text);
         },
         kVyrManErrSoftwareFault, kVyrManErrInvalidParam},
    };
    // The same calls with the required pointer null. For the handle list that is the count, since
    // a null buffer is a valid way to ask for the size.
    const std::function<int32_t(uint32_t)> nulls[] = {
        [](uint32_t) { return vyrManager_waitForNotification(0, nullptr); },
        [](uint32_t s) { return vyrManager_getDeviceHandle(s, 0, 0, 0, nullptr); },
        [&](uint32_t s) { return vyrManager_getDeviceHandles(s, &handle, nullptr); },
        [](uint32_t s) {
            return vyrManager_getDeviceAttributeI32(s, 0, kVyrManAttrPciBusNumber, nullptr);
        },
        [](uint32_t s) {
            return vyrManager_getDeviceAttributeUTF8(s, 0, kVyrManAttrModelName, nullptr);
        },
    };

    EXPECT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, nullptr)),
              kVyrManErrInvalidParam);
    // The refused call must not leave a manager behind, or the checks without a manager below
    // would test something else.
    EXPECT_FALSE(managerExists());
    for (size_t i = 0; i < std::size(valid); ++i) {
        // Without a manager a valid call gives the software fault, so kVyrManErrInvalidParam here
        // proves that the pointer is checked before the manager is looked for.
        EXPECT_EQ(nulls[i](1), kVyrManErrInvalidParam) << valid[i].what << " without manager";
        EXPECT_EQ(valid[i].call(1), valid[i].withoutManager) << valid[i].what;
    }
    const uint32_t session = open();
    for (size_t i = 0; i < std::size(valid); ++i) {
        EXPECT_EQ(nulls[i](session), kVyrManErrInvalidParam) << valid[i].what;
        EXPECT_EQ(valid[i].call(session), valid[i].withSession) << valid[i].what;
    }
    vyrManager_finalize(session);
    // After the last session every export that needs the manager fails alike.
    for (const sCase& each : valid) {
        EXPECT_EQ(each.call(session), kVyrManErrSoftwareFault) << each.what << " after finalize";
    }
}

TEST(Sessions, HandleListBufferProtocol)
{
    cMachineFixture machine;
    addRealisticMachine(machine);
    cSession session;
    ASSERT_EQ(session.status, 0);
    const std::vector<uint32_t>& all = kRealisticHandles;
    const uint64_t n = all.size();

    uint64_t count = 99;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(session.id, nullptr, &count)),
              kVyrManErrInsufficientBufferSize);
    EXPECT_EQ(count, n);

    // Two slots more than needed, all with a filler, so that a write into a refused buffer or past
    // the last handle shows.
    std::vector<uint32_t> handles(n + 2, 0xEEEEEEEE);
    // One slot too few: nothing is copied, not even the part that would fit, and the count is set
    // to the size needed.
    count = n - 1;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(session.id, handles.data(), &count)),
              kVyrManErrInsufficientBufferSize);
    EXPECT_EQ(count, n);
    EXPECT_EQ(handles, std::vector<uint32_t>(n + 2, 0xEEEEEEEE));

    count = n + 2;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(session.id, handles.data(), &count)), 0);
    // On success the count keeps the capacity passed in, so it does not tell how many handles were
    // written; the untouched filler does.
    EXPECT_EQ(count, n + 2);
    std::vector<uint32_t> expected = all;
    expected.insert(expected.end(), {0xEEEEEEEE, 0xEEEEEEEE});
    EXPECT_EQ(handles, expected);

    count = n;
    // The buffer is large enough, so the refusal comes from the session identifier, which was not
    // issued.
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(session.id + 1, handles.data(), &count)),
              kVyrManErrInvalidParam);

    uint32_t handle = 0;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandle(session.id, 3, 0, 0, &handle)), 0);
    EXPECT_EQ(handle, 0x00030000u);
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandle(session.id, 3, 0, 1, &handle)),
              kVyrManErrInvalidParam);
    // The failed lookup leaves the handle of the previous one in place.
    EXPECT_EQ(handle, 0x00030000u);
}

TEST(Sessions, MachineWithoutPluginsKeyLeavesNoManagerBehind)
{
    {
        // The scope ends this fixture before the machine with the key is set up.
        cMachineFixture machine;
        ASSERT_FALSE(cMachineFixture::keyExists(cMachineFixture::kPluginsKey));
        uint32_t session = 12345;
        EXPECT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, &session)), -52006);
        EXPECT_EQ(session, 12345u);
        EXPECT_FALSE(managerExists());
    }
    cMachineFixture machine;
    machine.createPluginsKey();
    // The failed attempt used up no identifier.
    EXPECT_EQ(open(), 1u);
    vyrManager_finalize(1);
}

TEST(Sessions, FailedSnapshotReleasesTheNewManager)
{
    // The bridge library refuses to open a session: the snapshot cannot be built.
    cMachineFixture machine;
    machine.createPluginsKey();
    // The status is stored as an unsigned DWORD and has to come back from the export as the same
    // negative number.
    machine.setDword("SOFTWARE\\Tessaro\\PCI Bridge Simulator", "Status.KoPciBrd_OpenSession",
                     uint32_t(-313005));
    uint32_t session = 12345;
    EXPECT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, &session)), -313005);
    EXPECT_EQ(session, 12345u);
    EXPECT_FALSE(managerExists());
}

// A later session that cannot be built takes no identifier: the next one that opens gets it.
TEST(Sessions, FailedLaterOpenDoesNotAdvanceTheIdentifier)
{
    cMachineFixture machine;
    machine.createPluginsKey();
    EXPECT_EQ(open(), 1u);
    {
        // A second fixture holds the refusal, so the end of this scope lifts it while the outer
        // machine and session 1 stay.
        cMachineFixture refusal;
        refusal.setDword("SOFTWARE\\Tessaro\\PCI Bridge Simulator", "Status.KoPciBrd_OpenSession",
                         uint32_t(-313005));
        uint32_t session = 12345;
        EXPECT_EQ(sStatus(vyrManager_initialize(kVyrManInitNoWarning, &session)), -313005);
        EXPECT_EQ(session, 12345u);
        // Session 1 still holds the manager; the failed open must not release it.
        EXPECT_TRUE(managerExists());
    }
    EXPECT_EQ(open(), 2u);
    vyrManager_finalize(1);
    vyrManager_finalize(2);
    EXPECT_FALSE(managerExists());
}

}  // namespace
}  // namespace nKoSystemTest
