// The pick pages' HUD elements on scenes whose pictures draw through a
// shader with "colEmissive", "fAlpha" and "colAdditive": the carousel's
// dimming, modes and marks, the profiler's highlight and validated tint, and
// the photo detail's selector colour.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdLoader.h"
#include "game/components/carousel/CHCarousel.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/photo/CHPhotoDetail.h"
#include "game/components/profiler/CHProfiler.h"
#include "tests/game/components/book/BookFixture.h"

// This file's own names, apart from those of the files built with it.
namespace pickhudtest {

namespace {

using namespace qorvtest;

// A picture node by COLLADA name whose shader has the tints.
void AddTintedPicture(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada)
{
    auto* group = Zaviz::createAndAddObject<Zaviz::PShaderGroup>(database, (collada + "Group").c_str());
    // A fatal assertion returns from this helper only, which is why it returns void; the test that
    // called it runs on and fails later on the missing picture.
    ASSERT_NE(group, nullptr);
    const int32_t float1 = int32_t(Zaviz::getDataTypeIndex("float"));
    const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
    // The count comes before the definitions, which fill the indices 0 to 3 within it.
    ASSERT_EQ(group->setParameterCount(4), 0);
    EXPECT_EQ(group->setParameterDefinition(0, "texBase", 3, 37), 0);
    EXPECT_EQ(group->setParameterDefinition(1, "colEmissive", 1, float4), 0);
    EXPECT_EQ(group->setParameterDefinition(2, "fAlpha", 0, float1), 0);
    EXPECT_EQ(group->setParameterDefinition(3, "colAdditive", 1, float4), 0);
    auto* node = Zaviz::createChild<Zaviz::PRenderNode>(parent, (collada + "Node").c_str());
    ASSERT_NE(node, nullptr);
    animtest::setColladaName(database, node, collada);
    Zaviz::PResult result = -1;
    Zaviz::PShaderInstance* shader =
        Zaviz::createShaderInstance(database, (collada + "Shader").c_str(), group, &result);
    // This line is the node's only render instance and carries the shader instance, so it is what
    // ties the node to the parameters that Tint reads by name.
    auto* line = Zaviz::createAndAddObject<Zaviz::PTextKadris>(database, (collada + "Line").c_str());
    ASSERT_TRUE(shader && line);
    EXPECT_EQ(line->setShaderInstance(shader, static_cast<Zaviz::PLinkHandler*>(nullptr)), 0);
    EXPECT_EQ(line->postClone(), 0);
    EXPECT_EQ(node->addRenderInstance(line), 0);
}

// Reads one shader parameter of a node. The value starts at -1, which no test expects, so a read
// that fails cannot pass for a real tint. For the single float "fAlpha" the callers look at x
// alone.
Vector4 Tint(Zaviz::PRenderNode* node, const char* name)
{
    Vector4 value = Vector4::constructXYZW(-1.0f, -1.0f, -1.0f, -1.0f);
    EXPECT_TRUE(HudPicture::GetVector(node, name, value)) << name;
    return value;
}

// Compares all four components with non-fatal checks, so one run reports each component that
// differs, with the parameter's name.
void ExpectTint(Zaviz::PRenderNode* node, const char* name, float r, float g, float b, float a)
{
    const Vector4 value = Tint(node, name);
    EXPECT_FLOAT_EQ(value.x, r) << name;
    EXPECT_FLOAT_EQ(value.y, g) << name;
    EXPECT_FLOAT_EQ(value.z, b) << name;
    EXPECT_FLOAT_EQ(value.w, a) << name;
}

class PickHudTest : public BookFixture {};

TEST_F(PickHudTest, TheCarouselDimsItsItemsAndHidesFramesAndMarksByMode)
{
    // The scene is built, saved and then loaded again by the element. Nodes are therefore looked
    // up through the element afterwards; the pointers inside this lambda belong to the database
    // that was saved.
    SaveHud("HCarousel", "HCarousel-C", [](Zaviz::PDatabase* database, UIScene& scene) {
        for (int slot = 0; slot < 5; ++slot) {
            AddTintedPicture(database, scene.sceneRoot, "Item" + std::to_string(slot));
            AddTintedPicture(database, scene.sceneRoot, "Item" + std::to_string(slot) + "_Analyzed");
        }
        // Only the left ghost gets an "_Analyzed" mark, so the scene also covers a ghost without
        // one.
        for (const char* name : {"GhostLeft", "GhostRight", "GhostLeft_Analyzed", "SelectionHalo"})
            AddTintedPicture(database, scene.sceneRoot, name);
        // The frame is a plain node with a tinted picture below it, which lets the test see that
        // switching the frame also switches its children.
        auto* frame = animtest::make<Zaviz::PNode>(database, "FrameNode");
        animtest::setColladaName(database, frame, "SelectionLeft");
        scene.sceneRoot->addChild(frame);
        AddTintedPicture(database, frame, "FrameInside");
        AddHudText(database, scene.sceneRoot, "MinigameName_Text");
    });
    CHCarousel hud("HCarousel-C");
    ASSERT_TRUE(hud.LoadFromFolder("UI/HCarousel", "HCarousel-C.ZAVZ", KdLoader::DefaultLoadOptions));
    EXPECT_EQ(hud.GetMode(), 0);
    Zaviz::PNode* frame = hud.FindNode("SelectionLeft");
    Zaviz::PNode* halo = hud.FindNode("SelectionHalo");
    Zaviz::PNode* title = hud.FindNode("MinigameName_Text");
    ASSERT_TRUE(frame && halo && title);
    // The title shows in modes 1 and 2, the frames in mode 2 only. The last row goes back from 2
    // to 0, so what mode 2 enabled has to be disabled again and not merely left as it was loaded.
    const struct {
        int32_t mode;
        bool frames;
        bool title;
    } modes[] = {{0, false, false}, {1, false, true}, {2, true, true}, {0, false, false}};
    for (const auto& c : modes) {
        SCOPED_TRACE(c.mode);
        hud.SetMode(c.mode);
        EXPECT_EQ(frame->isEnabled(), c.frames);
        EXPECT_EQ(hud.FindNode("FrameInside")->isEnabled(), c.frames) << "with its sub-tree";
        // The halo and the marks stay hidden in each mode. A mark appears only through
        // ShowItemMark, as checked for item 3 below.
        EXPECT_FALSE(halo->isEnabled());
        EXPECT_EQ(title->isEnabled(), c.title);
        EXPECT_FALSE(hud.FindNode("Item2_Analyzed")->isEnabled());
        EXPECT_FALSE(hud.FindNode("GhostLeft_Analyzed")->isEnabled());
    }
    // Dimming changes two parameters by different amounts: the emissive colour goes to 0.5 and the
    // alpha to 0.75.
    hud.SetItemDimmed(1, true);
    ExpectTint(hud.GetItemNode(1), "colEmissive", 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(Tint(hud.GetItemNode(1), "fAlpha").x, 0.75f);
    hud.SetGhostDimmed(true, true);
    EXPECT_FLOAT_EQ(Tint(hud.GetGhostNode(true), "fAlpha").x, 0.75f);
    hud.ShowItemMark(3, true);
    EXPECT_TRUE(hud.FindNode("Item3_Analyzed")->isEnabled());
    // Appearing undims the five items.
    hud.Appear();
    ExpectTint(hud.GetItemNode(1), "colEmissive", 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(Tint(hud.GetItemNode(1), "fAlpha").x, 1.0f);
    hud.Release();
}

TEST_F(PickHudTest, TheProfilerHighlightsOneSlotAndTintsAllWhenValidated)
{
    // Four slots of three parts give twelve pictures, named like "Slot2_Center".
    SaveHud("HProfiler", "HProfiler-C", [](Zaviz::PDatabase* database, UIScene& scene) {
        for (int slot = 0; slot < 4; ++slot)
            for (const char* part : {"_Left", "_Center", "_Right"})
                AddTintedPicture(database, scene.sceneRoot, "Slot" + std::to_string(slot) + part);
    });
    CHProfiler hud("HProfiler-C");
    ASSERT_TRUE(hud.LoadFromFolder("UI/HProfiler", "HProfiler-C.ZAVZ", KdLoader::DefaultLoadOptions));
    hud.HighlightSlot(2);
    for (int32_t slot = 0; slot < 4; ++slot)
        for (int32_t part = 0; part < 3; ++part) {
            // Highlighting slot 2 gives its three parts 0.2 and must leave the other nine at 0.
            const float tint = slot == 2 ? 0.2f : 0.0f;
            ExpectTint(hud.GetSlotNode(slot, part), "colAdditive", tint, tint, tint, tint);
        }
    // Validation tints all twelve parts 0.5, the highlighted slot 2 included, so it replaces the
    // 0.2 and is not added to it.
    hud.SetValidated(true);
    EXPECT_TRUE(hud.IsValidated());
    for (int32_t slot = 0; slot < 4; ++slot)
        for (int32_t part = 0; part < 3; ++part)
            ExpectTint(hud.GetSlotNode(slot, part), "colAdditive", 0.5f, 0.5f, 0.5f, 0.5f);
    hud.SetValidated(false);
    // Slot 3 was never highlighted, so its tint has to fall from 0.5 back to 0 once the validation
    // is taken away.
    ExpectTint(hud.GetSlotNode(3, 1), "colAdditive", 0.0f, 0.0f, 0.0f, 0.0f);
    hud.Release();
}

TEST_F(PickHudTest, ThePhotoDetailsSelectorTurnsOrangeWhenValidated)
{
    SaveHud("HPhotoDetail", "HPhotoDetail-C", [](Zaviz::PDatabase* database, UIScene& scene) {
        AddTintedPicture(database, scene.sceneRoot, "Selector");
        AddTintedPicture(database, scene.sceneRoot, "Photo");
    });
    CHPhotoDetail hud("HPhotoDetail-C");
    ASSERT_TRUE(hud.LoadFromFolder("UI/HPhotoDetail", "HPhotoDetail-C.ZAVZ", KdLoader::DefaultLoadOptions));
    // The selector is coloured through "colEmissive", where white is the neutral value, unlike the
    // profiler's "colAdditive", where it is 0. Taking the validation away must therefore give 1 in
    // all components.
    hud.SetSelectorValidated(true);
    ExpectTint(hud.GetSelector(), "colEmissive", 1.0f, 0.6f, 0.0f, 1.0f);
    hud.SetSelectorValidated(false);
    ExpectTint(hud.GetSelector(), "colEmissive", 1.0f, 1.0f, 1.0f, 1.0f);
    // Appearing hides the selector until the page answers.
    hud.GetSelector()->setEnabled(true);
    // The selector was enabled by hand just before, so finding it disabled afterwards shows that
    // Appear did it.
    hud.Appear();
    EXPECT_FALSE(hud.GetSelector()->isEnabled());
    EXPECT_FALSE(hud.IsBackShown()) << "a scene without \"Back\"";
    hud.Release();
}

} // namespace

} // namespace pickhudtest
