#include "framework/media/patterns/CInputPatternStick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/framework/media/patterns/PatternFixture.h"

namespace {

using Pattern = CInputPattern;
using qorvtest::PatternRig;

constexpr float kPi = 3.14159265f;

// Script lines setting the left stick at a frame: angle counter-clockwise
// from the right, y upwards (the device counts downwards).
std::string Stick(int32_t frame, float angle, float magnitude, const char* x = "x", const char* y = "y")
{
    const int32_t axisX = int32_t(std::lround(255.0f * magnitude * std::cos(angle)));
    const int32_t axisY = int32_t(std::lround(-255.0f * magnitude * std::sin(angle)));
    return std::to_string(frame) + " pad0 axis " + x + " " + std::to_string(axisX) + "\n" +
           std::to_string(frame) + " pad0 axis " + y + " " + std::to_string(axisY) + "\n";
}

using Events = PatternRig::Events;

TEST(CInputPatternStickAnyTranslation, QuadrantsStartAtAnEighthOfATurn)
{
    const float q = kPi / 4.0f;
    struct Case {
        float angle;
        int32_t direction;
    };
    const Case cases[] = {{0.0f, Pattern::kRight},    {q, Pattern::kUp},           {3.0f * q, Pattern::kLeft},
                          {5.0f * q, Pattern::kDown}, {7.0f * q, Pattern::kRight}, {6.2f, Pattern::kRight},
                          {2.0f, Pattern::kUp}};
    for (const Case& c : cases)
        EXPECT_EQ(CInputPatternStickAnyTranslation::GetQuadrant(c.angle), c.direction) << c.angle;
}

TEST(CInputPatternStickAnyTranslation, AStickHeldOutMatchesEveryFrameFromFourFifths)
{
    PatternRig rig("pads 1\n" + Stick(0, kPi, 0.7f) + Stick(10, kPi, 0.9f) + Stick(13, kPi, 0.5f),
                   {"DeviceTypeMouse=0"});
    const int32_t handle = rig.Started(Pattern::kStickAnyTranslation);
    rig.patterns->SetTimeRequired(handle, 0.05f);
    rig.patterns->Start(handle);
    const Events events = rig.Collect(handle, 15);
    EXPECT_EQ(events.begun, std::vector<int32_t>{0});
    EXPECT_EQ(events.matched, (std::vector<int32_t>{10, 11, 12})); // at 0.7 it never matched
    EXPECT_EQ(events.ended, std::vector<int32_t>{13});
    EXPECT_EQ(rig.patterns->GetDetectedDirection(handle), Pattern::kLeft);
}

// A clockwise turn of 0.1 radian a frame from 3 radians; the frames listed
// turn back by 0.1 instead, and the magnitude falls to 0.5 at dropFrame.
std::string Turn(int32_t frames, std::vector<int32_t> backFrames, int32_t dropFrame = -1, float start = 3.0f)
{
    std::string script = "pads 1\n";
    float angle = start;
    for (int32_t frame = 0; frame < frames; ++frame) {
        bool back = false;
        for (int32_t f : backFrames)
            back = back || f == frame;
        if (frame > 0)
            angle += back ? 0.1f : -0.1f;
        script += Stick(frame, angle, frame == dropFrame ? 0.5f : 1.0f);
    }
    return script;
}

TEST(CInputPatternStickRotation, TurnsAreCountedAndWrongWayFramesForgivenOnce)
{
    struct Case {
        const char* label;
        std::string script;
        std::vector<int32_t> matched;
        std::vector<int32_t> ended;
    };
    // Frame 0 jumps from rest (grace), 1 clears the grace, 2 starts the
    // attempt; each further frame adds its 0.1, a forgiven one too, until
    // 0.75 (frame 10).
    const Case cases[] = {
        {"steady", Turn(14, {}), {10}, {}},
        {"one wrong-way frame", Turn(14, {5}), {10}, {}},
        {"two wrong-way frames", Turn(14, {5, 6}), {}, {6}},
        {"the stick let go", Turn(14, {}, 6), {}, {6}},
        // Across the origin the shorter arc counts and the jump is forgiven.
        {"across the origin", Turn(14, {}, -1, 0.55f), {10}, {}},
    };
    for (const Case& c : cases) {
        PatternRig rig(c.script, {"DeviceTypeMouse=0"});
        const int32_t handle = rig.Started(Pattern::kStickRotation);
        rig.patterns->SetAngleRequired(handle, 0.75f);
        rig.patterns->Start(handle);
        const Events events = rig.Collect(handle, 14);
        ASSERT_FALSE(events.begun.empty()) << c.label;
        EXPECT_EQ(events.begun[0], 2) << c.label;
        EXPECT_EQ(events.matched, c.matched) << c.label;
        EXPECT_EQ(events.ended, c.ended) << c.label;
    }
}

TEST(CInputPatternStickRotation, TheOtherSenseNeverStarts)
{
    PatternRig rig(Turn(10, {}), {"DeviceTypeMouse=0"});
    const int32_t handle = rig.Started(Pattern::kStickRotation);
    rig.patterns->SetDirection(handle, Pattern::kCounterClockwise);
    rig.patterns->SetAngleRequired(handle, 0.1f);
    rig.patterns->Start(handle);
    const Events events = rig.Collect(handle, 10);
    EXPECT_TRUE(events.begun.empty());
    EXPECT_TRUE(events.matched.empty());
}

TEST(CInputPatternStickTranslation, APushMatchesOncePerPush)
{
    PatternRig rig("pads 1\n" + Stick(0, kPi / 2.0f, 1.0f) + Stick(4, 0.0f, 0.0f) +
                       Stick(6, kPi / 2.0f, 1.0f) + Stick(8, 0.0f, 1.0f),
                   {"DeviceTypeMouse=0"});
    const int32_t handle = rig.Started(Pattern::kStickTranslation);
    rig.patterns->SetDirection(handle, Pattern::kUp);
    rig.patterns->Start(handle);
    EXPECT_EQ(rig.MatchedFrames(handle, 10), (std::vector<int32_t>{0, 6}));
}

// A left-right sweep: the stick swings through the centre from frame 0 (one
// swing every two frames) and is held right from holdFrame, or pushed across
// from crossFrame.
std::string Sweep(int32_t frames, int32_t holdFrame, int32_t crossFrame = -1)
{
    std::string script = "pads 1\n";
    for (int32_t frame = 0; frame < frames; ++frame) {
        const int32_t phase = frame % 4;
        float x = phase == 0 ? 1.0f : phase == 2 ? -1.0f : 0.0f;
        if (holdFrame >= 0 && frame >= holdFrame)
            x = 1.0f;
        const float y = crossFrame >= 0 && frame >= crossFrame ? 0.8f : 0.0f;
        script += std::to_string(frame) + " pad0 axis x " + std::to_string(int32_t(255 * x)) + "\n";
        script += std::to_string(frame) + " pad0 axis y " + std::to_string(int32_t(-255 * y)) + "\n";
    }
    return script;
}

TEST(CInputPatternStickTranslation, ASweepMatchesEachWindowWhileKeptUp)
{
    struct Case {
        const char* label;
        std::string script;
        std::vector<int32_t> matched;
        std::vector<int32_t> ended;
    };
    // The sweep starts at frame 0; the window is 500 ms (50 frames), the
    // travel is checked every 200 ms against 0.5. The first check counts the
    // push out from the centre, so a stick held from frame 1 ends at the second.
    const Case cases[] = {
        {"kept up", Sweep(110, -1), {50, 100}, {}},
        {"held after the first swing", Sweep(110, 1), {}, {40}},
        {"pushed across", Sweep(110, -1, 12), {}, {12}},
    };
    for (const Case& c : cases) {
        PatternRig rig(c.script, {"DeviceTypeMouse=0"});
        const int32_t handle = rig.Started(Pattern::kStickTranslation);
        rig.patterns->SetTimeRequired(handle, 0.5f);
        rig.patterns->SetSpeedLimit(handle, 0.5f);
        rig.patterns->Start(handle);
        const Events events = rig.Collect(handle, 106);
        EXPECT_EQ(events.begun.empty() ? -1 : events.begun[0], 0) << c.label;
        EXPECT_EQ(events.matched, c.matched) << c.label;
        const std::vector<int32_t> firstEnd(events.ended.begin(),
                                            events.ended.begin() + (events.ended.empty() ? 0 : 1));
        EXPECT_EQ(firstEnd, c.ended) << c.label;
    }
}

} // namespace
