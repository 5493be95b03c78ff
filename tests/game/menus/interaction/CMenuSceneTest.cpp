// The menus with real user-interface scenes: copies of the demo's title
// screen "UI/IBack" under other names, loaded over the framework's loader,
// files, tables, fonts and text textures. The generic menu's two scene
// slots (a third load is refused until one is freed), and the screen
// operations on the scene's text control "Title": colour and alpha keep each
// other, and a control or node the screen lacks is skipped.
#include "game/menus/interaction/CMenuInteractionGeneric.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdFontManager.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/game/menus/interaction/MenuTestSupport.h"
#include "tools/dataroot/KdDemoDataRoot.h"

// This file's own names, apart from those of the files built with it.
namespace cmenuscenetest {

namespace {

// The fixture gives each test a fresh engine, a data root holding three copies of the title
// screen, and the singletons the menu works with. SetUp creates the menu last and TearDown
// destroys it first, so that it lives wholly within the life of the managers, pools and script
// host it uses. A failed ASSERT in SetUp skips the test's body, but TearDown still runs, so
// teardown has to cope with a half-built fixture.
class CMenuSceneTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        // A test before may leave the engine running without the geometry
        // part, whose element the title's sky box needs: it starts afresh.
        if (Zaviz::isInitialised())
            Zaviz::terminate();
        // The parts are hooked in while the engine is down, ahead of the base class's SetUp.
        ASSERT_EQ(Zaviz::PAnimationEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(Zaviz::PGeometryEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
        MediaDataRoot::SetUp();
        // The builder writes into a temporary folder that is local to SetUp, so whatever the tests
        // read later has to be copied into m_root before this function returns.
        qorvtest::TempDir demo;
        KdDemoDataRoot builder;
        ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), demo.Path())) << builder.GetError();
        std::filesystem::copy(demo.File("CrossPlatform/Common/Standard"), m_root.File("Common"),
                              std::filesystem::copy_options::recursive);
        // Folder and file both carry the screen's name, as in UI/IOne/IOne.ZAVZ. Three names are
        // one more than the menu has slots, which gives the refusal test its third scene. A copy
        // that fails throws, and the test fails there.
        for (const char* name : {"IOne", "ITwo", "IThree"}) {
            std::filesystem::create_directories(Data(std::string("UI/") + name));
            std::filesystem::copy_file(Data("UI/IBack/IBack.ZAVZ"),
                                       Data(std::string("UI/") + name + "/" + name + ".ZAVZ"));
        }
        // The engine is handed the vector's own memory, so m_scratch must not be resized while a
        // test runs, and TearDown takes the pointer back before the vector dies.
        Zaviz::setAnimationNetworkScratch(m_scratch.data(), uint32_t(m_scratch.size()));
        // The engine's clock and m_clock both start from zero; Frame then advances the two
        // together.
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Create();
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
        m_fonts = KdCreateSingleton<KdFontManager>();
        m_fonts->LoadAllFonts();
        m_items = KdCreateSingleton<CItemManager>();
        ASSERT_TRUE(m_items->LoadGroup("ItemMenu"));
        CreateSceneItemPools();
        CreateContextCommandPool();
        CreateContextManager();
        m_manager = CQORVContextManager::GetInstance();
        // The host's application machine is set before the host is installed. Its game machine
        // stays null in these tests.
        m_host.application = &m_machine;
        KdLSVirtualMachineQORV::SetHost(&m_host);
        m_generic = std::make_unique<CMenuInteractionGeneric>();
    }
    void TearDown() override
    {
        // The reset has to be explicit: left to the member's own destructor, the menu would die
        // after TearDown, when the context manager and the other singletons are already gone.
        m_generic.reset();
        KdLSVirtualMachineQORV::SetHost(nullptr);
        DestroyContextManager();
        DestroyContextCommandPool();
        DestroySceneItemPools();
        KdDestroySingleton<CItemManager>();
        KdDestroySingleton<KdFontManager>();
        // The pointer is still null when SetUp stopped at an assertion before creating the texture
        // manager.
        if (m_textures)
            m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        KdDestroySingleton<KdUIManager>();
        KdAnimatedObjectPool::Destroy();
        Zaviz::setAnimationClock(0.0f);
        Zaviz::setAnimationNetworkScratch(nullptr, 0);
        MediaDataRoot::TearDown();
    }
    // A frame a quarter second on the animation clock.
    void Frame()
    {
        // Four frames make one second, so the tests' limit of 12 frames allows three seconds.
        // Queued commands are processed before the update, so a start asked for before the frame
        // is handled ahead of that frame's update.
        m_clock += 0.25f;
        Zaviz::setAnimationClock(m_clock);
        m_manager->ProcessCommands();
        m_manager->Update();
    }
    // Answers null when no screen is shown, when it has no "Title", or when that control is not a
    // text. The kind is tested first because static_cast checks nothing itself.
    KdUIText* Title()
    {
        KdUserInterface* screen = m_generic->GetMenuUserInterface();
        KdUIControl* control = screen ? screen->FindControl("Title") : nullptr;
        return control && control->GetKind() == KdUIControl::kKindText ? static_cast<KdUIText*>(control)
                                                                       : nullptr;
    }

    float m_clock = 0.0f;
    std::vector<Zaviz::PAnimationSlotValue> m_scratch = std::vector<Zaviz::PAnimationSlotValue>(4096);
    Zaviz::PRecordingRenderInterface m_device{1280, 720};
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    KdFontManager* m_fonts = nullptr;
    CItemManager* m_items = nullptr;
    CQORVContextManager* m_manager = nullptr;
    qorvtest::RecordingGameMachine m_machine;
    menutest::TestHost m_host;
    std::unique_ptr<CMenuInteractionGeneric> m_generic;
};

} // namespace

