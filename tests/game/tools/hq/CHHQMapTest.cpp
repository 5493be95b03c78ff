// The headquarters map's HUD on a written "HHQToolMap" scene: the path and
// location lists found by suffix (at most 32), the markers placed at the sum
// of local translations below "PointRoot", a location without a node leaving
// the markers hidden, and the path colours and visibility.
#include "game/tools/hq/CHHQMap.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/components/hud/CHudPicture.h"
#include "tests/game/components/book/BookFixture.h"
#include "tests/game/components/hud/HudScenes.h"

// This file's own names, apart from those of the files built with it.
namespace chhqmaptest {

namespace {

using namespace qorvtest;

// Builds a small scene whose translations are numbers that can be told apart, loads it into a map
// HUD, and checks what the HUD makes of it. SetUp saves the scene through AddNode and AddPath and
// loads it, so the path and location lists are already filled when a test body starts. The
// placement and visibility tests first call HideAll, so that a node found enabled afterwards was
// enabled by the call under test. Enabled and Place read the results back from the HUD's own
// nodes.
Zaviz::PNode* AddNode(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada,
                      float x = 0.0f, float y = 0.0f, float z = 0.0f)
{
    auto* node = animtest::make<Zaviz::PNode>(database, (collada + "Node").c_str());
    animtest::setColladaName(database, node, collada);
    Matrix4 local = Matrix4::constructIdentity();
    local.setTranslation(Vector3::constructXYZ(x, y, z));
    node->setLocalTransform(local);
    parent->addChild(node);
    return node;
}

// A path node whose shader takes "colAdditive" and "fAlpha".
Zaviz::PRenderNode* AddPath(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada)
{
    auto* group = Zaviz::createAndAddObject<Zaviz::PShaderGroup>(database, (collada + "Group").c_str());
    const int32_t float1 = int32_t(Zaviz::getDataTypeIndex("float"));
    const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
    EXPECT_EQ(group->setParameterCount(2), 0);
    EXPECT_EQ(group->setParameterDefinition(0, "colAdditive", 1, float4), 0);
    EXPECT_EQ(group->setParameterDefinition(1, "fAlpha", 0, float1), 0);
    auto* node = Zaviz::createChild<Zaviz::PRenderNode>(parent, (collada + "Node").c_str());
    animtest::setColladaName(database, node, collada);
    Zaviz::PResult result = -1;
    Zaviz::PShaderInstance* shader =
        Zaviz::createShaderInstance(database, (collada + "Shader").c_str(), group, &result);
    // The shader reaches the node through a render instance. Without this line object the node
    // would carry no parameters, and the colour test could not read "colAdditive" or "fAlpha" back
    // from it.
    auto* line = Zaviz::createAndAddObject<Zaviz::PTextKadris>(database, (collada + "Line").c_str());
    EXPECT_EQ(line->setShaderInstance(shader, static_cast<Zaviz::PLinkHandler*>(nullptr)), 0);
    EXPECT_EQ(line->postClone(), 0);
    EXPECT_EQ(node->addRenderInstance(line), 0);
    return node;
}

class CHHQMapTest : public BookFixture {
protected:
    void SetUp() override
    {
        BookFixture::SetUp();
        SaveHud("HHQToolMap", "HHQToolMap", [](Zaviz::PDatabase* database, UIScene& scene) {
            // "PointRoot" and what is above it add nothing to a marker's place.
            Zaviz::PNode* point = AddNode(database, scene.sceneRoot, "PointRoot", 100.0f, 0.0f, 100.0f);
            // Each marker starts at height 7 with x and z at 0, so a placed marker shows that x
            // and z were replaced while its own y was kept.
            for (const char* marker : {"LocationBegin", "LocationEnd", "SpotLocationBegin", "SpotLocationEnd",
                                       "PathDescription", "PathTime"})
                AddNode(database, point, marker, 0.0f, 7.0f, 0.0f);
            Zaviz::PNode* pathes = AddNode(database, point, "Pathes", 1.0f, 0.0f, 1.0f);
            Zaviz::PRenderNode* dock = AddPath(database, pathes, "DockToMill_Path");
            // The label becomes the path node's first child. It serves two tests: its offset goes
            // into the description's place, and its enabled state shows that ShowPath reaches
            // below the path node.
            AddNode(database, dock, "DockToMillLabel", 2.0f, 0.0f, 3.0f);
            AddPath(database, pathes, "MillToInn_Path");
            Zaviz::PNode* locations = AddNode(database, point, "Locations", 10.0f, 0.0f, 0.0f);
            // The height of 9 on the top node must never show up in a marker; only its x and z of
            // 0.5 are added.
            AddNode(database, AddNode(database, locations, "Dock_Location", 1.0f, 0.0f, 2.0f), "DockTop",
                    0.5f, 9.0f, 0.5f);
            AddNode(database, AddNode(database, locations, "Mill_Location", 3.0f, 0.0f, 4.0f), "MillTop",
                    1.0f, 9.0f, 1.0f);
            // The crowd hangs beside "PointRoot", not below it, and its names carry "_Path" in the
            // middle. The HUD's own path list still counts 2, so these nodes only matter to the
            // list a test fills itself.
            Zaviz::PNode* crowd = AddNode(database, scene.sceneRoot, "Crowd");
            for (int index = 0; index < 40; ++index)
                AddNode(database, crowd, "P" + std::to_string(index) + "_Path_Extra");
            for (const char* text :
                 {"LocationBegin_Text", "LocationEnd_Text", "PathDescription_Text", "PathTime_Text"})
                AddHudText(database, scene.sceneRoot, text);
        });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a HUD
        // that did not load.
        ASSERT_TRUE(m_hud.LoadFromFolder("UI/HHQToolMap", "HHQToolMap.ZAVZ", KdLoader::DefaultLoadOptions));
    }
    void TearDown() override
    {
        m_hud.Release();
        BookFixture::TearDown();
    }
    bool Enabled(const char* name) const
    {
        // A missing node reads as not enabled, so an expected false does not prove that the name
        // exists.
        Zaviz::PNode* node = m_hud.GetNode(name);
        return node && node->isEnabled();
    }
    Vector3 Place(const char* name) const
    {
        // The node is used without a null check: the name must be one that SetUp has put into the
        // scene.
        return m_hud.GetNode(name)->getLocalTransform().getTranslation();
    }
    void ExpectPlace(const char* name, float x, float y, float z) const
    {
        SCOPED_TRACE(name);
        const Vector3 place = Place(name);
        EXPECT_FLOAT_EQ(place.x, x);
        EXPECT_FLOAT_EQ(place.y, y);
        EXPECT_FLOAT_EQ(place.z, z);
    }

