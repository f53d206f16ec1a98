// The read section: a writer's synchronize() waits for the readers that were inside
// when it started, and for no others; an object published inside the section and freed
// after synchronize() is never read after it was freed (ASan, TSan). A reader can be held
// between reading where it announces itself and announcing itself, where a reader that
// lost its CPU would be, so that the schedules in which writers miss a reader are reached
// on purpose.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kotumo/quarks/cReadSection.h"
#include "kotumo/win32.h"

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

// Readers that start together in large numbers, more than there are stripes to own, share
// stripes; each one that left is counted out, so a writer afterwards has nobody to wait for.
TEST(ReadSection, ReadersStartedTogetherAllLeave)
{
    constexpr unsigned kThreads = cReadSection::kOwnedStripes + 32;
    constexpr unsigned kVisits = 2000;
    // Leaked if a writer never returns, since its thread then still uses it.
    auto section = std::make_unique<cReadSection>();
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < kThreads; ++t) {
        readers.emplace_back([&] {
            ++ready;
            while (!go.load()) {
            }
            for (unsigned i = 0; i < kVisits; ++i) {
                cReadGuard guard(*section);
            }
        });
    }
    while (ready.load() != kThreads) {
        std::this_thread::yield();
    }
    go = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    auto synchronized = std::make_shared<std::atomic<bool>>(false);
    std::thread writer([synchronized, raw = section.get()] {
        raw->synchronize();
        *synchronized = true;
    });
    if (!eventually([&] { return synchronized->load(); })) {
        writer.detach();
        section.release();
        FAIL() << "synchronize() waits for readers that have left";
    }
    writer.join();
}

// The reader that the hook holds, and where it is.
struct sHeldReader {
    std::atomic<bool> arrived{false};
    std::atomic<bool> released{false};
};
sHeldReader gHeld;
thread_local bool tHoldMyNextEntry = false;

void holdChosenReader()
{
    if (!tHoldMyNextEntry) {
        return;
    }
    tHoldMyNextEntry = false;
    gHeld.arrived = true;
    while (!gHeld.released.load()) {
        std::this_thread::sleep_for(1ms);
    }
}

// Installs the hook for one test.
class cEntryHold {
public:
    cEntryHold()
    {
        gHeld.arrived = false;
        gHeld.released = false;
        cReadSection::setEnterHook(&holdChosenReader);
    }
    cEntryHold(const cEntryHold&) = delete;
    cEntryHold& operator=(const cEntryHold&) = delete;
    ~cEntryHold()
    {
        gHeld.released = true;
        cReadSection::setEnterHook(nullptr);
    }
};

// What writers publish: retired, never freed, so that a reader can tell that a writer
// took it from under it.
struct sVersion {
    std::atomic<bool> retired{false};
};

// A reader on a thread of its own: it enters (held before announcing itself if asked),
// loads the published version, says it is inside and stays until told to leave; it then
// looks whether that version was retired while it was inside.
class cParkedReader {
public:
    cParkedReader(cReadSection& section, std::atomic<sVersion*>& published, bool held)
    {
        thread = std::thread([this, &section, &published, held] {
            tHoldMyNextEntry = held;
            cReadGuard guard(section);
            const sVersion* version = published.load();
            inside = true;
            while (!mayLeave.load()) {
                std::this_thread::sleep_for(1ms);
            }
            retiredUnderIt = version->retired.load();
        });
    }
    cParkedReader(const cParkedReader&) = delete;
    cParkedReader& operator=(const cParkedReader&) = delete;
    ~cParkedReader() { leave(); }

    bool isInside() const { return inside.load(); }
    // Returns whether what it read stayed published or unretired while it was inside.
    bool leave()
    {
        mayLeave = true;
        if (thread.joinable()) {
            thread.join();
        }
        return !retiredUnderIt;
    }

private:
    std::atomic<bool> inside{false};
    std::atomic<bool> mayLeave{false};
    bool retiredUnderIt = false;
    std::thread thread;
};

// A writer on a thread of its own: publishes a new version (unless told to publish
// nothing), waits in synchronize() and retires the version it replaced.
class cWriter {
public:
    cWriter(cReadSection& section, std::atomic<sVersion*>& published,
            std::vector<std::unique_ptr<sVersion>>& versions)
    {
        versions.push_back(std::make_unique<sVersion>());
        sVersion* next = versions.back().get();
        thread = std::thread([this, &section, &published, next] {
            sVersion* old = published.exchange(next);
            section.synchronize();
            old->retired = true;
            done = true;
        });
    }
    cWriter(const cWriter&) = delete;
    cWriter& operator=(const cWriter&) = delete;
    ~cWriter() { finish(); }

