// Focus elements bound from grid cells and described back into them, the
// highlights on cells, the window of a grid laid out from a scene, and the
// focus fuzz target over its seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/focus/CHighlight.h"
#include "game/menus/focus/GridFocusWindow.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/TemplateScene.h"

// Fuzz target entry point, called directly with a seed's bytes. The tests below expect 0 for every
// input they pass, including a null pointer with size 0.
int GridFocusFuzzOne(const uint8_t* data, size_t size);

namespace {

using qorvtest::TemplateValue;

// The grid pools and the focus element pools exist for exactly the life of one test. Cells and
// elements come from these pools, so each test gives back what it took before the fixture is
// destroyed.
class FocusOnGrids : public ::testing::Test {
protected:
    FocusOnGrids()
    {
        // The element pools are created after the grid pools and destroyed before them, so
        // elements do not outlive the pools of the cells they were bound from.
        CGridPools::CreateGridPools();
        CreateFocusElementPools();
    }
    ~FocusOnGrids() override
    {
        DestroyFocusElementPools();
        CGridPools::DestroyGridPools();
    }
    // As a member it is constructed before the constructor's body and destroyed after the
    // destructor's, so it is in place while the pools are created and destroyed.
    RecordingLog m_log;
};

// Bind looks for "Active" and "Id" among the cell's "name=value" texts. Without "Active" the
// element is active; without "Id" it takes the node's COLLADANodeName. "ActiveX=1" must not pass
// for "Active", and "Active=2" gives an inactive element, so a nonzero number alone is not enough.
TEST_F(FocusOnGrids, ElementsBindFromTheCellsNamedPropertiesOrTheNodesName)
{
    qorvtest::TemplateScene scene("FocusBind");
    Zaviz::PNode* node = scene.AddNode("cell");
    // The fallback id comes from this template's value, "MenuQuit", and not from the name "cell"
    // under which the node was added.
    scene.AddTemplate("Node", "cell", {TemplateValue::T("COLLADANodeName", "MenuQuit")}, node);

    struct Case {
        std::vector<std::string> texts;
        bool active;
        std::string id;
    } cases[] = {
        {{"Active=0", "Id=Quit"}, false, "Quit"},
        {{}, true, "MenuQuit"},
        {{"ActiveX=1"}, true, "MenuQuit"},
        {{"Active=1", "Id=" + std::string(27, 'q')}, true, std::string(27, 'q')},
        {{"Id=Back", "Active=2"}, false, "Back"},
    };
    for (const Case& c : cases) {
        // One number selects both the cell's kind and the element's, so the two sets of kind
        // constants must agree and the kinds must be consecutive.
        for (int32_t kind = CGridCell::kKindText; kind <= CGridCell::kKindRenderNode; ++kind) {
            SCOPED_TRACE(::testing::Message()
                         << "kind " << kind << ", first text " << (c.texts.empty() ? "" : c.texts[0]));
            CGridCell* cell = CGridPools::CreateCell(kind);
            ASSERT_NE(cell, nullptr);
            cell->SetNode(node);
            // The texts fill the slots from 0 up. The last case puts "Id" before "Active", which
            // shows that the slot of a property does not matter.
            for (size_t i = 0; i < c.texts.size(); ++i)
                cell->SetString(int32_t(i), c.texts[i].c_str());
            CGridFocusElement* element = CreateFocusElement(kind);
            ASSERT_NE(element, nullptr);
            element->Bind(*cell);
            EXPECT_EQ(element->IsActive(), c.active);
            EXPECT_EQ(element->GetId(), c.id);
            // The downcast is valid only for this kind, so the check that the element took over
            // the cell's node is limited to it.
            if (kind == CGridCell::kKindRenderNode) {
                EXPECT_EQ(static_cast<CGridFocusElementRenderNode*>(element)->GetNode(), node);
            }
            FreeFocusElement(element);
            CGridPools::FreeCell(cell);
        }
    }
}

// Describe is the reverse of Bind for the active flag. With slots 0 and 1 taken and no "Active"
// among them, it puts the flag in slot 2 and leaves the similar "ActiveX=1" alone.
TEST_F(FocusOnGrids, DescribeWritesTheActiveFlagBackIntoTheCell)
{
    CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindRenderNode);
    ASSERT_NE(cell, nullptr);
    cell->SetString(0, "Id=Quit");
    cell->SetString(1, "ActiveX=1");
    CGridFocusElement* element = CreateFocusElement(CGridFocusElement::kKindRenderNode);
    ASSERT_NE(element, nullptr);
    element->Bind(*cell);
    ASSERT_TRUE(element->IsActive());
    element->SetActive(false);
    element->Describe(*cell);
    EXPECT_STREQ(cell->GetNamedProperty("Active"), "0");
    EXPECT_STREQ(cell->GetString(1), "ActiveX=1");
    EXPECT_STREQ(cell->GetString(2), "Active=0");
    element->SetActive(true);
    // A second Describe finds the "Active" text it wrote before and replaces it in slot 2.
    element->Describe(*cell);
    EXPECT_STREQ(cell->GetString(2), "Active=1");
    // Bound again, the cell gives what was described.
    element->SetActive(false);
    element->Describe(*cell);
    // Without an "Active" text this Bind would make the element active, as the first one did, so
    // the false below must come from the "Active=0" in slot 2.
    element->Bind(*cell);
    EXPECT_FALSE(element->IsActive());
    FreeFocusElement(element);
    CGridPools::FreeCell(cell);
}

