#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PModifierOutputMemoryPool.h"

using namespace Zaviz;

namespace {

// A pool of its own for each test: the engine's is started empty again.
class OutputPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        modifiertest::startModifierEngine();
        PModifierOutputMemoryPool::terminate();
        ASSERT_EQ(PModifierOutputMemoryPool::initialise(), P_OK);
    }
    void TearDown() override
    {
        PModifierOutputMemoryPool::terminate();
        ASSERT_EQ(PModifierOutputMemoryPool::initialise(), P_OK);
    }
};

TEST_F(OutputPoolTest, SplitsFirstFitAndMergesNeighboursBackIntoOneChunk)
{
    using Pool = PModifierOutputMemoryPool;
    EXPECT_EQ(Pool::allocate(0), nullptr);
    uint8_t* a = static_cast<uint8_t*>(Pool::allocate(100)); // raised to 128
    uint8_t* b = static_cast<uint8_t*>(Pool::allocate(300)); // raised to 384
    uint8_t* c = static_cast<uint8_t*>(Pool::allocate(128));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Pool::getChunkCount(), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 128, 0u);
    EXPECT_EQ(b, a + 128);
    EXPECT_EQ(c, b + 384);
    EXPECT_EQ(Pool::getFreeBlockCount(), 1u);
    EXPECT_EQ(Pool::getFreeBytes(), Pool::kChunkSize - 640);

    // Freeing a and c leaves holes; b's neighbours then merge with it into
    // one free block covering the whole chunk.
    Pool::free(a, 100);
    Pool::free(c, 128);
    EXPECT_EQ(Pool::getFreeBlockCount(), 2u);
    // First fit by address: a request that fits a's hole lands there.
    uint8_t* again = static_cast<uint8_t*>(Pool::allocate(64));
    EXPECT_EQ(again, a);
    Pool::free(again, 64);
    Pool::free(b, 300);
    EXPECT_EQ(Pool::getFreeBlockCount(), 1u);
    EXPECT_EQ(Pool::getLargestFreeBlock(), Pool::kChunkSize);
}

TEST_F(OutputPoolTest, AddsChunksWhenFullAndGivesLargeRequestsDedicatedBlocks)
{
    using Pool = PModifierOutputMemoryPool;
    void* whole = Pool::allocate(Pool::kChunkSize);
    void* next = Pool::allocate(256);
    ASSERT_TRUE(whole && next);
    EXPECT_EQ(Pool::getChunkCount(), 2u);

    // Above one chunk: a block of its own, fully writable, leaving the
    // chunks and their free ring as they were.
    const uint32_t large = 3 * Pool::kChunkSize + 5;
    const uint32_t freeBefore = Pool::getFreeBytes();
    uint8_t* big = static_cast<uint8_t*>(Pool::allocate(large));
    ASSERT_NE(big, nullptr);
    std::memset(big, 0xAB, large);
    EXPECT_EQ(Pool::getChunkCount(), 2u);
    EXPECT_EQ(Pool::getFreeBytes(), freeBefore);
    Pool::free(big, large);
    EXPECT_EQ(Pool::getFreeBytes(), freeBefore);

    Pool::free(next, 256);
    Pool::free(whole, Pool::kChunkSize);
    EXPECT_EQ(Pool::getFreeBytes(), 2 * Pool::kChunkSize);
}

TEST_F(OutputPoolTest, NothingBeforeInitialise)
{
    PModifierOutputMemoryPool::terminate();
    EXPECT_EQ(PModifierOutputMemoryPool::allocate(128), nullptr);
}

} // namespace
