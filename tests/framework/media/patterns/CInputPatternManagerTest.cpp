/*
 * Checks the pool that hands out input patterns by integer handle, and the press patterns reached
 * through it. A test acquires a handle for a type, sets its button or direction, starts it and
 * then runs scripted input frame by frame to see when it matches. The first tests cover the pool's
 * limits, reuse and bad handles, and the lookup of names and directions. The later ones play
 * keyboard, pad and mouse scripts. MatchedFrames counts from the first frame of its own call, so a
 * second call on the same rig starts again at 0.
 */
#include "framework/media/patterns/CInputPatternManager.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/media/patterns/CInputPatternButton.h"
#include "tests/framework/media/patterns/PatternFixture.h"

namespace {

using Pattern = CInputPattern;
using qorvtest::PatternRig;

TEST(CInputPatternManager, SixteenInstancesOfATypeThenNone)
{
    PatternRig rig("");
    CInputPatternManager& patterns = *rig.patterns;
    // A set drops duplicates, so a size of 16 shows that nothing was handed out twice. Both sets
    // are needed, since different handles could still lead to one object.
    std::set<CInputPattern*> instances;
    std::set<int32_t> handles;
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t handle = patterns.Acquire(Pattern::kButton);
        ASSERT_GE(handle, 0);
        handles.insert(handle);
        instances.insert(patterns.GetPattern(handle));
    }
    EXPECT_EQ(handles.size(), 16u);
    EXPECT_EQ(instances.size(), 16u);
    // The seventeenth request fails with -1; no instance in use is taken back to serve it.
    EXPECT_EQ(patterns.Acquire(Pattern::kButton), -1);
    // Other types keep their own instances.
    EXPECT_GE(patterns.Acquire(Pattern::kButtonAnyUser), 0);
    // Every type of the table has its own; types outside it have none.
    for (int32_t type : {int32_t(Pattern::kSixaxisTranslation), int32_t(Pattern::kSixaxisRotation)}) {
        const int32_t handle = patterns.Acquire(type);
        ASSERT_GE(handle, 0) << type;
        EXPECT_EQ(patterns.GetType(handle), type);
    }
    // The two values just outside the valid types, 0 to 14.
    for (int32_t type : {-1, 15})
        EXPECT_EQ(patterns.Acquire(type), -1) << type;
}

// The second instance stays in use, so the release leaves a gap below it and the next request has
// to fill that gap rather than move on to a third instance.
TEST(CInputPatternManager, AReleaseHandsTheLowestInstanceBackReset)
{
    PatternRig rig("");
    CInputPatternManager& patterns = *rig.patterns;
    const int32_t first = patterns.Acquire(Pattern::kButton);
    const int32_t second = patterns.Acquire(Pattern::kButton);
    CInputPattern* lowest = patterns.GetPattern(first);
    // Both settings differ from the state after a reset, so the checks below can see whether they
    // were cleared.
    patterns.SetButton(first, 75);
    patterns.SetTimeRequired(first, 2.0f);
    patterns.Release(first);
    EXPECT_EQ(patterns.GetPattern(first), nullptr);
    const int32_t again = patterns.Acquire(Pattern::kButton);
    EXPECT_EQ(again, first); // the first free handle
    EXPECT_EQ(patterns.GetPattern(again), lowest);
    EXPECT_NE(patterns.GetPattern(second), lowest);
    EXPECT_EQ(lowest->GetTimeRequired(), 0.0f);
    // Reset made it a button of the range again: no fixed channel.
    EXPECT_EQ(patterns.GetButton(again), Pattern::kNoButton);
}

// Every call of the manager must accept a handle that leads to no pattern: the setters do nothing
// and the queries give their neutral answer, which is false, kNoButton or -1.
TEST(CInputPatternManager, BadHandlesAreIgnored)
{
    PatternRig rig("0 key 0x1C down\n");
    CInputPatternManager& patterns = *rig.patterns;
    const int32_t released = patterns.Acquire(Pattern::kButton);
    patterns.Release(released);
    // One handle below the range, the first one past it, one far past it, and one inside the range
    // that is no longer in use.
    for (int32_t handle : {-1, CInputPatternManager::kPoolSize, 1000, released}) {
        patterns.Start(handle);
        patterns.SetButton(handle, 75);
        patterns.Update(handle);
        patterns.Stop(handle);
        patterns.Release(handle);
        EXPECT_FALSE(patterns.IsMatched(handle)) << handle;
        EXPECT_FALSE(patterns.IsBegun(handle) || patterns.IsEnded(handle)) << handle;
        EXPECT_EQ(patterns.GetButton(handle), Pattern::kNoButton) << handle;
        EXPECT_EQ(patterns.GetDetectedDirection(handle), -1) << handle;
        EXPECT_EQ(patterns.GetStick(handle), -1) << handle;
        EXPECT_EQ(patterns.GetType(handle), -1) << handle;
    }
}

