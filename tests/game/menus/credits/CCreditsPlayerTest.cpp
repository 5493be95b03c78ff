// The credits on a written "HCredits" scene and "Credits" table over a test
// game: the fields up to the first missing name, a line crossing the top
// mark shown again at the bottom mark with the next row's text, size and
// colour, a colour that is not four numbers shown white, Cancel ignored
// under a pop-up, and the hand-over once the text has faded ("OnNextContext"
// unless the context below is finishing).
#include "game/menus/credits/CCreditsPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/context/CContextGuided.h"
#include "framework/core/KdDictionary.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuidePools.h"
#include "game/menus/credits/CHCredits.h"
#include "game/menus/guide/CGuideManager.h"
#include "tests/game/menus/explanation/ScreenFixture.h"
#include "tests/game/menus/guide/RecordingGuideHud.h"
#include "tests/support/game/FrameStep.h"

// This file's own names, apart from those of the files built with it.
namespace ccreditsplayertest {

namespace {

class TestCommands : public KdUserCommandManagerQORV {
public:
    bool IsCommandPressed(int32_t command) override { return command == pressed; }
    int32_t pressed = -1;
};

// The first line the field shows.
std::string Shown(const KdUIText* text)
{
    const char* line = text && text->GetLayout() ? text->GetLayout()->GetLine(0) : nullptr;
    return line ? line : "";
}

float HeightOf(const KdUIText* text)
{
    return text->GetNode()->getLocalTransform().col[3].z;
}

IGuideHud* MakeHud()
{
    return new guidetest::RecordingGuideHud();
}

class CCreditsPlayerTest : public screentest::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        LoadPack({"OnNextContext/2"});
        commands = KdCreateSingleton<TestCommands>();
        // Fields 00 to 02 (03 is missing, so 04 is never used), 100 units
        // apart below the top mark at 300; the bottom mark at -300.
        Save("UI/HCredits", "HCredits.ZAVZ", [](Zaviz::PDatabase* database) {
            qorvtest::UISceneOptions options;
            options.intro = options.wait = options.extro = false;
            qorvtest::UIScene scene = qorvtest::MakeUIScene(database, options);
            const float heights[] = {200.0f, 100.0f, 0.0f, 0.0f, -100.0f};
            for (int field : {0, 1, 2, 4}) {
                const std::string node = "Field" + std::to_string(field) + "Node";
                Zaviz::PRenderNode* render = nullptr;
                qorvtest::MakeTextLines(scene.sceneRoot, node.c_str(), 1, &render);
                char name[16];
                std::snprintf(name, sizeof(name), "TextField%02d", field);
                animtest::setColladaName(database, render, name);
                Matrix4 local = Matrix4::constructIdentity();
                local.col[3].z = heights[field];
                render->setLocalTransform(local);
                qorvtest::AddTextNodeTemplate(database, scene.sceneRoot, node.c_str(), "NONE");
            }
            for (auto [name, z] : {std::pair{"MarkTop", 300.0f}, std::pair{"MarkBottom", -300.0f},
                                   std::pair{"DarkBackground", 0.0f}}) {
                auto* node = animtest::make<Zaviz::PNode>(database, (std::string(name) + "Node").c_str());
                animtest::setColladaName(database, node, name);
                Matrix4 local = Matrix4::constructIdentity();
                local.col[3].z = z;
                node->setLocalTransform(local);
                scene.sceneRoot->addChild(node);
            }
        });
        // Column 0 names the line; the text, font, size and colour follow.
        m_root.Write("Common/Dictionary/UI/Credits.txt", "Id\tText\tFont\tSize\tColor\r\n"
                                                         "L0\tDirected by\tDefault\t40\t1,0,0,1\r\n"
                                                         "L1\tAda\tDefault\t30\t0,1,0,1\r\n"
                                                         "L2\tGrace\tDefault\t20\toops\r\n"
                                                         "L3\tLinus\tDefault\t50\t0,0,1,1\r\n");
        MakeGuide();
        credits = std::make_unique<CCreditsPlayer>();
    }
    // The guide on a recording HUD, when a test wants it; made before the
    // credits, so that their layout has its "Default" group.
    virtual void MakeGuide() {}
    void TearDown() override
    {
        credits.reset();
        KdDestroySingleton<KdUserCommandManager>();
        ScreenFixture::TearDown();
    }
    void Step()
    {
        clock.Advance();
        Frame();
    }
    CHCredits* Hud() const { return credits->GetHud(); }
    bool Active() const { return credits->GetStackPosition() >= 0; }

