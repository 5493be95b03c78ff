/*
 * Checks the frame clock and the timers that run on it. ManualClock replaces the time measurement,
 * so a test chooses a frame length, calls Tick and then reads the step in milliseconds and the
 * rate in frames per second. The fixture installs that clock as the singleton, which is how timers
 * find it without being given a pointer; they advance on Update, by the step of the last Tick. The
 * last two tests run with no clock.
 */
#include "framework/core/KdClock.h"

#include <gtest/gtest.h>

#include "framework/core/KdTimer.h"
#include "framework/core/KdTimerManager.h"

namespace {
// A clock whose next measured frame the test sets.
class ManualClock : public KdClock {
public:
    float measuredMs = 0.0f;
    int recorded = 0;

protected:
    void RecordTime() override { ++recorded; }
    // Stores the raw length; clamping is left to the base class, as the 250 ms frame held to 100
    // ms shows.
    void MeasureStep() override { m_step = measuredMs; }
};

// The clock of one test: made, set as at boot, and destroyed afterwards.
class ClockFixture : public testing::Test {
protected:
    ClockFixture() : clock(*KdCreateSingleton<ManualClock>()) { clock.SetFixedStep(false, 30.0f); }
    // The clock is created as ManualClock but destroyed through KdClock, so both types share one
    // singleton slot. The reference member is dead after this.
    ~ClockFixture() override { KdDestroySingleton<KdClock>(); }
    ManualClock& clock;
};
} // namespace

TEST_F(ClockFixture, StepFollowsTheMeasuredFrameTheClampAndTheFixedRate)
{
    // 41.666668 ms is 1000 / 24, which agrees with the starting rate of 24.
    EXPECT_FLOAT_EQ(clock.GetScaledStep(), 41.666668f) << "first frame before any measure";
    EXPECT_FLOAT_EQ(clock.GetRate(), 24.0f);

    struct Case {
        const char* label;
        bool clamp;
        float maxStep;
        float measuredMs;
        float step;
        float rate;
    };
    // The rate is 1000 divided by the clamped step: 250 ms held to 100 gives 10, not 4. The cases
    // share one clock and their order matters: a step of 0 cannot be divided by, so the last row
    // keeps the 4 left by the row before it.
    const Case cases[] = {
        {"measured frame", false, 0.0f, 20.0f, 20.0f, 50.0f},
        {"clamped long frame", true, 100.0f, 250.0f, 100.0f, 10.0f},
        {"short frame under the clamp", true, 100.0f, 40.0f, 40.0f, 25.0f},
        {"clamp off again keeps a long frame", false, 100.0f, 250.0f, 250.0f, 4.0f},
        {"a frame of no time keeps the last rate", false, 0.0f, 0.0f, 0.0f, 4.0f},
    };
    for (const Case& c : cases) {
        clock.SetClamp(c.clamp, c.maxStep);
        clock.measuredMs = c.measuredMs;
        clock.Tick();
        EXPECT_FLOAT_EQ(clock.GetStep(), c.step) << c.label;
        EXPECT_FLOAT_EQ(clock.GetScaledStep(), c.step) << c.label;
        EXPECT_FLOAT_EQ(clock.GetRate(), c.rate) << c.label;
    }
    EXPECT_EQ(clock.recorded, 5);

    clock.SetFixedStep(true, 30.0f);
    // If this frame were measured, the rate would drop to 2.
    clock.measuredMs = 500.0f;
    clock.Tick();
    EXPECT_TRUE(clock.IsFixed());
    EXPECT_FLOAT_EQ(clock.GetStep(), 1000.0f / 30.0f) << "a fixed clock does not measure";
    EXPECT_FLOAT_EQ(clock.GetRate(), 30.0f);

    clock.SetFixedRate(false, 60.0f);
    EXPECT_FLOAT_EQ(clock.GetRate(), 30.0f) << "an unfixed rate is not stored";
    // The new step of 1000 / 60 is in force at once, without another Tick.
    clock.SetFixedRate(true, 60.0f);
    EXPECT_FLOAT_EQ(clock.GetStep(), 1000.0f / 60.0f);
}

