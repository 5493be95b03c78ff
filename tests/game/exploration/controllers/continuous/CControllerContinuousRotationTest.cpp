// The continuous rotation and free controllers driven by their natives, with
// the arrow keys and the mouse of the keyboard-and-mouse device.
#include "game/exploration/controllers/continuous/CControllerContinuousRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/game/exploration/controllers/continuous/ContinuousFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccontrollercontinuousrotationtest {

namespace {

using namespace continuoustest;

constexpr float kPi = 3.14159265f;
// Scan codes of the arrow keys.
constexpr int kRight = 0xCD;
constexpr int kUp = 0xC8;

std::string Held(int scanCode, int from, int to = -1)
{
    std::string lines = std::to_string(from) + " key " + std::to_string(scanCode) + " down\n";
    if (to >= 0)
        lines += std::to_string(to) + " key " + std::to_string(scanCode) + " up\n";
    return lines;
}

class ContinuousRotationTest : public ContinuousTest {
protected:
    // The dial turned by the arrows: position input on "X", 90 degrees a second.
    void StartDial()
    {
        Call("ControllerContinuousRotation", "Start",
             {S("Dial"), S("Z"), F(90.0f), S("Position"), S("ContinuousTranslationActionControl")});
        Call("ControllerContinuousRotation", "SetPositionInputParameters", {S("X")});
    }
    float DialAngle() { return Rotation()->GetNodeAngle(); }
};

TEST_F(ContinuousRotationTest, TheKindTableMakesTheContinuousControllers)
{
    ASSERT_NE(Rotation(), nullptr);
    ASSERT_NE(Free(), nullptr);
    ASSERT_NE(Translation(), nullptr);
    EXPECT_EQ(m_vm.Global("ControllerContinuousRotation")->GetNativeData(), Rotation());
}

TEST_F(ContinuousRotationTest, AStepIsSpeedTimesFrameTimeCutToAFifteenthOfARadian)
{
    Input(Held(kRight, 0));
    StartDial();
    Frame(); // Waiting: the input is seen active, processing begins
    EXPECT_EQ(m_vm.Of("OnRotation"), std::vector<std::string>{"OnRotation 0.00"});
    EXPECT_EQ(m_vm.Of("OnControllerContinuousBeginProcess").size(), 1u);
    EXPECT_FLOAT_EQ(DialAngle(), 0.0f);
    EXPECT_FALSE(Rotation()->IsIdle());

    Frame(); // 30 frames a second
    EXPECT_NEAR(DialAngle(), kPi / 2.0f / 30.0f, 1e-4f);
    EXPECT_NEAR(Call("ControllerContinuousRotation", "GetCurrentAbsoluteAngle"), 3.0f, 1e-3f);
    EXPECT_EQ(Call("ControllerContinuousRotation", "IsProcessing"), 1.0f);

    g_frameSeconds = 0.2; // 5 frames a second: 0.314 is cut to 0.15
    const float before = DialAngle();
    Frame();
    EXPECT_NEAR(DialAngle() - before, 0.15f, 1e-4f);
}

TEST_F(ContinuousRotationTest, OnAPadTheActionControlTurnsWithTheRightStick)
{
    m_commands.deviceType = KdUserCommandManagerQORV::kDeviceTypePad;
    // The left stick pushed from the start, the right one from the third frame.
    Input("pads 1\n0 pad0 axis x 255\n2 pad0 axis rx 255\n");
    StartDial();
    Frame(2);
    EXPECT_FLOAT_EQ(DialAngle(), 0.0f);
    EXPECT_TRUE(Rotation()->IsWaiting());
    Frame(2); // processing begins, then one step
    EXPECT_NEAR(DialAngle(), kPi / 2.0f / 30.0f, 1e-3f);
}

TEST_F(ContinuousRotationTest, OnRotationReportsTheResetOutputUntilTheFirstStep)
{
    SetNodeRotation(Node("Dial"), Vector3::unitZ(), 1.0f);
    Input("");
    StartDial();
    Frame(3);
    EXPECT_EQ(m_vm.Of("OnRotation"), std::vector<std::string>(3, "OnRotation 0.00"));
    // The native reads the node itself.
    EXPECT_NEAR(Call("ControllerContinuousRotation", "GetCurrentAbsoluteAngle"), 57.2958f, 1e-3f);
    EXPECT_TRUE(Rotation()->IsIdle());
}

TEST_F(ContinuousRotationTest, ACrossedNotchIsReportedOnceThoughWaitingGoesOn)
{
    SetNodeRotation(Node("Dial"), Vector3::unitZ(), kPi / 4.0f - 0.03f);
    Input(Held(kRight, 0, 3));
    StartDial();
    Call("ControllerContinuousRotation", "AddAngleEvents", {F(0.0f), F(180.0f), I(4), S("Notch")});
    Frame();  // frame 0: processing begins
    Frame();  // frame 1: a step of 0.052 crosses pi/4
    Frame();  // frame 2: another step, nothing crossed
    Frame(6); // the key is up from frame 3: processing ends, then waiting
    EXPECT_EQ(m_vm.Of("OnRotationEvent"), std::vector<std::string>{"OnRotationEvent 45.00 1 Notch1 1"});
    EXPECT_EQ(m_vm.Of("OnControllerContinuousEndProcess").size(), 1u);
    EXPECT_TRUE(Rotation()->IsWaiting());
    EXPECT_EQ(m_vm.Of("OnRotation").size(), 8u); // every frame but the one that ended processing
}

TEST_F(ContinuousRotationTest, ANotchAtZeroTakesItsDirectionFromTheRawAnglesAndOnlyAStepRaisesIt)
{
    CControllerContinuousOutputRotation output;
    output.Reset();
    output.AddAngleEvent(0.0f, "Zero");
    output.SetCurrent(6.2f);
    output.BeginStep();
    output.SetCurrent(0.1f); // through 0 upwards, yet start lies above current
    output.RaiseEvent(m_dial, &m_vm);
    output.RaiseEvent(m_dial, &m_vm); // a frame without a step of its own
    EXPECT_EQ(m_vm.events, (std::vector<std::string>{"OnRotation 5.73", "OnRotationEvent 0.00 0 Zero -1",
                                                     "OnRotation 5.73"}));
}

TEST_F(ContinuousRotationTest, TheArcStopsTheDialJustInsideItsEnd)
{
    SetNodeRotation(Node("Dial"), Vector3::unitZ(), 0.45f);
    Input(Held(kRight, 0));
    StartDial();
    Call("ControllerContinuousRotation", "SetOutputParameters", {F(0.0f), F(60.0f)}); // [-30, 30] degrees
    Frame(40);
    EXPECT_NEAR(DialAngle(), 30.0f * kPi / 180.0f - 0.001f, 1e-4f);
}

TEST_F(ContinuousRotationTest, NoStepIsTakenWithoutTheFocus)
{
    Input(Held(kRight, 0));
    StartDial();
    m_scene.focus = false;
    Frame(5);
    EXPECT_FLOAT_EQ(DialAngle(), 0.0f);
    m_scene.focus = true;
    Frame();
    EXPECT_GT(DialAngle(), 0.0f);
}

TEST_F(ContinuousRotationTest, TheEndOfAModeStopsTheDialOnlyWhenItsContextFinishes)
{
    Input(Held(kRight, 0));
    StartDial();
    Frame(2);
    m_container.SetModeActive(false);
    EXPECT_TRUE(Rotation()->IsStarted());
    m_scene.finishing = true;
    m_container.SetModeActive(false);
    EXPECT_FALSE(Rotation()->IsStarted());
    EXPECT_TRUE(Rotation()->IsIdle());
    EXPECT_TRUE(m_vm.Of("OnControllerContinuousEndProcess").empty()); // a stop raises no end
}

TEST_F(ContinuousRotationTest, AStartWithoutItsNodeOrAxisIsRefused)
{
    struct Case {
        const char* label;
        const char* node;
        const char* axis;
        const char* logged;
    } cases[] = {
        {"missing node", "Nowhere", "Z", "the scene has no node \"Nowhere\""},
        {"unknown axis", "Dial", "W", "\"W\" is no axis"},
        {"long axis", "Dial", "XYZW", "is no axis"},
    };
    Input(Held(kRight, 0));
    for (const Case& c : cases) {
        Call("ControllerContinuousRotation", "Start",
             {S(c.node), S(c.axis), F(90.0f), S("Position"), S("ContinuousTranslationActionControl")});
        EXPECT_FALSE(Rotation()->IsStarted()) << c.label;
        EXPECT_TRUE(Logged(c.logged)) << c.label;
        Frame(2);
        EXPECT_TRUE(m_vm.events.empty()) << c.label;
    }
}

TEST_F(ContinuousRotationTest, ParameterNativesOfTheOtherKindAreRefusedAndWriteNothing)
{
    // Before any Start there is no input or output at all.
    Call("ControllerContinuousRotation", "SetOutputParameters", {F(0.0f), F(60.0f)});
    Call("ControllerContinuousRotation", "AddAngleEvent", {F(10.0f), S("Early")});
    Call("ControllerContinuousRotation", "SetPositionInputParameters", {S("Y")});
    EXPECT_TRUE(Logged("SetOutputParameters: refused"));
    EXPECT_TRUE(Logged("AddAngleEvent: refused"));
    EXPECT_TRUE(Logged("SetPositionInputParameters: refused"));

    Input("");
    StartDial();
    CControllerContinuousInputPosition* position = Rotation()->GetPositionInput();
    ASSERT_NE(position, nullptr);
    // A rotation-input native on the position input.
    Call("ControllerContinuousRotation", "SetRotationInputParameters", {F(0.5f)});
    EXPECT_TRUE(Logged("SetRotationInputParameters: refused, the controller has no rotation input"));
    EXPECT_EQ(position->GetAxis(), 0);
    EXPECT_FLOAT_EQ(position->GetThresholdX(), 0.08f);
    EXPECT_FLOAT_EQ(position->GetThresholdY(), 0.08f);
    EXPECT_EQ(Rotation()->GetRotationInput(), nullptr);

    // A free controller started with a position output refuses the rotation output's parameters.
    Call("ControllerContinuousFree", "Start",
         {F(1.0f), S("Position"), S("ContinuousTranslationActionControl"), S("Position")});
    Call("ControllerContinuousFree", "SetRotationOutputParameters", {F(10.0f), F(0.0f), F(1.0f)});
    EXPECT_TRUE(Logged("SetRotationOutputParameters: refused"));
    EXPECT_EQ(Free()->GetRotationOutput(), nullptr);
}

TEST_F(ContinuousRotationTest, AKindWithoutAnInputOnThisDeviceOnlyWaits)
{
    struct Case {
        const char* label;
        const char* inputKind;
        const char* control;
    } cases[] = {
        {"no such kind", "Sideways", "ContinuousTranslationActionControl"},
        {"no rotation input for the arrows' control", "Rotation", "ContinuousTranslationActionControl"},
        {"no such control", "Position", "Nothing"},
    };
    Input(Held(kRight, 0));
    for (const Case& c : cases) {
        m_log.lines.clear();
        Call("ControllerContinuousRotation", "Start",
             {S("Dial"), S("Z"), F(90.0f), S(c.inputKind), S(c.control)});
        Frame(3);
        EXPECT_TRUE(Rotation()->IsWaiting()) << c.label;
        EXPECT_FLOAT_EQ(DialAngle(), 0.0f) << c.label;
        int lines = 0;
        for (const std::string& line : m_log.lines)
            lines += line.find("it will only wait") != std::string::npos;
        EXPECT_EQ(lines, 1) << c.label;
    }
}

TEST_F(ContinuousRotationTest, TheFreeControllerTakesBothComponentsWithNoAxisSelected)
{
    Input(Held(kRight, 0) + Held(kUp, 0));
    g_frameSeconds = 0.25;
    Call("ControllerContinuousFree", "Start",
         {F(2.0f), S("Position"), S("ContinuousTranslationActionControl"), S("Position")});
    Frame(2);
    EXPECT_EQ(m_vm.Of("OnPosition"),
              (std::vector<std::string>{"OnPosition 0.00 0.00 0.00", "OnPosition 0.50 0.50 0.00"}));
    // With the axis "Y" selected only y moves.
    Call("ControllerContinuousFree", "SetPositionInputParameters", {S("Y")});
    Frame();
    EXPECT_EQ(m_vm.Of("OnPosition").back(), "OnPosition 0.50 1.00 0.00");
}

TEST_F(ContinuousRotationTest, TheFreeControllerReportsTheMousePositionAsZeroWithinItsLimits)
{
    Input("0 mouse move 100 50\n");
    Call("ControllerContinuousFree", "Start",
         {F(1.0f), S("Position"), S("ContinuousTranslationSelectorControl"), S("Position")});
    Call("ControllerContinuousFree", "SetPositionOutputParameters",
         {F(3.0f), F(3.0f), F(1.0f), F(-2.0f), F(5.0f), F(-1.0f)});
    Frame(2);
    EXPECT_EQ(m_vm.Of("OnPosition"),
              (std::vector<std::string>{"OnPosition 3.00 3.00 0.00", "OnPosition 1.00 -1.00 0.00"}));
}

TEST_F(ContinuousRotationTest, TheFreeControllerTurnsWithTheMouseInsideItsArc)
{
    // Button 0 held (from the second frame: the devices' first frame holds no button)
    // while the mouse draws a counter-clockwise turn.
    Input("0 mouse move 400 240\n1 mouse button 0 down\n1 mouse move 440 240\n2 mouse move 480 210\n"
          "3 mouse move 480 180\n");
    g_frameSeconds = 1.0;
    Call("ControllerContinuousFree", "Start",
         {F(1.0f), S("Rotation"), S("ContinuousRotationActionControl"), S("Rotation")});
    // Angle 10 and centre 0 in degrees, the width in radians.
    Call("ControllerContinuousFree", "SetRotationOutputParameters", {F(10.0f), F(0.0f), F(2.0f)});
    CControllerContinuousOutputRotation* output = Free()->GetRotationOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_NEAR(output->GetCurrent(), 10.0f * kPi / 180.0f, 1e-5f);
    ASSERT_EQ(output->GetRangeCount(), 2); // [2 pi - 1, 2 pi] and [0, 1]
    EXPECT_NEAR(output->GetRange(1).max, 1.0f, 1e-5f);
    Frame(4);
    // Two turns of 45 degrees each add their sines, 0.707 apiece; the arc ends at 1 radian.
    EXPECT_NEAR(output->GetCurrent(), 0.999f, 1e-4f);
}

} // namespace

} // namespace ccontrollercontinuousrotationtest
