// The loading screens on resource screens: "HLoad" saved by the engine's
// writer into a data root, made through the installed services, its
// progress animations found on the scene's "Root" and played in turn to the
// end, and the hint panel's nodes and text control reached by name.
#include "app/screens/CScreenLoadResourceServices.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include "app/screens/CScreenLoad.h"
#include "app/screens/CScreenLoadType.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/math/Matrix4.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/UIScene.h"

// This file's own names, apart from those of the files built with it.
namespace cscreenloadresourceservicestest {

namespace {

// Drops each message; the tests ask for scenes, nodes and animations that do not exist.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class CScreenLoadResourceServicesTest : public qorvtest::MediaDataRoot {
protected:
    // The animated object pool and the UI manager are made before the services are installed,
    // since the loading screens are built on them. The animation clock is pinned at 10 seconds, so
    // animations advance only when a test sets a later time.
    void SetUp() override
    {
        Zaviz::PAnimationEngine::addHooks();
        KdMediaEngine::addHooks();
        MediaDataRoot::SetUp();
        m_previousLog = KdLog::GetCurrent();
        KdLog::SetCurrent(&m_log);
        KdAnimatedObjectPool::Create();
        Zaviz::setAnimationClock(10.0f);
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        CScreenLoadServices::Install(&m_services);
    }
    // Takes things down in the reverse order, services first, so that no loading screen can be
    // made on a UI manager that is gone. The previous log is put back because m_log dies with the
    // fixture.
    void TearDown() override
    {
        CScreenLoadServices::Install(nullptr);
        m_ui->Shutdown();
        KdDestroySingleton<KdUIManager>();
        Zaviz::setAnimationClock(0.0f);
        KdAnimatedObjectPool::Destroy();
        KdLog::SetCurrent(m_previousLog);
        MediaDataRoot::TearDown();
    }
    // "UI/HLoad/HLoad.ZAVZ": two progress animations and the hint panel.
    void SaveLoadScreen()
    {
        Save("UI/HLoad", "HLoad.ZAVZ", [](Zaviz::PDatabase* database) {
            qorvtest::UISceneOptions options;
            // The set holds the progress animations and the animated
            // object's own void animation.
            options.pose = options.intro = options.wait = options.extro = false;
            // The tests expect these to play in the order of their final numbers, 0 and then 1.
            options.clips = {"Progress_NoLoopSkip_0", "Progress_NoLoopNoSkip_1"};
            qorvtest::UIScene scene = qorvtest::MakeUIScene(database, options);
            // The three nodes share x = 10 and differ in z, so a z read back tells which node it
            // came from.
            const struct {
                const char* name;
                float z;
            } nodes[] = {{"InfoRoot", 0.0f},
                         {"InfoRootInvisiblePosition", -300.0f},
                         {"InfoRootVisiblePosition", 200.0f}};
            for (const auto& node : nodes) {
                // The node's own name gets a "Node" suffix while its Collada name stays plain:
                // "InfoRootNode" against "InfoRoot". The tests look up the plain name, so a lookup
                // that used the node's own name would fail.
                Zaviz::PNode* made =
                    animtest::make<Zaviz::PNode>(database, (std::string(node.name) + "Node").c_str());
                animtest::setColladaName(database, made, node.name);
                Matrix4 transform = Matrix4::constructIdentity();
                transform.setTranslation(Vector3::constructXYZ(10.0f, 0.0f, node.z));
                made->setLocalTransform(transform);
                scene.sceneRoot->addChild(made);
            }
            Zaviz::PRenderNode* info = nullptr;
            // Hands back the render node through the last argument; it then gets the Collada name
            // by which the text control is found.
            qorvtest::MakeTextLines(scene.sceneRoot, "InfoTextNode", 1, &info);
            animtest::setColladaName(database, info, "InfoText");
            qorvtest::AddTextNodeTemplate(database, scene.sceneRoot, "InfoTextNode", "NONE");
        });
    }

    Zaviz::PRecordingRenderInterface m_device{64, 64};
    KdUIManager* m_ui = nullptr;
    CScreenLoadResourceServices m_services;
    QuietLog m_log;
    KdLog* m_previousLog = nullptr;
};

} // namespace

