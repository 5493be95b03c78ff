#include "engine/core/memory/PLentBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Zaviz;

namespace {

// A borrower as an object holds lent bytes: where they stand, its own copy
// once it made one, and its slot in the block's list.
struct Borrower {
    PLentBlock* block = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t slot = 0;
    bool refuses = false;
    std::vector<uint8_t> copy;
    bool lent = false;

    static bool copyOut(void* self)
    {
        Borrower* borrower = static_cast<Borrower*>(self);
        if (borrower->refuses)
            return false;
        borrower->copy.assign(borrower->data, borrower->data + borrower->size);
        borrower->data = borrower->copy.data();
        borrower->lent = false;
        return true;
    }
    void take(PLentBlock* from, uint32_t offset, uint32_t bytes)
    {
        block = from;
        data = from->data() + offset;
        size = bytes;
        lent = from->lend(this, &Borrower::copyOut, bytes, &slot);
    }
    void giveBack()
    {
        if (lent)
            block->giveBack(slot);
        lent = false;
    }
};

} // namespace

// Lending ends keeping the block for borrowers that hold a quarter of it or
// more, and asks each listed borrower for a copy otherwise; a borrower given
// back while lending leaves the list (the last one moving into its place),
// and one that cannot copy keeps the block. The block goes with the last
// hold, whichever lets go last (the sanitizer sees any block kept or freed
// twice).
TEST(PLentBlockTest, LendingEndsWithCopiesWhereLessThanAQuarterIsLent)
{
    const struct {
        const char* label;
        std::vector<uint32_t> sizes;
        // Given back before lending ends.
        uint32_t givenBack;
        bool refuse;
        uint64_t keptLent;
        std::vector<bool> lentAfter;
    } cases[] = {
        {"a quarter lent", {100, 150}, UINT32_MAX, false, 250, {true, true}},
        {"most lent", {600, 300}, UINT32_MAX, false, 900, {true, true}},
        {"less than a quarter", {100, 149}, UINT32_MAX, false, 0, {false, false}},
        {"a quarter until one went back", {100, 50, 100}, 0, false, 0, {false, false, false}},
        {"the moved borrower still found", {10, 200, 30}, 1, false, 0, {false, false, false}},
        {"a borrower that cannot copy", {100, 40}, UINT32_MAX, true, 140, {true, true}},
    };
    for (const auto& row : cases) {
        PLentBlock* block = PLentBlock::create(1000);
        ASSERT_NE(block, nullptr) << row.label;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->data()) % 64, 0u) << row.label;
        for (uint32_t i = 0; i < 1000; ++i)
            block->data()[i] = uint8_t(i * 7);
        std::vector<Borrower> borrowers(row.sizes.size());
        uint32_t offset = 0;
        for (size_t i = 0; i < borrowers.size(); ++i) {
            borrowers[i].refuses = row.refuse;
            borrowers[i].take(block, offset, row.sizes[i]);
            EXPECT_TRUE(borrowers[i].lent) << row.label << " " << i;
            offset += row.sizes[i];
        }
        if (row.givenBack != UINT32_MAX)
            borrowers[row.givenBack].giveBack();
        EXPECT_EQ(block->endLending(), row.keptLent) << row.label;
        EXPECT_EQ(block->getLentBytes(), row.keptLent) << row.label;
        block->releaseOwner();
        offset = 0;
        for (size_t i = 0; i < borrowers.size(); ++i) {
            if (i != row.givenBack) {
                EXPECT_EQ(borrowers[i].lent, row.lentAfter[i]) << row.label << " " << i;
                for (uint32_t b = 0; b < borrowers[i].size; ++b)
                    ASSERT_EQ(borrowers[i].data[b], uint8_t((offset + b) * 7)) << row.label << " " << i;
            }
            offset += row.sizes[i];
            borrowers[i].giveBack();
        }
    }
}

// Once lending has ended the block lends no more, and a borrower that goes
// after it only lets the block go.
TEST(PLentBlockTest, NothingIsLentOnceLendingHasEnded)
{
    PLentBlock* block = PLentBlock::create(64);
    ASSERT_NE(block, nullptr);
    std::memset(block->data(), 0x5A, 64);
    Borrower early;
    early.take(block, 0, 32);
    ASSERT_TRUE(early.lent);
    EXPECT_EQ(block->endLending(), 32u);
    Borrower late;
    late.take(block, 32, 32);
    EXPECT_FALSE(late.lent);
    block->releaseOwner();
    // The borrower's bytes outlive the owner's hold.
    EXPECT_EQ(early.data[31], 0x5A);
    early.giveBack();
}
