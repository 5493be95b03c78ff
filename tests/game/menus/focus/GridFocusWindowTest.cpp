#include "game/menus/focus/GridFocusWindow.h"

#include <gtest/gtest.h>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/engine/PEngine.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/EngineDatabase.h"

namespace {

using namespace GridFocusWindow;

TEST(GridFocusWindow, ComputedWindows)
{
    struct Case {
        int32_t min, max, keyMin, keyMax, extent;
        int32_t wantMin, wantMax;
        bool scrolls;
    } cases[] = {
        // Eight rows with forty elements: the whole column, scrolling.
        {0, 7, kKeyAbsent, kKeyAbsent, 40, 0, 7, true},
        // Six cells with four elements: the window shrinks to four.
        {0, 5, kKeyAbsent, kKeyAbsent, 4, 0, 3, false},
        // As many cells as elements.
        {0, 5, kKeyAbsent, kKeyAbsent, 6, 0, 5, false},
        // "WindowXMin" -1 keeps the cells' left bound, "WindowXMax" 2 cuts after column 2.
        {0, 5, -1, 2, 10, 0, 2, true},
        // A template carrying only "WindowXMin": the missing maximum keeps the cells' bound.
        {0, 5, 2, kKeyAbsent, 10, 2, 5, true},
        // Keys wider than the cells never widen the window.
        {1, 4, 0, 9, 10, 1, 4, true},
        // No elements: an empty window.
        {0, 5, kKeyAbsent, kKeyAbsent, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " keys " << c.keyMin << ".."
                                          << c.keyMax << " extent " << c.extent);
        int32_t min = c.min;
        int32_t max = c.max;
        ComputeAxis(min, max, c.keyMin, c.keyMax, c.extent);
        EXPECT_EQ(min, c.wantMin);
        EXPECT_EQ(max, c.wantMax);
        EXPECT_EQ(Scrolls(min, max, c.extent), c.scrolls);
    }
}

TEST(GridFocusWindow, KeysOfTheGridTemplateAreIntegersAndMissingOnesAreAbsent)
{
    using Zaviz::PUserAttribute;
    qorvtest::EngineEndsWithScope engineEnds;
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    Zaviz::PUserAttributeList gridTemplate(nullptr, "grid");
    ASSERT_EQ(gridTemplate.resize(3), 0);
    PUserAttribute* xMin = gridTemplate.getAttribute(0);
    xMin->setSemantic(Zaviz::PUserAttributeSemantic::findOrCreate("WindowXMin"));
    xMin->setInt(1);
    PUserAttribute* xMax = gridTemplate.getAttribute(1);
    xMax->setSemantic(Zaviz::PUserAttributeSemantic::findOrCreate("WindowXMax"));
    xMax->setInt(2);
    // A key held as a text is no integer: absent.
    PUserAttribute* yMin = gridTemplate.getAttribute(2);
    yMin->setSemantic(Zaviz::PUserAttributeSemantic::findOrCreate("WindowYMin"));
    ASSERT_EQ(yMin->setString("3"), 0);

    int32_t keys[kKeyCount] = {};
    ReadKeys(&gridTemplate, keys);
    EXPECT_EQ(keys[kXMin], 1);
    EXPECT_EQ(keys[kXMax], 2);
    EXPECT_EQ(keys[kYMin], kKeyAbsent);
    EXPECT_EQ(keys[kYMax], kKeyAbsent);
    ReadKeys(nullptr, keys);
    for (int32_t key : keys)
        EXPECT_EQ(key, kKeyAbsent);
}

TEST(GridFocusWindow, KeysThatLeaveNoCellAreIgnoredWithALogLine)
{
    RecordingLog log;
    int32_t min = 0;
    int32_t max = 5;
    ComputeAxis(min, max, 4, 2, 10);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 5);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(GridFocusWindow, CellsShowElementsFromTheOrigin)
{
    // Eight rows over forty elements.
    const int32_t extent = 40;
    for (int32_t row = 0; row < 8; ++row)
        EXPECT_EQ(ElementOfCell(row, 0, 0, extent, true), row);
    // Moving down from element 7 to 8 scrolls once: the origin moves by target minus current.
    const int32_t origin = 0 + (8 - 7);
    EXPECT_EQ(ElementOfCell(0, 0, origin, extent, true), 1);
    EXPECT_EQ(ElementOfCell(7, 0, origin, extent, true), 8);
    // Origin 35: rows 5, 6 and 7 wrap round to elements 0, 1 and 2.
    EXPECT_EQ(ElementOfCell(4, 0, 35, extent, true), 39);
    EXPECT_EQ(ElementOfCell(5, 0, 35, extent, true), 0);
    EXPECT_EQ(ElementOfCell(6, 0, 35, extent, true), 1);
    EXPECT_EQ(ElementOfCell(7, 0, 35, extent, true), 2);
    // Cells before the window map backwards, made non-negative.
    EXPECT_EQ(ElementOfCell(-1, 0, 0, extent, true), 39);
    // A window starting at cell 2 that does not scroll: plain offsets, even beyond the extent.
    EXPECT_EQ(ElementOfCell(2, 2, 0, 4, false), 0);
    EXPECT_EQ(ElementOfCell(7, 2, 0, 4, false), 5);
}

TEST(GridFocusWindow, OriginThatBringsAnElementIntoView)
{
    struct Case {
        int32_t element, count, extent, origin;
    } cases[] = {
        {3, 5, 40, 0}, {20, 5, 40, 17}, {38, 5, 40, 35}, {4, 5, 40, 0},
        {5, 5, 40, 2}, {20, 8, 40, 16}, {39, 8, 40, 32}, {36, 8, 40, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeOriginFor(c.element, c.count, c.extent), c.origin)
            << c.element << " in " << c.count << " of " << c.extent;
}

} // namespace