    bool isDone() const { return done.load(); }
    void finish()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

// Long enough for a thread that is not held to reach where it waits.
constexpr auto kSettle = 50ms;

struct sPublished {
    std::vector<std::unique_ptr<sVersion>> versions;
    std::atomic<sVersion*> current{nullptr};
    sPublished()
    {
        versions.push_back(std::make_unique<sVersion>());
        current = versions.back().get();
    }
};

// A reader that read where to announce itself, then lost its CPU while a writer came and
// went, announces itself late and loads what is published then: the next writer that
// replaces that must wait for it.
TEST(ReadSection, AReaderThatAnnouncesLateIsWaitedForByTheNextWriter)
{
    cReadSection section;
    sPublished published;
    cEntryHold hold;
    cParkedReader late(section, published.current, true);
    ASSERT_TRUE(eventually([&] { return gHeld.arrived.load(); }));
    {
        cWriter first(section, published.current, published.versions);
        std::this_thread::sleep_for(kSettle);
        gHeld.released = true;
        ASSERT_TRUE(eventually([&] { return late.isInside(); }));
    }
    cWriter second(section, published.current, published.versions);
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(second.isDone()) << "a writer did not wait for a reader inside";
    EXPECT_TRUE(late.leave());
    second.finish();
}

// Writers that overlap each wait for every reader that may hold what they replaced, also
// a reader that announced itself late, while another writer was in the middle of its wait.
TEST(ReadSection, OverlappingWritersEachWaitForTheirReaders)
{
    cReadSection section;
    sPublished published;
    cEntryHold hold;
    std::vector<std::unique_ptr<sVersion>>& versions = published.versions;
    {
        // A writer held up by a reader inside; the late reader reads where to announce
        // itself meanwhile.
        cParkedReader blocker(section, published.current, false);
        ASSERT_TRUE(eventually([&] { return blocker.isInside(); }));
        cWriter held(section, published.current, versions);
        std::this_thread::sleep_for(kSettle);
        cParkedReader late(section, published.current, true);
        ASSERT_TRUE(eventually([&] { return gHeld.arrived.load(); }));
        blocker.leave();
        held.finish();
        gHeld.released = true;
        ASSERT_TRUE(eventually([&] { return late.isInside(); }));

        // Writer A replaces what the late reader holds; writer B overlaps it.
        cParkedReader second(section, published.current, false);
        ASSERT_TRUE(eventually([&] { return second.isInside(); }));
        cWriter a(section, published.current, versions);
        std::this_thread::sleep_for(kSettle);
        cWriter b(section, published.current, versions);
        std::this_thread::sleep_for(kSettle);
        second.leave();
        std::this_thread::sleep_for(kSettle);
        EXPECT_FALSE(a.isDone()) << "a writer did not wait for a reader inside";
        EXPECT_TRUE(late.leave());
    }
}

// Busy for about `rounds` loop turns.
void spin(unsigned rounds)
{
    std::atomic<unsigned> turns{0};
    while (turns.load(std::memory_order_relaxed) < rounds) {
        turns.store(turns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

// The reader's announcement and its load of what is published are ordered against the
// writer's publication and its look at the readers, on the processor as well as in the
// compiler: a reader that loaded the old version is never missed. The main thread reads,
// so that it uses the stripe it owns from the tests above. Before it enters, it writes lines
// that the writer wrote last, so that its announcement waits in the store buffer behind them
// while its load goes ahead, as a load may pass an earlier store; rounds start together,
// each side after a random pause, so that some rounds meet inside that window.
TEST(ReadSection, AReaderThatLoadedTheOldVersionIsNeverMissed)
{
    constexpr unsigned kRounds = 200000;
    constexpr unsigned kLines = 32;
    struct alignas(64) sLine {
        std::atomic<unsigned> value{0};
    };
    std::vector<sLine> lines(kLines);
    const auto writeLines = [&](unsigned value) {
        for (sLine& line : lines) {
            line.value.store(value, std::memory_order_relaxed);
        }
    };
    cReadSection section;
    std::vector<sVersion> versions(kRounds + 1);
    std::atomic<sVersion*> published{&versions[0]};
    std::atomic<unsigned> round{0};
    std::atomic<unsigned> writerAt{0};
    // Unoptimised builds are too slow to meet in the window often: they stop early.
    std::atomic<unsigned> rounds{kRounds};
    const auto until = std::chrono::steady_clock::now() + 3s;
    std::thread writer([&] {
        std::minstd_rand random(2);
        for (unsigned r = 1; r <= rounds.load(); ++r) {
            while (round.load() != r) {
            }
            spin(random() % 128);
            sVersion* old = published.exchange(&versions[r]);
            section.synchronize();
            old->retired = true;
            writeLines(r);
            writerAt = r;
        }
    });
    std::minstd_rand random(1);
    unsigned missed = 0;
    for (unsigned r = 1; r <= rounds.load(); ++r) {
        if (r % 1024 == 0 && std::chrono::steady_clock::now() > until) {
            rounds = r;
        }
        round = r;
        spin(random() % 64);
        {
            // Brings the section's lines here, so that only the announcement waits.
            cReadGuard warm(section);
        }
        writeLines(r);
        {
            cReadGuard guard(section);
            const sVersion* version = published.load();
            // Long enough for a writer that missed this reader to retire what it read.
            spin(2000);
            missed += version->retired.load() ? 1 : 0;
        }
        while (writerAt.load() != r) {
        }
    }
    writer.join();
    EXPECT_EQ(missed, 0u);
}

// Threads that end give their stripe back: after any number came and went, the threads that
// read now own one each.
TEST(ReadSection, StripesOfEndedThreadsServeTheNextThreads)
{
    constexpr unsigned kShortLived = 10000;
    constexpr unsigned kBatch = 50;
    constexpr unsigned kReaders = 16;
    cReadSection section;
    for (unsigned done = 0; done < kShortLived; done += kBatch) {
        std::vector<std::thread> batch;
        for (unsigned t = 0; t < kBatch; ++t) {
            batch.emplace_back([&] { cReadGuard guard(section); });
        }
        for (std::thread& thread : batch) {
            thread.join();
        }
    }
    std::atomic<unsigned> arrived{0};
    std::atomic<unsigned> onSharedStripes{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < kReaders; ++t) {
        readers.emplace_back([&] {
            cReadGuard guard(section);
            onSharedStripes += cReadSection::threadRecord().ownsStripe ? 0 : 1;
            ++arrived;
            while (arrived.load() != kReaders) {
                std::this_thread::yield();
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(onSharedStripes.load(), 0u);
}

// Threads beyond the owned stripes spread over all shared ones, whatever their identifiers
// have in common (multiples of 4 on Windows).
TEST(ReadSection, ThreadsBeyondTheOwnedStripesSpreadOverTheSharedOnes)
{
    constexpr unsigned kThreads = cReadSection::kOwnedStripes + 48;
    cReadSection section;
    std::atomic<unsigned> arrived{0};
    std::atomic<bool> mayLeave{false};
    std::atomic<uint32_t> sharedUsed{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < kThreads; ++t) {
        readers.emplace_back([&] {
            cReadGuard guard(section);
            const nKoTumo_15_0::sThreadRecord& record = cReadSection::threadRecord();
            if (!record.ownsStripe) {
                sharedUsed |= 1u << (record.stripe - cReadSection::kOwnedStripes);
            }
            ++arrived;
            while (!mayLeave.load()) {
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return arrived.load() == kThreads; }));
    mayLeave = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_GE(std::popcount(sharedUsed.load()), 6) << std::hex << sharedUsed.load();
}

// A writer that changed what one tag names waits for the readers with that tag and for the
// untagged ones, not for readers of other tags.
TEST(ReadSection, ATaggedWriterWaitsOnlyForItsReaders)
{
    struct sCase {
        const char* what;
        bool readerTagged;
        uint32_t readerTag;
        bool nestedOther;  // the reader also entered for another tag inside
        bool waits;
    };
    const sCase cases[] = {
        {"same tag", true, 7, false, true},
        {"other tag", true, 8, false, false},
        {"untagged reader", false, 0, false, true},
        {"other tag, then this one nested", true, 8, true, true},
    };
    for (const sCase& each : cases) {
        cReadSection section;
        std::atomic<bool> inside{false};
        std::atomic<bool> mayLeave{false};
        std::thread reader([&] {
            const cReadSection::sTicket outer =
                each.readerTagged ? section.enter(each.readerTag) : section.enter();
            if (each.nestedOther) {
                section.leave(section.enter(7));
            }
            inside = true;
            while (!mayLeave.load()) {
                std::this_thread::sleep_for(1ms);
            }
            section.leave(outer);
        });
        ASSERT_TRUE(eventually([&] { return inside.load(); }));
        std::atomic<bool> synchronized{false};
        std::thread writer([&] {
            section.synchronize(7);
            synchronized = true;
        });
        if (each.waits) {
            std::this_thread::sleep_for(kSettle);
            EXPECT_FALSE(synchronized.load()) << each.what;
        } else {
            EXPECT_TRUE(eventually([&] { return synchronized.load(); })) << each.what;
        }
        mayLeave = true;
        reader.join();
        writer.join();
    }
}

// The processor's order comes from the writer's process-wide barrier where it can be trusted,
// from the reader's own barrier elsewhere; KOVYR_HOST_NO_MEMBARRIER=1 makes the host refuse it.
TEST(ReadSection, ReadersUseTheirOwnBarrierWhereTheProcessBarrierIsNotTrusted)
{
    EXPECT_EQ(cReadSection::readersUseBarrier(), !nKoTumo_15_0::processBarrierTrusted());
    const char* refused = std::getenv("KOVYR_HOST_NO_MEMBARRIER");
    if (refused != nullptr && std::string(refused) == "1") {
        EXPECT_TRUE(cReadSection::readersUseBarrier());
    }
}

}  // namespace
