// The explanation screen over a test game context: its begin and end events
// against the dialogue box's appear and disappear (one second each), the
// restarts when only the dialogue or only the explanation changes, no end
// event while the game itself finishes, and the controller view drawn in a
// third of the window at the box's "ExplanationRenderOffset".
#include "game/menus/explanation/CExplanation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/components/hud/CHDialog.h"
#include "game/components/manager/KdResourceGroupUserInterface.h"
#include "game/menus/explanation/CHExplanation.h"
#include "tests/game/menus/explanation/ScreenFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cexplanationtest {

namespace {

using Events = std::vector<std::string>;

// Fixture for the tests below: one CExplanation attached to the base fixture's game context, with
// two boxes to choose from. Play and the SetWanted calls state what is wanted, Frame moves the
// screen on, and TakeEvents empties the log of sent events, so each check sees only what came
// since the last take.
class CExplanationTest : public screentest::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // The two events whose presence, absence and timing the tests check.
        LoadPack({"OnBeginExplanation", "OnEndExplanation"});
        // The box's lower-left corner at the virtual point (-320, -180): a
        // quarter of the way across and up the screen.
        SaveBox("HDialogExplanation", "HDialogExplanation-Down", "ExplanationRenderOffset", -320.0f, -180.0f);
        // The offset differs from the Down box's, so a view placed by the wrong box would miss the
        // viewport expected below.
        SaveBox("HDialogExplanation", "HDialogExplanation-Up", "ExplanationRenderOffset", 0.0f, 0.0f);
        explanation = std::make_unique<CExplanation>();
        explanation->LoadResources();
        explanation->AttachTo(game);
    }
    void TearDown() override
    {
        // The explanation is attached to the game context, so it goes before the base fixture
        // takes its own state down, the reverse of SetUp.
        explanation.reset();
        ScreenFixture::TearDown();
    }
    // Frames until the condition holds (at most 60); false when it never does.
    template <class Condition> bool FramesUntil(Condition condition)
    {
        // The condition is checked before each frame, so one that already holds costs no frame;
        // the check after the loop covers the state left by the 60th.
        for (int frame = 0; frame < 60; ++frame) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }
    bool BoxInTransition() const
    {
        // No box counts as not in transition, so only a true result also proves that a box exists.
        CHDialogExplanation* box = explanation->GetCurrentDialog();
        return box && box->IsInTransition();
    }

    std::unique_ptr<CExplanation> explanation;
};

// With an empty dialogue Play itself reaches the explain state and sends the begin event; no frame
// is needed.
TEST_F(CExplanationTest, WithoutADialogueItExplainsAtOnceAndFinishingClosesWithoutTheEndEvent)
{
    ASSERT_TRUE(explanation->Play(&machine, "Button_Cross", "", "Down"));
    EXPECT_TRUE(explanation->IsInExplain());
    EXPECT_EQ(TakeEvents(), Events{"OnBeginExplanation Button_Cross"});
    EXPECT_TRUE(explanation->GetPadView()->IsShown());
    // This is only a request: the next Frame acts on it, and with no box to wait for, that one
    // frame closes the screen.
    explanation->SetFinishedWanted(true);
    Frame();
    EXPECT_FALSE(explanation->IsPlaying());
    EXPECT_FALSE(explanation->GetPadView()->IsShown());
    EXPECT_EQ(TakeEvents(), Events{}) << "no end event without a dialogue";
}

TEST_F(CExplanationTest, WithADialogueItBeginsAfterTheBoxAppearedAndEndsAfterItLeft)
{
    ASSERT_TRUE(explanation->Play(&machine, "Button_R1", "Tuto_Line", "Down"));
    EXPECT_TRUE(explanation->IsInDialogIn());
    EXPECT_TRUE(BoxInTransition());
    EXPECT_EQ(TakeEvents(), Events{}) << "the box is still appearing";
    ASSERT_TRUE(FramesUntil([&] { return explanation->IsInExplain(); }));
    EXPECT_FALSE(BoxInTransition());
    EXPECT_EQ(TakeEvents(), Events{"OnBeginExplanation Button_R1"});
    EXPECT_STREQ(explanation->GetDialogId(), "Tuto_Line") << "a name with \"_\" is its own id";

    // The same request with a dialogue only starts the box leaving; the end event waits until the
    // screen stops playing.
    explanation->SetFinishedWanted(true);
    Frame();
    EXPECT_TRUE(explanation->IsInDialogOut());
    EXPECT_TRUE(BoxInTransition());
    EXPECT_EQ(TakeEvents(), Events{}) << "the box is still leaving";
    ASSERT_TRUE(FramesUntil([&] { return !explanation->IsPlaying(); }));
    EXPECT_EQ(TakeEvents(), Events{"OnEndExplanation Button_R1"});
}

