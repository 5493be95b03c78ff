// The arena's render with the ultraviolet lamp on a written world scene:
// which of its nodes are enabled at each pass, and that every node's flag
// after the frame is the one it had before, a lamp node the scene hides
// included; the lamp nodes collected at the load and the selector told.
#include "game/exploration/arena/CSceneInteractionArena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/exploration/selector/CSelector.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"
#include "tests/game/exploration/PickShapes.h"
#include "tests/game/scene/CharacterFixture.h"
#include "tests/game/scene/ItemFixture.h"

// This file's own names, apart from those of the files built with it.
namespace csceneinteractionarenatest {

namespace {

using namespace Zaviz;

// Enabled returns names in this order, so expected lists must keep it too. The nodes differ in one
// thing each: no lamp template, a visible item, a hidden item, no item, and a flag saved as off.
const char* const kWatched[] = {"Plain", "LampVisible", "LampHidden", "LampLoose", "LampOff"};

// "Lamps" (and "Bare" without its lamp templates): a plain render node, a
// lamp node under the visible item "Poster", one under the hidden item
// "Secret", one of no item, and one of no item that the scene keeps hidden.
std::string WriteLamps(bool withTemplates)
{
    qorvtest::TemplateScene scene("LampScene");
    // Two names for one node: templates refer to the object name ("PosterNode"), while the item
    // table and FindChildByColladaName use the COLLADA name ("Poster").
    auto named = [&](const char* object, const char* collada, PNode* parent) {
        PNode* node = scene.AddNode(object, parent);
        EXPECT_TRUE(node && SetColladaNodeName(node, collada));
        return node;
    };
    // Both names are the same here. Without templates the node is still created, so "Bare" has the
    // same nodes as "Lamps" and differs just in what marks them.
    auto lamp = [&](const char* name, PNode* parent) {
        auto* node = createChild<PRenderNode>(parent ? parent : scene.GetRoot(), name);
        EXPECT_TRUE(node && SetColladaNodeName(node, name));
        if (withTemplates)
            scene.AddTemplate("UVLampInteractive", name, {});
        return node;
    };
    auto* plain = createChild<PRenderNode>(scene.GetRoot(), "Plain");
    EXPECT_TRUE(plain && SetColladaNodeName(plain, "Plain"));
    lamp("LampVisible", named("PosterNode", "Poster", nullptr));
    lamp("LampHidden", named("SecretNode", "Secret", nullptr));
    lamp("LampLoose", nullptr);
    // The flag is saved with the scene, so this node loads disabled. The lamp pass is expected to
    // enable it all the same, and the frame to disable it again.
    lamp("LampOff", nullptr)->setEnabled(false);
    // "PosterNode" is made by AddNode and not as a render node, so the load has to skip this
    // template with a log line, which the load test looks for.
    if (withTemplates)
        scene.AddTemplate("UVLampInteractive", "PosterNode", {});
    return scene.Save();
}

// "Desk": the items "Letter" and "Pen", their interactive faces one behind
// at the same place, seen by a camera on the z axis; "Stand"
// the same without a camera.
std::string WriteDesk(bool withCamera)
{
    qorvtest::TemplateScene scene("DeskScene");
    if (withCamera) {
        EXPECT_NE(Extra::createSimpleCamera(scene.GetRoot(), 0.0f, 0.0f, 10.0f), nullptr);
    }
    for (const char* item : {"Letter", "Pen"}) {
        const std::string node = std::string(item) + "Node";
        const std::string face = std::string(item) + "Face";
        PNode* holder = scene.AddNode(node.c_str());
        EXPECT_TRUE(SetColladaNodeName(holder, item));
        scene.AddTemplate("LDItem", node.c_str(), {});
        // Both faces get the same offset and size, so their distances from the camera tie and the
        // pick has to settle it by index.
        qorvtest::AddCube(scene, face.c_str(), holder, 0.0f, 0.0f);
        scene.AddTemplate("InteractiveNodes", face.c_str(), {});
    }
    return scene.Save();
}

// Stands in for the arena's drawing: RenderPass draws nothing and notes which watched nodes are
// enabled at that moment. Flags changed for a pass and put back afterwards would be invisible to a
// check made after the frame.
class TestArena : public CSceneInteractionArena {
public:
    TestArena() { SetName("Arena"); }
    bool IsUVLampAvailable() override { return lampAvailable; }

