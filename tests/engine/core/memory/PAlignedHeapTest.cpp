#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PMemoryBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(PAlignedHeap, BlocksAreAlignedToAtLeastEightBytes)
{
    const struct {
        size_t alignment;
        size_t expected;
    } cases[] = {{0, 8}, {1, 8}, {8, 8}, {16, 16}, {24, 32}, {128, 128}, {4096, 4096}};
    for (const auto& row : cases) {
        for (size_t size : {size_t(0), size_t(1), size_t(1000)}) {
            void* block = Zaviz::alignedAllocate(size, row.alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % row.expected, 0u) << "alignment " << row.alignment;
            std::memset(block, 0xAB, size);
            Zaviz::alignedFree(block);
        }
    }
    Zaviz::alignedFree(nullptr);
}

TEST(PAlignedHeap, ImpossibleSizesGiveNull)
{
    EXPECT_EQ(Zaviz::alignedAllocate(SIZE_MAX, 16), nullptr);
    EXPECT_EQ(Zaviz::alignedAllocate(SIZE_MAX - 8, 8), nullptr);
    EXPECT_EQ(Zaviz::alignedAllocate(16, SIZE_MAX), nullptr);
}

namespace {
struct EngineObject : Zaviz::PMemoryBase {
    char bytes[40];
};
} // namespace

TEST(PMemoryBase, ObjectsAreSixteenByteAligned)
{
    EngineObject* objects[8];
    for (EngineObject*& object : objects) {
        object = new EngineObject;
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    }
    for (EngineObject* object : objects)
        delete object;
    void* aligned = Zaviz::PMemoryBase::allocateAligned(10, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    Zaviz::alignedFree(aligned);
}

namespace {

// Every test of kept blocks starts from an empty cache with a known limit
// and leaves the default behind.
class KeptLargeBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        Zaviz::releaseCachedLargeBlocks();
        Zaviz::setLargeBlockCacheLimit(Zaviz::kDefaultLargeBlockCacheLimit);
    }
    void TearDown() override
    {
        Zaviz::setLargeBlockCacheLimit(Zaviz::kDefaultLargeBlockCacheLimit);
        Zaviz::releaseCachedLargeBlocks();
    }
    static constexpr size_t kLarge = Zaviz::kLargeBlockSize;
};

} // namespace

TEST_F(KeptLargeBlocks, FreedLargeBlockServesTheNextRequestOfItsSize)
{
    uint8_t* first = static_cast<uint8_t*>(Zaviz::alignedAllocate(kLarge + 4096, 16));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5A, kLarge + 4096);
    Zaviz::alignedFree(first);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 1u);
    EXPECT_GE(Zaviz::getCachedLargeBlockBytes(), kLarge);

    // A small block never takes it; a request of the size, at another
    // alignment, does and is aligned and whole.
    void* small = Zaviz::alignedAllocate(1000, 16);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 1u);
    Zaviz::alignedFree(small);
    uint8_t* again = static_cast<uint8_t*>(Zaviz::alignedAllocate(kLarge, 64));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again) % 64, 0u);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 0u);
    EXPECT_EQ(Zaviz::getCachedLargeBlockBytes(), 0u);
    EXPECT_LE(first - 64, again);
    EXPECT_LE(again, first + 64);
    std::memset(again, 0x11, kLarge);
    Zaviz::alignedFree(again);
}

TEST_F(KeptLargeBlocks, AMuchLargerKeptBlockStaysForItsOwnSize)
{
    void* big = Zaviz::alignedAllocate(4 * kLarge, 16);
    ASSERT_NE(big, nullptr);
    Zaviz::alignedFree(big);
    void* smaller = Zaviz::alignedAllocate(kLarge, 16);
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 1u);
    EXPECT_NE(smaller, big);
    Zaviz::alignedFree(smaller);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 2u);
}

TEST_F(KeptLargeBlocks, TheLimitBoundsWhatIsKeptAndReleaseFreesIt)
{
    // Room for two blocks: a third pushes out the oldest.
    Zaviz::setLargeBlockCacheLimit(2 * kLarge + 2 * 4096);
    void* blocks[3];
    for (void*& block : blocks) {
        block = Zaviz::alignedAllocate(kLarge, 16);
        ASSERT_NE(block, nullptr);
    }
    for (void* block : blocks) {
        Zaviz::alignedFree(block);
        EXPECT_LE(Zaviz::getCachedLargeBlockBytes(), Zaviz::getLargeBlockCacheLimit());
    }
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 2u);

    // A block over the limit is given back at once.
    void* huge = Zaviz::alignedAllocate(3 * kLarge, 16);
    ASSERT_NE(huge, nullptr);
    Zaviz::alignedFree(huge);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 2u);

    // Lowering the limit frees what no longer fits; release frees the rest.
    Zaviz::setLargeBlockCacheLimit(kLarge + 4096);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 1u);
    Zaviz::releaseCachedLargeBlocks();
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 0u);
    EXPECT_EQ(Zaviz::getCachedLargeBlockBytes(), 0u);

    // A limit of 0 keeps nothing.
    Zaviz::setLargeBlockCacheLimit(0);
    void* unkept = Zaviz::alignedAllocate(kLarge, 16);
    ASSERT_NE(unkept, nullptr);
    Zaviz::alignedFree(unkept);
    EXPECT_EQ(Zaviz::getCachedLargeBlockCount(), 0u);
}