// Bind copies the cell's colour into the element's colour property. Only the 0.2 is compared with
// the wider tolerance of 0.01, which leaves room for a coarser stored value.
TEST_F(FocusOnGrids, ATextElementTakesTheColourOfItsCell)
{
    CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindText);
    ASSERT_NE(cell, nullptr);
    cell->SetColor(Vector4::constructXYZW(1.0f, 0.0f, 0.2f, 1.0f));
    CGridFocusElement* element = CreateFocusElement(CGridFocusElement::kKindText);
    element->Bind(*cell);
    const Vector4 color = element->GetProperty(CGridFocusElement::kPropertyColor);
    EXPECT_NEAR(color.x, 1.0f, 1e-3f);
    EXPECT_NEAR(color.y, 0.0f, 1e-3f);
    EXPECT_NEAR(color.z, 0.2f, 1e-2f);
    EXPECT_NEAR(color.w, 1.0f, 1e-3f);
    FreeFocusElement(element);
    CGridPools::FreeCell(cell);
}

TEST_F(FocusOnGrids, TheTextHighlightColoursItsCellAndClearingRestoresTheNormalColour)
{
    CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindText);
    ASSERT_NE(cell, nullptr);
    const Vector4 normal = Vector4::constructXYZW(0.2f, 0.4f, 0.6f, 1.0f);
    const Vector4 yellow = Vector4::constructXYZW(1.0f, 1.0f, 0.0f, 1.0f);
    // The highlight is never told the normal colour, so the cell must have it before becoming the
    // target; Clear can only restore what it found there.
    cell->SetColor(normal);
    CHighlightTextColor highlight;
    EXPECT_STREQ(highlight.GetName(), "TextColor");
    highlight.SetHighlightColor(yellow);
    highlight.SetTarget(cell);
    highlight.Activate();
    // At 250 the cell already shows the full highlight colour: its blue has gone from 0.6 to 0.
    // The time passed in is kept and can be read back as the value.
    highlight.Update(250.0f);
    EXPECT_EQ(highlight.GetValue(), 250.0f);
    Vector4 shown = cell->GetColor();
    EXPECT_NEAR(shown.x, 1.0f, 1e-2f);
    EXPECT_NEAR(shown.z, 0.0f, 1e-2f);
    highlight.Clear();
    EXPECT_FALSE(highlight.IsActive());
    shown = cell->GetColor();
    EXPECT_NEAR(shown.x, normal.x, 1e-2f);
    EXPECT_NEAR(shown.y, normal.y, 1e-2f);
    EXPECT_NEAR(shown.z, normal.z, 1e-2f);
    // Without a target nothing is touched.
    CHighlightTextColor loose;
    // Activate, Update and Clear must each get by with no cell to colour.
    loose.Activate();
    loose.Update(1.0f);
    loose.Clear();
    CGridPools::FreeCell(cell);
}

