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
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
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
        while (!mayLeave) {
            std::this_thread::sleep_for(1ms);
        }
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

struct sState {
    uint64_t value;
    uint64_t check;  // ~value while the object lives
};

// Readers read the published state until told to stop; writers replace it and free the old
// one after synchronize(). A state read after it was freed shows in `torn` (and to ASan).
void readWhileWriting(unsigned readerCount, uint64_t readsEach, uint64_t writes)
{
    cReadSection section;
    std::atomic<sState*> published{new sState{0, ~uint64_t{0}}};
    std::atomic<unsigned> running{readerCount};
    std::atomic<uint64_t> torn{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < readerCount; ++t) {
        readers.emplace_back([&] {
            uint64_t last = 0;
            for (uint64_t i = 0; i < readsEach; ++i) {
                cReadGuard guard(section);
                const sState* state = published.load();
                if (state->check != ~state->value || state->value < last) {
                    ++torn;
                }
                last = state->value;
            }
            --running;
        });
    }
    std::atomic<bool> writing{false};
    std::atomic<uint64_t> next{1};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            // At least `writes` between them, then on while readers still read.
            for (uint64_t i = 0; i < writes / 2 || running.load() != 0; ++i) {
                while (writing.exchange(true)) {
                    std::this_thread::yield();  // values only grow
                }
                const uint64_t value = next++;
                std::unique_ptr<sState> old(published.exchange(new sState{value, ~value}));
                writing = false;
                section.synchronize();
                old->check = 0;  // a reader still holding it would see this
                old.reset();
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    delete published.load();
    EXPECT_EQ(torn.load(), 0u);
}

// Readers that keep entering never hold up a writer for good, and each writer frees what it
// replaced while readers keep reading.
TEST(ReadSection, PublishedObjectsAreFreedOnlyAfterTheirReaders)
{
    readWhileWriting(12, 20000, 200);
}

// More reading threads than stripes of their own: the rest share stripes.
TEST(ReadSection, ThreadsBeyondTheOwnedStripesShare)
{
    readWhileWriting(cReadSection::kOwnedStripes + 2 * cReadSection::kSharedStripes, 200, 20);
}

}  // namespace
