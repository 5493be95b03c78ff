// The timer, update and rumble controllers: a count-down raises its end on
// the frame it reaches 0 and every frame after, a count-up of 0 at its first
// update, a paused timer neither moves nor ends; the update controller calls
// the scripts only while its context has the focus; a rumble runs its motors
// for its time, starts again when launched again and rests with its defaults
// when stopped.
#include <gtest/gtest.h>

#include "app/input/FWInputDevice.h"
#include "game/exploration/controllers/CControllerRumble.h"
#include "game/exploration/controllers/CControllerTimer.h"
#include "game/exploration/controllers/CControllerUpdate.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/game/exploration/controllers/ControllerTestSupport.h"
#include "tests/game/exploration/controllers/InputRig.h"

namespace {

class SmallKindsTest : public ::testing::Test {
protected:
    // The clock moves before each update, so every update sees a full step of 100 ms, the first
    // one included.
    template <class T> void Frames(T& controller, int count)
    {
        for (int i = 0; i < count; ++i) {
            m_clock.Advance();
            controller.Update();
        }
    }

    qorvtest::FrameStep m_clock{100.0f};
    qorvtest::ControllerScene m_scene;
    qorvtest::ListeningMachine m_vm;
};

using Heard = std::vector<std::string>;

TEST_F(SmallKindsTest, ACountDownEndsOnTheFrameItReachesZeroAndEveryFrameAfter)
{
    CControllerTimer timer;
    timer.Init(&m_scene, &m_vm);
    // Two seconds are 20 steps of 0.1 s: after 19 frames 0.1 s is left, and the twentieth brings
    // the end.
    timer.Prepare("Fuse", true, 2.0f);
    timer.Start();
    Frames(timer, 19);
    EXPECT_NEAR(timer.GetTime(), 0.1f, 1e-4f);
    EXPECT_TRUE(m_vm.TakeHeard().empty());
    Frames(timer, 1);
    EXPECT_EQ(m_vm.TakeHeard(), Heard{"OnTimerFinished(Fuse)"});
    // An exact comparison: the timer has to rest on 0 itself, not on a small remainder of the
    // float steps. TakeHeard empties the list as it reads it, so the next check sees only the two
    // frames that follow.
    EXPECT_EQ(timer.GetTime(), 0.0f);
    Frames(timer, 2);
    EXPECT_EQ(m_vm.TakeHeard(), (Heard{"OnTimerFinished(Fuse)", "OnTimerFinished(Fuse)"}));
    // A finished timer counts as idle although it goes on reporting; only Stop silences it.
    EXPECT_TRUE(timer.IsIdle());
    timer.Stop();
    Frames(timer, 2);
    EXPECT_TRUE(m_vm.TakeHeard().empty()) << "stopped, it reports nothing";
}

TEST_F(SmallKindsTest, ACountUpOfNothingEndsAtItsFirstUpdateAndAPausedTimerStandsStill)
{
    CControllerTimer timer;
    timer.Init(&m_scene, &m_vm);
    timer.Prepare("Now", false, 0.0f);
    Frames(timer, 1);
    EXPECT_TRUE(m_vm.TakeHeard().empty()) << "not started";
    timer.Start();
    Frames(timer, 1);
    EXPECT_EQ(m_vm.TakeHeard(), Heard{"OnTimerFinished(Now)"});

    // The same controller is prepared again without a Stop in between. One frame takes 0.3 to 0.2,
    // and the ten paused frames would be more than enough to end it if the pause didn't hold.
    timer.Prepare("Slow", true, 0.3f);
    timer.Start();
    Frames(timer, 1);
    timer.SetPaused(true);
    Frames(timer, 10);
    EXPECT_NEAR(timer.GetTime(), 0.2f, 1e-4f);
    EXPECT_FALSE(timer.IsFinished());
    EXPECT_TRUE(m_vm.TakeHeard().empty());
    timer.SetPaused(false);
    // The kept 0.2 needs exactly two steps. One event is heard, so the first of them didn't end
    // it.
    Frames(timer, 2);
    EXPECT_EQ(m_vm.TakeHeard(), Heard{"OnTimerFinished(Slow)"}) << "goes on from the kept value";
    // A restart counts from the duration again.
    timer.Start();
    EXPECT_NEAR(timer.GetTime(), 0.3f, 1e-4f);
}

TEST_F(SmallKindsTest, ATimerNameIsCutAt31AndTheEndOfAFinishingModeStopsIt)
{
    CControllerTimer timer;
    timer.Init(&m_scene, &m_vm);
    RecordingLog log;
    timer.Prepare(std::string(40, 'n').c_str(), false, 1.0f);
    EXPECT_EQ(std::string(timer.GetName()), std::string(31, 'n'));
    EXPECT_EQ(log.lines.size(), 1u);
    timer.Start();
    // The end of a mode stops the timer only when the scene also wants to finish; here it doesn't
    // yet.
    timer.SetModeActive(false);
    EXPECT_TRUE(timer.IsStarted()) << "the context goes on";
    m_scene.m_finishWanted = true;
    timer.SetModeActive(false);
    EXPECT_FALSE(timer.IsStarted());
    timer.Unprepare();
    EXPECT_STREQ(timer.GetName(), "");
}

TEST_F(SmallKindsTest, TheUpdateControllerIsSilentUnderAPopUp)
{
    CControllerUpdate update;
    update.Init(&m_scene, &m_vm);
    Frames(update, 1);
    EXPECT_TRUE(m_vm.TakeHeard().empty()) << "not started";
    update.Start();
    Frames(update, 2);
    EXPECT_EQ(m_vm.TakeHeard(), (Heard{"OnUpdate()", "OnUpdate()"}));
    m_scene.m_canInteract = false;
    // The three frames missed are not made up for: once the focus is back, one frame gives one
    // call.
    Frames(update, 3);
    EXPECT_TRUE(m_vm.TakeHeard().empty());
    m_scene.m_canInteract = true;
    Frames(update, 1);
    EXPECT_EQ(m_vm.TakeHeard(), Heard{"OnUpdate()"});
    m_scene.m_finishWanted = true;
    update.SetModeActive(false);
    Frames(update, 1);
    EXPECT_TRUE(m_vm.TakeHeard().empty()) << "stopped at the end of the mode";
}

class RumbleTest : public SmallKindsTest {
protected:
    // The body runs after the members are made, so m_input has already set up its one pad when
    // Find looks for pad 0.
    RumbleTest()
    {
        m_pad = static_cast<FWInputDevicePad*>(FWInputDevice::Find(FWInputDevice::kPad, 0));
        EXPECT_NE(m_pad, nullptr);
        m_rumble.Init(&m_scene, &m_vm);
    }
    // The two motors' strengths as sent to the pad.
    std::pair<int, int> Motors() const { return {m_pad->GetVibration(0), m_pad->GetVibration(1)}; }
    // Frames the rumble lasts (at most the count).
    int Lasting(int most = 100)
    {
        // The limit ends the loop if a rumble never stops; the result is then the limit and the
        // check on the frame count fails.
        int frames = 0;
        while (m_rumble.IsRumbling() && frames < most) {
            Frames(m_rumble, 1);
            ++frames;
        }
        return frames;
    }

