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