    qorvtest::FrameStep clock{1000.0f / 60.0f};
    TestCommands* commands = nullptr;
    std::unique_ptr<CCreditsPlayer> credits;
};

TEST_F(CCreditsPlayerTest, FieldsUpToTheFirstMissingOneScrollAndALineAtTheTopComesBackAtTheBottom)
{
    ASSERT_TRUE(credits->Play(true));
    Frame();
    ASSERT_TRUE(Active());
    ASSERT_NE(Hud(), nullptr);
    ASSERT_EQ(Hud()->GetFieldCount(), 3) << "TextField03 is missing";
    ASSERT_NE(Hud()->GetTable(), nullptr);
    EXPECT_EQ(Hud()->GetTable()->GetRowCount(), 4);
    EXPECT_EQ(Shown(Hud()->GetField(0)), "Directed by");
    EXPECT_EQ(Shown(Hud()->GetField(2)), "Grace");
    uint32_t r = 0, g = 0, b = 0, a = 0;
    Hud()->GetField(2)->GetColor(r, g, b, a);
    EXPECT_EQ((std::vector<uint32_t>{r, g, b, a}), (std::vector<uint32_t>{255, 255, 255, 255}))
        << "\"oops\" is no colour: white";

    // Field 0 rises from 200 to the top mark at 300 in 100 / 60 s.
    int frames = 0;
    while (HeightOf(Hud()->GetField(0)) < 300.0f && frames < 200) {
        Step();
        ++frames;
    }
    EXPECT_NEAR(frames, 100, 1);
    EXPECT_EQ(Shown(Hud()->GetField(0)), "Directed by") << "at the mark, not yet recycled";
    Step();
    EXPECT_NEAR(HeightOf(Hud()->GetField(0)), -300.0f + 1.0f, 0.01f) << "at the bottom, risen one frame";
    EXPECT_EQ(Shown(Hud()->GetField(0)), "Linus") << "the next row";
    EXPECT_EQ(Hud()->GetField(0)->GetLayout()->GetParameters().fontSize, 50);
    Hud()->GetField(0)->GetColor(r, g, b, a);
    EXPECT_EQ((std::vector<uint32_t>{r, g, b}), (std::vector<uint32_t>{0, 0, 255}));
    // Field 1 (at 100 + 101 units) reaches the top 99 frames later and takes row 0.
    for (int frame = 0; frame < 100; ++frame)
        Step();
    EXPECT_EQ(Shown(Hud()->GetField(1)), "Directed by") << "after the last row comes row 0";
}

