#include "engine/core/memory/PPagePopulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PBlockPool.h"

using Zaviz::PBlockPool;
using Zaviz::PPagePopulator;

namespace {

// Sets the pools' populate threshold for one test and puts the default back.
class PopulateThreshold {
public:
    explicit PopulateThreshold(size_t bytes) { PBlockPool::setPopulateThreshold(bytes); }
    ~PopulateThreshold() { PBlockPool::setPopulateThreshold(PBlockPool::kDefaultPopulateThreshold); }
};

} // namespace

TEST(PPagePopulator, BacksTheRangeWhileItsOwnerWritesIt)
{
    // Not a multiple of the page or the slice, and not page-aligned at its
    // start: only the whole pages inside are asked for.
    const size_t size = (size_t(5) << 20) + 12345;
    uint8_t* block = static_cast<uint8_t*>(Zaviz::alignedAllocate(size, 16));
    ASSERT_NE(block, nullptr);
    PPagePopulator populator;
    const bool started = populator.start(block, size);
    EXPECT_EQ(started, PPagePopulator::isSupported());
    EXPECT_EQ(populator.isRunning(), started);
    EXPECT_FALSE(populator.start(block, size)) << "one job at a time";
    // The owner fills the range at the same time; nothing it writes is lost.
    for (size_t i = 0; i < size; ++i)
        block[i] = uint8_t(i * 7);
    populator.finish();
    EXPECT_FALSE(populator.isRunning());
    for (size_t i = 0; i < size; ++i) {
        ASSERT_EQ(block[i], uint8_t(i * 7)) << "byte " << i;
    }
    if (started) {
        EXPECT_GT(populator.getPopulatedBytes(), size - 2 * 4096 - 4096);
        EXPECT_LE(populator.getPopulatedBytes(), size);
    }
    populator.finish();
    Zaviz::alignedFree(block);

    EXPECT_FALSE(populator.start(nullptr, size));
    EXPECT_FALSE(populator.start(block, 100)) << "no whole page";
}

TEST(PPagePopulator, APopulatedChunkHandsOutTheSameBlocks)
{
    // The same reservation with and without the job ahead: blocks come in
    // address order from the chunk's start, and the pool waits for the job
    // when it is destroyed before the blocks are used.
    const uint32_t count = 40000;
    for (size_t threshold : {size_t(0), size_t(64) << 10}) {
        PopulateThreshold setting(threshold);
        PBlockPool abandoned(96, 16, "Abandoned");
        ASSERT_TRUE(abandoned.grow(count));
        EXPECT_EQ(abandoned.isPopulating(), threshold != 0 && PPagePopulator::isSupported());
        abandoned.releaseChunks();
        EXPECT_FALSE(abandoned.isPopulating());

        PBlockPool pool(96, 16, "Populated");
        ASSERT_TRUE(pool.grow(count));
        EXPECT_EQ(pool.isPopulating(), threshold != 0 && PPagePopulator::isSupported());
        std::vector<uint8_t*> blocks;
        for (uint32_t i = 0; i < count + 1; ++i) {
            uint8_t* block = static_cast<uint8_t*>(pool.allocate());
            ASSERT_NE(block, nullptr);
            std::memset(block, int(i), 96);
            blocks.push_back(block);
        }
        EXPECT_EQ(pool.getChunkCount(), 2u);
        for (uint32_t i = 1; i < count; ++i)
            ASSERT_EQ(blocks[i], blocks[0] + size_t(i) * pool.getElementSize());
        for (uint32_t i = 0; i < count; i += 997)
            EXPECT_EQ(blocks[i][95], uint8_t(i));
        // A small chunk is never backed ahead; the large one's job is still
        // waited for when the pool goes.
        pool.compact();
    }
}