TEST(CInputPatternManager, TypesDirectionsAndNames)
{
    PatternRig rig("");
    CInputPatternManager& patterns = *rig.patterns;
    struct Case {
        int32_t type;
        int32_t answer;
    };
    // A type answers with its own number, except 7, which answers 5. A button arrow pattern
    // reports itself as a plain button, so code that reads GetType cannot tell the two apart.
    for (const Case& c : {Case{0, 0},
                          {1, 1},
                          {2, 2},
                          {3, 3},
                          {4, 4},
                          {5, 5},
                          {6, 6},
                          {7, 5},
                          {8, 8},
                          {9, 9},
                          {10, 10},
                          {11, 11},
                          {12, 12},
                          {13, 13},
                          {14, 14}})
        EXPECT_EQ(patterns.GetType(patterns.Acquire(c.type)), c.answer)
            << CInputPatternManager::GetTypeName(c.type);
    EXPECT_EQ(CInputPatternManager::FindDirection("Clockwise"), 9);
    // The lookup is case-sensitive, and an unknown or null name gives -1.
    EXPECT_EQ(CInputPatternManager::FindDirection("clockwise"), -1);
    EXPECT_EQ(CInputPatternManager::FindDirection("Up"), 0);
    EXPECT_EQ(CInputPatternManager::FindDirection(nullptr), -1);
    EXPECT_STREQ(CInputPatternManager::GetDirectionName(10), "CounterClockwise");
    EXPECT_STREQ(CInputPatternManager::GetTypeName(7), "ButtonArrow");
    // A type outside the table gives an empty string and not null, so the result can be printed
    // directly.
    EXPECT_STREQ(CInputPatternManager::GetTypeName(15), "");
    // Pad directions are numbered in another order than pattern directions: pad direction 1
    // becomes 2, and 3 becomes 1. From 4 on there is no counterpart and the answer is -1.
    const int32_t padDirections[] = {0, 2, 3, 1, -1, -1, -1, -1};
    for (int32_t direction = 0; direction < 8; ++direction)
        EXPECT_EQ(CInputPatternManager::GetPadDirection(direction), padDirections[direction]) << direction;
    EXPECT_EQ(patterns.GetActiveUser(), -1);
}

// ---- press patterns ----

TEST(CInputPatternButton, TheRangeGivesTheFirstKeyPressedAndAHeldKeyMatchesOnce)
{
    // Both keys go down in the same frame. The script lists Enter first, yet the lower channel,
    // 27, is reported, so the order of events within a frame does not decide.
    PatternRig rig("0 key 0x1C down\n" // Enter 75
                   "0 key 0x30 down\n" // B 27
                   "3 key 0x30 up\n"
                   "4 key 0x30 down\n");
    const int32_t any = rig.Started(Pattern::kButton);
    rig.patterns->Start(any);
    EXPECT_EQ(rig.MatchedFrames(any, 1), std::vector<int32_t>{0});
    EXPECT_EQ(rig.patterns->GetButton(any), 27);
    // This call starts on frame 1. B is still held there and is released on frame 2, neither of
    // which matches; the new press on frame 4 is index 3.
    EXPECT_EQ(rig.MatchedFrames(any, 5), std::vector<int32_t>{3}); // frame 4: pressed again
}

TEST(CInputPatternButton, AFixedChannelMatchesItsPressesUntilStopped)
{
    PatternRig fixed("0 key 0x1C down\n1 key 0x1C up\n2 key 0x1C down\n");
    const int32_t enter = fixed.Started(Pattern::kButton);
    fixed.patterns->SetButton(enter, 75);
    fixed.patterns->Start(enter);
    EXPECT_EQ(fixed.MatchedFrames(enter, 2), std::vector<int32_t>{0});
    // Enter is pressed again on frame 2, the first frame of the next call, so the empty result
    // comes from the stop and not from a lack of input.
    fixed.patterns->Stop(enter);
    EXPECT_TRUE(fixed.MatchedFrames(enter, 2).empty());
}

TEST(CInputPatternButton, OnAPadTheRangeIsTheFaceButtons)
{
    // Turning the mouse device off makes the pad the active device. Button 4 goes down a frame
    // before button 3, so a range that included it would match on frame 0.
    PatternRig rig("pads 1\n0 pad0 button 4 down\n1 pad0 button 3 down\n", {"DeviceTypeMouse=0"});
    const int32_t any = rig.Started(Pattern::kButton);
    rig.patterns->Start(any);
    EXPECT_EQ(rig.MatchedFrames(any, 2), std::vector<int32_t>{1}); // LB is not a face button
    EXPECT_EQ(rig.patterns->GetButton(any), 13);
}

