/*
 * Checks that a section is created only on a status without an error, that one thread may lock it
 * twice, and that it keeps two threads apart. Each test calls create() before it constructs a
 * cLock, which holds the section for its scope.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kotumo/quarks/cCriticalSection.h"

using nKoTumo_15_0::cCriticalSection;
using nKoTumo_15_0::cLock;
using nKoTumo_15_0::tTumoStatus;

TEST(CriticalSection, CreatedOnlyWithoutAnEarlierError)
{
    tTumoStatus failed;
    failed.set(-52000, "kovyrmgr", "test", 1);
    cCriticalSection notCreated;
    notCreated.create(failed);
    EXPECT_FALSE(notCreated.created());

    tTumoStatus fine;
    cCriticalSection section;
    section.create(fine);
    EXPECT_TRUE(section.created());
    EXPECT_EQ(fine.code, 0);
    section.create(fine);  // a second create keeps the section as it is
    EXPECT_TRUE(section.created());
}

TEST(CriticalSection, RecursiveOnOneThread)
{
    tTumoStatus status;
    cCriticalSection section;
    section.create(status);
    cLock outer(section);
    // With a section that is not recursive, this second lock would block the thread forever.
    cLock inner(section);
    SUCCEED();
}

TEST(CriticalSection, ExcludesOtherThreads)
{
    tTumoStatus status;
    cCriticalSection section;
    section.create(status);
    // A non-atomic read-modify-write loses updates unless the lock serialises it.
    volatile long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            cLock lock(section);
            counter = counter + 1;
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    // Two threads add 20000 each, so a lost update gives less than 40000.
    EXPECT_EQ(counter, 40000);
}
