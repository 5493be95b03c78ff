#include "engine/core/threads/PKeptThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "Watchdog.h"
#include "platform/os/Thread.h"

using namespace Zaviz;

namespace {

// What an entry saw of its thread: its system name, its stack and the
// thread itself.
struct Seen {
    char systemName[32] = {};
    pthread_t thread{};
    size_t stackSize = 0;
    int nice = 0;
    uint32_t code = 0;
};

uint32_t look(void* argument)
{
    Seen* seen = static_cast<Seen*>(argument);
    pthread_getname_np(pthread_self(), seen->systemName, sizeof seen->systemName);
    seen->thread = pthread_self();
    seen->nice = qorv::os::Thread::currentNice();
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &seen->stackSize);
        pthread_attr_destroy(&attributes);
    }
    return seen->code;
}

// Entries that hold their threads until every one of them has started, so
// that a batch of starts cannot be served by fewer threads than starts.
struct Gate {
    std::atomic<uint32_t> arrived{0};
    uint32_t expected = 0;
};

uint32_t holdUntilAllArrive(void* argument)
{
    Gate* gate = static_cast<Gate*>(argument);
    uint32_t now = gate->arrived.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (now == gate->expected)
        gate->arrived.notify_all();
    while (now < gate->expected) {
        gate->arrived.wait(now, std::memory_order_acquire);
        now = gate->arrived.load(std::memory_order_acquire);
    }
    return 7;
}

// Starts `count` held entries at once, then waits for them all: every one
// ran (exit code 7) on a thread of its own.
void runHeldBatch(uint32_t count)
{
    Gate gate;
    gate.expected = count;
    std::vector<PKeptThread*> handles(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(startKeptThread(&handles[i], 0, holdUntilAllArrive, &gate, "KeptHeld"), P_OK);
    for (PKeptThread* handle : handles) {
        uint32_t code = 0;
        EXPECT_EQ(waitForKeptThread(handle, &code), P_OK);
        EXPECT_EQ(code, 7u);
    }
    EXPECT_EQ(gate.arrived.load(), count);
}

uint32_t countRun(void* argument)
{
    static_cast<std::atomic<uint32_t>*>(argument)->fetch_add(1, std::memory_order_acq_rel);
    return 3;
}

} // namespace

TEST(PKeptThreads, AThreadWaitedForServesTheNextStartUnderItsNewName)
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread body([&] {
        Seen first;
        first.code = 11;
        PKeptThread* handle = nullptr;
        ASSERT_EQ(startKeptThread(&handle, 0, look, &first, "KeptFirstName"), P_OK);
        uint32_t code = 0;
        ASSERT_EQ(waitForKeptThread(handle, &code), P_OK);
        EXPECT_EQ(code, 11u);
        EXPECT_STREQ(first.systemName, "KeptFirstName");
        ASSERT_GE(getKeptThreadsAsleep(), 1u);

        // The same thread, asleep since, takes the next entry: no thread is
        // made and it carries the new name.
        const uint32_t made = getKeptThreadsMade();
        Seen second;
        second.code = 12;
        ASSERT_EQ(startKeptThread(&handle, 0, look, &second, "KeptOtherName"), P_OK);
        ASSERT_EQ(waitForKeptThread(handle, &code), P_OK);
        EXPECT_EQ(code, 12u);
        EXPECT_EQ(getKeptThreadsMade(), made);
        EXPECT_STREQ(second.systemName, "KeptOtherName");
        finished.set_value();
    });
    qorvtest::waitOrAbort(done, "kept thread reuse");
    body.join();
}

TEST(PKeptThreads, StartsAtOnceEachGetAThreadAndLaterStartsMakeNone)
{
    // Threads beyond those kept run their entry and end; the kept ones sleep.
    for (const uint32_t count : {1u, 4u, kMostKeptThreads + 3}) {
        SCOPED_TRACE(count);
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        std::thread body([&] {
            runHeldBatch(count);
            EXPECT_LE(getKeptThreadsAsleep(), kMostKeptThreads);
            if (count <= kMostKeptThreads) {
                const uint32_t made = getKeptThreadsMade();
                runHeldBatch(count);
                EXPECT_EQ(getKeptThreadsMade(), made);
            }
            finished.set_value();
        });
        qorvtest::waitOrAbort(done, "held batch of kept threads");
        body.join();
    }
}

