// The read section: a writer's synchronize() waits for the readers that were inside
// when it started, and for no others; an object published inside the section and freed
// after synchronize() is never read after it was freed (ASan, TSan).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "kotumo/quarks/cReadSection.h"

using nKoTumo_15_0::cReadGuard;
using nKoTumo_15_0::cReadSection;

namespace {

using namespace std::chrono_literals;

// Polls until `done` holds; false after a generous time, so that a hang fails
// instead of stopping the suite.
template <class tDone>
bool eventually(tDone done)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ReadSection, WriterWaitsForTheReaderInside)
{
    cReadSection section;
    std::atomic<bool> inside{false};
    std::atomic<bool> mayLeave{false};
    std::atomic<bool> synchronized{false};
    std::thread reader([&] {
        cReadGuard guard(section);
        inside = true;
        while (!mayLeave) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    std::thread writer([&] {
        section.synchronize();
        synchronized = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(synchronized);
    mayLeave = true;
    EXPECT_TRUE(eventually([&] { return synchronized.load(); }));
    reader.join();
    writer.join();
}

TEST(ReadSection, NestedSectionsOnOneThreadAreLeftInTurn)
{
    cReadSection section;
    EXPECT_FALSE(cReadSection::threadIsReading());
    {
        cReadGuard outer(section);
        {
            cReadGuard inner(section);
            EXPECT_TRUE(cReadSection::threadIsReading());
        }
        EXPECT_TRUE(cReadSection::threadIsReading());
    }
    EXPECT_FALSE(cReadSection::threadIsReading());
    section.synchronize();  // nobody inside: returns at once
}

// Readers that keep entering never hold up a writer for good, and each writer frees
// what it replaced while readers keep reading.
TEST(ReadSection, PublishedObjectsAreFreedOnlyAfterTheirReaders)
{
    struct sState {
        uint64_t value;
        uint64_t check;  // ~value while the object lives
    };
    cReadSection section;
    std::atomic<sState*> published{new sState{0, ~uint64_t{0}}};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> torn{0};
    const unsigned readerCount = 12;
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < readerCount; ++t) {
        readers.emplace_back([&] {
            uint64_t done = 0;
            uint64_t last = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                cReadGuard guard(section);
                const sState* state = published.load();
                if (state->check != ~state->value || state->value < last) ++torn;
                last = state->value;
                ++done;
            }
            reads += done;
        });
    }
    constexpr uint64_t kWrites = 200;
    std::vector<std::thread> writers;
    std::atomic<uint64_t> next{1};
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            for (uint64_t i = 0; i < kWrites / 2; ++i) {
                // Serialised like the manager's writers, so values only grow.
                static std::atomic<bool> writing{false};
                while (writing.exchange(true)) std::this_thread::yield();
                const uint64_t value = next++;
                std::unique_ptr<sState> old(published.exchange(new sState{value, ~value}));
                writing = false;
                section.synchronize();
                old->check = 0;  // a reader still holding it would see this
                old.reset();
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    stop = true;
    for (std::thread& reader : readers) reader.join();
    delete published.load();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
}

}  // namespace
