#include "engine/core/memory/PThreadKeptBlocks.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/memory/PAlignedHeap.h"

using Zaviz::alignedAllocate;
using Zaviz::alignedFree;
using Zaviz::PThreadKeptBlocks;

namespace {

struct FirstOwner;
struct SecondOwner;
using FirstKept = PThreadKeptBlocks<FirstOwner, 3>;
using SecondKept = PThreadKeptBlocks<SecondOwner, 3>;

} // namespace

// A block comes back only for the size it was kept under, the last kept of a
// size first, to its own owner and on its own thread; a full thread refuses.
TEST(PThreadKeptBlocks, GivesBlocksBackBySizeOwnerAndThread)
{
    std::thread worker([] {
        void* a = alignedAllocate(64, 16);
        void* b = alignedAllocate(64, 16);
        void* c = alignedAllocate(128, 16);
        void* d = alignedAllocate(64, 16);
        EXPECT_EQ(FirstKept::take(64), nullptr);
        EXPECT_TRUE(FirstKept::keep(a, 64));
        EXPECT_TRUE(FirstKept::keep(c, 128));
        EXPECT_TRUE(FirstKept::keep(b, 64));
        EXPECT_FALSE(FirstKept::keep(d, 64)) << "a thread keeps three at most";
        EXPECT_EQ(SecondKept::take(64), nullptr) << "another owner's blocks";
        std::thread other([] { EXPECT_EQ(FirstKept::take(64), nullptr) << "another thread's blocks"; });
        other.join();

        EXPECT_EQ(FirstKept::take(32), nullptr);
        EXPECT_EQ(FirstKept::take(64), b);
        EXPECT_EQ(FirstKept::take(64), a);
        EXPECT_EQ(FirstKept::take(64), nullptr);
        EXPECT_TRUE(FirstKept::keep(d, 64)) << "room again";
        EXPECT_EQ(FirstKept::keptCount(), 2u);
        EXPECT_EQ(FirstKept::take(128), c);
        alignedFree(a);
        alignedFree(b);
        alignedFree(c);
        // d stays kept: the thread's end frees it (the leak check sees it
        // otherwise).
    });
    worker.join();
    EXPECT_EQ(FirstKept::keptCount(), 0u);
}
