// The input listener on a scripted pad over a test game: a command held
// before Play does not end it, both names empty end it only when it is asked
// to finish, presses are ignored while another context covers it, and the
// explanation of the game plays above it while it listens and goes back
// when it closes.
#include "game/menus/listener/CInputListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/menus/explanation/CExplanation.h"
#include "tests/game/exploration/controllers/InputRig.h"
#include "tests/game/menus/explanation/ScreenFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cinputlistenertest {

namespace {

// Pad button 0 is bound to "Validation", button 1 to "Cancel"; the
// script's frames count from 0, one per Step.
class CInputListenerTest : public screentest::ScreenFixture {
protected:
    void Start(const std::string& script)
    {
        rig = std::make_unique<qorvtest::InputRig>("pads 1\n" + script,
                                                   std::vector<const char*>{"DeviceTypeMouse=0"});
        listener = std::make_unique<CInputListener>();
        explanation = std::make_unique<CExplanation>();
        explanation->AttachTo(game);
    }
    void TearDown() override
    {
        listener.reset();
        explanation.reset();
        rig.reset();
        ScreenFixture::TearDown();
    }
    // Input, then the contexts.
    void Step()
    {
        rig->Frame();
        Frame();
    }
    bool Listening() const { return listener->GetStackPosition() >= 0; }

    std::unique_ptr<qorvtest::InputRig> rig;
    std::unique_ptr<CInputListener> listener;
    std::unique_ptr<CExplanation> explanation;
};

TEST_F(CInputListenerTest, ACommandHeldBeforePlayMustGoDownAgain)
{
    Start("1 pad0 button 0 down\n4 pad0 button 0 up\n6 pad0 button 0 down\n");
    Step(); // frame 0
    Step(); // frame 1: held
    ASSERT_TRUE(listener->Play("Validation", "Cancel"));
    EXPECT_GT(listener->GetChannelA(), 0);
    for (int frame = 2; frame <= 5; ++frame) {
        Step();
        EXPECT_TRUE(Listening()) << "frame " << frame;
    }
    Step(); // frame 6: down again
    EXPECT_FALSE(Listening());
}

TEST_F(CInputListenerTest, WithBothNamesEmptyOnlyFinishingEndsIt)
{
    Start("2 pad0 button 0 down\n3 pad0 button 0 up\n3 pad0 button 1 down\n");
    ASSERT_TRUE(listener->Play("", ""));
    EXPECT_EQ(listener->GetChannelA(), CInputListener::kNoChannel);
    EXPECT_EQ(listener->GetChannelB(), CInputListener::kNoChannel);
    EXPECT_EQ(CInputListener::ChannelOf("NoSuchCommand"), 0) << "an unknown name is channel 0";
    for (int frame = 1; frame <= 4; ++frame)
        Step();
    EXPECT_TRUE(Listening()) << "no press ends it";
    listener->SetFinishedWanted(true);
    Step();
    EXPECT_FALSE(Listening());
}

TEST_F(CInputListenerTest, WhileCoveredPressesAreIgnoredAndTheExplanationStops)
{
    Start("2 pad0 button 1 down\n3 pad0 button 1 up\n5 pad0 button 1 down\n");
    ASSERT_TRUE(explanation->Play(&machine, "Button_Cross", "", "Down"));
    ASSERT_TRUE(listener->Play("Validation", "Cancel"));
    Step(); // frame 0: the listener starts and takes the explanation
    ASSERT_TRUE(Listening());
    EXPECT_EQ(explanation->GetParent(), listener.get());
    EXPECT_TRUE(explanation->IsPlaying()) << "it stays on top of its new parent's stack";

    screentest::TestCover cover;
    manager->PushTop(cover.GetChildIndex(), true);
    explanation->SetWantedUID("Button_L1");
    Step(); // frame 1
    Step(); // frame 2: Cancel pressed under the cover
    EXPECT_TRUE(Listening());
    EXPECT_STREQ(explanation->GetExplanationId(), "Button_Cross") << "the explanation does not update";

    manager->PopTop();
    Step(); // frame 3
    EXPECT_STREQ(explanation->GetExplanationId(), "Button_L1") << "uncovered, it goes on";
    Step(); // frame 4
    Step(); // frame 5: Cancel pressed again
    EXPECT_FALSE(Listening());
    EXPECT_EQ(explanation->GetParent(), game) << "the explanation goes back";
    EXPECT_TRUE(explanation->IsPlaying());
}

} // namespace

} // namespace cinputlistenertest
