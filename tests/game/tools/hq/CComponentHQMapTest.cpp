// The HQ map under the real tool player, with the HQ book and a written
// "HHQToolMap" scene: pages only for people with an enabled path (at most
// 16), the selected path opaque in its selected colour and the person's
// others at half alpha in their normal colour, other people's paths hidden,
// a location without a node hiding the markers but not the texts, the time
// ranges, and a single page that keeps the keys for the focus.
#include "game/tools/hq/CComponentHQMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "game/common/grid/CGrid.h"
#include "game/components/hud/CHBook.h"
#include "game/components/hud/CHudPicture.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/tools/CToolsBootObjects.h"
#include "game/tools/hq/CHHQMap.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/game/components/hud/HudScenes.h"
#include "tests/game/tools/hq/HQToolFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponenthqmaptest {

namespace {

using namespace qorvtest;

// Builds a plain node at (x, 0, z) under the parent. The object name gets a "Node" suffix, while
// the COLLADA name is the bare string, which is what GetColladaNodeName and the lookups by name go
// by. The node is returned so that calls can nest, as SetUp does to hang "DockTop" under
// "Dock_Location".
Zaviz::PNode* AddNode(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada,
                      float x = 0.0f, float z = 0.0f)
{
    auto* node = animtest::make<Zaviz::PNode>(database, (collada + "Node").c_str());
    animtest::setColladaName(database, node, collada);
    Matrix4 local = Matrix4::constructIdentity();
    local.setTranslation(Vector3::constructXYZ(x, 0.0f, z));
    node->setLocalTransform(local);
    parent->addChild(node);
    return node;
}

// Builds a path as a render node whose shader instance carries the two parameters that Colour
// reads back: colAdditive as a float4 and fAlpha as a single float. Without a render instance
// holding such a shader there would be no values for the tests to read.
void AddPath(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada)
{
    auto* group = Zaviz::createAndAddObject<Zaviz::PShaderGroup>(database, (collada + "Group").c_str());
    EXPECT_EQ(group->setParameterCount(2), 0);
    EXPECT_EQ(group->setParameterDefinition(0, "colAdditive", 1, int32_t(Zaviz::getDataTypeIndex("float4"))),
              0);
    EXPECT_EQ(group->setParameterDefinition(1, "fAlpha", 0, int32_t(Zaviz::getDataTypeIndex("float"))), 0);
    auto* node = Zaviz::createChild<Zaviz::PRenderNode>(parent, (collada + "Node").c_str());
    animtest::setColladaName(database, node, collada);
    Zaviz::PResult result = -1;
    Zaviz::PShaderInstance* shader =
        Zaviz::createShaderInstance(database, (collada + "Shader").c_str(), group, &result);
    auto* line = Zaviz::createAndAddObject<Zaviz::PTextKadris>(database, (collada + "Line").c_str());
    EXPECT_EQ(line->setShaderInstance(shader, static_cast<Zaviz::PLinkHandler*>(nullptr)), 0);
    EXPECT_EQ(line->postClone(), 0);
    EXPECT_EQ(node->addRenderInstance(line), 0);
    AddNode(database, node, collada + "Label", 1.0f, 1.0f);
}

// Replaces the page keys with a flag. The next key reads as pressed for as long as the flag is
// true, so a test sets it, runs one frame and clears it again; the previous key never reads as
// pressed.
class ScriptedMap : public CComponentHQMap {
public:
    bool next = false;

protected:
    bool IsPreviousPressed() override { return false; }
    bool IsNextPressed() override { return next; }
};

// Each test calls Tables to choose people and paths, then Open to bring the map up, and reads the
// result from the scene nodes through the helpers below.
class CComponentHQMapTest : public hqtest::HQToolFixture {
protected:
    void SetUp() override
    {
        // The grid and focus pools come before the base fixture's set-up and go after its
        // tear-down, so they exist for as long as the base fixture may hold objects made from
        // them.
        CGridPools::CreateGridPools();
        CreateFocusElementPools();
        HQToolFixture::SetUp();
        WriteBook("HQ");
        SaveHud("HHQToolMap", "HHQToolMap", [](Zaviz::PDatabase* database, UIScene& scene) {
            AddAnimatedPoint(database, scene.sceneRoot, "PointRoot", SlideClips());
            // Finds the animated point just added by walking the root's children by COLLADA name,
            // because the markers, paths and locations must become its children.
            Zaviz::PNode* point = scene.sceneRoot->getFirstChild();
            while (point && std::string(GetColladaNodeName(point)) != "PointRoot")
                point = point->getNextSibling();
            ASSERT_NE(point, nullptr);
            for (const char* marker : {"LocationBegin", "LocationEnd", "SpotLocationBegin", "SpotLocationEnd",
                                       "PathDescription", "PathTime"})
                AddNode(database, point, marker);
            // The path nodes carry the table id plus "_Path", so the row "DockToMill" belongs to
            // the node "DockToMill_Path". The tests look a path up by the bare id.
            Zaviz::PNode* pathes = AddNode(database, point, "Pathes");
            for (const char* path : {"DockToMill", "MillToInn", "InnToDock", "BoatTrip"})
                AddPath(database, pathes, std::string(path) + "_Path");
            // Only Dock and Mill get a location node. Inn is left out on purpose: a path that ends
            // there covers the case of a location without a place on the map.
            Zaviz::PNode* locations = AddNode(database, point, "Locations");
            AddNode(database, AddNode(database, locations, "Dock_Location", 1.0f, 2.0f), "DockTop");
            AddNode(database, AddNode(database, locations, "Mill_Location", 3.0f, 4.0f), "MillTop");
            for (const char* text :
                 {"LocationBegin_Text", "LocationEnd_Text", "PathDescription_Text", "PathTime_Text"})
                AddHudText(database, scene.sceneRoot, text);
            AddListGrid(database, scene.sceneRoot, 4);
        });
        // The text tables cover one path, one location and one person. Other ids have no text,
        // which lets a test see the bare id shown instead, as with "Mill". A person's title is
        // keyed by the id plus "_Title".
        m_root.Write("Common/Dictionary/UI/TPath.txt",
                     TableText({{"Id", "Text"}, {"DockToMill", "Walked to the mill"}}));
        m_root.Write("Common/Dictionary/UI/TLocation.txt", TableText({{"Id", "Text"}, {"Dock", "The dock"}}));
        m_root.Write("Common/Dictionary/UI/TPeople.txt",
                     TableText({{"Id", "Text"}, {"Anna_Title", "Anna Berg"}}));
        m_manager->LoadInterfaces();
    }
    // People rows and paths (id, person, from, to, start, end); every path
    // but those listed as disabled is enabled.
    void Tables(int people, const std::vector<std::vector<std::string>>& paths,
                const std::vector<std::string>& disabled = {})
    {
        // The first three people have names and later ones are "P" plus their index, so 17 people
        // end with "P16". Paths must name their person in the same way to match a row here.
        std::string text = TableText({{"Id", "Suspect", "Counted"}});
        const char* const named[] = {"Anna", "Boris", "Clara"};
        for (int index = 0; index < people; ++index)
            text += TableText({{index < 3 ? named[index] : "P" + std::to_string(index), "1", "1"}});
        m_root.Write("Common/Dictionary/Feature/People.txt", text);
        // Every path gets the same two colours, red for Selected and blue for Normal, so a colour
        // read from a node tells which of the two was applied.
        text = TableText({{"Id", "Person", "From", "To", "Start", "End", "Selected", "Normal"}});
        for (const std::vector<std::string>& path : paths)
            text +=
                TableText({{path[0], path[1], path[2], path[3], path[4], path[5], "1,0,0,1", "0,0,1,0.5"}});
        m_root.Write("Common/Dictionary/Feature/Path.txt", text);
        // The info manager is made anew so that it reads the tables just written. Pointers to the
        // earlier one are no longer valid, hence the new m_info, and the rows must be loaded
        // before FindItem can look up the paths to enable.
        KdDestroySingleton<CInfoManager>();
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
        for (const std::vector<std::string>& path : paths)
            if (std::find(disabled.begin(), disabled.end(), path[0]) == disabled.end())
                m_info->SetEnabled(CInfoManager::kPath,
                                   m_info->FindItem(CInfoManager::kPath, path[0].c_str()), true);
    }
    void TearDown() override
    {
        HQToolFixture::TearDown();
        DestroyFocusElementPools();
        CGridPools::DestroyGridPools();
    }
    // Puts the scripted map in place of the real one for the map's index and leaves every other
    // index to the base fixture. m_map only keeps a pointer for the tests; this fixture does not
    // delete it.
    CComponent* MakeToolComponent(int32_t index, const char* name) override
    {
        if (index == CHQToolMap::kComponentIndex)
            return m_map = new ScriptedMap;
        return HQToolFixture::MakeToolComponent(index, name);
    }
    void Open()
    {
        OpenTool("Map");
        ASSERT_TRUE(FramesUntil([&] { return m_map->IsInMain(); }));
    }
    // Takes the id without the "_Path" suffix. The result can be null, which PathShown treats as
    // not shown; Colour needs an id that is present.
    const CHQMapObjectList::Record* Path(const char* id) const
    {
        return m_map->GetMapHud()->GetPaths().Find(id);
    }
    bool PathShown(const char* id) const { return Path(id) && Path(id)->node->isEnabled(); }
    // colAdditive's red and alpha, and fAlpha.
    std::vector<float> Colour(const char* id) const
    {
        // The cast holds because AddPath makes every path a render node.
        auto* node = static_cast<Zaviz::PRenderNode*>(Path(id)->node);
        // Starts from -1, a value no colour or alpha here uses, so a failed read cannot pass for a
        // real one.
        Vector4 colour = Vector4::constructXYZW(-1.0f, -1.0f, -1.0f, -1.0f);
        Vector4 alpha = colour;
        EXPECT_TRUE(HudPicture::GetVector(node, "colAdditive", colour));
        EXPECT_TRUE(HudPicture::GetVector(node, "fAlpha", alpha));
        // Red and blue are enough to tell the table colours apart: a selected path gives {1, 0, 1}
        // and an unselected one {0, 1, 0.5}.
        return {colour.x, colour.z, alpha.x};
    }
    // Gives the first line only, and an empty string when the text, its layout or its lines are
    // missing.
    std::string Text(const char* name) const
    {
        const KdUIText* text = m_map->GetMapHud()->GetText(name);
        const KdTextLayout* layout = text ? text->GetLayout() : nullptr;
        return layout && layout->GetTotalLines() ? layout->GetLine(0) : "";
    }
    // A missing node counts as not shown, so a false result means "hidden" only for names that
    // SetUp adds.
    bool Shown(const char* name) const
    {
        Zaviz::PNode* node = m_map->GetMapHud()->GetNode(name);
        return node && node->isEnabled();
    }