// The blink scales its colour by the time passed to Update: 1000 gives the whole blue of 1.0, and
// 500 gives 1.0 * 500 / 1000 = 0.5. Clear leaves black, which adds nothing to the picture, with
// alpha 1.
TEST_F(FocusOnGrids, ClearingTheBlinkAddsOpaqueBlack)
{
    CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindRenderNode);
    ASSERT_NE(cell, nullptr);
    CHighlightAdditiveBlink blink;
    EXPECT_STREQ(blink.GetName(), "AdditiveBlink");
    blink.SetColor(Vector4::constructXYZW(0.0f, 0.0f, 1.0f, 1.0f));
    blink.SetTarget(cell);
    blink.Activate();
    blink.Update(1000.0f);
    EXPECT_NEAR(blink.GetAppliedColor().z, 1.0f, 1e-5f);
    blink.Update(500.0f);
    EXPECT_NEAR(blink.GetAppliedColor().z, 0.5f, 1e-5f);
    blink.Clear();
    // These are compared exactly because a cleared blink is a fixed colour and not the result of a
    // blend.
    const Vector4 cleared = blink.GetAppliedColor();
    EXPECT_EQ(cleared.x, 0.0f);
    EXPECT_EQ(cleared.y, 0.0f);
    EXPECT_EQ(cleared.z, 0.0f);
    EXPECT_EQ(cleared.w, 1.0f);
    CGridPools::FreeCell(cell);
}

TEST_F(FocusOnGrids, TheWindowOfAGridFromAScene)
{
    qorvtest::TemplateScene scene("FocusWindow");
    Zaviz::PNode* menu = scene.AddNode("menu");
    scene.AddTemplate("LDGrid", "menu", {TemplateValue::T("GridName", "Column")});
    // "Wide" is declared on the root although its cells hang below "menu" like those of "Column";
    // the GridName alone ties a cell to its grid.
    scene.AddTemplate("LDGrid", "root",
                      {TemplateValue::T("GridName", "Wide"), TemplateValue::I("WindowXMin", -1),
                       TemplateValue::I("WindowXMax", 2)});
    // This fills "Column" with one column of six rows and "Wide" with one row of six columns, so
    // each grid tests the window along one axis.
    for (int32_t i = 0; i < 6; ++i) {
        const std::string column = "column" + std::to_string(i);
        scene.AddNode(column.c_str(), menu);
        scene.AddTemplate("LDGridCell", column.c_str(),
                          {TemplateValue::T("GridName", "Column"), TemplateValue::I("CoordX", 0),
                           TemplateValue::I("CoordY", i)});
        const std::string wide = "wide" + std::to_string(i);
        scene.AddNode(wide.c_str(), menu);
        scene.AddTemplate("LDGridCell", wide.c_str(),
                          {TemplateValue::T("GridName", "Wide"), TemplateValue::I("CoordX", i),
                           TemplateValue::I("CoordY", 0)});
    }
    CGridContainer container;
    container.Load(scene.GetResource(), nullptr, false);
    // The grids belong to the container, so these pointers may be used only until Unload at the
    // end of the test.
    const CGrid* column = container.FindGrid("Column");
    const CGrid* wide = container.FindGrid("Wide");
    ASSERT_NE(column, nullptr);
    ASSERT_NE(wide, nullptr);

    // Six cells, four elements: four cells form the window.
    CRectInt2 window;
    // The window's bounds are inclusive: rows 0 to 3 are four cells. That equals the four
    // elements, so nothing is left to scroll although the grid has six rows.
    GridFocusWindow::ComputeWindow(*column, GridFocusWindow::FindGridTemplate(scene.GetResource(), "Column"),
                                   1, 4, window);
    EXPECT_EQ(window.GetMinY(), 0);
    EXPECT_EQ(window.GetMaxY(), 3);
    EXPECT_FALSE(GridFocusWindow::Scrolls(window.GetMinY(), window.GetMaxY(), 4));

    // "WindowXMin" -1 keeps the left bound of the cells, "WindowXMax" 2 cuts after column 2.
    Zaviz::PUserAttributeList* wideTemplate = GridFocusWindow::FindGridTemplate(scene.GetResource(), "Wide");
    ASSERT_NE(wideTemplate, nullptr);
    // Ten elements across are more than the six columns, so the template's limit decides here:
    // columns 0 to 2 remain. The same rectangle is used again, and its old lower bound of row 3
    // must be replaced by 0.
    GridFocusWindow::ComputeWindow(*wide, wideTemplate, 10, 1, window);
    EXPECT_EQ(window.GetMinX(), 0);
    EXPECT_EQ(window.GetMaxX(), 2);
    EXPECT_EQ(window.GetMinY(), 0);
    EXPECT_EQ(window.GetMaxY(), 0);
    // An unknown grid name gives null, so a caller can tell that there is no template.
    EXPECT_EQ(GridFocusWindow::FindGridTemplate(scene.GetResource(), "Missing"), nullptr);
    container.Unload();
}

