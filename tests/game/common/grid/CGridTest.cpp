/*
 * Checks how grids, their cells and the pools behind them behave when loaded, resized, searched,
 * added and emptied. GridPoolsTest creates the pools before each test body and destroys them after
 * it, so counts start from zero. A grid comes either from a CGridContainer, whose Unload gives
 * back grids and cells together, or straight from CGridPools, in which case the test calls
 * FreeCells and then GiveGrid itself. CountUsed shows whether elements went back to their pool,
 * and Logged shows that a refusal left its message.
 */
#include "game/common/grid/CGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "game/common/grid/CGridContainer.h"
#include "tests/game/common/grid/GridFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cgridtest {

namespace {

using qorvtest::GridPoolsTest;

// These values are the pool indices that CGridPools::CountUsed takes, so their order must follow
// the numbering used there.
enum Pool { kGrids = 0, kTextCells = 1, kRenderCells = 2, kScrollData = 3, kVectors = 4 };

// Fields other than these three keep their defaults. The textNode request counts only when
// LoadCells is told, by its last argument, that the grid belongs to a user interface.
CGridCellPlacement At(int32_t x, int32_t y, bool textNode = false)
{
    CGridCellPlacement placement;
    placement.x = x;
    placement.y = y;
    placement.textNode = textNode;
    return placement;
}

class CGridTest : public GridPoolsTest {};

// The size is the highest coordinate plus one on each axis: x up to 2 and y up to 4 give 3 by 5.
// Of those 15 places, (1, 3) is skipped, which leaves 14 cells in the pool and a null at the hole.
TEST_F(CGridTest, LevelCellsGiveTheSizeAndLeaveHolesNull)
{
    CGridContainer container;
    CGrid* grid = container.AddGrid("Menu");
    ASSERT_NE(grid, nullptr);
    std::vector<CGridCellPlacement> cells;
    for (int32_t x = 0; x <= 2; ++x) {
        for (int32_t y = 0; y <= 4; ++y) {
            if (!(x == 1 && y == 3))
                cells.push_back(At(x, y));
        }
    }
    grid->LoadCells(cells.data(), int32_t(cells.size()), nullptr, false);
    EXPECT_EQ(grid->GetSizeX(), 3);
    EXPECT_EQ(grid->GetSizeY(), 5);
    EXPECT_EQ(grid->GetCell(1, 3), nullptr);
    EXPECT_NE(grid->GetCell(2, 4), nullptr);
    // x runs from 0 to 2, so 3 is the first column past the end. Reads outside the size answer
    // null, just as a hole does.
    EXPECT_EQ(grid->GetCell(3, 0), nullptr) << "outside the size";
    EXPECT_EQ(grid->GetCell(-1, 0), nullptr);
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 14);
    EXPECT_EQ(container.FindGrid("Menu"), grid);
    EXPECT_EQ(container.FindGrid("Menu2"), nullptr);
    EXPECT_EQ(container.FindGrid("menu"), nullptr) << "names are compared exactly";
    EXPECT_EQ(container.GetCellOf("Menu", 2, 4), grid->GetCell(2, 4));
    EXPECT_EQ(container.GetCellOf("None", 0, 0), nullptr);
    EXPECT_TRUE(Logged("CGridContainer::GetCellOf: no grid \"None\""));
    container.Unload();
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 0);
    EXPECT_EQ(CGridPools::CountUsed(kGrids), 0);
}

// Position (1, 0) is placed twice, first as a render-node cell and then as a text cell. The second
// replaces the first, so the render pool keeps only the cell at (0, 0).
TEST_F(CGridTest, TheLaterDuplicateWinsAndTheEarlierIsFreed)
{
    CGridContainer container;
    CGrid* grid = container.AddGrid("List");
    const CGridCellPlacement cells[] = {At(0, 0), At(1, 0), At(1, 0, true)};
    grid->LoadCells(cells, 3, nullptr, true);
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 1) << "the replaced render cell went back";
    EXPECT_EQ(CGridPools::CountUsed(kTextCells), 1);
    ASSERT_NE(grid->GetCell(1, 0), nullptr);
    EXPECT_EQ(grid->GetCell(1, 0)->GetKind(), CGridCell::kKindText);
    // Loading again gives back what the first load took.
    grid->LoadCells(cells, 3, nullptr, true);
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 1);
    EXPECT_EQ(CGridPools::CountUsed(kTextCells), 1);
}