TEST(CHCreditsColourTest, FourNumbersMakeAColourAndAnythingElseWhite)
{
    struct Case {
        const char* label;
        const char* text;
        bool parsed;
        std::vector<uint32_t> rgb;
    };
    const Case cases[] = {
        {"components of 0 to 1", "1, 0.5, 0, 1", true, {255, 128, 0}},
        {"beyond 0 to 1 clamped", "2,-1,inf,1", true, {255, 0, 255}},
        {"not numbers", "oops", false, {255, 255, 255}},
        {"three numbers", "1,1,1", false, {255, 255, 255}},
        {"a number and more", "1,1,1,1 x", false, {255, 255, 255}},
        {"not a number read as one", "nan,nan,nan,nan", false, {255, 255, 255}},
        {"one component not a number", "0,nan,0,1", false, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        uint32_t r = 1, g = 1, b = 1;
        EXPECT_EQ(CHCredits::ParseColour(c.text, r, g, b), c.parsed) << c.label;
        EXPECT_EQ((std::vector<uint32_t>{r, g, b}), c.rgb) << c.label;
    }
}

TEST_F(CCreditsPlayerTest, CancelUnderAPopUpIsIgnoredAndOnTopFadesAndHandsOver)
{
    ASSERT_TRUE(credits->Play(false));
    Frame();
    screentest::TestCover popup;
    manager->PushTop(popup.GetChildIndex(), true);
    commands->pressed = CCreditsPlayer::kCommandCancel;
    Step();
    EXPECT_TRUE(credits->IsPlaying()) << "covered: Cancel is not its";
    manager->PopTop();
    Step();
    EXPECT_TRUE(credits->IsFadingOut());
    commands->pressed = -1;
    EXPECT_TRUE(TakeEvents().empty());
    int frames = 0;
    while (Active() && frames < 600) {
        Step();
        ++frames;
    }
    EXPECT_FALSE(Active());
    EXPECT_GE(frames, 30) << "the text fades first";
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"OnNextContext CreditsPlayer"});
    EXPECT_EQ(credits->GetHud(), nullptr) << "the HUD goes with the credits";
}

// With the guide up and 100 ms frames: the text fades in one frame, and the
// hand-over waits for the Cancel hint's 300 ms slide out.
class CCreditsGuideTest : public CCreditsPlayerTest {
protected:
    void MakeGuide() override
    {
        CGuidePools::Create();
        CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
        CGuideManager::SetHudMaker(&MakeHud);
        guide = KdCreateSingleton<CGuideManager>();
        guide->Load();
        guide->Start();
        clock.SetStepMs(100.0f);
    }
    void TearDown() override
    {
        credits.reset();
        guide->Stop();
        guide->Unload();
        KdDestroySingleton<CGuideManager>();
        CGuideManager::SetHudMaker(nullptr);
        CContextGuided::SetLayoutFunctions(nullptr, nullptr);
        CGuidePools::Destroy();
        CCreditsPlayerTest::TearDown();
    }
    void GuideStep()
    {
        Step();
        guide->Update();
    }

    CGuideManager* guide = nullptr;
};

TEST_F(CCreditsGuideTest, TheHandOverWaitsForTheGuideToGoAfterTheFade)
{
    ASSERT_TRUE(credits->Play(false));
    GuideStep();
    GuideStep();
    ASSERT_TRUE(guide->IsShowing()) << "the Cancel hint shows while the credits play";
    commands->pressed = CCreditsPlayer::kCommandCancel;
    GuideStep();
    commands->pressed = -1;
    ASSERT_TRUE(credits->IsFadingOut());
    GuideStep();
    EXPECT_TRUE(Hud()->IsFaded()) << "alpha keeps 1 - 10 x 0.1 of itself";
    EXPECT_TRUE(guide->IsShowing());
    EXPECT_TRUE(Active()) << "the hint is still sliding out";
    int frames = 0;
    while (Active() && frames < 20) {
        GuideStep();
        ++frames;
    }
    EXPECT_FALSE(Active());
    EXPECT_GE(frames, 2);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"OnNextContext CreditsPlayer"});
}

TEST_F(CCreditsPlayerTest, NoHandOverWhileTheContextBelowFinishes)
{
    ASSERT_TRUE(credits->Play(false));
    Frame();
    game->SetFinishedWanted(true);
    credits->SetFinishedWanted(true);
    for (int frame = 0; frame < 600 && Active(); ++frame)
        Step();
    EXPECT_FALSE(Active());
    EXPECT_TRUE(TakeEvents().empty());
}

} // namespace

} // namespace ccreditsplayertest
