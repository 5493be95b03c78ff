/*
 * Checks the reference that turns a kind, a direction and a command, given as strings, into the
 * set of patterns that suits the active device. Set takes the patterns from the manager, Start
 * arms them, and on each frame the input advances before Update so that the queries see that
 * frame. The reference finds the manager without being handed it, so a test builds its rig first
 * and the reference is destroyed before it. Other tests cover held directions, guide icons, and
 * how patterns go back to the pool.
 */
#include "framework/media/patterns/CInputPatternRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/media/GuideCommandNames.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/patterns/PatternFixture.h"

namespace {

using Pattern = CInputPattern;
using qorvtest::PatternRig;
using Commands = KdUserCommandManagerQORV;

// Given to the rig to make the pad the active device. Without it the mouse and keyboard are used,
// even when the script connects a pad.
const char* const kPad = "DeviceTypeMouse=0";

// What one slot of a reference holds, so that a whole reference can be compared with a table row.
struct HeldPattern {
    // The pattern's own answer, so an arrow pattern shows as 5 and not as 7.
    int32_t type;
    // -1 for patterns that follow no stick.
    int32_t stick;
    int32_t device;
};

// Keeps the order of the slots, which is part of what is tested: the first pattern decides the
// guide icon.
std::vector<HeldPattern> Held(PatternRig& rig, const CInputPatternRef& ref)
{
    std::vector<HeldPattern> held;
    for (int32_t i = 0; i < ref.GetCount(); ++i) {
        const int32_t handle = ref.GetHandle(i);
        held.push_back(
            {rig.patterns->GetPattern(handle)->GetType(), rig.patterns->GetStick(handle), ref.GetDevice(i)});
    }
    return held;
}

// EXPECT_EQ on two vectors compares their elements with this.
bool operator==(const HeldPattern& a, const HeldPattern& b)
{
    return a.type == b.type && a.stick == b.stick && a.device == b.device;
}

// Lets a failed comparison print the fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const HeldPattern& p)
{
    return out << "{type " << p.type << ", stick " << p.stick << ", device " << p.device << "}";
}

TEST(CInputPatternRefWin32, EachDeviceBuildsItsOwnPatterns)
{
    struct Case {
        const char* label;
        bool pad;
        const char* kind;
        const char* direction;
        const char* command;
        std::vector<HeldPattern> held;
    };
    // The first row reads: on a pad, "SelectionMenu" with "Up" holds the pad direction (type 9),
    // then a stick translation (type 2) for stick 0 and one for stick 1. An empty list is a valid
    // outcome, both for an unknown kind and for a sensor rotation on either device.
    const Case cases[] = {
        {"pad selection menu", true, "SelectionMenu", "Up", "", {{9, -1, 7}, {2, 0, 7}, {2, 1, 1}}},
        {"mouse selection menu", false, "SelectionMenu", "Up", "", {{5, -1, 3}}},
        {"pad shake, right stick first", true, "QteSensorShake", "", "", {{8, 1, 1}, {8, 0, 0}}},
        {"pad sensor shake", true, "SensorShake", "", "", {{8, 1, 1}}},
        {"mouse shake", false, "QteSensorShake", "", "", {{13, -1, 4}}},
        {"pad sensor rotation", true, "SensorRotation", "", "", {}},
        {"mouse sensor rotation", false, "SensorRotation", "", "", {}},
        {"pad multiple choice", true, "MultipleChoice", "", "", {{10, 0, 0}, {10, 1, 1}}},
        {"mouse multiple choice", false, "MultipleChoice", "", "", {{5, -1, 3}}},
        {"mouse manipulation", false, "ValidationManipulation", "", "", {{14, -1, 5}}},
        {"pad manipulation", true, "ValidationManipulation", "", "", {{5, -1, 8}}},
        {"mouse rotation", false, "Rotation", "Clockwise", "", {{12, -1, 4}}},
        {"pad rotation", true, "Rotation", "Clockwise", "", {{3, 1, 1}}},
        {"mouse button", false, "Button", "", "Cancel", {{5, -1, 8}}},
        {"an unknown kind", true, "Swipe", "Up", "", {}},
    };
    for (const Case& c : cases) {
        // A pad is connected in both cases, so the argument alone decides which patterns are
        // built.
        PatternRig rig("pads 1\n", c.pad ? std::vector<const char*>{kPad} : std::vector<const char*>{});
        std::unique_ptr<CInputPatternRefWin32> ref(CInputPatternRefWin32::Create());
        // Set returns the number of patterns it obtained, 0 if there are none.
        EXPECT_EQ(ref->Set(c.kind, c.direction, c.command), int32_t(c.held.size())) << c.label;
        EXPECT_EQ(Held(rig, *ref), c.held) << c.label;
    }
}

TEST(CInputPatternRefWin32, ACancelPressSucceedsWithCancelOnly)
{
    struct Case {
        const char* label;
        std::vector<const char*> arguments;
        const char* script;
    };
    const Case cases[] = {
        {"pad", {kPad}, "pads 1\n1 pad0 button 1 down\n"}, {"keyboard", {}, "1 key 0x0E down\n"}, // Backspace
    };
    for (const Case& c : cases) {
        PatternRig rig(c.script, c.arguments);
        CInputPatternRefWin32 ref;
        ASSERT_EQ(ref.Set("Button", "", "Cancel"), 1) << c.label;
        ref.Start();
        // Frame 0 holds no press, so the checks after it show that a started reference does not
        // succeed by itself. The press comes with the second frame.
        rig.input.Frame();
        ref.Update();
        EXPECT_FALSE(ref.IsSucceeded()) << c.label;
        EXPECT_FALSE(ref.IsSucceededWithCommand(Commands::kCancel)) << c.label;
        rig.input.Frame();
        ref.Update();
        EXPECT_TRUE(ref.IsSucceeded()) << c.label;
        EXPECT_TRUE(ref.IsSucceededWithCommand(Commands::kCancel)) << c.label;
        // Success alone is not enough: the command asked about must also be the one given to Set.
        EXPECT_FALSE(ref.IsSucceededWithCommand(Commands::kValidation)) << c.label;
        EXPECT_FALSE(ref.IsSucceededWithCommand(Commands::kQuit)) << c.label;
        EXPECT_FALSE(ref.HasBegun() || ref.HasEnded()) << c.label;
        EXPECT_STREQ(ref.GetKindName(), "Button");
        EXPECT_STREQ(ref.GetCommandName(), "Cancel");
        EXPECT_EQ(ref.GetKind(), CInputPatternRef::kButton);
    }
}

TEST(CInputPatternRefWin32, ASensorRotationOnAPadNeverSucceeds)
{
    // A button and a stick axis are both active from frame 0, so there is input to react to. With
    // no pattern held, Start and Update have nothing to work on and the reference stays idle.
    PatternRig rig("pads 1\n0 pad0 button 0 down\n0 pad0 axis rx 255\n", {kPad});
    CInputPatternRefWin32 ref;
    EXPECT_EQ(ref.Set("SensorRotation", "Clockwise", ""), 0);
    ref.Start();
    for (int32_t frame = 0; frame < 3; ++frame) {
        rig.input.Frame();
        ref.Update();
        EXPECT_FALSE(ref.IsSucceeded() || ref.HasBegun());
    }
    EXPECT_EQ(ref.GetSucceededDirection(), -1);
    // -7 is a value GetGuideIcon does not give in these tests, so finding it afterwards means the
    // arguments were left alone. -1 would not do, as it is a real answer.
    int32_t input = -7;
    int32_t direction = -7;
    ref.GetGuideIcon(input, direction);
    EXPECT_EQ(input, -7);
    EXPECT_EQ(direction, -7);
}

TEST(CInputPatternRefWin32, ArrowKeysReportTheirDirection)
{
    PatternRig rig("1 key 0xD0 down\n"); // Down
    CInputPatternRefWin32 ref;
    ASSERT_EQ(ref.Set("MultipleChoice", "", ""), 1);
    ref.Start();
    rig.input.Frame();
    ref.Update();
    EXPECT_EQ(ref.GetSucceededDirection(), -1);
    rig.input.Frame();
    ref.Update();
    EXPECT_TRUE(ref.IsSucceededInDirection(Pattern::kDown));
    EXPECT_FALSE(ref.IsSucceededInDirection(Pattern::kUp));
    // The held direction is read from the key that is down. The arrows serve "Selection" but not
    // "Translation", which gives -1 on the keyboard.
    EXPECT_EQ(ref.GetHeldDirection("Selection"), KdInputManager::kDown);
    EXPECT_EQ(ref.GetHeldDirection("Translation"), -1);
}

TEST(CInputPatternRefWin32, HeldDirectionsOnAPadComeFromTheSticks)
{
    PatternRig rig("pads 1\n0 pad0 axis y -255\n0 pad0 axis rx -255\n", {kPad});
    // Neither Set nor Start is called: the held direction depends on the kind passed in and the
    // current input, not on any patterns.
    CInputPatternRefWin32 ref;
    rig.input.Frame();
    // "Selection" follows the y axis at -255, which is up, and "Translation" follows rx at -255,
    // which is left.
    EXPECT_EQ(ref.GetHeldDirection("Selection"), KdInputManager::kUp);
    EXPECT_EQ(ref.GetHeldDirection("Translation"), KdInputManager::kLeft);
    EXPECT_EQ(ref.GetHeldDirection("Rotation"), -1);
}

TEST(CInputPatternRefWin32, GuideIconsFollowTheFirstPattern)
{
    struct Case {
        bool pad;
        const char* kind;
        const char* direction;
        const char* command;
        int32_t input;
        int32_t directionCode;
    };
    // An icon can end in three ways: a code with or without a direction, -1 for both when the
    // first pattern is a button of no command, or -7 for both when the first pattern has no icon
    // and leaves them alone. Later patterns are not asked, so "Selection" on a pad gets nothing
    // although sticks may follow.
    const Case cases[] = {
        {true, "Translation", "LeftRight", "", 30, 4},
        {true, "TranslationWithSelectionControl", "Left", "", 28, 0},
        {true, "Rotation", "Clockwise", "", 30, 11},
        {true, "Button", "", "Cancel", 5, -1},
        {true, "ButtonAnyUser", "", "Validation", -7, -7},
        {true, "Selection", "Up", "", -7, -7}, // the pad direction comes first
        {true, "QteSensorShake", "", "", 30, 5},
        {false, "QteSensorShake", "", "", 30, 5},
        {false, "Rotation", "CounterClockwise", "", 30, 12},
        {false, "Translation", "Down", "", 30, 3},
        {false, "ValidationManipulation", "", "", 38, -1},
        {false, "Selection", "Right", "", -1, -1}, // arrows answer as a button of no command
        {false, "Button", "", "BookTabNext", 15, -1},
    };
    for (const Case& c : cases) {
        PatternRig rig("pads 1\n", c.pad ? std::vector<const char*>{kPad} : std::vector<const char*>{});
        CInputPatternRefWin32 ref;
        ref.Set(c.kind, c.direction, c.command);
        int32_t input = -7;
        int32_t direction = -7;
        ref.GetGuideIcon(input, direction);
        EXPECT_EQ(input, c.input) << c.kind << " " << c.direction;
        EXPECT_EQ(direction, c.directionCode) << c.kind << " " << c.direction;
    }
    EXPECT_EQ(FindGuideCommand("SelectionOrActionControl"), 31);
    EXPECT_EQ(FindGuideCommand("ValidationManipulation"), 38);
    EXPECT_EQ(FindGuideCommand(""), -1);
    EXPECT_EQ(FindGuideCommand("validation"), -1);
    // The guide names begin with the user command names in the same order, so a command number is
    // a valid index into both tables. Inserting a name in one of them alone breaks this.
    for (int32_t command = 0; command < Commands::kCommandCount; ++command)
        EXPECT_STREQ(GuideCommandNames[command], Commands::UserCommandNames[command]);
}

TEST(CInputPatternRefWin32, SettingAgainOrDeletingGivesThePatternsBack)
{
    PatternRig rig("pads 1\n", {kPad});
    {
        CInputPatternRefWin32 ref;
        ref.Set("SelectionMenu", "Up", "");
        // A second Set must give back the patterns of the first. If it did not, two pad patterns
        // would be out, the loop below would get 14, and its last handle would be -1.
        ref.Set("SelectionMenu", "Down", "");
        EXPECT_EQ(ref.GetCount(), 3);
        EXPECT_STREQ(ref.GetDirectionName(), "Down");
        // 15 of the 16 pad patterns are still free.
        std::vector<int32_t> taken;
        for (int32_t i = 0; i < 15; ++i)
            taken.push_back(rig.patterns->Acquire(Pattern::kPad));
        // The sixteenth pad pattern is the one the reference still holds.
        EXPECT_EQ(rig.patterns->Acquire(Pattern::kPad), -1);
        // The fillers go back before the reference is destroyed, so the count after this block
        // depends on its destructor alone.
        for (int32_t handle : taken) {
            EXPECT_GE(handle, 0);
            rig.patterns->Release(handle);
        }
    }
    // The destructor gave them back: all 16 again.
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_GE(rig.patterns->Acquire(Pattern::kPad), 0) << i;
}

TEST(CInputPatternRefWin32, APatternThatCannotBeHadIsLeftOut)
{
    PatternRig rig("pads 1\n", {kPad});
    // Uses up the stick translations. "SelectionMenu" wants two of them after its pad direction,
    // so one pattern of three remains.
    for (int32_t i = 0; i < 16; ++i)
        rig.patterns->Acquire(Pattern::kStickTranslation);
    // Built before Set so that it records the message about the patterns that could not be had.
    RecordingLog log;
    CInputPatternRefWin32 ref;
    EXPECT_EQ(ref.Set("SelectionMenu", "Up", ""), 1);
    EXPECT_EQ(rig.patterns->GetPattern(ref.GetHandle(0))->GetType(), Pattern::kPad);
    EXPECT_FALSE(log.lines.empty());
    // Clear also forgets the kind: its number becomes -1 and its name an empty string.
    ref.Clear();
    EXPECT_EQ(ref.GetCount(), 0);
    EXPECT_EQ(ref.GetKind(), -1);
    EXPECT_STREQ(ref.GetKindName(), "");
}

} // namespace
