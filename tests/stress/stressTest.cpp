// Sixteen threads on one process for a bounded count: queries of every kind on shared sessions,
// sessions of their own opened, read and closed, and closes racing the queries of other sessions.
// Every answer must be the one a single thread gets for the same session; the sanitizer builds
// (ASan, UBSan, TSan) report what else goes wrong.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "include/kovyrmgr.h"
#include "tests/support/cMachineFixture.h"
#include "tests/support/statusNames.h"
#include "tests/support/systemMachine.h"

namespace nKoStressTest {
namespace {

using nKoSystemTest::kRealisticHandles;
using nKoTestSupport::sStatus;

enum class eKind { kInteger, kText, kHandle, kHandles, kNotification };

struct sQuery {
    eKind kind;
    uint32_t handle;
    uint32_t attribute;
};

struct sAnswer {
    int32_t status = 0;
    std::string value;
    bool operator==(const sAnswer&) const = default;
};

// Every query of the realistic machine: all attributes of all devices and of one absent device,
// all port indexes up to one beyond each device's ports, wrong indexes, the handle calls.
std::vector<sQuery> allQueries()
{
    std::vector<sQuery> queries;
    std::vector<uint32_t> handles = kRealisticHandles;
    handles.push_back(0x00ABCDEF);
    for (const uint32_t handle : handles) {
        for (uint32_t attribute = 0x01006500; attribute <= 0x01006A00; attribute += 0x100) {
            queries.push_back({eKind::kInteger, handle, attribute});
        }
        queries.push_back({eKind::kInteger, handle, 0x01006601});
        for (uint32_t attribute = 0x02006500; attribute <= 0x02006D00; attribute += 0x100) {
            queries.push_back({eKind::kText, handle, attribute});
        }
        for (uint32_t port = 1; port < 4; ++port) {
            queries.push_back({eKind::kText, handle, kVyrManAttrDownstreamPortName + port});
            queries.push_back({eKind::kText, handle, kVyrManAttrDownstreamPortSlotPath + port});
        }
        queries.push_back({eKind::kText, handle, kVyrManAttrModelName + 1});
        queries.push_back({eKind::kHandle, handle, 0});
    }
    queries.push_back({eKind::kHandles, 0, 0});
    queries.push_back({eKind::kNotification, 0, 0});
    return queries;
}

sAnswer ask(uint32_t session, const sQuery& query)
{
    sAnswer answer;
    switch (query.kind) {
        case eKind::kInteger: {
            int32_t value = -7;
            answer.status =
                vyrManager_getDeviceAttributeI32(session, query.handle, query.attribute, &value);
            answer.value = std::to_string(value);
            break;
        }
        case eKind::kText: {
            char buffer[KOVYRMGR_STRING_BUFFER_SIZE] = {};
            answer.status =
                vyrManager_getDeviceAttributeUTF8(session, query.handle, query.attribute, buffer);
            answer.value = buffer;
            break;
        }
        case eKind::kHandle: {
            uint32_t found = 0;
            answer.status =
                vyrManager_getDeviceHandle(session, query.handle >> 16, (query.handle >> 8) & 0xFF,
                                           query.handle & 0xFF, &found);
            answer.value = std::to_string(found);
            break;
        }
        case eKind::kHandles: {
            uint64_t count = 0;
            answer.status = vyrManager_getDeviceHandles(session, nullptr, &count);
            std::vector<uint32_t> handles(count + 2, 0);
            uint64_t room = handles.size();
            const int32_t second = vyrManager_getDeviceHandles(session, handles.data(), &room);
            answer.value =
                std::to_string(count) + "/" + std::to_string(second) + "/" + std::to_string(room);
            for (const uint32_t handle : handles) {
                answer.value += " " + std::to_string(handle);
            }
            break;
        }
        case eKind::kNotification: {
            int unused = 0;
            answer.status = vyrManager_waitForNotification(0, &unused);
            break;
        }
    }
    return answer;
}

uint32_t openSession()
{
    uint32_t session = 0;
    EXPECT_EQ(
        sStatus(vyrManager_initialize(kVyrManInitNoWarning | kVyrManInitNoInstallWait, &session)),
        0);
    return session;
}

// The single-threaded answers of one session; every session of this machine answers alike.
std::vector<sAnswer> referenceAnswers(const std::vector<sQuery>& queries)
{
    const uint32_t session = openSession();
    std::vector<sAnswer> answers;
    for (const sQuery& query : queries) {
        answers.push_back(ask(session, query));
    }
    vyrManager_finalize(session);
    return answers;
}

struct sCounts {
    std::atomic<uint64_t> queries{0};
    std::atomic<uint64_t> sessions{0};
    std::atomic<uint64_t> mismatches{0};
};

constexpr int kThreads = 16;
constexpr int kSharedSessions = 3;
constexpr int kRounds = 400;           // queries of a querying thread, in rounds of 8
constexpr int kOwnSessionRounds = 12;  // sessions opened and closed by a session thread

void reportMismatch(sCounts& counts, uint32_t session, const sQuery& query, const sAnswer& got,
                    const sAnswer& expected)
{
    if (counts.mismatches.fetch_add(1) < 10) {
        std::fprintf(stderr,
                     "session %u handle %06x attribute %08x: %d \"%s\", expected %d \"%s\"\n",
                     session, query.handle, query.attribute, got.status, got.value.c_str(),
                     expected.status, expected.value.c_str());
    }
}

void querySharedSessions(int seed, const std::vector<uint32_t>& shared,
                         const std::vector<sQuery>& queries, const std::vector<sAnswer>& expected,
                         sCounts& counts)
{
    std::mt19937 random(seed);
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 8; ++i) {
            const uint32_t session = shared[random() % shared.size()];
            const size_t index = random() % queries.size();
            const sAnswer answer = ask(session, queries[index]);
            if (!(answer == expected[index])) {
                reportMismatch(counts, session, queries[index], answer, expected[index]);
            }
            counts.queries.fetch_add(1);
        }
    }
}