    qorvtest::InputRig m_input{"pads 1\n"};
    FWInputDevicePad* m_pad = nullptr;
    CControllerRumble m_rumble;
};

TEST_F(RumbleTest, ALaunchRunsTheFirstMotorForItsTimeThenBothRest)
{
    m_rumble.SetRumble(true, false, 500);
    m_rumble.Start();
    // The motor runs as soon as Start returns, before any update.
    EXPECT_EQ(Motors(), std::make_pair(250, 0));
    EXPECT_EQ(Lasting(), 5) << "half a second of 100 ms frames";
    EXPECT_EQ(Motors(), std::make_pair(0, 0));
    EXPECT_FALSE(m_rumble.IsStarted());
    // The settings last for one launch. Once the time is over, duration and motors are back at
    // their defaults, so each launch needs its own SetRumble.
    EXPECT_EQ(m_rumble.GetDuration(), CControllerRumble::kDefaultDuration);
    EXPECT_FALSE(m_rumble.GetMotor1());

    m_rumble.SetRumble(false, true, 200);
    m_rumble.Start();
    EXPECT_EQ(Motors(), std::make_pair(0, 125)) << "the second motor at half strength";
    EXPECT_EQ(Lasting(), 2);
    EXPECT_EQ(Motors(), std::make_pair(0, 0)) << "the second motor rests too";
}

TEST_F(RumbleTest, ASecondLaunchCountsItsTimeFromThen)
{
    m_rumble.SetRumble(true, true, 500);
    m_rumble.Start();
    // Three of the five frames have passed. The second launch must give five more, not the two
    // that were left.
    Frames(m_rumble, 3);
    m_rumble.SetRumble(true, true, 500);
    m_rumble.Start();
    EXPECT_EQ(Motors(), std::make_pair(250, 125));
    EXPECT_EQ(Lasting(), 5);
}

TEST_F(RumbleTest, SuspendingOrEndingAModeStopsItAndBringsBackTheDefaults)
{
    struct Case {
        const char* label;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*stop)(CControllerRumble&);
    };
    const Case cases[] = {
        {"suspended", [](CControllerRumble& rumble) { rumble.Suspend(true); }},
        {"the end of a mode", [](CControllerRumble& rumble) { rumble.SetModeActive(false); }},
    };
    for (const Case& c : cases) {
        // Five seconds, and no frame is run in this test, so the rumble can't end by running out
        // of time.
        m_rumble.SetRumble(true, true, 5000);
        m_rumble.Start();
        // The opposite calls, resuming and a mode beginning, must leave a running rumble alone.
        m_rumble.Suspend(false);
        m_rumble.SetModeActive(true);
        EXPECT_TRUE(m_rumble.IsRumbling()) << c.label;
        // No update follows, so the motors have to be set to 0 within the call itself. Unlike the
        // timer, the rumble stops at the end of a mode without m_finishWanted being set.
        c.stop(m_rumble);
        EXPECT_FALSE(m_rumble.IsRumbling()) << c.label;
        EXPECT_EQ(Motors(), std::make_pair(0, 0)) << c.label;
        EXPECT_FALSE(m_rumble.GetMotor1() || m_rumble.GetMotor2()) << c.label;
        EXPECT_EQ(m_rumble.GetDuration(), 1000) << c.label;
    }
}

} // namespace
