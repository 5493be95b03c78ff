/*
 * Checks an array that keeps a single element inside itself and moves to the heap from two on, the
 * inline slot and the heap address sharing storage. Crossing that border in either direction must
 * carry the first element over before its old place is reused. resize keeps what fits and zeroes
 * the rest, while resizeZeroed clears everything.
 */
#include "engine/core/containers/PSmallArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace psmallarraytest {

using namespace Zaviz;

namespace {

// A node record larger than the heap address the inline slot shares.
struct Record {
    // Ten words take 40 bytes, so the slot has to grow with the element type.
    uint32_t words[10];
};

// Tests whether the data address falls within the array object's own bytes, independently of what
// isInline() claims.
template <class T> bool storedInside(const PSmallArray<T>& array)
{
    const auto* at = reinterpret_cast<const unsigned char*>(array.data());
    const auto* start = reinterpret_cast<const unsigned char*>(&array);
    return at >= start && at < start + sizeof(array);
}

template <class T> std::vector<T> contents(const PSmallArray<T>& array)
{
    return std::vector<T>(array.data(), array.data() + array.getCount());
}

} // namespace

TEST(PSmallArray, OneElementStaysInlineAndTwoGoToTheHeap)
{
    PSmallArray<uint32_t> words;
    ASSERT_EQ(words.resize(1), 0);
    EXPECT_TRUE(words.isInline());
    EXPECT_TRUE(storedInside(words));
    EXPECT_EQ(words[0], 0u);
    words[0] = 7;

    ASSERT_EQ(words.resize(2), 0);
    EXPECT_FALSE(words.isInline());
    EXPECT_FALSE(storedInside(words));
    EXPECT_EQ(contents(words), (std::vector<uint32_t>{7, 0})) << "carried over, the new element zero";
    words[1] = 9;

    // Back to one: the first element returns to the slot that held the
    // heap address.
    ASSERT_EQ(words.resize(1), 0);
    EXPECT_TRUE(storedInside(words));
    EXPECT_EQ(words[0], 7u);
    ASSERT_EQ(words.resize(0), 0);
    EXPECT_EQ(words.getCount(), 0u);
}

TEST(PSmallArray, ResizesKeepOrDropTheContents)
{
    const struct {
        const char* label;
        uint32_t from;
        uint32_t to;
        bool keep;
    } cases[] = {
        {"grow keeping", 3, 5, true},          {"shrink keeping", 5, 3, true},
        {"shrink to one keeping", 4, 1, true}, {"grow from one keeping", 1, 4, true},
        {"grow dropping", 3, 5, false},        {"shrink dropping", 4, 2, false},
        {"one to one dropping", 1, 1, false},
    };
    for (const auto& c : cases) {
        PSmallArray<uint64_t> values;
        ASSERT_EQ(values.resize(c.from), 0) << c.label;
        // Values from 100 up are never zero, so a kept element cannot be mistaken for a cleared
        // one.
        for (uint32_t i = 0; i < c.from; ++i)
            values[i] = 100 + i;
        ASSERT_EQ(c.keep ? values.resize(c.to) : values.resizeZeroed(c.to), 0) << c.label;
        ASSERT_EQ(values.getCount(), c.to) << c.label;
        for (uint32_t i = 0; i < c.to; ++i) {
            // Growing 3 to 5 gives 100, 101, 102, 0, 0 when keeping and five zeros when dropping.
            const uint64_t expected = c.keep && i < c.from ? 100 + i : 0;
            EXPECT_EQ(values[i], expected) << c.label << " element " << i;
        }
    }

    PSmallArray<Record> records;
    ASSERT_EQ(records.resize(1), 0);
    EXPECT_TRUE(storedInside(records)) << "a whole record fits the inline slot";
    records[0].words[9] = 5;
    ASSERT_EQ(records.resize(3), 0);
    EXPECT_EQ(records[0].words[9], 5u);
    // The count stays 3, yet the contents must still be cleared.
    ASSERT_EQ(records.resizeZeroed(3), 0);
    EXPECT_EQ(records[0].words[9], 0u);
}

} // namespace psmallarraytest
