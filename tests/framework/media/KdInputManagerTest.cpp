/*
 * Plays short scripts of device events to the input manager and checks what its queries answer
 * frame by frame. Apart from the last test, which asks a bare Windows manager for its names and
 * axis numbers, the tests build a ScriptedInput whose event lines begin with the frame they belong
 * to. The first call of Frame() plays frame 0, and queries then read the state that frame left, so
 * the number of Frame() calls before a check decides which events count. Pressed and released
 * answers compare a frame with the one before it, which is why some scripts start their events in
 * frame 1.
 */
#include "framework/media/KdInputManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/input/FWInputDevice.h"
#include "app/platform/KdUserManagerWin32.h"
#include "tests/framework/media/ScriptedInput.h"

namespace {

using qorvtest::ScriptedInput;
using Input = KdInputManager;

constexpr float kPi = 3.14159265f;

// What one channel must answer after one frame: down lasts as long as the key is held, pressed is
// true only in the first frame down, released only in the first frame up.
struct ChannelFrame {
    bool down, pressed, released;
};

TEST(KdInputManager, AKeyHeldThreeFramesIsPressedOnceAndReleasedTheFrameAfter)
{
    // The key goes down in frame 0 and up in frame 3, so it is down in frames 0, 1 and 2, released
    // in frame 3 and quiet in frame 4.
    ScriptedInput input("0 key 0x1C down\n3 key 0x1C up\n"); // Enter
    const ChannelFrame expected[] = {{true, true, false},
                                     {true, false, false},
                                     {true, false, false},
                                     {false, false, true},
                                     {false, false, false}};
    // The loop index equals the frame number in the script, because the first Frame() plays frame
    // 0.
    for (int frame = 0; frame < 5; ++frame) {
        input.Frame();
        const ChannelFrame& want = expected[frame];
        EXPECT_EQ(input.manager->IsDown(Input::kKeyEnter), want.down) << frame;
        // For a valid channel on a present device, up is the exact opposite of down.
        EXPECT_EQ(input.manager->IsUp(Input::kKeyEnter), !want.down) << frame;
        EXPECT_EQ(input.manager->IsPressed(Input::kKeyEnter), want.pressed) << frame;
        EXPECT_EQ(input.manager->IsReleased(Input::kKeyEnter), want.released) << frame;
    }
}

TEST(KdInputManager, KeysPadButtonsAndMouseButtonsReachTheirChannels)
{
    // The numbers in the remarks are channel codes. The pad's direction switch is given in
    // hundredths of a degree clockwise from up, so 9000 is 90 degrees, which is right.
    ScriptedInput input("pads 2\n"
                        "0 key 0x1E down\n"      // A: 26
                        "0 key 0xC8 down\n"      // Up arrow: 91
                        "0 pad0 button 1 down\n" // B: 11
                        "0 pad0 pov 9000\n"      // right: 23
                        "0 pad1 button 3 down\n" // user 1's Y: 13
                        "0 mouse move 10 10\n"
                        "1 mouse button 1 down\n"); // the right button is button 2
    // Two frames are needed because the mouse button goes down in frame 1. What went down in frame
    // 0 is still held by then, and the mouse button is newly pressed.
    input.Frame();
    input.Frame();
    Input& manager = *input.manager;
    EXPECT_TRUE(manager.IsDown(Input::kKeyA));
    EXPECT_TRUE(manager.IsArrowKeyDown(Input::kUp));
    EXPECT_EQ(manager.GetArrowKeyDown(), Input::kUp);
    EXPECT_TRUE(manager.IsDown(Input::kPadB));
    EXPECT_TRUE(manager.IsPadDirectionDown(Input::kRight));
    EXPECT_FALSE(manager.IsPadDirectionDown(Input::kUp));
    EXPECT_TRUE(manager.IsDown(Input::kPadY, 1));
    // The same channel is kept apart per user: only the second pad holds Y.
    EXPECT_FALSE(manager.IsDown(Input::kPadY, 0));
    EXPECT_TRUE(manager.IsMouseButtonDown(2));
    EXPECT_TRUE(manager.IsMouseButtonPressed(2));
    EXPECT_TRUE(manager.IsMouseButtonUp(0));
    // User 1 has a pad but no keyboard or mouse; users beyond 3 have nothing.
    EXPECT_FALSE(manager.IsDown(Input::kKeyA, 1));
    // A user without the device gets false for up as well as for down, so "not down" must not be
    // read as "up".
    EXPECT_FALSE(manager.IsMouseButtonUp(0, 1));
    EXPECT_FALSE(manager.IsDown(Input::kKeyA, 4));
    // Codes outside 10-114 and buttons outside 0-2 answer false.
    for (int32_t code : {9, 115, -1})
        EXPECT_FALSE(manager.IsDown(code) || manager.IsUp(code)) << code;
    EXPECT_FALSE(manager.IsMouseButtonDown(3));
    EXPECT_FALSE(manager.IsArrowKeyDown(4));
    // A direction outside the four arrows gives the marker kNoChannel instead of a channel code.
    EXPECT_EQ(Input::GetArrowKeyChannel(7), Input::kNoChannel);
}

TEST(KdInputManager, ChannelValuesRunFromZeroToOneOnEveryDevice)
{
    ScriptedInput input("pads 1\n0 key 0x39 down\n0 pad0 button 0 down\n"); // Space, A
    input.Frame();
    Input& manager = *input.manager;
    EXPECT_FLOAT_EQ(manager.GetChannelValue(Input::kKeySpace), 1.0f);
    EXPECT_FLOAT_EQ(manager.GetChannelValue(Input::kKeyEnter), 0.0f);
    // The pad reports no pressure: a button down reads full.
    EXPECT_FLOAT_EQ(manager.GetChannelValue(Input::kPadA), 1.0f);
    EXPECT_FLOAT_EQ(manager.GetChannelValue(Input::kPadB), 0.0f);
    // A code outside the channel range reads 0 rather than failing.
    EXPECT_FLOAT_EQ(manager.GetChannelValue(200), 0.0f);
}

TEST(KdInputManager, ALostDeviceReadsUp)
{
    // The script never lets the key or the button go, so the changes seen in frame 1 come from the
    // lost devices alone.
    ScriptedInput input("pads 1\n0 key 0x1C down\n0 pad0 button 0 down\n1 keyboard lost\n1 pad0 lost\n");
    input.Frame();
    EXPECT_TRUE(input.manager->IsDown(Input::kKeyEnter));
    input.Frame();
    EXPECT_FALSE(input.manager->IsDown(Input::kKeyEnter));
    // Losing the pad counts as letting its buttons go: A was down in frame 0 and reads released in
    // the frame of the loss.
    EXPECT_TRUE(input.manager->IsReleased(Input::kPadA));
    EXPECT_FALSE(input.manager->IsPadConnected());
}

TEST(KdInputManager, StickDirectionsNeedMagnitudeAboveFourFifthsWithinHalfARadian)
{
    struct Case {
        const char* label;
        int32_t x, y; // device axes, -255..255, y downwards
        bool rightStick;
        int32_t direction; // GetDirectionDown
    };
    // Axis values are divided by 255. For 208 and 61 that gives 0.816 and 0.239, a magnitude of
    // 0.85; as y counts downwards the angle is about 6.0, only 0.28 short of a full turn, so right
    // must also match across the wrap. 204 / 255 is exactly 0.8 and fails, since the magnitude has
    // to be above it. The diagonal is long enough but lies 0.785 radians from both neighbours,
    // beyond the half radian allowed.
    const Case cases[] = {
        {"0.85 at 6.0 rad is right", 208, 61, false, Input::kRight},
        {"0.8 exactly is none", 204, 0, false, -1},
        {"straight up", 0, -255, false, Input::kUp},
        {"left", -255, 0, false, Input::kLeft},
        {"down", 0, 255, false, Input::kDown},
        {"a diagonal is none", 180, -180, false, -1},
        {"the right stick", 0, -255, true, Input::kUp},
    };
    for (const Case& c : cases) {
        std::string script = "pads 1\n";
        const char* xAxis = c.rightStick ? "rx" : "x";
        const char* yAxis = c.rightStick ? "ry" : "y";
        // The axes move in frame 1, not in frame 0, so that the stick is seen at rest first and
        // its move then counts as pressed.
        script += "1 pad0 axis " + std::string(xAxis) + " " + std::to_string(c.x) + "\n";
        script += "1 pad0 axis " + std::string(yAxis) + " " + std::to_string(c.y) + "\n";
        ScriptedInput input(script);
        input.Frame();
        input.Frame();
        Input& manager = *input.manager;
        EXPECT_EQ(manager.GetDirectionDown(c.rightStick), c.direction) << c.label;
        // The stick that was not moved must stay without a direction, which shows that the two are
        // not mixed up.
        EXPECT_EQ(manager.GetDirectionDown(!c.rightStick), -1) << c.label;
        // A case with direction -1 has no direction to ask about, so the pressed checks are left
        // out for it.
        if (c.direction >= 0) {
            EXPECT_TRUE(manager.IsDirectionPressed(c.direction, c.rightStick)) << c.label;
            // One more frame without an event keeps the stick where it is: the direction is still
            // down but no longer pressed.
            input.Frame();
            EXPECT_TRUE(manager.IsDirectionDown(c.direction, c.rightStick)) << c.label;
            EXPECT_FALSE(manager.IsDirectionPressed(c.direction, c.rightStick)) << c.label;
        }
    }
}

TEST(KdInputManager, StickPolarRunsCounterClockwiseFromTheRight)
{
    ScriptedInput input("pads 1\n0 pad0 axis x 0\n0 pad0 axis y 255\n1 pad0 axis y 0\n");
    input.Frame();
    float angle = 0.0f;
    float magnitude = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    input.manager->GetStick(0, x, y);
    EXPECT_FLOAT_EQ(y, -1.0f); // the device counts downwards
    input.manager->GetStickPolar(0, angle, magnitude);
    // The stick points straight down, which is -90 degrees; angles are given from 0 up to a full
    // turn, so the answer is 270 degrees, or 3 pi / 2.
    EXPECT_NEAR(angle, 3.0f * kPi / 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(magnitude, 1.0f);
    input.Frame();
    input.manager->GetStickPolar(0, angle, magnitude);
    // A centred stick has no angle of its own and answers 0 for both values, not the angle of the
    // frame before.
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(magnitude, 0.0f);
}

TEST(KdInputManager, NavigationTakesTheLeftStickThenTheRightThenThePadDirections)
{
    // 31500 is 315 degrees clockwise from up, so the switch holds up and left together. The sticks
    // follow one at a time: 51 / 255 is 0.2 on the right stick in frame 1, -102 / 255 is -0.4 on
    // the left one in frame 2.
    ScriptedInput input("pads 1\n"
                        "0 pad0 pov 31500\n" // up and left
                        "1 pad0 axis rx 51\n"
                        "2 pad0 axis x -102\n");
    float x = 0.0f;
    float y = 0.0f;
    input.Frame();
    input.manager->GetNavigation(x, y, true, true, true);
    // A pad direction counts half of a full stick, on each axis it points along.
    EXPECT_FLOAT_EQ(x, -0.5f);
    EXPECT_FLOAT_EQ(y, 0.5f);
    // With the pad directions switched off and both sticks at rest nothing is left, and x is
    // overwritten with 0.
    input.manager->GetNavigation(x, y, true, true, false);
    EXPECT_FLOAT_EQ(x, 0.0f);
    input.Frame();
    input.manager->GetNavigation(x, y, true, true, true);
    EXPECT_FLOAT_EQ(x, 0.2f);
    // Leaving out the right stick lets the pad directions through again, although that stick is
    // still held at 0.2.
    input.manager->GetNavigation(x, y, true, false, true);
    EXPECT_FLOAT_EQ(x, -0.5f);
    input.Frame();
    input.manager->GetNavigation(x, y, true, true, true);
    EXPECT_FLOAT_EQ(x, -0.4f);
    // The first source that moves supplies both axes: y is the left stick's 0, not the 0.5 of the
    // pad directions that are still held.
    EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST(KdInputManager, TheCurrentUserAnswersForUserMinusOne)
{
    // Only the second pad has its button down, so the answer of IsDown without a user shows which
    // user was taken.
    ScriptedInput input("pads 2\n0 pad1 button 0 down\n");
    input.Frame();
    // Without a user manager, user 0.
    EXPECT_FALSE(input.manager->IsDown(Input::kPadA));
    EXPECT_EQ(input.manager->ResolveUser(-1), 0);
    KdUserManagerWin32* users = KdCreateSingleton<KdUserManagerWin32>();
    users->SetActiveUser(1);
    // No frame is played between the switch of the user and this query: the current user is looked
    // up when the question is asked.
    EXPECT_TRUE(input.manager->IsDown(Input::kPadA));
    users->SetActiveUser(KdUserManager::kNoUser);
    EXPECT_EQ(input.manager->ResolveUser(-1), 0);
    // Only -1 stands for the current user; a number beyond the last user resolves to -1, meaning
    // nobody.
    EXPECT_EQ(input.manager->ResolveUser(5), -1);
    // The user manager is global and has to go before the next test, where the default user must
    // again be user 0.
    KdDestroySingleton<KdUserManager>();
}

TEST(KdInputManager, TheMouseSpansMinusOneToOneWhateverTheScreenSize)
{
    struct Case {
        int32_t x, y;
        float expectedX, expectedY;
    };
    // Positions are scaled by the 640 x 480 window and y is turned to run upwards: 160 of 640
    // gives 0.25 * 2 - 1 = -0.5, and 360 of 480 gives 1 - 0.75 * 2 = -0.5. The size of 1280 x 720
    // passed below has no effect on the result.
    const Case cases[] = {{320, 240, 0.0f, 0.0f}, {0, 0, -1.0f, 1.0f}, {160, 360, -0.5f, -0.5f}};
    for (const Case& c : cases) {
        ScriptedInput input("0 mouse move " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n");
        input.Frame();
        // 9 lies outside the range of the answers, so an output that was not written would show.
        float x = 9.0f;
        float y = 9.0f;
        input.manager->GetMousePosition(x, y, 1280.0f, 720.0f); // the window is 640 x 480
        EXPECT_FLOAT_EQ(x, c.expectedX) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(y, c.expectedY) << c.x << "," << c.y;
        input.manager->GetMouseRaw(x, y);
        EXPECT_FLOAT_EQ(x, float(c.x));
    }
}

TEST(KdInputManager, VibrationIsTheStrengthTimes250AsAByte)
{
    ScriptedInput input("pads 1\n");
    // The strength is read back from the device, so the test sees the byte that arrived there; no
    // frame is played in between.
    auto* pad = static_cast<FWInputDevicePad*>(FWInputDevice::Find(FWInputDevice::kPad, 0));
    ASSERT_NE(pad, nullptr);
    input.manager->SetVibration(1, 0.5f);
    EXPECT_EQ(pad->GetVibration(1), 125);
    input.manager->SetVibration(0, 0.999f);
    // 0.999 * 250 is 249.75 and the fraction is dropped, not rounded.
    EXPECT_EQ(pad->GetVibration(0), 249);
    input.manager->SetVibration(0, 3.0f); // held to full
    EXPECT_EQ(pad->GetVibration(0), 250);
    input.manager->StopVibration();
    EXPECT_EQ(pad->GetVibration(0), 0);
    // Stopping clears index 0 only; index 1 keeps the 125 set above.
    EXPECT_EQ(pad->GetVibration(1), 125);
}

TEST(KdInputManager, ASensorJoltAnswersFalseOnceThenTheNewSampleIsUsed)
{
    ScriptedInput input("pads 1\n"
                        "2 pad0 sensor 0 543\n" // a jump of 31
                        "4 pad0 sensor 0 573\n" // 30: no jolt
                        "5 pad0 sensor 3 635\n");
    // With a frame lasting one second, a turn given per second is also the turn per frame.
    input.host.frameDuration = 1.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float yaw = 0.0f;
    // The first reading follows the cleared samples: a jolt.
    const bool expected[] = {false, true, false, true, true};
    // A sample is compared with the one of the frame before. Frame 2 goes from 512 to 543, a step
    // of 31, and answers false; in frame 3 the value stays at 543, so there is no step; frame 4
    // goes to 573, a step of 30, which is still accepted.
    for (int frame = 0; frame < 5; ++frame) {
        input.Frame();
        EXPECT_EQ(input.manager->GetSensorTilt(pitch, roll, yaw), expected[frame]) << frame;
    }
    // The first sensor stands at 573, which is 61 above its resting value of 512; the pitch is the
    // negative arcsine of 61 / 113, about -0.57 radians.
    EXPECT_NEAR(pitch, -std::asin(61.0f / 113.0f), 1e-5f);
    EXPECT_NEAR(roll, 0.0f, 1e-6f);
    float a = 0, b = 0, c = 0, d = 0;
    input.manager->GetSensorValues(a, b, c, d);
    // These are the raw samples, before any centring or scaling.
    EXPECT_EQ(a, 573.0f);
    EXPECT_EQ(d, 512.0f);
    // The yaw turns 90 degrees a second at w = 635 and wraps at 180.
    const float yawDegrees[] = {90.0f, 180.0f, -90.0f};
    // The yaw adds up from frame to frame: 90, then 180, then 270, which wraps to -90. The fourth
    // sensor jumps by 123 in the first of these frames and the answer is still true, so the jolt
    // limit does not apply to it.
    for (float degrees : yawDegrees) {
        input.Frame();
        EXPECT_TRUE(input.manager->GetSensorTilt(pitch, roll, yaw));
        // The yaw comes in radians with its sign turned: 90 degrees is expected as -pi / 2.
        EXPECT_NEAR(yaw, degrees * -kPi / 180.0f, 1e-4f) << degrees;
    }
}

TEST(KdInputManager, WithoutAPadTheStickAndSensorQueriesAnswerNothing)
{
    ScriptedInput input("");
    input.Frame();
    float x = 5.0f;
    float y = 5.0f;
    input.manager->GetStick(0, x, y);
    // The output is set to 0 even without a pad, so a caller does not go on with an old value.
    EXPECT_EQ(x, 0.0f);
    float pitch = 0, roll = 0, yaw = 0;
    EXPECT_FALSE(input.manager->GetSensorTilt(pitch, roll, yaw));
    EXPECT_FALSE(input.manager->IsDirectionDown(Input::kUp, false));
    input.manager->SetInputDisabled(true);
    // Without a pad the request to disable input does not take hold.
    EXPECT_FALSE(input.manager->IsInputDisabled());
    // User 0 counts as having a device through the keyboard and mouse alone; user 1 would need a
    // pad.
    EXPECT_TRUE(input.manager->HasDevice(0));
    EXPECT_FALSE(input.manager->HasDevice(1));
}

TEST(KdInputManagerWin32, NamesTheChannelsAndMapsTheAxes)
{
    // The name and axis tables need no device or frame, so the manager is used without a script.
    KdInputManagerWin32 manager;
    struct Case {
        int32_t code;
        const char* name;
    };
    // A code without a name gives an empty string and not a null pointer, also for 500, which is
    // far beyond the last channel.
    const Case cases[] = {{0, "LeftStick"},  {3, "RightStick"}, {10, "A"},      {16, "Back"},
                          {21, "R3"},        {22, ""},          {62, "Escape"}, {75, "Enter"},
                          {76, "Backspace"}, {78, "Space"},     {27, "B"},      {39, "N"},
                          {47, "V"},         {31, "F"},         {32, "G"},      {26, ""},
                          {89, ""},          {71, "F9"},        {500, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(manager.GetChannelName(c.code), c.name) << c.code;
    // The two sticks use axes 0, 1, 3 and 4, leaving out 2; the four sensors follow in a row from
    // 6 to 9.
    const int32_t sticks[] = {0, 1, 3, 4};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(manager.GetStickAxisIndex(i), sticks[i]);
        EXPECT_EQ(manager.GetSensorAxisIndex(i), 6 + i);
    }
    // An index outside 0 to 3 answers axis 0, which is also the valid answer for stick index 0.
    EXPECT_EQ(manager.GetStickAxisIndex(4), 0);
    EXPECT_EQ(manager.GetSensorAxisIndex(-1), 0);
    // Axis 1 is a vertical stick axis; its sign is turned because the device counts downwards
    // while the manager's y runs upwards.
    EXPECT_EQ(manager.GetAxisSign(1), -1.0f);
    EXPECT_EQ(manager.GetAxisSign(2), 1.0f);
    EXPECT_STREQ(KdInputManager::GetDirectionName(3), "Left");
    EXPECT_STREQ(KdInputManager::GetDirectionName(-1), "");
}

} // namespace