TEST_F(CGridTest, TextCellsKeepTheirColourAndRenderCellsIgnoreIt)
{
    CGridContainer container;
    CGrid* grid = container.AddGrid("Labels");
    const CGridCellPlacement cells[] = {At(0, 0, true), At(1, 0)};
    grid->LoadCells(cells, 2, nullptr, true);
    CGridCell* text = grid->GetCell(0, 0);
    CGridCell* render = grid->GetCell(1, 0);
    ASSERT_TRUE(text && render);
    EXPECT_EQ(text->GetKind(), CGridCell::kKindText);
    EXPECT_EQ(render->GetKind(), CGridCell::kKindRenderNode);
    text->SetColor(Vector4::constructXYZW(1.0f, 0.0f, 0.2f, 1.0f));
    text->SetAlpha(0.4f);
    // The tolerance is one step of an 8-bit channel, 1/255, so a colour stored in bytes passes.
    // Red at 1.0 is a full byte and can be held to the tighter bound.
    EXPECT_NEAR(text->GetAlpha(), 0.4f, 1.0f / 255.0f);
    EXPECT_NEAR(text->GetColor().x, 1.0f, 1e-6f) << "alpha keeps red, green and blue";
    EXPECT_NEAR(text->GetColor().z, 0.2f, 1.0f / 255.0f);
    render->SetAlpha(0.5f);
    render->SetColor(Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 1.0f));
    // A render-node cell reports alpha -1 and a zero colour whatever was set before.
    EXPECT_EQ(render->GetAlpha(), -1.0f);
    EXPECT_EQ(render->GetColor().w, 0.0f);

    // Outside a user interface, a text-node cell is a render-node cell.
    CGrid* plain = container.AddGrid("Plain");
    plain->LoadCells(cells, 1, nullptr, false);
    EXPECT_EQ(plain->GetCell(0, 0)->GetKind(), CGridCell::kKindRenderNode);
    EXPECT_EQ(plain->GetCell(0, 0)->GetAlpha(), -1.0f);
}

// Placements that cannot be held are logged and skipped, and the rest still load. After (31, 0)
// the grid is 32 wide, so (0, 31) would need 32 x 32 = 1024 cells and is refused, while (1, 1)
// needs only 32 x 2 = 64 and is taken.
TEST_F(CGridTest, CoordinatesOutsideTheTableAreRefused)
{
    CGridContainer container;
    CGrid* grid = container.AddGrid("Wide");
    const CGridCellPlacement cells[] = {At(0, 0),  At(600, 0), At(0, 600), At(-1, 2),
                                        At(31, 0), At(0, 31),  At(1, 1)};
    grid->LoadCells(cells, 7, nullptr, false);
    EXPECT_EQ(grid->GetSizeX(), 32);
    EXPECT_EQ(grid->GetSizeY(), 2) << "(0, 31) would take 32 x 32 cells";
    EXPECT_TRUE(Logged("cell (600, 0) of grid \"Wide\" is refused"));
    EXPECT_TRUE(Logged("cell (0, 600) of grid \"Wide\" is refused"));
    EXPECT_TRUE(Logged("cell (-1, 2) of grid \"Wide\" is refused"));
    EXPECT_TRUE(Logged("cell (0, 31) of grid \"Wide\" is refused"));
    // The three cells are (0, 0), (31, 0) and (1, 1); a refused placement takes nothing from the
    // pool.
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 3);
    EXPECT_NE(grid->GetCell(31, 0), nullptr);
    EXPECT_NE(grid->GetCell(1, 1), nullptr);
}

