// The continuous controllers' inputs over the application's devices.
#include "game/exploration/controllers/continuous/CControllerContinuousInput.h"

#include <gtest/gtest.h>

#include "tests/game/exploration/controllers/continuous/ContinuousFixture.h"

namespace {

using namespace continuoustest;

constexpr float kPi = 3.14159265f;

using ContinuousInputTest = ContinuousTest;

TEST_F(ContinuousInputTest, TheArrowsGiveFullStepsAndLeftWinsOverRight)
{
    // Left 0xCB, Right 0xCD, Up 0xC8, Down 0xD0.
    Input("0 key 0xCB down\n0 key 0xCD down\n0 key 0xC8 down\n0 key 0xD0 down\n1 key 0xCB up\n1 key 0xC8 up\n"
          "2 key 0xCD up\n2 key 0xD0 up\n");
    // GetValue(0) is the horizontal component, with left negative, and GetValue(1) the vertical
    // one, with up positive. Opposite keys do not cancel out: one of the two wins.
    CControllerContinuousInputPositionArrows arrows;
    arrows.Reset();
    // One row for each scripted frame. With all four keys down, left and up win; frame 1 releases
    // those two, so right and down show through; frame 2 releases the rest.
    const float expected[3][2] = {{-1.0f, 1.0f}, {1.0f, -1.0f}, {0.0f, 0.0f}};
    for (const auto& frame : expected) {
        Frame();
        arrows.Poll();
        EXPECT_EQ(arrows.GetValue(0), frame[0]);
        EXPECT_EQ(arrows.GetValue(1), frame[1]);
    }
    EXPECT_FALSE(arrows.IsActive());
    EXPECT_EQ(arrows.GetValue(2), 0.0f); // only two components
}

TEST_F(ContinuousInputTest, TheMouseRotationIsActiveWhileItsButtonIsHeldEvenStandingStill)
{
    // The cursor is placed once and then left alone, so only the button, down in frame 1 and up in
    // frame 3, can change what IsActive gives.
    Input("0 mouse move 320 240\n1 mouse button 0 down\n3 mouse button 0 up\n");
    CControllerContinuousInputRotationMouse mouse;
    mouse.Reset();
    const bool active[4] = {false, true, true, false};
    for (bool expected : active) {
        Frame();
        mouse.Poll();
        EXPECT_EQ(mouse.IsActive(), expected);
        EXPECT_EQ(mouse.GetAccumulated(), 0.0f); // no movement, no turn
    }
}

TEST(CControllerContinuousInputRotationMouse, TurnsAddTheSinesOfTheirAnglesAndStandingStillAddsNothing)
{
    CControllerContinuousInputRotationMouse mouse;
    mouse.Reset();
    mouse.Step(0.0f, 0.0f, true);
    mouse.Step(0.0f, 0.0f, true); // no step has a direction
    EXPECT_EQ(mouse.GetAccumulated(), 0.0f);
    // This step along +x has no earlier direction to be measured against and adds nothing. The
    // next one goes along +y, and the sine of the 90 degrees between them adds 1.
    mouse.Step(0.1f, 0.0f, true);
    mouse.Step(0.1f, 0.1f, true); // a quarter turn counter-clockwise
    EXPECT_NEAR(mouse.GetAccumulated(), 1.0f, 1e-6f);
    mouse.Step(0.2f, 0.1f, false); // released: no turn, not active
    EXPECT_FALSE(mouse.IsActive());
    // The released step still counts as the previous direction. It ran along +x and this one runs
    // along -y, so the sine is -1 and the sum returns from 1 to 0.
    mouse.Step(0.2f, 0.0f, true); // a quarter turn clockwise
    EXPECT_NEAR(mouse.GetAccumulated(), 0.0f, 1e-6f);
    EXPECT_NEAR(mouse.GetAngleDelta(), -1.0f, 1e-6f);
    mouse.Reset();
    EXPECT_EQ(mouse.GetAccumulated(), 0.0f);
}

TEST(CControllerContinuousInputPosition, WithNoAxisTheValueIsX)
{
    CControllerContinuousInputPositionMouse mouse;
    mouse.Reset();
    float x = 0.0f, y = 0.0f;
    mouse.Map(12.0f, 34.0f, x, y); // the identity until a matrix is set
    EXPECT_EQ(x, 12.0f);
    EXPECT_EQ(y, 34.0f);
    mouse.SetCurrent(0.5f, -0.25f);
    EXPECT_EQ(mouse.GetAxisValue(), 0.5f);
    mouse.SetAxis(1);
    EXPECT_EQ(mouse.GetAxisValue(), -0.25f);
    // "Z" names no input axis, so the selection of y made above is dropped and the value falls
    // back to x.
    mouse.SetAxis(ParseInputAxis("Z"));
    EXPECT_EQ(mouse.GetAxis(), -1);
    EXPECT_EQ(mouse.GetAxisValue(), 0.5f);
}

TEST(CControllerContinuousInputRotation, AngleDeltaTakesTheShortWayThroughZero)
{
    // Writes the two angles directly, so that GetAngleDelta is tested without a device; Poll has
    // nothing to read.
    struct Probe : CControllerContinuousInputRotation {
        void Poll() override {}
        void Set(float previous, float current)
        {
            m_previousAngle = previous;
            m_angle = current;
        }
    } probe;
    probe.Reset();
    probe.Set(0.1f, 0.3f);
    EXPECT_NEAR(probe.GetAngleDelta(), 0.2f, 1e-6f);
    // The plain difference is 0.1 - 6.183 = -6.083; a full turn added to it gives 0.2. The reverse
    // case below loses a full turn in the same way and gives -0.2.
    probe.Set(2.0f * kPi - 0.1f, 0.1f);
    EXPECT_NEAR(probe.GetAngleDelta(), 0.2f, 1e-5f);
    probe.Set(0.1f, 2.0f * kPi - 0.1f);
    EXPECT_NEAR(probe.GetAngleDelta(), -0.2f, 1e-5f);
}

// The match is on the whole name and its case, and a null kind name is accepted as no kind. "XY"
// gives -1, the same value that stands for no selected axis.
TEST(ContinuousKinds, NamesParseExactly)
{
    EXPECT_EQ(ParseContinuousKind("Position"), ContinuousKindPosition);
    EXPECT_EQ(ParseContinuousKind("Rotation"), ContinuousKindRotation);
    EXPECT_EQ(ParseContinuousKind("rotation"), ContinuousKindNone);
    EXPECT_EQ(ParseContinuousKind(nullptr), ContinuousKindNone);
    EXPECT_EQ(ParseInputAxis("X"), 0);
    EXPECT_EQ(ParseInputAxis("Y"), 1);
    EXPECT_EQ(ParseInputAxis("XY"), -1);
}

} // namespace
