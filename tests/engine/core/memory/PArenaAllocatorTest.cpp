/*
 * Checks how long arena memory stays untouched and when its chunks come round again. The arena is
 * reached through static calls, so its state is shared by the whole process, and each test
 * brackets its work with initialise and terminate. In between, beginFrame moves the frame counter
 * on and allocate cuts from the current frame's chunks.
 */
#include "engine/core/memory/PArenaAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>

using Zaviz::PArenaAllocator;

namespace {

struct Cut {
    uint32_t frame;
    uint8_t* data;
    size_t size;
};

bool intact(const Cut& cut)
{
    for (size_t i = 0; i < cut.size; ++i) {
        // The low byte of the frame number is the fill pattern; sixty consecutive frames never
        // repeat it, so a write from another frame shows.
        if (cut.data[i] != uint8_t(cut.frame))
            return false;
    }
    return true;
}

} // namespace

TEST(PArenaAllocator, DataSurvivesThreeFurtherFrames)
{
    ASSERT_EQ(PArenaAllocator::initialise(16384), 0);
    std::deque<Cut> cuts;
    for (uint32_t step = 0; step < 60; ++step) {
        ASSERT_EQ(PArenaAllocator::beginFrame(), 0);
        const uint32_t frame = PArenaAllocator::getFrame();
        // Frames of different loads, some overflowing a chunk.
        const int count = 1 + int(step % 5) * 3;
        for (int i = 0; i < count; ++i) {
            // At step 4 the 13 sizes run from 848 to 2060 and add up to 18902 bytes, more than one
            // 16384-byte chunk.
            const size_t size = 700 + (step * 37 + i * 101) % 3000;
            uint8_t* data = static_cast<uint8_t*>(PArenaAllocator::allocate(size));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
            std::memset(data, uint8_t(frame), size);
            cuts.push_back(Cut{frame, data, size});
        }
        // Everything cut in frames f-3 .. f is untouched.
        while (!cuts.empty() && cuts.front().frame + 3 < frame)
            cuts.pop_front();
        // In frame 10 the cuts of frame 7 are still checked, as 7 + 3 is not below 10, while those
        // of frame 6 have been dropped.
        for (const Cut& cut : cuts)
            ASSERT_TRUE(intact(cut)) << "frame " << cut.frame << " overwritten in frame " << frame;
    }
    // Chunks are reused: the ring stops growing.
    EXPECT_LE(PArenaAllocator::getChunkCount(), 12u);
    PArenaAllocator::terminate();
    EXPECT_EQ(PArenaAllocator::getChunkCount(), 0u);
}

TEST(PArenaAllocator, ChunkOfFrameTenIsReusableInFrameFourteen)
{
    ASSERT_EQ(PArenaAllocator::initialise(16384), 0);
    while (PArenaAllocator::getFrame() < 9)
        PArenaAllocator::beginFrame();
    // Frames 10 to 13 each need a chunk of their own; frame 14 finds frame
    // 10's chunk rested and takes it instead of a new one.
    void* firstOfFrame[5] = {};
    for (int i = 0; i < 5; ++i) {
        PArenaAllocator::beginFrame();
        firstOfFrame[i] = PArenaAllocator::allocate(64);
    }
    EXPECT_EQ(PArenaAllocator::getFrame(), 14u);
    // Each pointer is its frame's first cut, so equal addresses mean the same chunk was taken
    // again.
    EXPECT_EQ(firstOfFrame[4], firstOfFrame[0]);
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(firstOfFrame[i], firstOfFrame[0]);
    PArenaAllocator::terminate();
}

TEST(PArenaAllocator, ShrinkLastGivesBackTheTail)
{
    ASSERT_EQ(PArenaAllocator::initialise(16384), 0);
    PArenaAllocator::beginFrame();
    uint8_t* first = static_cast<uint8_t*>(PArenaAllocator::allocate(100));
    // 100 bytes already take up 112 in steps of 16, so shrinking to 112 gives nothing back; 20
    // rounds up to 32, where the next cut starts.
    EXPECT_FALSE(PArenaAllocator::shrinkLast(first, 112));
    EXPECT_TRUE(PArenaAllocator::shrinkLast(first, 20));
    EXPECT_EQ(PArenaAllocator::allocate(16), first + 32);
    // Another cut now follows first, so it is no longer the last and cannot shrink.
    EXPECT_FALSE(PArenaAllocator::shrinkLast(first, 0));
    PArenaAllocator::terminate();
}
