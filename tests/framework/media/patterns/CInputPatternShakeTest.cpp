/*
 * Checks the shake patterns, first on a signal the test writes directly, then on scripted stick
 * and sensor input. Play and PatternRig::Collect both run one update a frame and note the frames
 * on which begun, matched and ended were raised, so most expectations are frame numbers. The
 * direct tests create a StepClock before the shake, while the rig creates its own. At 10 ms a
 * frame, a window of 0.1 seconds begun on frame n ends on frame n + 10.
 */
#include "framework/media/patterns/CInputPatternShake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/media/patterns/PatternFixture.h"

namespace {

using Pattern = CInputPattern;
using qorvtest::PatternRig;
using Events = PatternRig::Events;

// A shake whose signal the test writes on the x axis (threshold 100).
class SignalShake : public CInputPatternShake {
public:
    SignalShake() { m_thresholds[0] = m_thresholds[1] = m_thresholds[2] = 100.0f; }
    int32_t GetType() override { return 99; }
    void SetSignal(float x) { m_signal[0] = x; }
};

// Runs the signals one a frame; the frames on which each event was raised.
Events Play(SignalShake& shake, const std::vector<float>& signals)
{
    // Frame numbers restart at 0 on each call, while the shake keeps its state between calls.
    Events events;
    for (size_t frame = 0; frame < signals.size(); ++frame) {
        shake.SetSignal(signals[frame]);
        shake.Update();
        // The three events are tested separately because one frame can raise several: a matching
        // window reports matched and ended together on frame 10.
        if (shake.IsMatched())
            events.matched.push_back(int32_t(frame));
        if (shake.IsBegun())
            events.begun.push_back(int32_t(frame));
        if (shake.IsEnded())
            events.ended.push_back(int32_t(frame));
    }
    return events;
}

TEST(CInputPatternShake, TwoFlipsInTheWindowMatchAtItsEnd)
{
    qorvtest::StepClock clock(10.0f);
    struct Case {
        const char* label;
        std::vector<float> signals;
        float accelerationRequired;
        std::vector<int32_t> matched;
    };
    // Frame 0 starts the window (100 ms: it ends on frame 10).
    const std::vector<float> oneFlick = {200, 200, -200, -200, -200, -200, -200, -200, -200, -200, -200, 0};
    // The sign flips on frames 2 and 3, but the match waits for frame 10. With -100 in place of
    // -200, only the positive samples pass the threshold and no flip is seen.
    const std::vector<float> twoFlips = {200, 200, -200, 200, 200, 200, 200, 200, 200, 200, 200, 0};
    const Case cases[] = {
        {"one flick", oneFlick, 0.0f, {}},
        {"two flips", twoFlips, 0.0f, {10}},
        {"under the acceleration required", twoFlips, 500.0f, {}},
        {"at the threshold a sample is ignored", {200, -100, 200, -100, 200, 0, 0, 0, 0, 0, 0, 0}, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SignalShake shake;
        // The constructor has already set the thresholds, so the cases rely on Reset leaving them
        // alone.
        shake.Reset();
        shake.SetTimeRequired(0.1f);
        shake.SetAccelerationRequired(c.accelerationRequired);
        shake.Start();
        const Events events = Play(shake, c.signals);
        // The signal on frame 11 is 0, so no second window begins after the first.
        EXPECT_EQ(events.begun, std::vector<int32_t>{0}) << c.label;
        EXPECT_EQ(events.matched, c.matched) << c.label;
        EXPECT_EQ(events.ended, std::vector<int32_t>{10}) << c.label;
    }
}

TEST(CInputPatternShake, StopDuringAWindowEndsItWithoutAMatch)
{
    qorvtest::StepClock clock(10.0f);
    SignalShake shake;
    shake.Reset();
    shake.SetTimeRequired(0.1f);
    shake.Start();
    // Two flips are already in when Stop cuts the window short, on its third frame.
    Play(shake, {200, -200, 200});
    shake.Stop();
    EXPECT_TRUE(shake.IsEnded());
    EXPECT_FALSE(shake.IsMatched());
    EXPECT_TRUE(Play(shake, {200, -200}).begun.empty());
}

TEST(CInputPatternStickShake, TheSignalNeedsFourSamplesThenAShakeMatches)
{
    // The stick jumps from side to side every 30 ms (a sample every third frame).
    std::string script = "pads 1\n";
    for (int32_t frame = 0; frame < 60; frame += 3)
        script += std::to_string(frame) + " pad0 axis x " + ((frame / 3) % 2 ? "-255" : "255") + "\n";
    PatternRig rig(script, {"DeviceTypeMouse=0"});
    // Started only acquires the handle; the pattern runs from Start below, once its window is set.
    const int32_t handle = rig.Started(Pattern::kStickShake);
    rig.patterns->SetTimeRequired(handle, 0.1f);
    rig.patterns->Start(handle);
    const Events events = rig.Collect(handle, 60);
    // Samples on frames 2, 5, 8, 11: the first acceleration comes with the fourth.
    ASSERT_FALSE(events.begun.empty());
    EXPECT_EQ(events.begun[0], 11);
    ASSERT_FALSE(events.matched.empty());
    // The window begun on frame 11 lasts 10 frames: 11 + 10 = 21.
    EXPECT_EQ(events.matched[0], 21);
    EXPECT_EQ(rig.patterns->GetStick(handle), 0);
}

TEST(CInputPatternSixaxisShake, TheSensorsLessTheirRestAreTheSignal)
{
    std::string script = "pads 1\n";
    // Against a rest of 512 the readings are +78 and -72, a change of sign every frame.
    for (int32_t frame = 0; frame < 20; ++frame)
        script += std::to_string(frame) + " pad0 sensor 0 " + (frame % 2 ? "440" : "590") + "\n";
    PatternRig rig(script, {"DeviceTypeMouse=0"});
    const int32_t handle = rig.Started(Pattern::kSixaxisShake);
    rig.patterns->SetTimeRequired(handle, 0.1f);
    rig.patterns->Start(handle);
    const Events events = rig.Collect(handle, 20);
    // The second window would end on frame 21, past the 20 frames collected, hence a single match.
    EXPECT_EQ(events.begun, (std::vector<int32_t>{0, 11}));
    EXPECT_EQ(events.matched, std::vector<int32_t>{10});
    EXPECT_EQ(rig.patterns->GetType(handle), Pattern::kSixaxisShake);
}

TEST(CInputPatternSixaxisShake, TheYAxisNeeds150FromRest)
{
    // 600 and 430 lie 88 and 82 from 512, both short of 150.
    PatternRig still("pads 1\n0 pad0 sensor 1 600\n1 pad0 sensor 1 430\n", {"DeviceTypeMouse=0"});
    const int32_t quiet = still.Started(Pattern::kSixaxisShake);
    still.patterns->Start(quiet);
    EXPECT_TRUE(still.Collect(quiet, 4).begun.empty());
}

} // namespace
