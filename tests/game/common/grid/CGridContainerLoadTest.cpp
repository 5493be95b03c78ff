// Grids from written scenes: "LDGrid" templates make the grids, the
// "LDGridCell" templates of each lay out its cells, and the cells read their
// values from their templates when the scene asks.
#include "game/common/grid/CGridContainer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/game/common/grid/GridFixture.h"
#include "tests/support/game/TemplateScene.h"

namespace {

using qorvtest::TemplateScene;
using qorvtest::TemplateValue;

// Indexes for CGridPools::CountUsed, naming the pools this test counts.
enum Pool { kGrids = 0, kTextCells = 1, kRenderCells = 2 };

class CGridContainerLoadTest : public qorvtest::GridPoolsTest {
protected:
    // A cell template of the grid at (x, y) configuring the node of that name.
    void AddCell(const char* grid, int32_t x, int32_t y, const char* node,
                 std::vector<TemplateValue> values = {})
    {
        // The three values that place the cell go in front of those the caller gave.
        values.insert(values.begin(), {TemplateValue::T("GridName", grid), TemplateValue::I("CoordX", x),
                                       TemplateValue::I("CoordY", y)});
        m_scene.AddTemplate("LDGridCell", node, values);
    }

    TemplateScene m_scene;
    KdLLEParser m_parser;
};

TEST_F(CGridContainerLoadTest, ScenesGiveGridsTheirCellsAndValues)
{
    Zaviz::PNode* menuRoot = m_scene.AddNode("menuRoot");
    m_scene.AddTemplate("LDGrid", "menuRoot", {TemplateValue::T("GridName", "Menu")});
    // No node has this name. The grid is made all the same, but without a level object.
    m_scene.AddTemplate("LDGrid", "nowhere", {TemplateValue::T("GridName", "Other")});
    // Filled column by column, so the node of cell (x, y) is at index x * 5 + y: nodes[11] belongs
    // to (2, 1) and nodes[14] to (2, 4).
    std::vector<Zaviz::PNode*> nodes;
    for (int32_t x = 0; x <= 2; ++x) {
        for (int32_t y = 0; y <= 4; ++y) {
            const std::string name = "cell" + std::to_string(x) + std::to_string(y);
            nodes.push_back(m_scene.AddNode(name.c_str(), menuRoot));
            // Leaves a hole in the grid. The node is already in the list, so the index rule still
            // holds.
            if (x == 1 && y == 3)
                continue;
            AddCell("Menu", x, y, name.c_str());
        }
    }
    // The label's node carries a "TextNode" template of its own.
    m_scene.AddTemplate("TextNode", "cell24", {}, nodes[14]);
    // A second template for (0, 0), this time on the node of (0, 1). Its iInfo2 holds a text where
    // an integer belongs.
    AddCell("Menu", 0, 0, "cell01",
            {TemplateValue::I("iInfo0", 7), TemplateValue::T("strInfo1", "Play"),
             TemplateValue::F("fInfo5", 2.5f), TemplateValue::T("iInfo2", "not an integer")});
    // Four templates that test the edges: a column too large, a grid name with a trailing blank
    // that matches no grid, a plain cell of "Other", and one that lacks CoordY.
    AddCell("Menu", 600, 0, "cell00");
    AddCell("Menu ", 0, 0, "cell00");
    AddCell("Other", 0, 0, "cell00");
    m_scene.AddTemplate("LDGridCell", "cell00",
                        {TemplateValue::T("GridName", "Other"), TemplateValue::I("CoordX", 1)});

    CGridContainer container;
    container.Load(m_scene.GetResource(), nullptr, true);
    ASSERT_EQ(container.GetCount(), 2);
    CGrid* menu = container.FindGrid("Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetLevelObject(), menuRoot);
    EXPECT_EQ(container.FindGrid("Other")->GetLevelObject(), nullptr);
    // The size is the largest accepted coordinate plus one, 2 + 1 by 4 + 1. The refused column 600
    // has not widened it.
    EXPECT_EQ(menu->GetSize(), CVectorInt2(3, 5));
    EXPECT_EQ(menu->GetCell(1, 3), nullptr);
    EXPECT_EQ(menu->GetCell(2, 1)->GetNode(), nodes[11]);
    EXPECT_EQ(menu->GetCell(0, 0)->GetNode(), nodes[1]) << "the later duplicate wins";
    EXPECT_EQ(menu->GetCell(2, 4)->GetKind(), CGridCell::kKindText);
    EXPECT_EQ(menu->GetCell(2, 3)->GetAlpha(), -1.0f);
    EXPECT_TRUE(Logged("cell (600, 0) of grid \"Menu\" is refused"));
    EXPECT_TRUE(Logged("has no CoordX or CoordY"));
    EXPECT_EQ(container.FindGrid("Other")->GetSize(), CVectorInt2(1, 1));
    // 14 cells and one duplicate, freed; 1 cell of "Other".
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 13 + 1);
    EXPECT_EQ(CGridPools::CountUsed(kTextCells), 1);

    // Values come when the scene asks for them.
    EXPECT_EQ(menu->GetCell(0, 0)->GetInt(0), 0);
    // Set by hand before the reload, to show that reading the templates leaves the flags alone.
    menu->GetCell(0, 0)->SetBool(3, true);
    container.ReloadCellData();
    const CGridCell* first = menu->GetCell(0, 0);
    EXPECT_EQ(first->GetInt(0), 7);
    EXPECT_STREQ(first->GetString(1), "Play");
    EXPECT_EQ(first->GetFloat(5), 2.5f);
    EXPECT_EQ(first->GetInt(2), 0) << "a text is no integer";
    EXPECT_TRUE(first->GetBool(3)) << "flags are not read";

    // A second load gives back what the first took.
    container.Load(m_scene.GetResource(), nullptr, false);
    EXPECT_EQ(CGridPools::CountUsed(kGrids), 2);
    // All 14 cells of Menu and the one of Other are render cells now.
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 15)
        << "outside a user interface the label is a render cell";
    EXPECT_EQ(CGridPools::CountUsed(kTextCells), 0);
    container.Unload();
    EXPECT_EQ(CGridPools::CountUsed(kRenderCells), 0);

