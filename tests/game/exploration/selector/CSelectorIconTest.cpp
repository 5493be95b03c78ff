// The selector's action icon on a written world scene and HSelector screen:
// hovering the item "Letter" (interaction type Take) shows the screen's
// animated object "Take", its "Lock" child following the item's lock, and
// plays its Intro, Wait and Extro as the cursor comes and goes; the icons'
// root is switched off as the icon leaves.
#include "game/exploration/selector/CSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/selector/CSelectorHud.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/game/exploration/PickShapes.h"
#include "tests/game/scene/CharacterFixture.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/game/FrameStep.h"

// This file's own names, apart from those of the files built with it.
namespace cselectoricontest {

namespace {

using namespace Zaviz;

class IconArena : public CSceneInteractionArena {
public:
    IconArena() { SetName("Arena"); }
    bool IsUVLampAvailable() override { return false; }
    void RenderPass(PNode*, PCameraNode*) override {}
};

struct GeometryHooks {
    GeometryHooks() { PGeometryEngine::addHooks(); }
};

// "Desk": the item "Letter", its interactive face seen by a camera on the z axis.
std::string WriteDesk()
{
    qorvtest::TemplateScene scene("IconDesk");
    EXPECT_NE(Extra::createSimpleCamera(scene.GetRoot(), 0.0f, 0.0f, 10.0f), nullptr);
    PNode* holder = scene.AddNode("LetterNode");
    EXPECT_TRUE(SetColladaNodeName(holder, "Letter"));
    scene.AddTemplate("LDItem", "LetterNode", {});
    qorvtest::AddCube(scene, "LetterFace", holder, 0.0f, 0.0f);
    scene.AddTemplate("InteractiveNodes", "LetterFace", {});
    return scene.Save();
}

// The HSelector screen with the icon "Take" (its clips of one second each
// and its "Lock" child) and the icons' root "IconRoot".
std::string WriteScreen()
{
    qorvtest::TemplateScene scene("IconScreen");
    PDatabase* database = scene.GetDatabase();
    PNode* icons = scene.AddNode("Icons");
    EXPECT_TRUE(SetColladaNodeName(icons, "IconRoot"));
    PNode* take = scene.AddNode("TakeIcon", icons);
    EXPECT_TRUE(SetColladaNodeName(take, "Take"));
    scene.AddNode("TakeBone", take);
    EXPECT_TRUE(SetColladaNodeName(scene.AddNode("TakeLock", take), "Lock"));
    auto* set = animtest::make<PAnimationSet>(database, "TakeSet");
    for (const char* clip : {"Take_Intro", "Take_Wait", "Take_Extro"})
        set->addAnimation(animtest::makeMoveClip(database, clip, "TakeBone", {0.0f, 1.0f}));
    set->rebuild();
    take->addUserData(set, nullptr);
    scene.AddTemplate("Animation_Root", "TakeIcon", {});
    return scene.Save();
}

class CSelectorIconTest : public GeometryHooks, public chartest::CharacterFixture {
protected:
    CSelectorIconTest()
    {
        m_root.WriteFile("World/Desk/Desk.ZAVZ", WriteDesk());
        m_root.WriteFile("UI/HSelector/HSelector.ZAVZ", WriteScreen());
        m_items = KdCreateSingleton<CItemManager>();
        CreateSceneItemPools();
        const int32_t group = m_items->CreateGroup("ItemGame");
        const std::string table = itemtest::ItemTable({{"Letter", "Desk", "Take", "1", "1"}});
        KdDictionary* dictionary = KdDictionaryManager::GetInstance()->Add(
            KdDictionary::CopyOf(table.data(), uint32_t(table.size()), "IconItems"));
        EXPECT_TRUE(m_items->AddTable(group, dictionary));
        m_items->ResetGroupState(group);
        m_clock.DriveFrameDuration();
    }
    ~CSelectorIconTest() override
    {
        Zaviz::setAnimationClock(0.0f);
        m_arena.reset();
        CSelectorHud::SetCurrent(nullptr);
        m_hud.Unbind();
        m_screen.Release();
        DestroySceneItemPools();
        KdDestroySingleton<CItemManager>();
    }
    // Frames with the mouse at (x, 0); the clocks move before each step.
    void Frames(int count, float x)
    {
        CSelectorInput input;
        input.deviceType = 1;
        input.mouseX = x;
        input.toolChanged = true;
        for (int i = 0; i < count; ++i) {
            m_clock.Advance();
            Zaviz::setAnimationClock(float(m_clock.GetAnimationSeconds()));
            m_arena->GetSelector()->Step(true, input);
        }
    }

    CItemManager* m_items = nullptr;
    qorvtest::FrameStep m_clock{250.0f};
    CHSelector m_screen;
    CSelectorHud m_hud;
    std::unique_ptr<IconArena> m_arena;
};

} // namespace

TEST_F(CSelectorIconTest, TheHoveredItemsIconPlaysInWaitsAndLeaves)
{
    ASSERT_TRUE(m_screen.Load(KdLoader::DefaultLoadOptions));
    m_hud.Bind(m_screen.GetDatabase(), m_screen.GetDatabase(), nullptr, nullptr);
    m_hud.selectorScreen = &m_screen;
    CSelectorHud::SetCurrent(&m_hud);
    KdAnimatedObject* take = m_screen.FindAnimatedObject("Take");
    ASSERT_NE(take, nullptr);
    PNode* lock = FindChildByColladaName(take->GetRootNode(), "Lock");
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(m_hud.iconRoot, nullptr);
    EXPECT_FALSE(take->GetRootNode()->isEnabled()) << "the bind switches the icons off";

    m_arena = std::make_unique<IconArena>();
    ASSERT_TRUE(m_arena->LoadScene(CScene::kKindWorld, "Desk", false));
    m_arena->CSceneInteraction::OnLoaded();
    CSelector* selector = m_arena->GetSelector();
    selector->SetEnabled(true);
    m_arena->SetForeground(true);
    Frames(2, 0.0f);
    ASSERT_NE(selector->GetHovered(), nullptr);
    Frames(1, 0.0f);
    ASSERT_TRUE(selector->IsIn(selector->m_introState));
    EXPECT_TRUE(take->GetRootNode()->isEnabled());
    EXPECT_FALSE(lock->isEnabled()) << "the letter is not locked";
    EXPECT_EQ(take->GetCurrentAnimation(), take->FindAnimation("Intro"));

    // The one-second intro runs out, then the wait loops.
    Frames(5, 0.0f);
    EXPECT_TRUE(selector->IsIn(selector->m_introState)) << "a frame past the intro's end";
    Frames(1, 0.0f);
    EXPECT_TRUE(selector->IsIn(selector->m_waitState));
    EXPECT_EQ(take->GetCurrentAnimation(), take->FindAnimation("Wait"));

    // The cursor leaves (the state sees it a frame later): the extro plays
    // out, then the icons go.
    Frames(2, 0.9f);
    EXPECT_TRUE(selector->IsIn(selector->m_extroState));
    EXPECT_EQ(take->GetCurrentAnimation(), take->FindAnimation("Extro"));
    Frames(8, 0.9f);
    EXPECT_TRUE(selector->IsIn(selector->m_shownState) || selector->IsIn(selector->m_hiddenState));
    EXPECT_FALSE(take->GetRootNode()->isEnabled());
}

} // namespace cselectoricontest
