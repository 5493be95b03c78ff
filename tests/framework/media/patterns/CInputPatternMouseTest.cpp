#include "framework/media/patterns/CInputPatternMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/framework/media/patterns/PatternFixture.h"

namespace {

using Pattern = CInputPattern;
using qorvtest::PatternRig;

// The window is 640 x 480: a step of 4 pixels across and 3 down or up is
// the same distance on the normalised screen both ways.
struct Point {
    int32_t x, y;
};

// Moves the mouse through the points, one a frame, with the left button
// held from frame 1 (a press counts once the pointer is in the window) until
// releaseFrame.
std::string Path(const std::vector<Point>& points, int32_t releaseFrame = -1, int32_t pressAgainFrame = -1)
{
    std::string script = "1 mouse button 0 down\n";
    for (size_t frame = 0; frame < points.size(); ++frame)
        script += std::to_string(frame) + " mouse move " + std::to_string(points[frame].x) + " " +
                  std::to_string(points[frame].y) + "\n";
    if (releaseFrame >= 0)
        script += std::to_string(releaseFrame) + " mouse button 0 up\n";
    if (pressAgainFrame >= 0)
        script += std::to_string(pressAgainFrame) + " mouse button 0 down\n";
    return script;
}

// Up-right at 45 degrees for upFrames, then right.
std::vector<Point> Drag(int32_t frames, int32_t dx, int32_t dy, int32_t turnFrame = -1)
{
    std::vector<Point> points;
    Point at{320, 240};
    for (int32_t frame = 0; frame < frames; ++frame) {
        points.push_back(at);
        if (turnFrame >= 0 && frame >= turnFrame)
            at.x += 4;
        else {
            at.x += dx;
            at.y += dy;
        }
    }
    return points;
}

TEST(CInputPatternMouseTranslation, DragsAreJudgedAfter150Milliseconds)
{
    struct Case {
        const char* label;
        std::string script;
        int32_t direction;
        bool matched;
        int32_t detected;
    };
    // The drag begins on frame 1 and is judged on frame 16, from the
    // samples of frames 4, 9 and 14.
    const Case cases[] = {
        {"a diagonal is Up", Path(Drag(20, 4, -3)), Pattern::kNoDirection, true, Pattern::kUp},
        {"left", Path(Drag(20, -4, 0)), Pattern::kNoDirection, true, Pattern::kLeft},
        {"wanted down, got down", Path(Drag(20, 0, 3)), Pattern::kDown, true, Pattern::kDown},
        {"wanted right, got up", Path(Drag(20, 0, -3)), Pattern::kRight, false, -1},
        {"up then right, any", Path(Drag(20, 0, -3, 10)), Pattern::kNoDirection, false, -1},
        {"up then right, wanted right", Path(Drag(20, 0, -3, 10)), Pattern::kRight, false, -1},
        {"barely moving", Path(Drag(20, 0, -1)), Pattern::kNoDirection, false, -1},
        {"released before 150 ms", Path(Drag(20, 0, -3), 12), Pattern::kNoDirection, false, -1},
    };
    for (const Case& c : cases) {
        PatternRig rig(c.script);
        const int32_t handle = rig.Started(Pattern::kMouseTranslation);
        if (c.direction != Pattern::kNoDirection)
            rig.patterns->SetDirection(handle, c.direction);
        rig.patterns->Start(handle);
        const std::vector<int32_t> matched = rig.MatchedFrames(handle, 18);
        EXPECT_EQ(matched, c.matched ? std::vector<int32_t>{16} : std::vector<int32_t>{}) << c.label;
        EXPECT_EQ(rig.patterns->GetDetectedDirection(handle), c.detected) << c.label;
    }
}

// A circle of 100 x 75 pixels around the centre, 15 degrees a frame.
std::vector<Point> Circle(int32_t frames, bool clockwise)
{
    std::vector<Point> points;
    for (int32_t frame = 0; frame < frames; ++frame) {
        const float angle = (clockwise ? -1.0f : 1.0f) * float(frame) * 3.14159265f / 12.0f;
        points.push_back({320 + int32_t(std::lround(100.0f * std::cos(angle))),
                          240 - int32_t(std::lround(75.0f * std::sin(angle)))});
    }
    return points;
}

TEST(CInputPatternMouseRotation, OnlyTheAskedSenseMatchesAndCountsAgainAfterAMatch)
{
    struct Case {
        const char* label;
        bool clockwise;
        int32_t direction;
        std::vector<int32_t> matched;
    };
    // About 0.26 a frame against 1.0: four frames of turning, then a frame
    // back in wait before the next circle (the circle begins on frame 1).
    const std::vector<int32_t> everyFifth = {5, 10, 15, 20, 25, 30, 35};
    const Case cases[] = {
        {"clockwise", true, Pattern::kClockwise, everyFifth},
        {"counter-clockwise", false, Pattern::kCounterClockwise, everyFifth},
        {"the wrong sense", false, Pattern::kClockwise, {}},
        {"no sense", true, Pattern::kNoDirection, {}},
    };
    for (const Case& c : cases) {
        PatternRig rig(Path(Circle(40, c.clockwise)));
        const int32_t handle = rig.Started(Pattern::kMouseRotation);
        if (c.direction != Pattern::kNoDirection)
            rig.patterns->SetDirection(handle, c.direction);
        rig.patterns->SetAngleRequired(handle, 1.0f);
        rig.patterns->Start(handle);
        EXPECT_EQ(rig.MatchedFrames(handle, 40), c.matched) << c.label;
    }
}

// Back and forth by 40 pixels every frame.
std::vector<Point> Scrub(int32_t frames)
{
    std::vector<Point> points;
    for (int32_t frame = 0; frame < frames; ++frame)
        points.push_back({frame % 2 ? 340 : 300, 240});
    return points;
}

TEST(CInputPatternMouseShake, FourReversalsWhileHeldMatch)
{
    // The scrub begins on frame 1 and counts a reversal on every later frame.
    PatternRig rig(Path(Scrub(12)));
    const int32_t handle = rig.Started(Pattern::kMouseShake);
    rig.patterns->Start(handle);
    EXPECT_EQ(rig.MatchedFrames(handle, 11), (std::vector<int32_t>{5, 10}));
}

TEST(CInputPatternMouseShake, ReleasingTheButtonStartsTheCountAgain)
{
    PatternRig released(Path(Scrub(12), 4, 5));
    const int32_t again = released.Started(Pattern::kMouseShake);
    released.patterns->Start(again);
    EXPECT_EQ(released.MatchedFrames(again, 11), std::vector<int32_t>{9}); // a new scrub from frame 5
}

} // namespace
