// Splitting a list of layered items by a layer mask, keeping list order and
// the range each side covers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene/PLayerSet.h"

using namespace Zaviz;

namespace {

// A type known to this test alone: partition works on list items that offer a next pointer,
// getLayerMask and getRange.
struct Item {
    Item* next = nullptr;
    std::string name;
    uint64_t mask = 0;
    float low = 0.0f;
    float high = 0.0f;
    uint64_t getLayerMask() const { return mask; }
    void getRange(float* minimum, float* maximum) const
    {
        *minimum = low;
        *maximum = high;
    }
};

// The names are single letters, so one string shows both which items a list holds and their order;
// a null list gives an empty string.
std::string names(const Item* list)
{
    std::string out;
    for (; list; list = list->next)
        out += list->name;
    return out;
}

} // namespace

TEST(PLayerPartitionTest, ItemsGoToTheSideTheirMaskChooses)
{
    struct Case {
        uint64_t mask;
        const char* first;
        const char* second;
        float firstMin, firstMax, secondMin, secondMax;
    };
    // a: bits 0|1, b: bit 1, c: none, d: bits 0|1|63
    const Case cases[] = {
        {0x2, "abd", "c", 1, 9, 5, 6},
        {0x3, "ad", "bc", 1, 9, 2, 6},
        {0x8000000000000003ull, "d", "abc", 8, 9, 1, 6},
        {0x0, "abcd", "", 1, 9, 0, 0}, // every item holds the empty mask
        {0x4, "", "abcd", 0, 0, 1, 9},
    };
    for (const Case& c : cases) {
        // The items are built anew for each case, since partition relinks their next pointers.
        Item items[4];
        const char* itemNames[4] = {"a", "b", "c", "d"};
        const uint64_t masks[4] = {0x3, 0x2, 0x0, 0x8000000000000003ull};
        const float ranges[4][2] = {{1, 3}, {2, 4}, {5, 6}, {8, 9}};
        for (int i = 0; i < 4; ++i) {
            items[i].name = itemNames[i];
            items[i].mask = masks[i];
            items[i].low = ranges[i][0];
            items[i].high = ranges[i][1];
            items[i].next = i < 3 ? &items[i + 1] : nullptr;
        }
        // The outputs already hold an item: new ones go after it.
        Item head;
        head.name = "h";
        Item* first = &head;
        Item* second = nullptr;
        PLayerRange firstRange;
        PLayerRange secondRange;
        // The head's own range of 0 to 0 must stay out of firstRange: the expected minimum is 1.
        PLayerSet::partition(&items[0], &first, &second, c.mask, &firstRange, &secondRange);
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(names(first), std::string("h") + c.first);
        EXPECT_EQ(names(second), c.second);
        if (*c.first) {
            EXPECT_FLOAT_EQ(firstRange.minimum, c.firstMin);
            EXPECT_FLOAT_EQ(firstRange.maximum, c.firstMax);
        } else {
            EXPECT_TRUE(firstRange.isEmpty());
        }
        if (*c.second) {
            EXPECT_FLOAT_EQ(secondRange.minimum, c.secondMin);
            EXPECT_FLOAT_EQ(secondRange.maximum, c.secondMax);
        } else {
            EXPECT_TRUE(secondRange.isEmpty());
        }
    }
}