    CHHQMap m_hud;
};

} // namespace

TEST_F(CHHQMapTest, TheListsNamePathsAndLocationsByTheirSuffix)
{
    ASSERT_EQ(m_hud.GetPaths().GetCount(), 2);
    ASSERT_NE(m_hud.GetPaths().Find("DockToMill"), nullptr);
    EXPECT_NE(m_hud.GetPaths().Find("MillToInn"), nullptr);
    EXPECT_EQ(m_hud.GetPaths().Find("DockToMill_Path"), nullptr) << "exact names only";
    EXPECT_EQ(m_hud.GetLocations().GetCount(), 2);
    EXPECT_NE(m_hud.GetLocations().Find("Dock"), nullptr);

    // Forty matching nodes: the first 32 are kept, named before the suffix.
    CHQMapObjectList crowd;
    crowd.Fill(m_hud.FindNode("Crowd"), "_Path");
    EXPECT_EQ(crowd.GetCount(), CHQMapObjectList::kMaxRecords);
    EXPECT_TRUE(Logged("more than 32 nodes"));
    // With a start position of 0, rfind can match at the first character only, so this asks
    // whether the name begins with 'P'.
    for (int32_t index = 0; index < crowd.GetCount(); ++index)
        EXPECT_EQ(std::string(crowd.GetRecord(index)->name).rfind('P', 0), 0u);
    // Filling from a null node empties the list; the 32 records of the fill before it must not
    // remain.
    crowd.Fill(nullptr, "_Path");
    EXPECT_EQ(crowd.GetCount(), 0);
}

TEST_F(CHHQMapTest, MarkersSitAtTheSumOfLocalTranslationsBelowPointRoot)
{
    m_hud.HideAll();
    EXPECT_FALSE(Enabled("SpotLocationBegin"));
    m_hud.PlaceSpotMarkers("Dock", "Mill");
    EXPECT_TRUE(Enabled("SpotLocationBegin"));
    EXPECT_TRUE(Enabled("SpotLocationEnd"));
    // Spot markers use the location node itself: x is 10 from "Locations" plus 1 from the dock, z
    // is 0 plus 2. The 100 of "PointRoot" is left out.
    ExpectPlace("SpotLocationBegin", 11.0f, 7.0f, 2.0f);
    ExpectPlace("SpotLocationEnd", 13.0f, 7.0f, 4.0f);
    m_hud.PlaceLocationMarkers("Dock", "Mill");
    // Location markers go one node deeper, to the location's child: 10 + 1 + 0.5 gives 11.5 and 0
    // + 2 + 0.5 gives 2.5. For the mill it is 10 + 3 + 1 and 0 + 4 + 1.
    ExpectPlace("LocationBegin", 11.5f, 7.0f, 2.5f);
    ExpectPlace("LocationEnd", 14.0f, 7.0f, 5.0f);
    m_hud.PlacePathDescription("DockToMill");
    EXPECT_TRUE(Enabled("PathDescription"));
    // "Pathes" gives 1 and 1, the path node nothing, its label 2 and 3, which makes x 3 and z 4.
    ExpectPlace("PathDescription", 3.0f, 7.0f, 4.0f);

    // A location without a node leaves both kinds of markers hidden.
    m_hud.HideAll();
    // The unknown name stands second here and first in the next call, so a missing end and a
    // missing beginning are both covered. The known location's marker must stay hidden too.
    m_hud.PlaceSpotMarkers("Dock", "Harbour");
    m_hud.PlaceLocationMarkers("Harbour", "Mill");
    for (const char* marker : {"SpotLocationBegin", "SpotLocationEnd", "LocationBegin", "LocationEnd"})
        EXPECT_FALSE(Enabled(marker)) << marker;
}

TEST_F(CHHQMapTest, PathsAreShownAndColouredByName)
{
    m_hud.HideAll();
    const CHQMapObjectList::Record* dock = m_hud.GetPaths().Find("DockToMill");
    const CHQMapObjectList::Record* mill = m_hud.GetPaths().Find("MillToInn");
    ASSERT_TRUE(dock && mill);
    EXPECT_FALSE(dock->node->isEnabled());
    m_hud.ShowPath("DockToMill", true);
    // An unknown path name is ignored and must not undo or widen the call before it.
    m_hud.ShowPath("Nowhere", true);
    EXPECT_TRUE(dock->node->isEnabled());
    EXPECT_TRUE(dock->firstChild->isEnabled()) << "with its descendants";
    EXPECT_FALSE(mill->node->isEnabled());

    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The alpha argument, 0.5, differs from the colour's fourth value, 1.0, so the later check
    // shows which of them "fAlpha" was set from.
    m_hud.SetPathColor("DockToMill", colour, 0.5f);
    auto* node = static_cast<Zaviz::PRenderNode*>(dock->node);
    Vector4 value = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(HudPicture::GetVector(node, "colAdditive", value));
    EXPECT_FLOAT_EQ(value.x, 0.25f);
    EXPECT_FLOAT_EQ(value.z, 0.75f);
    // A single float comes back in x, so the 0.25 left there by the colour read must be
    // overwritten.
    ASSERT_TRUE(HudPicture::GetVector(node, "fAlpha", value));
    EXPECT_FLOAT_EQ(value.x, 0.5f);
}

} // namespace chhqmaptest