// The scene seed: two grids with window keys (one partial, one that leaves
// no cell), cells with property texts, a text node. QORV_UPDATE_FUZZ_SEEDS=1
// writes it again after a change of the scene file format.
TEST(GridFocusFuzz, TheSceneSeedIsTheSceneWrittenToday)
{
    // The bytes are declared outside the block so that the scene is gone before the fuzz target
    // runs on its saved form.
    std::string bytes;
    {
        qorvtest::TemplateScene scene("GridFocusSeed");
        Zaviz::PNode* menu = scene.AddNode("menu");
        scene.AddTemplate("LDGrid", "menu",
                          {TemplateValue::T("GridName", "Menu"), TemplateValue::I("WindowYMin", 1)});
        // The column bounds are reversed, 3 to 1, so no column fits between them. The row bounds,
        // -7 to 40, reach past both ends of rows 0 to 7.
        scene.AddTemplate("LDGrid", "root",
                          {TemplateValue::T("GridName", "List"), TemplateValue::I("WindowXMin", 3),
                           TemplateValue::I("WindowXMax", 1), TemplateValue::I("WindowYMin", -7),
                           TemplateValue::I("WindowYMax", 40)});
        // Odd cells go to "Menu" and even ones to "List", each in a row of its own. Cell 5, for
        // example, is in "Menu" at column 2, row 5, has "Active=0" and an id of 45 letters. The
        // ids grow from empty at cell 0 to 63 letters at cell 7, the longest an element keeps.
        for (int32_t index = 0; index < 8; ++index) {
            const std::string name = "cell" + std::to_string(index);
            Zaviz::PNode* node = scene.AddNode(name.c_str(), menu);
            scene.AddTemplate("LDGridCell", name.c_str(),
                              {TemplateValue::T("GridName", index % 2 ? "Menu" : "List"),
                               TemplateValue::I("CoordX", index % 3), TemplateValue::I("CoordY", index),
                               TemplateValue::T("strInfo0", index % 3 ? "Active=0" : "ActiveX=1"),
                               TemplateValue::T("strInfo1", "Id=" + std::string(size_t(index) * 9, 'i'))});
            scene.AddTemplate("Node", name.c_str(), {TemplateValue::T("COLLADANodeName", name)}, node);
            // Cell 3 carries a TextNode template on the same node, so "Menu" holds one text cell
            // among the others.
            if (index == 3)
                scene.AddTemplate("TextNode", name.c_str(), {}, node);
        }
        bytes = scene.Save();
    }
    // This stops the test before an empty or stunted save could overwrite the stored seed.
    ASSERT_GT(bytes.size(), 64u);
    const std::string path = qorvtest::DataPath("fuzz/GridFocusFuzz") + "/scene";
    // Only the presence of the variable counts, not its value. The stream is a temporary, so the
    // file is closed before it is read back below.
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS"))
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // The comparison is byte for byte, so saving the same scene must give the same bytes on every
    // run.
    EXPECT_EQ(qorvtest::TempDir::Read(path), bytes);
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    EXPECT_EQ(GridFocusFuzzOne(input.data(), input.size()), 0);
}