    // The watched nodes enabled at each pass.
    void RenderPass(PNode* root, PCameraNode*) override { passes.push_back(Enabled(root)); }
    // A node that is not found is left out just like a disabled one. The tests also call this
    // outside a pass, to compare the flags before and after a frame.
    std::vector<std::string> Enabled(PNode* root) const
    {
        std::vector<std::string> names;
        for (const char* name : kWatched) {
            PNode* node = FindChildByColladaName(root, name);
            if (node && node->isEnabled())
                names.push_back(name);
        }
        return names;
    }

    bool lampAvailable = true;
    std::vector<std::vector<std::string>> passes;
};

// A base rather than a member: bases are constructed in the order listed, so the hooks are added
// before the constructor of CharacterFixture runs.
struct GeometryHooks {
    GeometryHooks() { PGeometryEngine::addHooks(); }
};

class CSceneInteractionArenaTest : public GeometryHooks, public chartest::CharacterFixture {
protected:
    CSceneInteractionArenaTest()
    {
        m_items = KdCreateSingleton<CItemManager>();
        CreateSceneItemPools();
        // The rows name the scenes "Lamps" and "Desk"; "Bare" and "Stand" have none. The fourth
        // column is what separates the visible "Poster" (1) from the hidden "Secret" (0).
        const int32_t group = m_items->CreateGroup("ItemGame");
        const std::string table = itemtest::ItemTable({{"Poster", "Lamps", "Look", "1", "1"},
                                                       {"Secret", "Lamps", "Look", "0", "1"},
                                                       {"Letter", "Desk", "Look", "1", "1"},
                                                       {"Pen", "Desk", "Take", "1", "1"}});
        KdDictionary* dictionary = KdDictionaryManager::GetInstance()->Add(
            KdDictionary::CopyOf(table.data(), uint32_t(table.size()), "ItemGameTest"));
        EXPECT_TRUE(m_items->AddTable(group, dictionary));
        m_items->ResetGroupState(group);
        m_root.WriteFile("World/Lamps/Lamps.ZAVZ", WriteLamps(true));
        m_root.WriteFile("World/Bare/Bare.ZAVZ", WriteLamps(false));
        m_root.WriteFile("World/Desk/Desk.ZAVZ", WriteDesk(true));
        m_root.WriteFile("World/Stand/Stand.ZAVZ", WriteDesk(false));
    }
    ~CSceneInteractionArenaTest() override
    {
        // As a member the arena would be destroyed after this body, when the item pools and the
        // item manager are already gone. It has to go first.
        m_arena.reset();
        DestroySceneItemPools();
        KdDestroySingleton<CItemManager>();
    }

    // Replaces the arena of the previous call, so references and selectors taken from that one are
    // invalid afterwards. The new arena is constructed before the assignment destroys the old one,
    // so the two exist together for a moment.
    TestArena& Load(const char* name)
    {
        m_arena = std::make_unique<TestArena>();
        EXPECT_TRUE(m_arena->LoadScene(CScene::kKindWorld, name, false));
        // The qualified name calls the base's OnLoaded directly, without virtual dispatch, so an
        // override in a derived class would not run here.
        m_arena->CSceneInteraction::OnLoaded();
        EXPECT_NE(m_arena->GetScene(), nullptr);
        return *m_arena;
    }
    PNode* Root() const { return getFirstSceneRoot(m_arena->GetScene()->GetDatabase()); }

