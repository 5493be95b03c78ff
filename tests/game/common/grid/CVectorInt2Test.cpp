/*
 * Checks the integer vector, the cell rectangle and the pooled script vector purely by value,
 * without pools or a fixture. The cases lean on the edges: the (-1, -1) "no cell" value, overflow,
 * inside-out bounds and the pool link during a copy.
 */
#include "game/common/grid/CVectorInt2.h"

#include <gtest/gtest.h>

#include <climits>

TEST(CVectorInt2, NoCellIsUnequalToEveryCellAndNotZero)
{
    const CVectorInt2 none(-1, -1);
    EXPECT_FALSE(none.IsZero());
    for (int32_t x = 0; x < 4; ++x) {
        for (int32_t y = 0; y < 4; ++y) {
            EXPECT_NE(none, CVectorInt2(x, y));
            EXPECT_FALSE(none == CVectorInt2(x, y));
        }
    }
    EXPECT_EQ(none, CVectorInt2(-1, -1));
    EXPECT_TRUE(CVectorInt2().IsZero());
    EXPECT_NE(CVectorInt2(0, -1), CVectorInt2(0, 0)) << "one component differing is enough";
}

TEST(CVectorInt2, ArithmeticLeavesItsOperandsAndWraps)
{
    struct Case {
        const char* label;
        CVectorInt2 a, b, sum, difference;
    };
    // INT_MAX + 1 becomes INT_MIN, and INT_MIN - 1 becomes INT_MAX. Signed overflow is undefined
    // in C++, so plain int arithmetic could not promise these results.
    const Case cases[] = {
        {"plain", {3, 4}, {1, -2}, {4, 2}, {2, 6}},
        {"with no cell", {0, 0}, {-1, -1}, {-1, -1}, {1, 1}},
        {"wrapping", {INT_MAX, INT_MIN}, {1, 1}, {INT_MIN, INT_MIN + 1}, {INT_MAX - 1, INT_MAX}},
    };
    for (const Case& c : cases) {
        CVectorInt2 out;
        EXPECT_EQ(c.a.Add(out, c.b), c.sum) << c.label;
        EXPECT_EQ(c.a.Subtract(out, c.b), c.difference) << c.label;
        CVectorInt2 inPlace = c.a;
        inPlace += c.b;
        EXPECT_EQ(inPlace, c.sum) << c.label;
    }
    // Here the operand is also the target, so each component must be read before it is
    // overwritten.
    CVectorInt2 self(2, 3);
    self += self;
    EXPECT_EQ(self, CVectorInt2(4, 6)) << "adding a vector to itself";
    EXPECT_TRUE(self.Clear().IsZero());
}

TEST(CRectInt2, CountsCellsInclusivelyAndSizesWithoutTheOne)
{
    struct Case {
        const char* label;
        CVectorInt2 min, max;
        int32_t width, height;
        CVectorInt2 size;
    };
    // Width is max - min + 1 and size is max - min. For the empty bounds of a 3 by 5 grid, -1 - 4
    // + 1 gives width -4, and the size is -5.
    const Case cases[] = {
        {"a default rectangle", {0, 0}, {0, 0}, 1, 1, {0, 0}},
        {"three by five", {0, 0}, {2, 4}, 3, 5, {2, 4}},
        {"offset", {2, 1}, {5, 1}, 4, 1, {3, 0}},
        {"empty bounds", {4, 6}, {-1, -1}, -4, -6, {-5, -7}},
    };
    for (const Case& c : cases) {
        CRectInt2 rect;
        rect.SetMinX(c.min.x);
        rect.SetMinY(c.min.y);
        rect.SetMaxX(c.max.x);
        rect.SetMaxY(c.max.y);
        EXPECT_EQ(rect.GetWidth(), c.width) << c.label;
        EXPECT_EQ(rect.GetHeight(), c.height) << c.label;
        // Starting from (9, 9) makes a component that GetSize leaves unwritten show up.
        CVectorInt2 size(9, 9);
        EXPECT_EQ(rect.GetSize(size), c.size) << c.label;
        CRectInt2 copy;
        copy = rect;
        EXPECT_EQ(copy.GetMaxX(), c.max.x) << c.label;
        EXPECT_EQ(copy.GetMinY(), c.min.y) << c.label;
    }
}

TEST(CLSVectorInt2, CopyingKeepsTheCopysOwnPoolLink)
{
    CLSVectorInt2 a;
    CLSVectorInt2 b;
    a.x = 5;
    a.y = 6;
    // The link belongs to the pool's list, so neither assignment nor copy construction may carry
    // it over with x and y.
    a.m_poolNext = &b;
    CLSVectorInt2 c;
    c = a;
    EXPECT_EQ(c, CVectorInt2(5, 6));
    EXPECT_EQ(c.m_poolNext, nullptr);
    const CLSVectorInt2 d(a);
    EXPECT_EQ(d.m_poolNext, nullptr);
}