TEST_F(CMenuSceneTest, TheGenericMenuHoldsTwoScenesAndRefusesAThirdUntilOneIsFreed)
{
    ASSERT_TRUE(m_generic->LoadMenu("IOne"));
    ASSERT_TRUE(m_generic->LoadMenu("ITwo"));
    EXPECT_FALSE(m_generic->LoadMenu("IThree")) << "both slots are taken";
    // The refused load must leave no entry behind that a later search by name could find.
    EXPECT_EQ(m_generic->FindMenuScene("IThree"), nullptr);
    ASSERT_NE(m_generic->FindMenuScene("ITwo"), nullptr);
    EXPECT_STREQ(m_generic->FindMenuScene("ITwo")->GetName(), "ITwo");
    EXPECT_FALSE(m_generic->UnloadMenu("IThree")) << "not loaded: ignored";
    EXPECT_TRUE(m_generic->UnloadMenu("IOne"));
    EXPECT_EQ(m_generic->FindMenuScene("IOne"), nullptr);
    EXPECT_TRUE(m_generic->LoadMenu("IThree")) << "the freed slot takes it";
    // The scene that took the freed place is now in slot 0, so a slot is reused and the remaining
    // scene need not be unloaded first.
    EXPECT_EQ(m_generic->GetSlotScene(0), m_generic->FindMenuScene("IThree"));
}

// A scene of its own slots (its owner the generic menu) is drawn as the
// menu area's are: the menu's render draws the shown scene's objects.
TEST_F(CMenuSceneTest, TheGenericMenuDrawsTheSceneOfItsSlotThatItShows)
{
    ASSERT_TRUE(m_generic->LoadMenu("IOne"));
    ASSERT_TRUE(m_generic->Play("IOne", 0));
    // The limit makes a menu that never reaches play fail at the next assertion instead of looping
    // for ever.
    for (int frame = 0; frame < 12 && !m_generic->IsInPlay(); ++frame)
        Frame();
    ASSERT_TRUE(m_generic->IsInPlay());
    // The record is emptied so that the count below covers this one Render and nothing drawn
    // earlier.
    m_device.ClearDraws();
    m_generic->Render();
    EXPECT_GE(m_device.GetDraws().size(), 3u) << "the background, the lamp, the title's line...";
    // Without this second clearing, the draws counted above would still be in the record and the
    // final check for an empty one would fail.
    m_device.ClearDraws();
    m_generic->SetFinishedWanted(true);
    for (int frame = 0; frame < 12 && m_generic->GetStackPosition() >= 0; ++frame)
        Frame();
    m_generic->Render();
    EXPECT_TRUE(m_device.GetDraws().empty()) << "nothing once the menu has stopped";
}