// Opens a session, reads a slice of everything from it and closes it, again and again; also
// closes identifiers that name no session, which must change nothing.
void cycleOwnSessions(int seed, const std::vector<sQuery>& queries,
                      const std::vector<sAnswer>& expected, sCounts& counts)
{
    std::mt19937 random(seed);
    for (int round = 0; round < kOwnSessionRounds; ++round) {
        const uint32_t session = openSession();
        counts.sessions.fetch_add(1);
        for (int i = 0; i < 24; ++i) {
            const size_t index = random() % queries.size();
            const sAnswer answer = ask(session, queries[index]);
            if (!(answer == expected[index])) {
                reportMismatch(counts, session, queries[index], answer, expected[index]);
            }
            counts.queries.fetch_add(1);
        }
        vyrManager_finalize(session);
        vyrManager_finalize(session);
        vyrManager_finalize(0xFFFF0000u + static_cast<uint32_t>(random() % 16));
    }
}

// After every thread has finished and every session is closed: the figures, no answer that
// differed, and no manager left behind.
void expectCleanRun(const sCounts& counts)
{
    std::printf("threads: %d; queries: %llu; sessions opened and closed: %llu\n", kThreads,
                static_cast<unsigned long long>(counts.queries.load()),
                static_cast<unsigned long long>(counts.sessions.load()));
    EXPECT_EQ(counts.mismatches.load(), 0u);
    uint64_t none = 0;
    EXPECT_EQ(sStatus(vyrManager_getDeviceHandles(1, nullptr, &none)), kVyrManErrSoftwareFault);
}

TEST(Stress, SixteenThreadsOnSharedAndOwnSessions)
{
    nKoTestSupport::cMachineFixture machine;
    nKoSystemTest::addRealisticMachine(machine);
    const std::vector<sQuery> queries = allQueries();
    const std::vector<sAnswer> expected = referenceAnswers(queries);
    ASSERT_EQ(expected.back().status, kVyrManErrNotificationsNotAvailable);

    std::vector<uint32_t> shared;
    for (int i = 0; i < kSharedSessions; ++i) {
        shared.push_back(openSession());
    }
    sCounts counts;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // One thread in four opens and closes sessions of its own while the others query.
        if (t % 4 == 3) {
            threads.emplace_back(cycleOwnSessions, t, std::cref(queries), std::cref(expected),
                                 std::ref(counts));
        } else {
            threads.emplace_back(querySharedSessions, t, std::cref(shared), std::cref(queries),
                                 std::cref(expected), std::ref(counts));
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const uint32_t session : shared) {
        vyrManager_finalize(session);
    }
    expectCleanRun(counts);
}

// Every thread opens and closes sessions of its own: whenever all of them are between sessions
// the manager is destroyed, and the next open builds it again while other threads are about to
// call. A thread's answers on its open session are always the single-threaded ones.
TEST(Stress, ManagerDestroyedAndRebuiltUnderRunningCalls)
{
    nKoTestSupport::cMachineFixture machine;
    nKoSystemTest::addRealisticMachine(machine);
    const std::vector<sQuery> queries = allQueries();
    const std::vector<sAnswer> expected = referenceAnswers(queries);
    sCounts counts;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(cycleOwnSessions, 100 + t, std::cref(queries), std::cref(expected),
                             std::ref(counts));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    expectCleanRun(counts);
}

}  // namespace
}  // namespace nKoStressTest