TEST_F(CGridTest, BoundsOfAnEmptyGridAreInsideOut)
{
    CGrid* grid = CGridPools::TakeGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->SetSize(CVectorInt2(3, 5)));
    CRectInt2 bounds;
    grid->GetCellBounds(bounds);
    // With no cells the minimum is the size plus one, (4, 6), and the maximum is (-1, -1). A real
    // coordinate lies below the one and above the other, so the first cell found replaces both.
    EXPECT_EQ(bounds.min, CVectorInt2(4, 6));
    EXPECT_EQ(bounds.max, CVectorInt2(-1, -1));
    grid->GetOrCreateCell(2, 1);
    grid->GetOrCreateCell(1, 3);
    grid->GetCellBounds(bounds);
    // Each axis is taken by itself: for cells (2, 1) and (1, 3), the minimum (1, 1) combines the x
    // of one with the y of the other.
    EXPECT_EQ(bounds.min, CVectorInt2(1, 1));
    EXPECT_EQ(bounds.max, CVectorInt2(2, 3));
    EXPECT_EQ(grid->GetOrCreateCell(3, 0), nullptr);
    EXPECT_TRUE(Logged("CGrid::GetOrCreateCell: (3, 0) is outside grid"));
    EXPECT_FALSE(grid->SetSize(CVectorInt2(513, 1)));
    EXPECT_FALSE(grid->SetSize(CVectorInt2(-1, 1)));
    EXPECT_EQ(grid->GetSizeX(), 3) << "a refused size leaves the old one";
    // The cells go back before the grid that holds them, because a grid taken from the pool
    // directly has no container to do it.
    grid->FreeCells();
    CGridPools::GiveGrid(grid);
}

// A named property is a string slot holding "name=value". Setting a name looks for a slot whose
// part before the equals sign is the whole name, then for an empty slot, and falls back to slot 0
// when there is neither.
TEST_F(CGridTest, NamedPropertiesMatchTheWholeName)
{
    CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindRenderNode);
    ASSERT_NE(cell, nullptr);
    cell->SetNamedProperty("Active", "1");
    EXPECT_STREQ(cell->GetString(0), "Active=1");
    cell->SetNamedProperty("Active", "0");
    EXPECT_STREQ(cell->GetString(0), "Active=0");
    EXPECT_STREQ(cell->GetString(1), "");
    EXPECT_STREQ(cell->GetNamedProperty("Active"), "0");

    CGridCell* other = CGridPools::CreateCell(CGridCell::kKindRenderNode);
    other->SetString(0, "ActiveX=1");
    EXPECT_EQ(other->FindNamedProperty("Active"), -1);
    EXPECT_EQ(other->GetNamedProperty("Active"), nullptr);
    other->SetNamedProperty("Active", "1");
    EXPECT_STREQ(other->GetString(0), "ActiveX=1") << "the longer name is kept";
    EXPECT_STREQ(other->GetString(1), "Active=1");
    // Slots 0 and 1 hold "ActiveX=1" and "Active=1", so the first empty one is 2.
    EXPECT_EQ(other->FindNamedProperty(""), 2) << "an empty name finds the first empty slot";

    // Six names fill the slots; a seventh goes to slot 0.
    for (int32_t i = 2; i < 6; ++i)
        other->SetNamedProperty(("N" + std::to_string(i)).c_str(), "v");
    // N2 to N5 have filled slots 2 to 5, so Late overwrites "ActiveX=1" in slot 0.
    other->SetNamedProperty("Late", "1");
    EXPECT_STREQ(other->GetString(0), "Late=1");
    // A joined text past 31 characters is cut.
    other->SetNamedProperty("Long", "0123456789012345678901234567890123456789");
    // "Long=" is 5 characters and the value 40, which makes the 45 named in the log. The slots are
    // still full, so the text lands in slot 0 over Late.
    EXPECT_EQ(std::string(other->GetString(0)).size(), 31u);
    EXPECT_TRUE(Logged("CGridCell::SetString: a text of 45 characters is cut at 31"));
    // Indices run from 0 to 5. Reading outside them gives 0, and writing outside them is logged.
    EXPECT_EQ(other->GetInt(6), 0);
    other->SetInt(-1, 3);
    EXPECT_TRUE(Logged("CGridCell::SetInt: index -1 is outside 0..5"));
    CGridPools::FreeCell(cell);
    CGridPools::FreeCell(other);
}