// The focus seed: a 3 x 2 menu of render-node cells with colours, arrows
// and a selector, for the focus to prepare and navigate with the bytes of
// the file's end as commands.
TEST(GridFocusFuzz, TheFocusSeedIsTheSceneWrittenToday)
{
    std::string bytes;
    {
        qorvtest::TemplateScene scene("GridFocusNavigationSeed");
        Zaviz::PNode* menu = scene.AddNode("menu");
        scene.AddTemplate("LDGrid", "menu",
                          {TemplateValue::T("GridName", "Menu"), TemplateValue::V("Highlight", 1, 0.5f, 0, 1),
                           TemplateValue::V("Active", 0, 1, 0, 1),
                           TemplateValue::V("Inactive", 0.2f, 0.2f, 0.2f, 1)});
        // "Sideways" is none of the four directions and puts an unknown one into the seed.
        const char* arrows[] = {"Up", "Down", "Left", "Right", "Sideways"};
        for (const char* direction : arrows) {
            const std::string name = std::string("arrow") + direction;
            scene.AddNode(name.c_str());
            scene.AddTemplate(
                "LDGridFocusArrow", name.c_str(),
                {TemplateValue::T("GridName", "Menu"), TemplateValue::T("Direction", direction)});
        }
        scene.AddNode("selector");
        scene.AddTemplate("LDGridFocusSelector", "selector", {TemplateValue::T("GridName", "Menu")});
        // The six items fill three columns and two rows: item 4 is at column 4 % 3 = 1, row 4 / 3
        // = 1. It is the only inactive one and lies directly below item 1.
        for (int32_t index = 0; index < 6; ++index) {
            const std::string name = "item" + std::to_string(index);
            scene.AddNode(name.c_str(), menu);
            scene.AddTemplate("LDGridCell", name.c_str(),
                              {TemplateValue::T("GridName", "Menu"), TemplateValue::I("CoordX", index % 3),
                               TemplateValue::I("CoordY", index / 3),
                               TemplateValue::T("strInfo0", index == 4 ? "Active=0" : "Active=1")});
        }
        bytes = scene.Save();
    }
    const std::string path = qorvtest::DataPath("fuzz/GridFocusFuzz") + "/focus";
    // As with the scene seed, the file is rewritten only on request; otherwise a changed scene
    // format fails the comparison below.
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS"))
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(qorvtest::TempDir::Read(path), bytes);
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    EXPECT_EQ(GridFocusFuzzOne(input.data(), input.size()), 0);
}

// The pools are global, so one input's leftovers would reach the next. That is why their absence
// is checked after each input and not once at the end.
TEST(GridFocusFuzz, SeedsAndEdgesLeaveNoPools)
{
    // The literals cover no input, a name without "=", an empty value, an empty name, a trailing
    // zero byte (the length 9 keeps it) and an id of 100 letters, longer than an element stores.
    std::vector<std::string> inputs = {"",
                                       "Active",
                                       "Active=",
                                       "=",
                                       std::string("Active=1\0", 9),
                                       std::string(200, 'x') + "\nId=" + std::string(100, 'y')};
    for (const auto& entry : std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/GridFocusFuzz"))) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // Six inputs are literals, so at least four must have come from the seed directory.
    EXPECT_GE(inputs.size(), 10u);
    for (const std::string& input : inputs) {
        // The copy has exactly the input's length and, unlike the string, no terminating zero
        // after it.
        std::vector<uint8_t> bytes(input.begin(), input.end());
        EXPECT_EQ(GridFocusFuzzOne(bytes.empty() ? nullptr : bytes.data(), bytes.size()), 0);
        EXPECT_FALSE(FocusElementPoolsExist());
        EXPECT_FALSE(CGridPools::AreCreated());
    }
}

} // namespace
