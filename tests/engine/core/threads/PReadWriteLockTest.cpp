/*
 * Tests a lock whose shared holders each own one bit of a mask, while a writer excludes them all
 * and may lock recursively. Latches and the order of locking fix who is inside before each check,
 * so the results do not hang on timing. The last test covers handing out the holder bits, which
 * static functions do for all locks together.
 */
#include "engine/core/threads/PReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <vector>

#include "Watchdog.h"

using Zaviz::PReadWriteLock;

TEST(PReadWriteLock, SharedHoldersTogetherThenTheWriter)
{
    PReadWriteLock lock;
    std::latch bothInside(2);
    std::latch release(1);
    auto reader = [&](uint32_t bit) {
        // The bit is captured by value because this parameter is gone once the helper returns,
        // while the task still runs.
        return std::async(std::launch::async, [&, bit] {
            EXPECT_TRUE(lock.lockShared(bit));
            // Both readers must be inside at once to pass this point.
            bothInside.arrive_and_wait();
            release.wait();
            lock.unlockShared(bit);
        });
    };
    auto first = reader(0x1);
    auto second = reader(0x4);

    std::atomic<bool> writerIn{false};
    auto writer = std::async(std::launch::async, [&] {
        // Waiting here keeps the writer from getting in first, which would hold the readers out.
        bothInside.wait();
        lock.lockExclusive();
        writerIn = true;
        // The writer may lock again; two unlocks release it.
        lock.lockExclusive();
        lock.unlockExclusive();
        EXPECT_TRUE(lock.isHeldExclusively());
        lock.unlockExclusive();
        EXPECT_FALSE(lock.isHeldExclusively());
    });
    bothInside.wait();
    // Both readers stay inside until the release latch opens, so the mask is 0x1 | 0x4 = 0x5 and
    // the writer is still shut out.
    EXPECT_EQ(lock.sharedHolders(), 0x5u);
    EXPECT_FALSE(writerIn);
    release.count_down();
    qorvtest::waitOrAbort(first, "reader 0x1");
    qorvtest::waitOrAbort(second, "reader 0x4");
    qorvtest::waitOrAbort(writer, "writer");
    EXPECT_TRUE(writerIn);
    EXPECT_EQ(lock.sharedHolders(), 0u);
}

TEST(PReadWriteLock, SharedHoldersWaitForTheWriter)
{
    PReadWriteLock lock;
    lock.lockExclusive();
    std::atomic<bool> readerIn{false};
    auto reader = std::async(std::launch::async, [&] {
        lock.lockShared(0x2);
        readerIn = true;
        lock.unlockShared(0x2);
    });
    // Another thread cannot release the writer bit.
    auto stranger = std::async(std::launch::async, [&] { return lock.unlockExclusive(); });
    EXPECT_FALSE(qorvtest::waitOrAbort(stranger, "stranger unlock"));
    EXPECT_FALSE(readerIn);
    EXPECT_TRUE(lock.isHeldExclusively());
    lock.unlockExclusive();
    qorvtest::waitOrAbort(reader, "reader");
    EXPECT_TRUE(readerIn);
}

TEST(PReadWriteLock, HolderBitsRunOutAfterThirtyOne)
{
    PReadWriteLock lock;
    EXPECT_FALSE(lock.lockShared(0));
    EXPECT_FALSE(lock.lockShared(PReadWriteLock::kWriterBit | 1));
    EXPECT_EQ(lock.sharedHolders(), 0u);

    std::vector<uint32_t> bits;
    uint32_t bit = 0;
    while (PReadWriteLock::allocateHolderBit(&bit) == 0) {
        EXPECT_EQ(bit & PReadWriteLock::kWriterBit, 0u);
        bits.push_back(bit);
    }
    EXPECT_EQ(bits.size(), 31u);
    // With all 31 bits taken, the call returns 14 and sets the output to 0.
    EXPECT_EQ(PReadWriteLock::allocateHolderBit(&bit), 14);
    EXPECT_EQ(bit, 0u);
    // This is now the only free bit, so the next allocation must return it.
    PReadWriteLock::releaseHolderBit(bits[3]);
    EXPECT_EQ(PReadWriteLock::allocateHolderBit(&bit), 0);
    EXPECT_EQ(bit, bits[3]);
    // bits[3] was allocated again above, so each bit is released exactly once here and later users
    // in the process find them free.
    for (uint32_t held : bits)
        PReadWriteLock::releaseHolderBit(held);
}