TEST(PKeptThreads, AnEntryGetsTheStackItAskedFor)
{
    // Below, at and above what kept threads are made with.
    for (const uint32_t stack : {0u, 8u << 20, 24u << 20}) {
        SCOPED_TRACE(stack);
        Seen seen;
        seen.code = 5;
        PKeptThread* handle = nullptr;
        ASSERT_EQ(startKeptThread(&handle, stack, look, &seen, "KeptStack"), P_OK);
        uint32_t code = 0;
        ASSERT_EQ(waitForKeptThread(handle, &code), P_OK);
        EXPECT_EQ(code, 5u);
        EXPECT_GE(seen.stackSize, size_t(stack));
        EXPECT_EQ(pthread_equal(seen.thread, pthread_self()), 0);
    }
}

// A start withdrawn before its thread has begun the entry never runs it,
// then or later, and the thread serves later starts; a start whose entry has
// begun is not withdrawn and is waited for as usual. Which one a start meets
// is the scheduler's doing: the entries that ran are exactly those of the
// starts that were not withdrawn, whatever the mix.
TEST(PKeptThreads, AWithdrawnEntryNeverRunsAndItsThreadServesLaterStarts)
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread body([&] {
        constexpr uint32_t kCount = 6;
        std::atomic<uint32_t> ran{0};
        uint32_t waited = 0;
        uint32_t made = 0;
        for (int round = 0; round < 20; ++round) {
            PKeptThread* handles[kCount] = {};
            for (PKeptThread*& handle : handles)
                ASSERT_EQ(startKeptThread(&handle, 0, countRun, &ran, "KeptWithdrawn"), P_OK);
            for (PKeptThread* handle : handles) {
                if (withdrawKeptThread(handle))
                    continue;
                uint32_t code = 0;
                ASSERT_EQ(waitForKeptThread(handle, &code), P_OK);
                EXPECT_EQ(code, 3u);
                ++waited;
            }
            EXPECT_EQ(ran.load(), waited) << round;
            // Withdrawn or waited for, every thread sleeps again and serves
            // the next round.
            if (round == 0)
                made = getKeptThreadsMade();
            EXPECT_EQ(getKeptThreadsMade(), made) << round;
        }
        runHeldBatch(kCount);
        EXPECT_EQ(getKeptThreadsMade(), made);
        EXPECT_EQ(ran.load(), waited);
        EXPECT_FALSE(withdrawKeptThread(nullptr));
        finished.set_value();
    });
    qorvtest::waitOrAbort(done, "withdrawn kept threads");
    body.join();
}

TEST(PKeptThreads, RefusesNullArguments)
{
    PKeptThread* handle = nullptr;
    EXPECT_EQ(startKeptThread(nullptr, 0, look, nullptr, "x"), P_NULL_POINTER);
    EXPECT_EQ(startKeptThread(&handle, 0, nullptr, nullptr, "x"), P_NULL_POINTER);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(waitForKeptThread(nullptr, nullptr), P_NULL_POINTER);
}

// A loading thread runs below normal, and so must the work it hands out,
// while the game thread's work must not: a thread that ran a lower
// priority's entry cannot come back up, so it serves only starts of its own
// niceness. The name is the start's, copied: the caller's buffer may change
// as soon as the start returns.
TEST(PKeptThreads, AStartTakesAThreadOfItsOwnNicenessAndCopiesItsName)
{
    const int normal = qorv::os::Thread::currentNice();
    if (normal >= 19)
        GTEST_SKIP() << "this test runs at the lowest priority already";
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread body([&] {
        Seen lower;
        std::thread loader([&] {
            setpriority(PRIO_PROCESS, id_t(qorv::os::Thread::currentId()), normal + 1);
            PKeptThread* handle = nullptr;
            ASSERT_EQ(startKeptThread(&handle, 0, look, &lower, "KeptLower"), P_OK);
            ASSERT_EQ(waitForKeptThread(handle, nullptr), P_OK);
        });
        loader.join();
        EXPECT_EQ(lower.nice, normal + 1);

        // The lower thread is the last put to sleep; this start passes it by.
        char name[32] = "KeptCopied";
        Seen seen;
        PKeptThread* handle = nullptr;
        ASSERT_EQ(startKeptThread(&handle, 0, look, &seen, name), P_OK);
        std::strcpy(name, "KeptOverwritten");
        ASSERT_EQ(waitForKeptThread(handle, nullptr), P_OK);
        EXPECT_EQ(seen.nice, normal);
        EXPECT_EQ(pthread_equal(seen.thread, lower.thread), 0);
        EXPECT_STREQ(seen.systemName, "KeptCopied");
        finished.set_value();
    });
    qorvtest::waitOrAbort(done, "kept threads by niceness");
    body.join();
}
