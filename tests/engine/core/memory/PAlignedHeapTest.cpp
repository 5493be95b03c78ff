/*
 * Checks that aligned blocks start at multiples of the rounded-up alignment, that impossible
 * requests give null, and that huge page advice stays inside its block. Blocks from
 * alignedAllocate go back through alignedFree, and so does the one from
 * PMemoryBase::allocateAligned. The huge page cases are arithmetic on made-up addresses that the
 * test never reads or writes.
 */
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PMemoryBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(PAlignedHeap, BlocksAreAlignedToAtLeastEightBytes)
{
    // Alignments under 8 are raised to 8 and the rest go up to a power of two, so 24 must give 32.
    const struct {
        size_t alignment;
        size_t expected;
    } cases[] = {{0, 8}, {1, 8}, {8, 8}, {16, 16}, {24, 32}, {128, 128}, {4096, 4096}};
    for (const auto& row : cases) {
        for (size_t size : {size_t(0), size_t(1), size_t(1000)}) {
            void* block = Zaviz::alignedAllocate(size, row.alignment);
            // Size 0 is held to this as well: an empty request still gets a block.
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
    // Adding 9 to this size already wraps to 0, so any larger padding would make the request look
    // tiny.
    EXPECT_EQ(Zaviz::alignedAllocate(SIZE_MAX - 8, 8), nullptr);
    EXPECT_EQ(Zaviz::alignedAllocate(16, SIZE_MAX), nullptr);
}

// Only the huge pages wholly inside a block are advised: none for a block
// under one page or one that holds no whole page, never a byte outside.
TEST(PAlignedHeap, HugePagesAdvisedLieWhollyInsideTheBlock)
{
    constexpr uintptr_t page = Zaviz::kHugePageBytes;
    constexpr uintptr_t base = uintptr_t(64) * page;
    // The start is rounded up to a page and the end down. Two pages' size from base + 16 ends at
    // base + 2 * page + 16, which leaves base + page to base + 2 * page, one page. In the last row
    // the end wraps round to page - 1, below the start.
    const struct {
        const char* label;
        uintptr_t start;
        size_t bytes;
        uintptr_t first;
        size_t whole;
    } cases[] = {
        {"one aligned page", base, page, base, page},
        {"just under a page", base, page - 1, 0, 0},
        {"a small block", base + 16, 4096, 0, 0},
        {"a page's size, unaligned", base + 16, page, 0, 0},
        {"two pages' size, unaligned", base + 16, 2 * page, base + page, page},
        {"ends on a page", base + 16, 3 * page - 16, base + page, 2 * page},
        {"ends one byte short of a page", base + 1, 3 * page - 2, base + page, page},
        {"wraps the address space", UINTPTR_MAX - page, 2 * page, 0, 0},
    };
    for (const auto& row : cases) {
        // No row expects 1, so a call that leaves first unset fails even where no page fits.
        uintptr_t first = 1;
        const size_t whole =
            Zaviz::wholeHugePages(reinterpret_cast<const void*>(row.start), row.bytes, &first);
        EXPECT_EQ(whole, row.whole) << row.label;
        EXPECT_EQ(first, row.first) << row.label;
        if (whole != 0) {
            EXPECT_GE(first, row.start) << row.label;
            EXPECT_LE(first + whole, row.start + row.bytes) << row.label;
            EXPECT_EQ(first % page, 0u) << row.label;
        }
    }
}

// A big block is whole and writable whether or not the system took the
// advice, and freed like any other.
TEST(PAlignedHeap, BigBlocksAreUsableWhole)
{
    for (size_t size : {Zaviz::kHugePageBytes, 3 * Zaviz::kHugePageBytes + 100}) {
        auto* block = static_cast<uint8_t*>(Zaviz::alignedAllocate(size, 64));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        std::memset(block, 0x5A, size);
        EXPECT_EQ(block[0], 0x5A);
        EXPECT_EQ(block[size - 1], 0x5A);
        Zaviz::alignedFree(block);
    }
}

namespace {
struct EngineObject : Zaviz::PMemoryBase {
    char bytes[40];
};
} // namespace

TEST(PMemoryBase, ObjectsAreSixteenByteAligned)
{
    EngineObject* objects[8];
    // All eight stay alive together, so eight different addresses are checked rather than one
    // reused.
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
