// A scroll slides every cell's content by one move over 100 ms, fading
// what leaves the window and what enters it, then snaps the cells back and
// moves the origin by target minus current.
#include "game/menus/focus/CGridFocusScroll.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene/PNode.h"
#include "game/common/grid/CGrid.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/game/TemplateScene.h"

namespace {

TEST(GridFocusScroll, CellsSlideAndFadeOverTheDurationThenSnapBack)
{
    RecordingLog log;
    CGridPools::CreateGridPools();
    {
        qorvtest::TemplateScene scene("FocusScroll");
        // Four rows at y = 0, 10, 20, 30; the window is rows 0..2, row 3 waits below it.
        CGrid* grid = CGridPools::TakeGrid();
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->SetSize(CVectorInt2(1, 4)));
        CGridCellScrollData* records[4] = {};
        for (int32_t y = 0; y < 4; ++y) {
            CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindText);
            ASSERT_NE(cell, nullptr);
            cell->SetNode(scene.AddNode(("row" + std::to_string(y)).c_str()));
            cell->SetWorldPosition(Vector3::constructXYZ(0.0f, 10.0f * float(y), 0.0f));
            records[y] = CGridPools::CreateScrollData();
            cell->SetScrollData(records[y]);
            ASSERT_TRUE(grid->SetCell(0, y, cell));
        }
        CRectInt2 window;
        window.SetMinX(0);
        window.SetMaxX(0);
        window.SetMinY(0);
        window.SetMaxY(2);

        // Moving down: every cell's content slides up by one row.
        CGridFocusScroll scroll;
        scroll.Begin(grid, window, CVectorInt2(0, 1));
        EXPECT_TRUE(scroll.IsRunning());
        EXPECT_FLOAT_EQ(records[1]->endPosition.y, 0.0f);
        EXPECT_FLOAT_EQ(records[0]->endPosition.y, 0.0f); // nothing above row 0: it stays
        EXPECT_FLOAT_EQ(records[0]->endAlpha, 0.0f);      // and fades out
        EXPECT_FLOAT_EQ(records[3]->startAlpha, 0.0f);    // row 3 fades in
        EXPECT_FLOAT_EQ(records[3]->endAlpha, 1.0f);

        EXPECT_TRUE(scroll.Update(0.025f));
        EXPECT_NEAR(grid->GetCell(0, 2)->GetWorldPosition().y, 17.5f, 1e-3f);
        EXPECT_NEAR(grid->GetCell(0, 0)->GetAlpha(), 0.75f, 0.01f);
        EXPECT_NEAR(grid->GetCell(0, 3)->GetAlpha(), 0.25f, 0.01f);
        EXPECT_TRUE(scroll.Update(0.05f));
        EXPECT_NEAR(grid->GetCell(0, 3)->GetWorldPosition().y, 22.5f, 1e-3f);
        EXPECT_FALSE(scroll.Update(0.05f));

        CVectorInt2 origin(0, 0);
        scroll.End(origin, CVectorInt2(0, 2), CVectorInt2(0, 3));
        EXPECT_EQ(origin.y, 1);
        EXPECT_FALSE(scroll.IsRunning());
        for (int32_t y = 0; y < 4; ++y)
            EXPECT_NEAR(grid->GetCell(0, y)->GetWorldPosition().y, 10.0f * float(y), 1e-3f) << y;

        for (int32_t y = 0; y < 4; ++y) {
            grid->GetCell(0, y)->SetScrollData(nullptr);
            CGridPools::FreeScrollData(records[y]);
        }
        grid->FreeCells();
        grid->ClearCells();
        CGridPools::GiveGrid(grid);
    }
    CGridPools::DestroyGridPools();
}

TEST(GridFocusScroll, WithoutAGridNothingRuns)
{
    CGridFocusScroll scroll;
    CRectInt2 window;
    scroll.Begin(nullptr, window, CVectorInt2(1, 0));
    EXPECT_FALSE(scroll.Update(0.01f));
    CVectorInt2 origin(5, 5);
    scroll.End(origin, CVectorInt2(3, 0), CVectorInt2(1, 0));
    EXPECT_EQ(origin.x, 3);
    EXPECT_EQ(origin.y, 5);
}

} // namespace