// Each row fills one pool to its capacity, asks for one more, then gives everything back. The
// extra request must return null, leave its message and not change the count.
TEST_F(CGridTest, PoolsRefuseWhenEmpty)
{
    struct Case {
        const char* label;
        int32_t pool;
        int32_t capacity;
        const char* message;
    };
    const Case cases[] = {
        {"grids", kGrids, 64, "all 64 grids are in use"},
        {"text cells", kTextCells, 256, "pool \"GridCellTextAllocationPool\" is exhausted"},
        {"render-node cells", kRenderCells, 1024, "pool \"GridCellRenderNodeAllocationPool\" is exhausted"},
        {"scroll data", kScrollData, 128, "pool \"GridCellScrollDataAllocationPool\" is exhausted"},
        {"script vectors", kVectors, 16, "pool \"CLSVectorInt2\" is exhausted"},
    };
    for (const Case& c : cases) {
        std::vector<void*> taken;
        // Elements are kept as void* so that one loop serves the different types. The switch
        // further down must cast each back to the type it was taken as.
        auto take = [&]() -> void* {
            switch (c.pool) {
            case kGrids:
                return CGridPools::TakeGrid();
            case kTextCells:
                return CGridPools::CreateCell(CGridCell::kKindText);
            case kRenderCells:
                return CGridPools::CreateCell(CGridCell::kKindRenderNode);
            case kScrollData:
                return CGridPools::CreateScrollData();
            default:
                return CGridPools::CreateVector();
            }
        };
        for (int32_t i = 0; i < c.capacity; ++i) {
            taken.push_back(take());
            ASSERT_NE(taken.back(), nullptr) << c.label << " " << i;
        }
        EXPECT_EQ(take(), nullptr) << c.label;
        EXPECT_TRUE(Logged(c.message)) << c.label;
        EXPECT_EQ(CGridPools::CountUsed(c.pool), c.capacity) << c.label;
        // Giving the elements back matters beyond this row: the container at the end needs free
        // grids in the pool.
        for (void* element : taken) {
            switch (c.pool) {
            case kGrids:
                CGridPools::GiveGrid(static_cast<CGrid*>(element));
                break;
            case kTextCells:
            case kRenderCells:
                CGridPools::FreeCell(static_cast<CGridCell*>(element));
                break;
            case kScrollData:
                CGridPools::FreeScrollData(static_cast<CGridCellScrollData*>(element));
                break;
            default:
                CGridPools::FreeVector(static_cast<CLSVectorInt2*>(element));
                break;
            }
        }
        EXPECT_EQ(CGridPools::CountUsed(c.pool), 0) << c.label;
    }
    EXPECT_EQ(CGridPools::CreateCell(2), nullptr) << "no such kind";

    CGridContainer container;
    // AddGrid accepts the same name again and again, so names need not be unique. Once the
    // container holds kMaxGrids grids, the next request returns null.
    for (int32_t i = 0; i < CGridContainer::kMaxGrids; ++i)
        ASSERT_NE(container.AddGrid("G"), nullptr);
    EXPECT_EQ(container.AddGrid("H"), nullptr);
}

