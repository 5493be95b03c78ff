// A user-interface scene (kind 2) of the demo data root, "UI/IBack", loaded
// as a resource screen over the framework's loader, files, tables, fonts
// and text textures and drawn by the recording render interface: what it
// binds, its appear and disappear through the screen's clips on the
// animation clock, its draws, and what its unload gives back.
#include "game/scene/scene/CScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdFontManager.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tools/dataroot/KdDemoDataRoot.h"

// This file's own names, apart from those of the files built with it.
namespace cscenetest {

namespace {

class CSceneTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Zaviz::PAnimationEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(Zaviz::PGeometryEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
        MediaDataRoot::SetUp();
        // The demo root's standard folder is the search folder "Common".
        qorvtest::TempDir demo;
        KdDemoDataRoot builder;
        ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), demo.Path())) << builder.GetError();
        std::filesystem::copy(demo.File("CrossPlatform/Common/Standard"), m_root.File("Common"),
                              std::filesystem::copy_options::recursive);
        Zaviz::setAnimationNetworkScratch(m_scratch.data(), uint32_t(m_scratch.size()));
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Create();
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
        m_fonts = KdCreateSingleton<KdFontManager>();
        m_fonts->LoadAllFonts();
        // The menus' item table, whose "TitleLamp" starts hidden.
        m_items = KdCreateSingleton<CItemManager>();
        ASSERT_TRUE(m_items->LoadGroup("ItemMenu"));
        m_items->ResetGroupState(m_items->FindGroup("ItemMenu"));
        CreateSceneItemPools();
    }
    void TearDown() override
    {
        DestroySceneItemPools();
        KdDestroySingleton<CItemManager>();
        KdDestroySingleton<KdFontManager>();
        if (m_textures)
            m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        KdDestroySingleton<KdUIManager>();
        KdAnimatedObjectPool::Destroy();
        Zaviz::setAnimationClock(0.0f);
        Zaviz::setAnimationNetworkScratch(nullptr, 0);
        MediaDataRoot::TearDown();
    }
    // Updates of a quarter second on the animation clock until the
    // condition holds; false after 40.
    template <class Condition> bool UpdateUntil(CScene& scene, Condition condition)
    {
        for (int frame = 0; frame < 40; ++frame) {
            m_clock += 0.25f;
            Zaviz::setAnimationClock(m_clock);
            scene.Update();
            if (condition())
                return true;
        }
        return false;
    }
    std::vector<std::string> Draws()
    {
        std::vector<std::string> draws;
        for (const std::string& call : m_device.GetCalls()) {
            if (call.rfind("drawArrays", 0) == 0 || call.rfind("bindTexture", 0) == 0)
                draws.push_back(call);
        }
        return draws;
    }

    std::vector<Zaviz::PAnimationSlotValue> m_scratch = std::vector<Zaviz::PAnimationSlotValue>(4096);
    float m_clock = 0.0f;
    Zaviz::PRecordingRenderInterface m_device{1280, 720};
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    KdFontManager* m_fonts = nullptr;
    CItemManager* m_items = nullptr;
};

} // namespace