TEST_F(CExplanationTest, ChangingOnlyTheDialogueHidesAndShowsTheBoxAndBeginsAgain)
{
    ASSERT_TRUE(explanation->Play(&machine, "Button_Cross", "Tuto_One", "Down"));
    ASSERT_TRUE(FramesUntil([&] { return explanation->IsInExplain(); }));
    // Drops the first begin event, so that the one expected at the end can only come from the
    // restart.
    TakeEvents();
    explanation->SetWantedDialog("Tuto_Two");
    Frame();
    EXPECT_TRUE(explanation->IsInDialogOut()) << "the box leaves first";
    ASSERT_TRUE(FramesUntil([&] { return explanation->IsInDialogIn(); }));
    EXPECT_STREQ(explanation->GetDialogId(), "Tuto_Two");
    // Nothing was sent while the old box left: changing the dialogue is no end of the explanation,
    // so no "OnEndExplanation" appears.
    EXPECT_EQ(TakeEvents(), Events{});
    ASSERT_TRUE(FramesUntil([&] { return explanation->IsInExplain(); }));
    EXPECT_EQ(TakeEvents(), Events{"OnBeginExplanation Button_Cross"}) << "the explanation restarts";
}

TEST_F(CExplanationTest, ChangingOnlyTheIdWithoutADialogueRestartsTheExplanationAtOnce)
{
    ASSERT_TRUE(explanation->Play(&machine, "Button_Cross", "", "Down"));
    TakeEvents();
    // With no box to hide, a single frame takes the new id and begins again, without an end event
    // for the old one.
    explanation->SetWantedUID("Button_L1");
    Frame();
    EXPECT_TRUE(explanation->IsInExplain());
    EXPECT_STREQ(explanation->GetExplanationId(), "Button_L1");
    EXPECT_EQ(TakeEvents(), Events{"OnBeginExplanation Button_L1"});
    EXPECT_STREQ(CHExplanation::GetCameraFor("Button_L1"), "Cam_ButtonLR");
    EXPECT_STREQ(CHExplanation::GetCameraFor("Button_Cross"), "Cam_Default");
}

TEST_F(CExplanationTest, NoEndEventWhileTheGameItselfFinishes)
{
    ASSERT_TRUE(explanation->Play(&machine, "Button_Cross", "Tuto_Line", "Up"));
    ASSERT_TRUE(FramesUntil([&] { return explanation->IsInExplain(); }));
    TakeEvents();
    // Both requests are in place before the next frame. The box still takes its time to leave, but
    // the end event that normally follows is held back.
    game->SetFinishedWanted(true);
    explanation->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !explanation->IsPlaying(); }));
    EXPECT_EQ(TakeEvents(), Events{});
}

TEST_F(CExplanationTest, TheControllerViewIsDrawnInAThirdOfTheWindowAtTheBoxsOffset)
{
    // The dialogue is empty, yet the variant still selects the box whose offset places the view.
    ASSERT_TRUE(explanation->Play(&machine, "Button_Cross", "", "Down"));
    m_device.ClearCalls();
    explanation->RenderView(&m_device, 1280, 720);
    const std::vector<std::string>& calls = m_device.GetCalls();
    // Half of 640 by 360 to the left and below the centre is -0.5 on both axes, so x = 1280 x 0.25
    // = 320 and y = 720 x 0.25 = 180. A third of the window is 426 (from 426.67, cut) by 240.
    const auto first = std::find(calls.begin(), calls.end(), "setViewport 320 180 426 240");
    ASSERT_NE(first, calls.end()) << "the view at (-0.5, -0.5) of the window";
    // The search starts at the view's own call, so a full viewport set before it would not count
    // as the restore.
    EXPECT_NE(std::find(first, calls.end(), "setViewport 0 0 1280 720"), calls.end())
        << "the whole window's viewport comes back";

    explanation->SetFinishedWanted(true);
    Frame();
    m_device.ClearCalls();
    explanation->RenderView(&m_device, 1280, 720);
    EXPECT_EQ(std::count_if(m_device.GetCalls().begin(), m_device.GetCalls().end(),
                            [](const std::string& call) { return call.rfind("setViewport", 0) == 0; }),
              0)
        << "nothing while hidden";
}

TEST_F(CExplanationTest, LongIdsAreCutAndAVariantNeverMatchedTakesTheFirstBox)
{
    // The 300 and 400 characters used here must stay longer than the two limits, or nothing would
    // be cut. One place of each size is kept for the terminating zero.
    const std::string longId(300, 'x');
    ASSERT_TRUE(explanation->Play(&machine, longId.c_str(), "", "Sideways"));
    EXPECT_EQ(std::string(explanation->GetWantedUID()), std::string(CExplanation::kIdSize - 1, 'x'));
    ASSERT_NE(explanation->GetCurrentDialog(), nullptr);
    EXPECT_STREQ(explanation->GetCurrentDialog()->GetName(), "HDialogExplanation-Down");
    // No frame follows, so the cut is made when the name is set, not when it is used.
    explanation->SetWantedDialog(std::string(400, 'd').c_str());
    EXPECT_EQ(std::strlen(explanation->GetWantedDialog()), size_t(CExplanation::kDialogSize - 1));
}

} // namespace

} // namespace cexplanationtest