// Colour and alpha are set by separate calls, yet read back as one value of four parts. Each
// setter therefore has to carry over the parts it was not given, and the test tries both orders.
TEST_F(CMenuSceneTest, TheShownScenesTextKeepsItsAlphaAsItsColourChangesAndTheReverse)
{
    ASSERT_TRUE(m_generic->LoadMenu("IOne"));
    ASSERT_TRUE(m_generic->Play("IOne", 0));
    Frame();
    ASSERT_EQ(m_generic->GetMenuScene(), m_generic->FindMenuScene("IOne"));
    KdUIText* title = Title();
    ASSERT_NE(title, nullptr);

    m_generic->SetUITextAlpha("Title", 77);
    // Blue is given as 300 to reach past the largest byte. It must be held at 255; keeping just
    // the low eight bits would give 44. The alpha of 77 set before must survive.
    m_generic->SetUITextColor("Title", 10, 20, 300);
    uint32_t r = 0, g = 0, b = 0, a = 0;
    title->GetColor(r, g, b, a);
    EXPECT_EQ((std::vector<uint32_t>{r, g, b, a}), (std::vector<uint32_t>{10, 20, 255, 77}));
    m_generic->SetUITextAlpha("Title", 200);
    title->GetColor(r, g, b, a);
    EXPECT_EQ((std::vector<uint32_t>{r, g, b, a}), (std::vector<uint32_t>{10, 20, 255, 200}));

    // The text holds "% s" and "%s", which a printf-style formatter would take as conversions and
    // for which it would read arguments nobody passed. It has to arrive unchanged.
    m_generic->SetUITextByValue("Title", "100% sure %s");
    ASSERT_NE(title->GetLayout(), nullptr);
    EXPECT_STREQ(title->GetLayout()->GetLine(0), "100% sure %s") << "a script's text is never a format";
    // What the screen lacks is skipped.
    m_generic->SetUITextColor("Nope", 1, 2, 3);
    m_generic->SetMenuNodeVisible("Nope", false);
    // Here the node to be moved is the missing one, while the name it should align to is that of a
    // control the screen has.
    m_generic->AlignMenuNodeToNode("Nope", "Title");
    // A query has to answer something even for a missing node, and that answer is zero.
    EXPECT_EQ(m_generic->GetMenuNodeZ("Nope"), 0.0f);
}

TEST_F(CMenuSceneTest, TheMenuPlaysOnceItsScreensIntroHasEndedAndStopsOnceItsExtroHas)
{
    ASSERT_TRUE(m_generic->LoadMenu("IOne"));
    ASSERT_TRUE(m_generic->Play("IOne", 0));
    // After one frame the clock stands at 0.25, a quarter of the way through the one-second Intro,
    // so the screen must still be appearing.
    Frame();
    // This pointer is used again after the menu has stopped. The test never unloads "IOne" in
    // between.
    KdUserInterface* screen = m_generic->GetMenuUserInterface();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->IsInAppear());
    for (int frame = 0; frame < 12 && !m_generic->IsInPlay(); ++frame)
        Frame();
    EXPECT_TRUE(m_generic->IsInPlay()) << "the one-second Intro has ended";
    EXPECT_TRUE(screen->IsInIdle());
    // Asking to finish does not take the menu off the stack at once: the screen first plays its
    // disappearance, which the next frame shows.
    m_generic->SetFinishedWanted(true);
    Frame();
    EXPECT_TRUE(screen->IsInDisappear());
    for (int frame = 0; frame < 12 && m_generic->GetStackPosition() >= 0; ++frame)
        Frame();
    // A negative stack position means that the menu is no longer on the context stack.
    EXPECT_LT(m_generic->GetStackPosition(), 0);
    EXPECT_FALSE(screen->IsVisible());
}

} // namespace cmenuscenetest