TEST_F(CGridTest, FreedCellsForgetTheirNodeAndValues)
{
    // Stands for a node of a scene that goes away while the cell is free.
    alignas(Zaviz::PNode) static unsigned char gone[sizeof(Zaviz::PNode)];
    CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindText);
    ASSERT_NE(cell, nullptr);
    cell->SetColor(Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f));
    cell->SetInt(2, 5);
    // The buffer holds no constructed node. It only supplies an address, so the cell must store
    // the pointer without reading through it.
    cell->SetNode(reinterpret_cast<Zaviz::PNode*>(gone));
    CGridPools::FreeCell(cell);
    // Reading a freed cell works here because the pool still owns its memory. The node pointer
    // must be cleared on freeing, not on the next use, or it would outlast the node.
    EXPECT_EQ(cell->GetNode(), nullptr);
    // Taken again, it is white with no node and no values.
    CGridCell* again = CGridPools::CreateCell(CGridCell::kKindText);
    // The pool hands out the cell just freed, so the checks below look at the same memory that
    // held alpha 0 and the value 5.
    EXPECT_EQ(again, cell);
    EXPECT_EQ(again->GetInt(2), 0);
    EXPECT_EQ(again->GetAlpha(), 1.0f);
    CGridPools::FreeCell(again);
}

// A colour becomes a row of four cells, x to w, and a vector a row of three. Add and Subtract go
// cell by cell over floats and ints alike: 0.1 + 0.5 = 0.6 in cell 0, and 7 + 5 = 12 in int slot 1
// of cell 2.
TEST_F(CGridTest, ColoursVectorsAndSums)
{
    CGrid* a = CGridPools::TakeGrid();
    CGrid* b = CGridPools::TakeGrid();
    CGrid* sum = CGridPools::TakeGrid();
    a->SetFromColor(Vector4::constructXYZW(0.1f, 0.2f, 0.3f, 0.4f));
    b->SetFromColor(Vector4::constructXYZW(0.5f, 0.5f, 0.5f, 0.5f));
    a->GetCell(2, 0)->SetInt(1, 7);
    b->GetCell(2, 0)->SetInt(1, 5);
    // The result grid gets its size first but no cells; Add fills them in.
    sum->SetSize(a->GetSize());
    a->Add(*b, *sum);
    EXPECT_EQ(sum->GetSizeX(), 4);
    EXPECT_NEAR(sum->GetColor().x, 0.6f, 1e-6f);
    EXPECT_NEAR(sum->GetColor().w, 0.9f, 1e-6f);
    EXPECT_EQ(sum->GetCell(2, 0)->GetInt(1), 12);
    // The same result grid is used again, so its old values must be overwritten: 7 - 5 = 2, not 12
    // plus something.
    a->Subtract(*b, *sum);
    EXPECT_EQ(sum->GetCell(2, 0)->GetInt(1), 2);
    EXPECT_NEAR(sum->GetColor().y, -0.3f, 1e-6f);

    // An operand lacking a cell counts as zero.
    CGrid* shortGrid = CGridPools::TakeGrid();
    shortGrid->SetFromVector(Vector3::constructXYZ(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(shortGrid->GetVector().z, 3.0f);
    a->Add(*shortGrid, *sum);
    // The three-cell operand has nothing at (3, 0), so w is 0.4 + 0. The log shows an empty name
    // because the grid came straight from the pool.
    EXPECT_NEAR(sum->GetColor().w, 0.4f, 1e-6f);
    EXPECT_TRUE(Logged("CGrid::Add: grid \"\" has no cell at (3, 0)"));
    for (CGrid* grid : {a, b, sum, shortGrid}) {
        grid->FreeCells();
        CGridPools::GiveGrid(grid);
    }
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 0);
}

// The search is static and spans containers. Unloading the second container gives its grid back,
// and List is then no longer found.
TEST_F(CGridTest, FindByNameWalksEveryGridInUse)
{
    CGridContainer first;
    CGridContainer second;
    CGrid* menu = first.AddGrid("Menu");
    CGrid* list = second.AddGrid("List");
    EXPECT_EQ(CGrid::FindByName("Menu"), menu);
    EXPECT_EQ(CGrid::FindByName("List"), list);
    EXPECT_EQ(CGrid::FindByName("Map"), nullptr);
    second.Unload();
    EXPECT_EQ(CGrid::FindByName("List"), nullptr);
}

} // namespace

} // namespace cgridtest