TEST_F(CScreenLoadResourceServicesTest, TheLoadingScreenPlaysItsProgressAnimationsOnTheScenesRoot)
{
    // Has to come before CreateType, which loads the scene from the data root.
    SaveLoadScreen();
    CScreenLoad screen;
    ASSERT_TRUE(screen.CreateType(CScreenLoad::kTypeLoad));
    EXPECT_FALSE(screen.CreateType(CScreenLoad::kTypeLogo)) << "no \"ILogo\" scene";
    auto* type = static_cast<CScreenLoadType*>(screen.GetType(CScreenLoad::kTypeLoad));
    // The cast holds because the fixture installed the resource services, whose user interfaces
    // are of this type.
    auto* ui = static_cast<CScreenLoadResourceUserInterface*>(type->GetUserInterface());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->GetAnimationCount(), 3) << "two progress animations and the void one";
    KdAnimatedObject* root = ui->GetScreen().GetRootAnimatedObject();
    ASSERT_NE(root, nullptr);

    screen.SetCurrentType(CScreenLoad::kTypeLoad);
    screen.Show();
    EXPECT_TRUE(ui->GetScreen().IsVisible());
    // Show alone starts the first animation, before any Update. The clip's name carries the prefix
    // of the node it plays on, "Root".
    EXPECT_STREQ(root->GetCurrentAnimation()->getName(), "Root_Progress_NoLoopSkip_0");
    EXPECT_FALSE(screen.IsDone());
    EXPECT_FALSE(m_services.IsValidationPressed()) << "no user commands";
    // From 10.0 to 11.1 the first clip runs out, and a single Update moves on to the second.
    // Another 1.1 seconds, to 12.2, end that one too, and with no progress animation left the
    // screen is done.
    Zaviz::setAnimationClock(11.1f);
    screen.Update();
    EXPECT_STREQ(root->GetCurrentAnimation()->getName(), "Root_Progress_NoLoopNoSkip_1");
    EXPECT_FALSE(screen.IsDone());
    Zaviz::setAnimationClock(12.2f);
    screen.Update();
    EXPECT_TRUE(screen.IsDone());
    // Forgets the calls made so far, so the count below belongs to this Render alone.
    m_device.ClearCalls();
    screen.Render();
    EXPECT_GT(m_device.CountCalls("clear"), 0) << "the screen is drawn";
    screen.Hide();
    EXPECT_FALSE(ui->GetScreen().IsVisible());
    // The database must go with the type, while the screen object itself is still alive.
    screen.DeleteType(CScreenLoad::kTypeLoad);
    EXPECT_EQ(FindDatabase("HLoad.ZAVZ"), 0u);
}

TEST_F(CScreenLoadResourceServicesTest, TheHintPanelReachesItsNodesAndTextByName)
{
    SaveLoadScreen();
    // Built directly from the scene's name, without a CScreenLoad around it, so the test does the
    // loading and the release itself.
    CScreenLoadResourceUserInterface ui("HLoad");
    ASSERT_TRUE(ui.Load());
    float visible[3] = {};
    ASSERT_TRUE(ui.GetNodeTranslation("InfoRootVisiblePosition", visible));
    EXPECT_EQ(visible[0], 10.0f);
    EXPECT_EQ(visible[2], 200.0f);
    // A failed lookup must leave the array as it was: the next call still passes the translation
    // read above, and the z of 200 checked after it depends on that.
    EXPECT_FALSE(ui.GetNodeTranslation("NoSuchNode", visible));
    ui.SetNodeTranslation("InfoRoot", visible);
    float moved[3] = {};
    ASSERT_TRUE(ui.GetNodeTranslation("InfoRoot", moved));
    // InfoRoot was saved at z = 0, so 200 can only come from the call above.
    EXPECT_EQ(moved[2], 200.0f);

    auto* text = static_cast<KdUIText*>(ui.GetScreen().FindControl("InfoText"));
    ASSERT_NE(text, nullptr);
    ui.SetText("InfoText", "A hint");
    ASSERT_EQ(text->GetLayout()->GetTotalLines(), 1u);
    EXPECT_STREQ(text->GetLayout()->GetLine(0), "A hint");
    ui.SetTextEnabled("InfoText", false);
    EXPECT_FALSE(text->IsEnabled());
    // Disabling the control must reach its scene node as well, and enabling it must bring the node
    // back.
    EXPECT_FALSE(text->GetNode()->isEnabled());
    ui.SetTextEnabled("InfoText", true);
    EXPECT_TRUE(text->GetNode()->isEnabled());
    // Unknown names are tolerated: setting a text or playing an animation that the scene lacks
    // must simply return.
    ui.SetText("NoSuchText", "ignored");
    EXPECT_FALSE(ui.HasAnimation("Progress_Loop_0"));
    ui.PlayAnimation("Progress_Loop_0", true);
    ui.Release();
}

} // namespace cscreenloadresourceservicestest