    // A node on a cell: the first cell whose node lies within the squared distance.
    Zaviz::PNode* pawn = m_scene.AddNode("pawnNode");
    ASSERT_TRUE(SetColladaNodeName(pawn, "Pawn"));
    // Pawn and the node of (2, 1) are one unit apart along z, so the squared distance is 1. A
    // limit of 1.0 still accepts it and 0.5 does not.
    SetNodeWorldPosition(pawn, Vector3::constructXYZ(5.0f, 0.0f, 1.0f));
    SetNodeWorldPosition(nodes[11], Vector3::constructXYZ(5.0f, 0.0f, 0.0f));
    container.Load(m_scene.GetResource(), nullptr, false);
    // Starts at a value that is neither the hit nor the miss, so both outcomes show that the call
    // writes it.
    CVectorInt2 out(5, 5);
    EXPECT_TRUE(container.IsNodeOnCell("Menu", "Pawn", 1.0f, out));
    EXPECT_EQ(out, CVectorInt2(2, 1));
    EXPECT_FALSE(container.IsNodeOnCell("Menu", "Pawn", 0.5f, out)) << "the limit is a squared distance";
    EXPECT_EQ(out, CVectorInt2(-1, -1));
    // The limit is wide here, so the name alone makes the search fail.
    EXPECT_FALSE(container.IsNodeOnCell("Menu", "pawnNode", 100.0f, out))
        << "nodes go by their artists' name";
    EXPECT_FALSE(container.IsNodeOnCell("Other", "Pawn", 100.0f, out)) << "a grid without a level object";
}

TEST_F(CGridContainerLoadTest, AnEmptySceneHasNoGrids)
{
    CGridContainer container;
    container.Load(m_scene.GetResource(), nullptr, true);
    EXPECT_EQ(container.GetCount(), 0);
    // A resource that was never filled must be accepted like a scene without grids.
    KdResource none;
    container.Load(&none, nullptr, true);
    EXPECT_EQ(container.GetCount(), 0);
}

} // namespace