    CItemManager* m_items = nullptr;
    std::unique_ptr<TestArena> m_arena;
};

} // namespace

TEST_F(CSceneInteractionArenaTest, TheLampRendersTwoPassesAndEveryFlagComesBack)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        const char* scene;
        int32_t tool;
        bool plain;
        // One inner list for each expected pass. An empty inner list is a pass with no watched
        // node enabled, which is not the same as no pass.
        std::vector<Names> passes;
    };
    // "LampHidden" is listed because its own flag is on, although its item is hidden; "LampOff" is
    // missing because it was saved disabled.
    const Names asTheSceneHasIt = {"Plain", "LampVisible", "LampHidden", "LampLoose"};
    // With the lamp, the first pass leaves out the lamp nodes and the second draws nothing but
    // them: "LampHidden" stays out because of its item, while "LampOff" comes in despite its flag.
    // The plain render and the magnifier take one pass with the flags untouched. In "Bare" no node
    // is marked, so the first pass has all the enabled ones and the second has none.
    const Case cases[] = {
        {"the lamp",
         "Lamps",
         CSelector::kToolUV,
         false,
         {{"Plain"}, {"LampVisible", "LampLoose", "LampOff"}}},
        {"the lamp, plain", "Lamps", CSelector::kToolUV, true, {asTheSceneHasIt}},
        {"the magnifier", "Lamps", CSelector::kToolMagnify, false, {asTheSceneHasIt}},
        {"the lamp, no lamp templates", "Bare", CSelector::kToolUV, false, {asTheSceneHasIt, {}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        TestArena& arena = Load(row.scene);
        const Names before = arena.Enabled(Root());
        EXPECT_EQ(before, asTheSceneHasIt);
        // The tool is set after the load, since a loaded scene starts with kToolNone.
        arena.GetSelector()->SetTool(row.tool);
        arena.RenderScene(row.plain);
        EXPECT_EQ(arena.passes, row.passes);
        EXPECT_EQ(arena.Enabled(Root()), before) << "every flag as it was, the hidden lamp node's too";
    }
}

TEST_F(CSceneInteractionArenaTest, TheLoadCollectsTheLampNodesAndTheSelectorFollowsTheSceneAndTheForeground)
{
    TestArena& arena = Load("Lamps");
    std::vector<std::string> names;
    for (PNode* node : arena.GetUVLampNodes())
        names.push_back(node->getName());
    // Hidden and disabled lamp nodes are collected too. Which of them to show is settled at render
    // time, as the passes of the test above show.
    EXPECT_EQ(names, (std::vector<std::string>{"LampVisible", "LampHidden", "LampLoose", "LampOff"}));
    EXPECT_TRUE(Logged("a \"UVLampInteractive\" template names no render node (\"PosterNode\"); skipped"));
    EXPECT_TRUE(arena.GetSelector()->IsUVLampAvailable());
    EXPECT_EQ(arena.GetSelector()->GetTool(), CSelector::kToolNone);
    arena.SetForeground(true);
    EXPECT_TRUE(arena.GetSelector()->IsShown()) << "the foreground shows the cursor";
    arena.SetForeground(false);
    EXPECT_FALSE(arena.GetSelector()->IsShown());

    arena.UnloadScene();
    EXPECT_TRUE(arena.GetUVLampNodes().empty());
    // With no scene the tool is kToolOff, a different value from the kToolNone of a loaded scene
    // where no tool is chosen.
    EXPECT_EQ(arena.GetSelector()->GetTool(), CSelector::kToolOff);
    arena.RenderScene(false);
    EXPECT_TRUE(arena.passes.empty()) << "no scene, nothing drawn";
}

TEST_F(CSceneInteractionArenaTest, TheSelectorPicksTheEarlierOfTwoEntitiesAtOneDistanceButNotWhileHidden)
{
    // The mouse at the centre, a tool pressed: the cursor is used.
    CSelectorInput input;
    input.deviceType = 1;
    input.toolChanged = true;
    for (const char* name : {"Desk", "Stand"}) {
        SCOPED_TRACE(name);
        TestArena& arena = Load(name);
        // An ASSERT, because entity 0 is read below. "Stand" has two entities as well, although no
        // table row names that scene.
        ASSERT_EQ(arena.GetScene()->GetEntityCount(), 2);
        CSelector* selector = arena.GetSelector();
        selector->SetEnabled(true);
        arena.SetForeground(true);
        // Unused at first, Shown hands over to Hidden, which runs no pick.
        selector->Step(true, input);
        EXPECT_TRUE(selector->IsIn(selector->m_hiddenState));
        EXPECT_EQ(selector->GetHovered(), nullptr);
        // The same input again: this step moves from Hidden to Shown and also picks, since the
        // hovered entity is checked without a third step. Both cubes reach to z = 0.5, which is
        // 9.5 from the camera at z = 10.
        selector->Step(true, input);
        EXPECT_TRUE(selector->IsIn(selector->m_shownState));
        if (std::string(name) == "Desk")
            EXPECT_EQ(selector->GetHovered(), arena.GetScene()->GetEntity(0)) << "the lower index";
        else
            EXPECT_EQ(selector->GetHovered(), nullptr) << "no camera, no pick";
    }
}

} // namespace csceneinteractionarenatest
