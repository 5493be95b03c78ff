#include "framework/media/patterns/CInputPatternSixaxis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/KdTimerManager.h"
#include "tests/framework/media/patterns/PatternFixture.h"

namespace {

using Pattern = CInputPattern;
using qorvtest::PatternRig;
using Events = PatternRig::Events;
using Frames = std::vector<int32_t>;

// A sensor reading less its rest value (512) on x, y and z; w stays at rest
// unless given.
struct Reading {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t w = 0;
};

// One pad whose sensors read the readings from frame 0 on, one a frame; the
// last one holds.
std::string SensorScript(const std::vector<Reading>& readings)
{
    std::string script = "pads 1\n";
    for (size_t frame = 0; frame < readings.size(); ++frame) {
        const Reading& r = readings[frame];
        script += std::to_string(frame) + " pad0 sensor " + std::to_string(512 + r.x) + " " +
                  std::to_string(512 + r.y) + " " + std::to_string(512 + r.z) + " " +
                  std::to_string(512 + r.w) + "\n";
    }
    return script;
}

// The reading held for a count of frames.
std::vector<Reading> Hold(const Reading& reading, int32_t frames)
{
    return std::vector<Reading>(static_cast<size_t>(frames), reading);
}

std::vector<Reading> operator+(std::vector<Reading> first, const std::vector<Reading>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A swing along x: readings of 200 alternating in sign.
std::vector<Reading> Swing(int32_t frames)
{
    std::vector<Reading> readings;
    for (int32_t frame = 0; frame < frames; ++frame)
        readings.push_back({frame % 2 ? 200 : -200, 0, 0});
    return readings;
}

// The pattern of a type, set up and started, in a rig with a pad.
struct SensorRig {
    SensorRig(const std::vector<Reading>& readings, int32_t type, int32_t direction, float seconds = 0.0f)
        : rig(SensorScript(readings), {"DeviceTypeMouse=0"})
    {
        handle = rig.Started(type);
        if (direction != Pattern::kNoDirection)
            rig.patterns->SetDirection(handle, direction);
        rig.patterns->SetTimeRequired(handle, seconds);
        rig.patterns->Start(handle);
    }
    Events Collect(int32_t frames) { return rig.Collect(handle, frames); }

    PatternRig rig;
    int32_t handle = -1;
};

// ---- thrust ----

TEST(CInputPatternSixaxisTranslation, AThrustTheWantedWayMatchesAfter200Ms)
{
    // The reading that starts it, twice as much for 10 frames, back for
    // 10 (the attempt's first frame and 200 ms of 10 ms frames), then rest.
    struct Case {
        const char* label;
        int32_t direction;
        Reading reading;
    };
    const Case cases[] = {
        {"left", Pattern::kLeft, {-200, 0, 0}},
        {"right", Pattern::kRight, {200, 0, 0}},
        {"up on y", Pattern::kUp, {0, 100, 0}},
        {"up on z", Pattern::kUp, {0, 0, -100}},
        {"down on y", Pattern::kDown, {0, -300, 0}},
        {"down on z", Pattern::kDown, {0, 0, 300}},
        {"forward on y", Pattern::kForward, {0, -200, 100}},
        {"backward on z", Pattern::kBackward, {0, -100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Reading further{c.reading.x * 2, c.reading.y * 2, c.reading.z * 2};
        SensorRig sensor(Hold(c.reading, 1) + Hold(further, 10) + Hold(c.reading, 10) + Hold({}, 1),
                         Pattern::kSixaxisTranslation, c.direction);
        const Events events = sensor.Collect(40);
        EXPECT_EQ(events.begun, Frames{0});
        EXPECT_EQ(events.matched, Frames{20});
        EXPECT_EQ(events.ended, Frames{20});
    }
}

TEST(CInputPatternSixaxisTranslation, AThrustTheWrongWayEndsWithoutAMatchHoweverLongItsPath)
{
    // Left asked, the pad goes right and shakes there: a long path, a negative total.
    std::vector<Reading> readings;
    for (int32_t frame = 0; frame < 21; ++frame)
        readings.push_back({frame % 2 ? 400 : 200, 0, 0});
    SensorRig sensor(readings + Hold({}, 1), Pattern::kSixaxisTranslation, Pattern::kLeft);
    const Events events = sensor.Collect(40);
    EXPECT_EQ(events.begun, Frames{0});
    EXPECT_EQ(events.ended, Frames{20});
    EXPECT_TRUE(events.matched.empty());
}

TEST(CInputPatternSixaxisTranslation, ReadingsUnderTheThresholdsAndTheRestingHoldsStartNothing)
{
    struct Case {
        const char* label;
        int32_t direction;
        Reading reading;
    };
    const Case cases[] = {
        {"x at 150", Pattern::kLeft, {-150, 0, 0}},
        {"x at 150, swing", Pattern::kLeftRight, {150, 0, 0}},
        {"y beyond, z at 50", Pattern::kUp, {0, 100, 50}},
        {"z beyond, y at 50", Pattern::kDown, {0, 50, 300}},
        {"y beyond, z at 50, depth", Pattern::kForward, {0, 200, 50}},
        {"z beyond, y at 50, depth", Pattern::kForwardBackward, {0, 50, 200}},
        {"lying flat, up", Pattern::kUp, {0, -113, 0}},
        {"lying flat, down", Pattern::kDown, {0, -113, 0}},
        {"lying flat, up and down", Pattern::kUpDown, {0, -113, 0}},
        {"standing, up", Pattern::kUp, {0, 0, 113}},
        {"standing, up and down", Pattern::kUpDown, {0, 0, 113}},
        {"a turning direction", Pattern::kClockwise, {400, 400, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SensorRig sensor(Hold(c.reading, 1), Pattern::kSixaxisTranslation, c.direction, 0.1f);
        EXPECT_TRUE(sensor.Collect(30).begun.empty());
    }
}

TEST(CInputPatternSixaxisTranslation, TheReferenceStaysAcrossAttemptsAndResetClearsIt)
{
    // The same held reading twice: the first thrust travels from 0 and
    // matches; the second starts from the reading the first ended on, has no
    // path and does not match.
    const std::vector<Reading> thrust = Hold({-200, 0, 0}, 21) + Hold({}, 1);
    SensorRig sensor(thrust + thrust, Pattern::kSixaxisTranslation, Pattern::kLeft);
    auto* pattern =
        static_cast<CInputPatternSixaxisTranslation*>(sensor.rig.patterns->GetPattern(sensor.handle));
    EXPECT_EQ(pattern->GetReference(), 0.0f);
    const Events events = sensor.Collect(50);
    EXPECT_EQ(events.begun, (Frames{0, 22}));
    EXPECT_EQ(events.ended, (Frames{20, 42}));
    EXPECT_EQ(events.matched, Frames{20});
    EXPECT_EQ(pattern->GetReference(), 200.0f);

    pattern->SetSpeedLimit(3.0f);
    EXPECT_EQ(pattern->GetSpeedLimit(), 3.0f);
    sensor.rig.patterns->Release(sensor.handle);
    EXPECT_EQ(sensor.rig.patterns->Acquire(Pattern::kSixaxisTranslation), sensor.handle);
    EXPECT_EQ(pattern->GetReference(), 0.0f);
    EXPECT_EQ(pattern->GetSpeedLimit(), 0.0f);
    EXPECT_EQ(pattern->GetDirection(), Pattern::kLeft);
}

// ---- swing ----

TEST(CInputPatternSixaxisTranslation, ASwingThatStaysStillForASecondEndsWithoutAMatch)
{
    SensorRig sensor(Swing(30) + Hold({}, 1), Pattern::kSixaxisTranslation, Pattern::kLeftRight, 3.0f);
    const Events events = sensor.Collect(320);
    EXPECT_EQ(events.begun, Frames{0});
    // Still from frame 30; 1000 ms later the swing is over.
    EXPECT_EQ(events.ended, Frames{130});
    EXPECT_TRUE(events.matched.empty());
}

TEST(CInputPatternSixaxisTranslation, ASwingThatLastsItsWindowMatchesOnceAndGoesBackToIdle)
{
    // A pause of half a second does not end it; the window of one second does.
    SensorRig sensor(Swing(20) + Hold({}, 50) + Swing(31) + Hold({}, 1), Pattern::kSixaxisTranslation,
                     Pattern::kLeftRight, 1.0f);
    const Events events = sensor.Collect(200);
    EXPECT_EQ(events.begun, Frames{0});
    EXPECT_EQ(events.matched, Frames{100});
    EXPECT_EQ(events.ended, Frames{100});
}

TEST(CInputPatternSixaxisTranslation, UpAndDownAndForwardAndBackSwingOnEitherAxis)
{
    struct Case {
        const char* label;
        int32_t direction;
        Reading start;
    };
    const Case cases[] = {
        {"up and down on y", Pattern::kUpDown, {0, 100, 0}},
        {"up and down on z", Pattern::kUpDown, {0, 0, -100}},
        {"forward and back on y", Pattern::kForwardBackward, {0, -200, 100}},
        {"forward and back on z", Pattern::kForwardBackward, {0, -100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SensorRig sensor(Hold(c.start, 11) + Hold({}, 1), Pattern::kSixaxisTranslation, c.direction, 0.1f);
        const Events events = sensor.Collect(30);
        EXPECT_EQ(events.begun, Frames{0});
        EXPECT_EQ(events.matched, Frames{10});
    }
}

// ---- tilt ----

// From rest to a reading offset on one axis in steps of at most 30, so that
// no reading counts as a jump.
std::vector<Reading> Ramp(Reading from, Reading to, int32_t step = 25)
{
    std::vector<Reading> readings;
    auto toward = [step](int32_t& value, int32_t target) {
        if (value < target)
            value = std::min(value + step, target);
        else if (value > target)
            value = std::max(value - step, target);
    };
    while (from.x != to.x || from.y != to.y || from.z != to.z) {
        toward(from.x, to.x);
        toward(from.y, to.y);
        toward(from.z, to.z);
        readings.push_back(from);
    }
    return readings;
}

TEST(CInputPatternSixaxisRotation, ATiltPastTheAngleMatchesOnceUntilThePadPassesLevel)
{
    // Roll (axis 0) follows z: -110 is a clockwise tilt of 1.34 radians.
    const Reading tilted{0, 0, -110};
    const Reading slightly{0, 0, -60};
    const Reading beyondLevel{0, 0, 15};
    std::vector<Reading> readings = Hold({}, 1) + Ramp({}, tilted) + Hold(tilted, 20);
    const int32_t firstTilt = 5; // the frame the ramp reaches -110
    // Back toward level without passing it, and down again: no second match.
    readings = readings + Ramp(tilted, slightly) + Ramp(slightly, tilted);
    // Past level, and down again: a second match.
    readings = readings + Ramp(tilted, beyondLevel) + Ramp(beyondLevel, tilted);
    const int32_t secondTilt = static_cast<int32_t>(readings.size()) - 1;
    readings = readings + Hold(tilted, 10);

    SensorRig sensor(readings, Pattern::kSixaxisRotation, Pattern::kNoDirection);
    const Events events = sensor.Collect(static_cast<int32_t>(readings.size()));
    EXPECT_EQ(events.begun, Frames{0});
    EXPECT_EQ(events.matched, (Frames{firstTilt, secondTilt}));
    EXPECT_TRUE(events.ended.empty());
    sensor.rig.patterns->Stop(sensor.handle);
    EXPECT_TRUE(sensor.rig.patterns->IsEnded(sensor.handle));
}

TEST(CInputPatternSixaxisRotation, ReadingsThatJumpedAreSkipped)
{
    // From -80 a step of 40 to -120 is a jump; one of 30 is not.
    const std::vector<Reading> start = Hold({}, 1) + Ramp({}, {0, 0, -80});
    struct Case {
        const char* label;
        std::vector<Reading> readings;
        Frames matched;
    };
    const Case cases[] = {
        {"gradual", start + Hold({0, 0, -110}, 3), {5}},
        {"a jump, then held", start + Hold({0, 0, -120}, 3), {6}},
        {"a one-frame spike", start + Hold({0, 0, -120}, 1) + Hold({0, 0, -80}, 3), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SensorRig sensor(c.readings, Pattern::kSixaxisRotation, Pattern::kClockwise);
        EXPECT_EQ(sensor.Collect(static_cast<int32_t>(c.readings.size())).matched, c.matched);
    }
}

TEST(CInputPatternSixaxisRotation, EachAxisReadsItsAngleInItsSense)
{
    const int32_t tilt = 110;
    struct Case {
        const char* label;
        int32_t axis;
        int32_t direction;
        std::vector<Reading> readings;
        bool matches;
    };
    const std::vector<Reading> rollDown = Ramp({}, {0, 0, -tilt});
    const std::vector<Reading> rollUp = Ramp({}, {0, 0, tilt});
    const std::vector<Reading> pitchUp = Ramp({}, {tilt, 0, 0});
    const std::vector<Reading> spin = Hold({0, 0, 0, 511}, 4);
    const Case cases[] = {
        {"roll clockwise", 0, Pattern::kClockwise, rollDown, true},
        {"roll counter-clockwise, clockwise asked", 0, Pattern::kClockwise, rollUp, false},
        {"roll counter-clockwise", 0, Pattern::kCounterClockwise, rollUp, true},
        {"roll clockwise, counter-clockwise asked", 0, Pattern::kCounterClockwise, rollDown, false},
        {"roll read on the pitch", 2, Pattern::kClockwise, rollDown, false},
        {"pitch clockwise", 2, Pattern::kClockwise, pitchUp, true},
        {"pitch read on the roll", 0, Pattern::kClockwise, pitchUp, false},
        {"yaw clockwise", 1, Pattern::kClockwise, spin, true},
        {"yaw read on the roll", 0, Pattern::kClockwise, spin, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<Reading> readings = Hold({}, 1) + c.readings + Hold(c.readings.back(), 3);
        SensorRig sensor(readings, Pattern::kSixaxisRotation, c.direction);
        sensor.rig.input.host.frameDuration = 0.1f; // the yaw turns 37 degrees a frame
        sensor.rig.patterns->SetAxis(sensor.handle, c.axis);
        const Events events = sensor.Collect(static_cast<int32_t>(readings.size()));
        EXPECT_EQ(events.matched.size(), c.matches ? 1u : 0u);
    }
}

TEST(CInputPatternSixaxisRotation, ResetTakesTheDefaultsBackAndABadAxisIsIgnored)
{
    SensorRig sensor(Hold({}, 1) + Ramp({}, {0, 0, -110}), Pattern::kSixaxisRotation,
                     Pattern::kCounterClockwise);
    auto* pattern =
        static_cast<CInputPatternSixaxisRotation*>(sensor.rig.patterns->GetPattern(sensor.handle));
    sensor.rig.patterns->SetAxis(sensor.handle, 2);
    sensor.rig.patterns->SetAxis(sensor.handle, 3);
    sensor.rig.patterns->SetAxis(sensor.handle, -1);
    EXPECT_EQ(pattern->GetAxis(), 2);
    sensor.rig.patterns->SetAxis(sensor.handle, 0);
    sensor.rig.patterns->SetSpeedLimit(sensor.handle, 2.0f);
    const Events events = sensor.Collect(15);
    EXPECT_GT(pattern->GetTravel(), 1.1f);
    // The 100 ms check kept the travel it had then, and abandoned nothing.
    EXPECT_EQ(pattern->GetTravelAtCheck(), pattern->GetTravel());
    EXPECT_TRUE(events.ended.empty());
    EXPECT_EQ(pattern->GetSpeedLimit(), 2.0f);

    sensor.rig.patterns->Release(sensor.handle);
    ASSERT_EQ(sensor.rig.patterns->Acquire(Pattern::kSixaxisRotation), sensor.handle);
    EXPECT_EQ(pattern->GetAxis(), 0);
    EXPECT_EQ(pattern->GetSpeedLimit(), 0.0f);
    EXPECT_EQ(pattern->GetTravel(), 0.0f);
    EXPECT_EQ(pattern->GetDirection(), Pattern::kClockwise);
}

// ---- both ----

TEST(CInputPatternSixaxis, PatternsStartedWithoutSettersRunCleanAndStopWhereAsked)
{
    // Sensors that jolt, tilt and swing; no setter called before Start.
    std::vector<Reading> readings = Swing(10) + Ramp({}, {110, -113, -110}) + Hold({0, 0, 113, 300}, 5);
    for (int32_t frame = 0; frame < 20; ++frame)
        readings.push_back({frame * 47 % 500 - 250, frame * 91 % 600 - 300, frame * 13 % 400 - 200, 511});
    for (int32_t type : {int32_t(Pattern::kSixaxisTranslation), int32_t(Pattern::kSixaxisRotation)}) {
        SCOPED_TRACE(type);
        PatternRig rig(SensorScript(readings), {"DeviceTypeMouse=0"});
        const int32_t handle = rig.Started(type);
        rig.patterns->Start(handle);
        rig.Collect(handle, static_cast<int32_t>(readings.size()));
        rig.patterns->Stop(handle);
        // Stopped, it reports nothing.
        EXPECT_TRUE(rig.Collect(handle, 5).begun.empty());
    }
}

TEST(CInputPatternSixaxis, PatternsDestroyedMidAttemptGiveTheirTimersBack)
{
    // The timers come from the timer manager and go back to it when the pool
    // is deleted with both patterns measuring; the sanitizers see any left.
    KdTimerManager* timers = KdCreateSingleton<KdTimerManager>();
    {
        PatternRig rig(SensorScript(Swing(10)), {"DeviceTypeMouse=0"});
        const int32_t swing = rig.Started(Pattern::kSixaxisTranslation);
        const int32_t tilt = rig.Started(Pattern::kSixaxisRotation);
        rig.patterns->SetDirection(swing, Pattern::kLeftRight);
        rig.patterns->SetTimeRequired(swing, 5.0f);
        rig.patterns->Start(swing);
        rig.patterns->Start(tilt);
        for (int32_t frame = 0; frame < 5; ++frame) {
            rig.Frame(swing);
            rig.patterns->Update(tilt);
        }
        EXPECT_FALSE(rig.patterns->IsEnded(swing) || rig.patterns->IsEnded(tilt));
    }
    EXPECT_EQ(KdTimerManager::GetInstance(), timers);
    KdDestroySingleton<KdTimerManager>();
}

} // namespace