TEST(CInputPatternButtonAnyUser, TheLowestUserWhoPressedBecomesTheActiveUser)
{
    // Pads 3 and 1 press on the same frame with pad 3 listed first; user 1 is still the one
    // reported.
    PatternRig rig("pads 4\n"
                   "0 pad3 button 0 down\n"
                   "0 pad1 button 0 down\n"
                   "2 pad2 button 0 down\n",
                   {"DeviceTypeMouse=0"});
    const int32_t handle = rig.Started(Pattern::kButtonAnyUser);
    rig.patterns->SetButton(handle, KdInputManager::kPadA);
    rig.patterns->Start(handle);
    EXPECT_EQ(rig.MatchedFrames(handle, 1), std::vector<int32_t>{0});
    EXPECT_EQ(rig.patterns->GetActiveUser(), 1);
    // These are frames 1 and 2, so pad 2's press on frame 2 is index 1. The active user moves on
    // with each match.
    EXPECT_EQ(rig.MatchedFrames(handle, 2), std::vector<int32_t>{1});
    EXPECT_EQ(rig.patterns->GetActiveUser(), 2);
    // Without a button it never matches.
    const int32_t none = rig.Started(Pattern::kButtonAnyUser);
    rig.patterns->Start(none);
    EXPECT_TRUE(rig.MatchedFrames(none, 2).empty());
}

TEST(CInputPatternButtonArrow, ADirectionPicksItsKeyAndAnyOtherTakesEveryArrow)
{
    struct Case {
        const char* label;
        int32_t direction;
        std::vector<int32_t> matched;
        // The direction of the last match: the Forward case matches Down on frame 0 and Left on
        // frame 2, and ends with Left. It is -1 if nothing matched.
        int32_t detected;
    };
    // Frames: 0 Down, 2 Left, 4 Enter.
    const char* script = "0 key 0xD0 down\n1 key 0xD0 up\n2 key 0xCB down\n3 key 0xCB up\n4 key 0x1C down\n";
    const Case cases[] = {
        {"Forward takes every arrow", Pattern::kForward, {0, 2}, Pattern::kLeft},
        {"Down", Pattern::kDown, {0}, Pattern::kDown},
        {"Right", Pattern::kRight, {}, -1},
    };
    for (const Case& c : cases) {
        PatternRig rig(script);
        const int32_t handle = rig.Started(Pattern::kButtonArrow);
        rig.patterns->SetDirection(handle, c.direction);
        rig.patterns->Start(handle);
        EXPECT_EQ(rig.MatchedFrames(handle, 6), c.matched) << c.label;
        EXPECT_EQ(rig.patterns->GetDetectedDirection(handle), c.detected) << c.label;
        EXPECT_EQ(rig.patterns->GetType(handle), Pattern::kButton) << c.label;
    }
}

// Up, Right, Down and Left match the frame on which the hat reaches them. The combined directions
// and no direction match nothing. The script leaves the hat at left after frame 3, and kLeft still
// matches once, so a held direction does not repeat.
TEST(CInputPatternPad, OnlyTheFourDirectionsMatch)
{
    struct Case {
        int32_t direction;
        std::vector<int32_t> matched;
    };
    // The hat goes up, right, down, left, one frame apart.
    const char* script = "pads 1\n0 pad0 pov 0\n1 pad0 pov 9000\n2 pad0 pov 18000\n3 pad0 pov 27000\n";
    const Case cases[] = {{Pattern::kUp, {0}},        {Pattern::kRight, {1}}, {Pattern::kDown, {2}},
                          {Pattern::kLeft, {3}},      {Pattern::kUpDown, {}}, {Pattern::kLeftRight, {}},
                          {Pattern::kNoDirection, {}}};
    for (const Case& c : cases) {
        PatternRig rig(script, {"DeviceTypeMouse=0"});
        const int32_t handle = rig.Started(Pattern::kPad);
        rig.patterns->SetDirection(handle, c.direction);
        rig.patterns->Start(handle);
        EXPECT_EQ(rig.MatchedFrames(handle, 5), c.matched) << c.direction;
        EXPECT_EQ(rig.patterns->GetButton(handle), Pattern::kNoButton);
    }
}

TEST(CInputPatternMouseClic, AnyButtonReportsTheLowestClicked)
{
    PatternRig rig("0 mouse move 10 10\n"
                   "1 mouse button 0 down\n"
                   "1 mouse button 1 down\n" // the right button: mouse button 2
                   "2 mouse button 0 up\n"
                   "2 mouse button 1 up\n"
                   "3 mouse button 1 down\n");
    const int32_t any = rig.Started(Pattern::kMouseClic);
    rig.patterns->Start(any);
    // The clicked button is read from the pattern itself, because the manager's GetButton stays at
    // kNoButton for this type. The cast is valid since the handle was acquired as kMouseClic.
    auto* clic = static_cast<CInputPatternMouseClic*>(rig.patterns->GetPattern(any));
    EXPECT_EQ(rig.MatchedFrames(any, 2), std::vector<int32_t>{1});
    EXPECT_EQ(clic->GetClickedButton(), 0);
    EXPECT_EQ(rig.patterns->GetButton(any), Pattern::kNoButton);
    EXPECT_EQ(rig.MatchedFrames(any, 2), std::vector<int32_t>{1}); // frame 3
    EXPECT_EQ(clic->GetClickedButton(), 2);
}

} // namespace