    CInfoManager* m_info = nullptr;
    ScriptedMap* m_map = nullptr;
};

} // namespace

TEST_F(CComponentHQMapTest, OnlyPeopleWithAnEnabledPathGetAPage)
{
    Tables(3,
           {{"DockToMill", "Anna", "Dock", "Mill", "9:00", "9:30"},
            {"MillToInn", "Boris", "Mill", "Inn", "10:00", "11:00"}},
           {"MillToInn"});
    Open();
    ASSERT_EQ(m_map->GetPageCount(), 1) << "Boris's only path is disabled, Clara has none";
    EXPECT_STREQ(m_map->GetPagePerson(0), "Anna");
    EXPECT_STREQ(m_map->GetBook()->GetTabs().GetTab(0)->text, "Anna Berg");

    // A single page: the tab command does nothing.
    m_map->next = true;
    Frame();
    m_map->next = false;
    EXPECT_TRUE(m_map->IsInMain());
    EXPECT_EQ(m_map->GetCurrentPage(), 0);
}

TEST_F(CComponentHQMapTest, SeventeenPeopleGiveSixteenPages)
{
    std::vector<std::vector<std::string>> paths;
    for (int index = 0; index < 17; ++index) {
        // Repeats the naming used in Tables, so that each of the 17 people owns exactly one path.
        const std::string person = index < 3 ? std::vector<std::string>{"Anna", "Boris", "Clara"}[index]
                                             : "P" + std::to_string(index);
        // These ids have no node in the scene, yet their people still get pages: the page count
        // follows the tables, not the drawn paths.
        paths.push_back({"Walk" + std::to_string(index), person, "Dock", "Mill", "8:00", "9:00"});
    }
    Tables(17, paths);
    Open();
    EXPECT_EQ(m_map->GetPageCount(), CComponentHQMap::kMaxPages);
    EXPECT_TRUE(Logged("more than 16 people"));
    EXPECT_EQ(m_map->GetBook()->GetTabs().GetCount(), 16);

    // Two pages or more: the tab command turns the page.
    m_map->next = true;
    Frame();
    m_map->next = false;
    // Pages count from 0, so page 1 is the second. The turn may take several frames, so the wait
    // is for the main state with the new page shown.
    ASSERT_TRUE(FramesUntil([&] { return m_map->IsInMain() && m_map->GetShownPage() == 1; }));
}

