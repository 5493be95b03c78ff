#include "engine/core/memory/PScratchHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using Zaviz::PScratchHeap;

TEST(PScratchHeap, BinIndexIsTheCeilingOfLogTwo)
{
    const struct {
        size_t n;
        uint32_t bin;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {4096, 12}, {4097, 13}, {5000, 13}};
    for (const auto& row : cases)
        EXPECT_EQ(PScratchHeap::binIndex(row.n), row.bin) << row.n;
}

TEST(PScratchHeap, BlocksAreReusedAfterReset)
{
    PScratchHeap heap(4096, 16);
    uint8_t* first = static_cast<uint8_t*>(heap.allocate(5000));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(heap.getBlockCount(), 1u);
    EXPECT_EQ(heap.getCapacity(), 8192u);
    std::memset(first, 1, 5000);

    // The rest of the block serves the next requests, aligned.
    uint8_t* second = static_cast<uint8_t*>(heap.allocate(100));
    EXPECT_EQ(second, first + 5008);
    EXPECT_EQ(heap.getBlockCount(), 1u);
    // Too big for the room left: a new block of the minimum size.
    uint8_t* third = static_cast<uint8_t*>(heap.allocate(4000));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(third) % 16, 0u);
    EXPECT_EQ(heap.getBlockCount(), 2u);
    EXPECT_EQ(heap.getCapacity(), 8192u + 4096u);

    heap.reset();
    EXPECT_EQ(heap.allocate(5000), first);
    EXPECT_EQ(heap.allocate(4000), third);
    EXPECT_EQ(heap.getBlockCount(), 2u);
}

TEST(PScratchHeap, LargerRequestsAfterResetFindALargeEnoughBlock)
{
    PScratchHeap heap(4096, 16);
    void* small = heap.allocate(4096);
    void* large = heap.allocate(20000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    heap.reset();
    // The large block is brought forward rather than a new one made.
    EXPECT_EQ(heap.allocate(20000), large);
    // The room left in the large block serves the next request; once it is
    // full, the small block is taken again.
    EXPECT_EQ(heap.allocate(32768 - 20000), static_cast<char*>(large) + 20000);
    EXPECT_EQ(heap.allocate(4096), small);
    EXPECT_EQ(heap.getBlockCount(), 2u);
    EXPECT_EQ(heap.allocate(size_t(1) << 40 << 20), nullptr);
}