TEST_F(CSceneTest, AUserInterfaceSceneBindsItsScreenAppearsDrawsDisappearsAndUnloads)
{
    CScene scene;
    ASSERT_TRUE(scene.Load(CScene::kKindUserInterface, "IBack", nullptr, nullptr));
    EXPECT_STREQ(scene.GetName(), "IBack");
    EXPECT_EQ(scene.GetKind(), CScene::kKindUserInterface);
    EXPECT_NE(FindDatabase("IBack.ZAVZ"), 0u);
    KdResourceUserInterface* screen = scene.GetUserInterface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(static_cast<KdMultiAnimObject*>(screen), scene.GetAnimatedObject());
    auto* title = static_cast<KdUIText*>(screen->FindControl("Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->GetText(), "Quindarrow") << "the UI text table's \"Title\"";
    EXPECT_NE(scene.GetAnimatedObject()->FindAnimatedObject("Root"), nullptr);
    scene.StartEntities();
    EXPECT_EQ(scene.GetAnimatedObjectListCount(), scene.GetAnimatedObject()->GetAnimatedObjectCount());
    EXPECT_GE(scene.GetAnimatedObjectListCount(), 1u);

    // Appear plays "Root_Intro" (one second), then the screen idles.
    screen->Appear();
    EXPECT_TRUE(screen->IsVisible());
    EXPECT_TRUE(screen->IsInAppear());
    ASSERT_TRUE(UpdateUntil(scene, [&] { return screen->IsInIdle(); })) << "the Intro never ended";
    EXPECT_GE(m_clock, 1.0f);

    // The background quad with its texture, the sky box node's quad, then
    // the title's line with its text texture: one draw each; the stand's
    // and the marker's textures before the sky box's (their quads draw
    // indexed).
    m_device.beginScene(3);
    scene.Render(false);
    m_device.endScene();
    const std::vector<std::string> draws = Draws();
    ASSERT_EQ(draws.size(), 8u) << ::testing::PrintToString(draws);
    EXPECT_EQ(draws[0], "bindTexture IBackTexture");
    EXPECT_EQ(draws[1], "drawArrays 5 0 4");
    EXPECT_EQ(draws[2], "bindTexture TitleStandTexture");
    EXPECT_EQ(draws[3], "bindTexture TitleMarkerTexture");
    EXPECT_EQ(draws[4], "bindTexture SkyBoxTexture");
    EXPECT_EQ(draws[5], "drawArrays 5 0 4");
    EXPECT_EQ(draws[6].rfind("bindTexture TextTexture_", 0), 0u) << draws[6];
    EXPECT_EQ(draws[7], "drawArrays 5 0 4");

    // The lamp, an item of the table, shows once its row is visible.
    ItemReference lamp;
    ASSERT_TRUE(m_items->FindItem("TitleLamp", &lamp));
    ASSERT_NE(scene.FindSceneItem(lamp), nullptr);
    m_items->SetVisible(lamp, true);
    scene.Update();
    m_device.ClearCalls();
    m_device.beginScene(3);
    scene.Render(false);
    m_device.endScene();
    const std::vector<std::string> lit = Draws();
    ASSERT_EQ(lit.size(), 10u) << ::testing::PrintToString(lit);
    EXPECT_EQ(lit[8], "bindTexture TitleLampTexture");

    // Disappear plays "Root_Extro" and the screen leaves its states.
    screen->Disappear();
    EXPECT_TRUE(screen->IsInDisappear());
    ASSERT_TRUE(UpdateUntil(scene, [&] { return !screen->IsInDisappear(); })) << "the Extro never ended";

    scene.Unload();
    EXPECT_FALSE(scene.IsLoaded());
    EXPECT_EQ(scene.GetUserInterface(), nullptr);
    EXPECT_STREQ(scene.GetName(), "");
    EXPECT_EQ(FindDatabase("IBack.ZAVZ"), 0u) << "the unload gives the database back";
    EXPECT_TRUE(Fatal().empty());
}

TEST_F(CSceneTest, ScenesOfAKindAndANameOfOnePathComponentLoadFromTheirFolder)
{
    struct Case {
        const char* label;
        int32_t kind;
        const char* name;
    };
    const Case cases[] = {
        {"a mini-game scene the root lacks", CScene::kKindMiniGame, "IBack"},
        {"a world scene the root lacks", CScene::kKindWorld, "IBack"},
        {"no kind", 3, "IBack"},
        {"a name that climbs out", CScene::kKindUserInterface, ".."},
        {"a name with a folder", CScene::kKindUserInterface, "IBack/IBack"},
        {"no name", CScene::kKindUserInterface, nullptr},
    };
    for (const Case& c : cases) {
        CScene scene;
        EXPECT_FALSE(scene.Load(c.kind, c.name, nullptr, nullptr)) << c.label;
        EXPECT_FALSE(scene.IsLoaded()) << c.label;
        EXPECT_EQ(scene.GetUserInterface(), nullptr) << c.label;
    }
    EXPECT_STREQ(CScene::GetFolderFormat(CScene::kKindUserInterface), "UI/%s");
    EXPECT_STREQ(CScene::GetFolderFormat(CScene::kKindMiniGame), "MiniGame/%s");
    EXPECT_EQ(CScene::GetFolderFormat(7), nullptr);
    EXPECT_TRUE(Fatal().empty());
}

} // namespace cscenetest