TEST_F(CComponentHQMapTest, TheSelectedPathIsOpaqueAndTheOthersHalfTransparent)
{
    // One row for each case: the path to select, another of Anna's, a disabled one of hers, and
    // one of Boris's that is enabled but belongs to another page.
    Tables(2,
           {{"DockToMill", "Anna", "Dock", "Mill", "9:00", "9:30"},
            {"MillToInn", "Anna", "Mill", "Inn", "10:00", "11:00"},
            {"InnToDock", "Anna", "Inn", "Dock", "12:00", "12:30"},
            {"BoatTrip", "Boris", "Dock", "Mill", "7:00", "8:00"}},
           {"InnToDock"});
    Open();
    // The first path is selected after the page comes in.
    m_map->SelectPath("DockToMill");
    EXPECT_TRUE(PathShown("DockToMill"));
    EXPECT_TRUE(PathShown("MillToInn"));
    EXPECT_FALSE(PathShown("InnToDock")) << "disabled";
    EXPECT_FALSE(PathShown("BoatTrip")) << "another person's";
    EXPECT_EQ(Colour("DockToMill"), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Colour("MillToInn"), (std::vector<float>{0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(Text("PathDescription_Text"), "Walked to the mill");
    EXPECT_EQ(Text("PathTime_Text"), "9:00-9:30") << "24-hour form";
    EXPECT_EQ(Text("LocationBegin_Text"), "The dock") << "from the Location table";
    EXPECT_EQ(Text("LocationEnd_Text"), "Mill") << "the id without a text";
    EXPECT_TRUE(Shown("SpotLocationBegin"));
    EXPECT_TRUE(Shown("LocationEnd"));

    // "Inn" has no node: no markers, but the texts are written.
    m_map->GetMapHud()->HideAll();
    m_map->SelectPath("MillToInn");
    EXPECT_EQ(Colour("DockToMill"), (std::vector<float>{0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(Colour("MillToInn"), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    // The path starts at Mill, which does have a node, but the begin markers stay hidden as well:
    // one unplaced end hides the markers of both.
    for (const char* marker : {"SpotLocationBegin", "SpotLocationEnd", "LocationBegin", "LocationEnd"})
        EXPECT_FALSE(Shown(marker)) << marker;
    EXPECT_TRUE(Shown("PathDescription"));
    EXPECT_EQ(Text("PathTime_Text"), "10:00-11:00");
    EXPECT_EQ(Text("LocationEnd_Text"), "Inn");
}

TEST_F(CComponentHQMapTest, TheListHoldsThePersonsPathsWithTheirTimesAndSelectsTheFirst)
{
    // The later walk is listed first on purpose. The list keeps the table's order and does not
    // sort by time, so 10:00 comes before 7:00.
    Tables(1, {{"MillToInn", "Anna", "Mill", "Inn", "10:00", "11:00"},
               {"BoatTrip", "Anna", "Dock", "Mill", "7:00", "8:00"}});
    Open();
    CGridFocus& focus = m_map->GetFocus();
    // The second coordinate is the row: two paths fill rows 0 and 1, and row 2 is empty.
    const CGridFocusElement* first = focus.GetElement(CVectorInt2(0, 0));
    const CGridFocusElement* second = focus.GetElement(CVectorInt2(0, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(focus.GetElement(CVectorInt2(0, 2)), nullptr);
    EXPECT_STREQ(first->GetId(), "MillToInn");
    EXPECT_STREQ(second->GetId(), "BoatTrip");
    EXPECT_STREQ(static_cast<const CGridFocusElementText*>(second)->GetText(), "7:00-8:00");
    EXPECT_STREQ(focus.GetFocusedElementId(), "MillToInn");
    // No SelectPath call is made here, so these colours show that the initial focus on the first
    // row selects its path.
    EXPECT_EQ(Colour("MillToInn"), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Colour("BoatTrip"), (std::vector<float>{0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(Text("PathTime_Text"), "10:00-11:00");
}

TEST_F(CComponentHQMapTest, TheBootPutsTheMapIntoTheComponentTable)
{
    CToolsBootObjects::RegisterKinds();
    CComponent* component = CComponentManager::GetKindFactory(18)();
    EXPECT_STREQ(component->GetName(), "HQMap");
    EXPECT_EQ(component->GetType(), 18);
    // The component is made outside the player, so the test frees it itself: first the step,
    // through the component that created it, then the component.
    CStepComponent* step = component->CreateStep();
    ASSERT_NE(step, nullptr);
    component->DestroyStep(step);
    delete component;
}

} // namespace ccomponenthqmaptest