TEST_F(ClockFixture, TimersCountUpAndDownByTheScaledStep)
{
    struct Case {
        const char* label;
        bool countDown;
        float duration;
        float readings[3];
        bool finishedAfter[3];
    };
    // With 400 ms a frame, the third update would take the countdown from 200 to -200 and the
    // count up from 800 to 1200; both stop at their limit and finish there. A duration of 0 is
    // already reached on the first update.
    const Case cases[] = {
        {"count down to zero", true, 1000.0f, {600.0f, 200.0f, 0.0f}, {false, false, true}},
        {"count up to the duration", false, 1000.0f, {400.0f, 800.0f, 1000.0f}, {false, false, true}},
        {"count up with no duration", false, 0.0f, {0.0f, 0.0f, 0.0f}, {true, true, true}},
    };
    clock.SetFixedStep(true, 2.5f); // 400 ms a frame
    clock.Tick();
    for (const Case& c : cases) {
        KdTimer timer;
        timer.SetCountDown(c.countDown);
        timer.SetDuration(c.duration);
        timer.Start();
        for (int frame = 0; frame < 3; ++frame) {
            timer.Update();
            EXPECT_FLOAT_EQ(timer.GetValue(), c.readings[frame]) << c.label << ", frame " << frame;
            EXPECT_EQ(timer.IsFinished(), c.finishedAfter[frame]) << c.label << ", frame " << frame;
        }
    }
}

TEST_F(ClockFixture, PauseStopAndRestart)
{
    clock.SetFixedStep(true, 2.5f);
    clock.Tick();
    KdTimer timer;
    timer.SetDuration(1000.0f);
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetValue(), 0.0f) << "a timer not started does not move";

    // One update before the pause brings the value to 400; the update after it must add nothing.
    timer.Start();
    timer.Update();
    timer.SetPaused(true);
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetValue(), 400.0f) << "paused";

    timer.Start();
    EXPECT_FALSE(timer.IsPaused());
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_FLOAT_EQ(timer.GetValue(), 0.0f) << "start restarts a running timer";

    // This moves the value to 400 again, so the zero after Stop is a real reset.
    timer.Update();
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_FLOAT_EQ(timer.GetValue(), 0.0f);
}

TEST(KdTimer, StartedTimersJoinTheirOwnerListOnce)
{
    // The list is declared outside the block so that it outlives the timers, which unlink
    // themselves on destruction.
    KdTimer::List owners;
    {
        KdTimer first(&owners);
        KdTimer second(&owners);
        first.Start();
        second.Start();
        // A second Start on a listed timer must neither add it again nor move it behind the other.
        first.Start();
        ASSERT_EQ(owners.GetCount(), 2u);
        EXPECT_EQ(*owners.Begin(), &first);
        first.Stop();
        ASSERT_EQ(owners.GetCount(), 1u);
        EXPECT_EQ(*owners.Begin(), &second);
    }
    EXPECT_TRUE(owners.IsEmpty()) << "a running timer leaves its list when destroyed";
}

TEST(KdTimerManager, CreatesFreeStandingTimersAndDestroysNullQuietly)
{
    KdTimerManager* manager = KdCreateSingleton<KdTimerManager>();
    KdTimer* timer = manager->CreateTimer();
    EXPECT_EQ(timer->GetValue(), 0.0f);
    EXPECT_EQ(timer->GetDuration(), 0.0f);
    EXPECT_FALSE(timer->IsRunning() || timer->IsPaused() || timer->IsCountDown());
    timer->Start();
    timer->Update(); // no clock: nothing moves
    EXPECT_EQ(timer->GetValue(), 0.0f);
    manager->DestroyTimer(timer);
    manager->DestroyTimer(nullptr);
    KdDestroySingleton<KdTimerManager>();
}
