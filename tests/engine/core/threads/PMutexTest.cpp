/*
 * Tests that PMutex can be locked repeatedly by its owner, ignores unlocks from other threads and
 * excludes them while held. In the first two tests the test thread takes the mutex before starting
 * a second thread, so who owns it first does not depend on scheduling.
 */
#include "engine/core/threads/PMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "Watchdog.h"

using Zaviz::PMutex;

TEST(PMutex, OwnerMustUnlockAsOftenAsItLocked)
{
    PMutex mutex;
    for (int i = 0; i < 3; ++i)
        mutex.lock();
    EXPECT_EQ(mutex.getRecursionCount(), 3u);

    std::atomic<bool> acquired{false};
    auto other = std::async(std::launch::async, [&] {
        mutex.lock();
        acquired = true;
        mutex.unlock();
    });
    mutex.unlock();
    mutex.unlock();
    // Three locks less two unlocks leave a count of 1, so the other thread, blocked in lock() or
    // not there yet, cannot have set the flag.
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(mutex.isOwnedByCurrentThread());
    mutex.unlock();
    qorvtest::waitOrAbort(other, "second locker");
    EXPECT_TRUE(acquired);
    EXPECT_FALSE(mutex.isOwnedByCurrentThread());
}

TEST(PMutex, UnlockByAnotherThreadChangesNothing)
{
    PMutex mutex;
    mutex.lock();
    auto stranger = std::async(std::launch::async, [&] { mutex.unlock(); });
    qorvtest::waitOrAbort(stranger, "stranger unlock");
    EXPECT_TRUE(mutex.isOwnedByCurrentThread());
    EXPECT_EQ(mutex.getRecursionCount(), 1u);
    // The caller's own unlock of a mutex it does not hold changes nothing either.
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(mutex.isOwnedByCurrentThread());
}

TEST(PMutex, GuardsACounterAcrossThreads)
{
    PMutex mutex;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                Zaviz::PMutexLock outer(&mutex);
                Zaviz::PMutexLock inner(&mutex);
                // A plain int, so 4 threads times 5000 rounds reach 20000 only if no increment is
                // lost.
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 20000);
}
