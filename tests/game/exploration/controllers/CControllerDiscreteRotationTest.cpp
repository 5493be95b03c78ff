// The discrete rotation controller on a written scene: queued increments
// served in order with one begin and one end, destinations fixed when an
// increment becomes the head, the exact rest turned in one frame, turns
// modulo a full circle, an end held back for a context that wants to finish
// counted as idle, and the starts it refuses.
#include "game/exploration/controllers/CControllerDiscreteRotation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene/PNode.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/game/exploration/controllers/ControllerTestSupport.h"

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
// Angles read back from the node's matrix.
constexpr float kAngleTolerance = 0.01f;

class CControllerDiscreteRotationTest : public ::testing::Test {
protected:
    CControllerDiscreteRotationTest()
    {
        // The node has to be in the scene before a test calls StartRotation, which looks it up by
        // name and refuses a name the scene lacks.
        m_dial = m_scene.AddNode("Dial");
        m_controller.Init(&m_scene, &m_vm);
    }

    float AngleDegrees() const { return m_controller.GetNodeAngle() / kDegrees; }
    // Updates until the controller is idle (at most the count); the frames taken.
    int RunToIdle(int most = 1000)
    {
        int frames = 0;
        // The cap keeps a controller that does not settle from hanging the run; the caller's next
        // expectation fails instead.
        while (!m_controller.IsIdle() && frames < most) {
            m_clock.Advance();
            m_controller.Update();
            ++frames;
        }
        return frames;
    }

    qorvtest::FrameStep m_clock{1000.0f / 60.0f};
    qorvtest::ControllerScene m_scene;
    qorvtest::ListeningMachine m_vm;
    Zaviz::PNode* m_dial = nullptr;
    // Declared last and so destroyed first, while the scene and the machine whose pointers Init
    // handed it still exist.
    CControllerDiscreteRotation m_controller;
};

TEST_F(CControllerDiscreteRotationTest, PlusNinetyThenMinusNinetyTurnsOutAndBackWithOneBeginAndOneEnd)
{
    ASSERT_TRUE(m_controller.StartRotation("Dial", "Z", 90.0f * kDegrees));
    m_controller.IncrementDestinationAngle(90.0f * kDegrees);
    m_controller.IncrementDestinationAngle(-90.0f * kDegrees);
    float highest = 0.0f;
    bool wentNegative = false;
    // Each quarter turn takes 60 frames at 1.5 degrees, so 400 frames leave ample room for both
    // turns and the frames that begin and end them.
    for (int frame = 0; frame < 400 && !m_controller.IsIdle(); ++frame) {
        m_clock.Advance();
        m_controller.Update();
        const float angle = AngleDegrees();
        // Back at 0 the angle may read just under 360.
        if (angle > 180.0f && angle < 359.9f)
            wentNegative = true;
        else if (angle <= 180.0f)
            highest = std::fmax(highest, angle);
    }
    EXPECT_TRUE(m_controller.IsIdle());
    EXPECT_NEAR(highest, 90.0f, kAngleTolerance) << "turned the positive way to 90";
    EXPECT_FALSE(wentNegative) << "came back the negative way without passing 0";
    // Folds the reading into -180 to 180 so that both sides of 0 compare as near 0: 359.99 + 180
    // is 539.99, modulo 360 gives 179.99, less 180 gives -0.01.
    EXPECT_NEAR(std::fmod(AngleDegrees() + 180.0f, 360.0f) - 180.0f, 0.0f, kAngleTolerance);
    EXPECT_EQ(m_vm.TakeHeard(), (std::vector<std::string>{"OnRotationBegin(Dial)", "OnRotationEnd(Dial)"}));
}

TEST_F(CControllerDiscreteRotationTest, AnIncrementAddedHalfWayGetsItsDestinationWhenItBecomesTheHead)
{
    ASSERT_TRUE(m_controller.StartRotation("Dial", "Z", 90.0f * kDegrees));
    m_controller.IncrementDestinationAngle(90.0f * kDegrees);
    // One frame enters Rotating; 30 frames of 1.5 degrees reach 45.
    for (int frame = 0; frame < 31; ++frame) {
        m_clock.Advance();
        m_controller.Update();
    }
    ASSERT_NEAR(AngleDegrees(), 45.0f, kAngleTolerance);
    // The head is at 45 of its 90 degrees here. Were the goal summed at once it would read 180, so
    // the next check tells the two behaviours apart.
    m_controller.IncrementDestinationAngle(90.0f * kDegrees);
    EXPECT_NEAR(m_controller.GetDestination() / kDegrees, 90.0f, kAngleTolerance)
        << "the head keeps its goal";
    // The count falls from 2 to 1 when the first increment is done, which stops the loop before
    // the second one has turned the node.
    for (int frame = 0; frame < 200 && m_controller.GetQueueCount() == 2; ++frame) {
        m_clock.Advance();
        m_controller.Update();
    }
    EXPECT_NEAR(AngleDegrees(), 90.0f, kAngleTolerance) << "the first increment ends at 90";
    RunToIdle();
    EXPECT_NEAR(AngleDegrees(), 180.0f, kAngleTolerance) << "the second ends at 180";
    // One pair of events covers both increments: passing from one head to the next raises neither
    // an end nor a new begin.
    EXPECT_EQ(m_vm.TakeHeard(), (std::vector<std::string>{"OnRotationBegin(Dial)", "OnRotationEnd(Dial)"}));
}

TEST_F(CControllerDiscreteRotationTest, AStepThatWouldPassTheGoalTurnsTheExactRestAndEndsTheNextFrame)
{
    ASSERT_TRUE(m_controller.StartRotation("Dial", "Z", 90.0f * kDegrees));
    m_controller.IncrementDestinationAngle(1.0f * kDegrees);
    m_clock.Advance();
    m_controller.Update(); // Idle: enters Rotating
    EXPECT_EQ(m_vm.TakeHeard(), std::vector<std::string>{"OnRotationBegin(Dial)"});
    m_clock.Advance();
    m_controller.Update(); // 1.5 degrees would pass: the rest, 1 degree
    EXPECT_NEAR(AngleDegrees(), 1.0f, kAngleTolerance);
    // Taking the events empties the list, so this proves that the frame which reached the goal
    // raised nothing itself; the end comes with the next Update.
    EXPECT_TRUE(m_vm.TakeHeard().empty());
    EXPECT_FALSE(m_controller.IsIdle());
    m_clock.Advance();
    m_controller.Update();
    EXPECT_EQ(m_vm.TakeHeard(), std::vector<std::string>{"OnRotationEnd(Dial)"});
    EXPECT_TRUE(m_controller.IsIdle());
    EXPECT_NEAR(AngleDegrees(), 1.0f, kAngleTolerance);
}

TEST_F(CControllerDiscreteRotationTest, IncrementsActModuloAFullTurnInTheirOwnSign)
{
    // The expected value is the angle reached, from 0 up to 360, not the signed turn: -90 is
    // written as 270 and converted back below.
    struct Case {
        const char* label;
        const char* axis;
        float increment;
        float expected;
    };
    const Case cases[] = {
        {"+400 turns 40", "Z", 400.0f, 40.0f},
        {"+360 ends without turning", "Z", 360.0f, 0.0f},
        {"-90 about X", "X", -90.0f, 270.0f},
        {"+200 about Y goes the long way", "Y", 200.0f, 200.0f},
    };
    for (const Case& c : cases) {
        // The cases share one node and one controller, so the turn left by the previous case has
        // to be cleared before the next start.
        m_dial->setLocalTransform(Matrix4::constructIdentity());
        ASSERT_TRUE(m_controller.StartRotation("Dial", c.axis, 180.0f * kDegrees)) << c.label;
        m_controller.IncrementDestinationAngle(c.increment * kDegrees);
        float turned = 0.0f;
        // Read after the start and the reset, so the sum begins from this case's own axis and
        // resting angle.
        float previous = AngleDegrees();
        for (int frame = 0; frame < 600 && !m_controller.IsIdle(); ++frame) {
            m_clock.Advance();
            m_controller.Update();
            // Sum the signed turn of each frame (each under half a circle).
            float delta = AngleDegrees() - previous;
            // Undoes the jump at the full circle. At 180 degrees a second a frame turns 3 degrees:
            // going from 0 to 357 gives 357, which becomes -3, and going from 358 to 1 gives -357,
            // which becomes 3.
            delta = delta > 180.0f ? delta - 360.0f : delta < -180.0f ? delta + 360.0f : delta;
            turned += delta;
            previous = AngleDegrees();
        }
        EXPECT_TRUE(m_controller.IsIdle()) << c.label;
        // A negative increment must turn backwards: for -90 the expected 270 becomes 270 - 360 =
        // -90. Comparing the final angle alone would also accept a turn of +270.
        const float expectedTurn = c.increment >= 0.0f ? c.expected : c.expected - 360.0f;
        // Wider than the tolerance for a single reading, because the sum gathers the rounding of
        // dozens of frames.
        EXPECT_NEAR(turned, expectedTurn, 0.05f) << c.label;
        EXPECT_EQ(m_vm.TakeHeard(),
                  (std::vector<std::string>{"OnRotationBegin(Dial)", "OnRotationEnd(Dial)"}))
            << c.label;
    }
}

TEST_F(CControllerDiscreteRotationTest, AnEndHeldForAFinishingContextRaisesNothingAndCountsAsIdle)
{
    ASSERT_TRUE(m_controller.StartRotation("Dial", "Z", 360.0f * kDegrees));
    m_controller.IncrementDestinationAngle(30.0f * kDegrees);
    m_clock.Advance();
    m_controller.Update();
    EXPECT_FALSE(m_controller.IsIdle()) << "busy while turning";
    // Set after the begin was raised and before the goal is reached, so the 30 degrees, at 6 a
    // frame, finish while the context wants to end.
    m_scene.m_finishWanted = true;
    RunToIdle(100);
    EXPECT_TRUE(m_controller.IsIdle());
    EXPECT_TRUE(m_controller.IsRotating()) << "the state stays Rotating with an empty queue";
    m_clock.Advance();
    // One more frame after the goal: a held end must stay held and not slip out on a later Update.
    m_controller.Update();
    EXPECT_EQ(m_vm.TakeHeard(), std::vector<std::string>{"OnRotationBegin(Dial)"});
    // The end of the mode stops it.
    m_controller.SetModeActive(false);
    EXPECT_FALSE(m_controller.IsStarted());
}

TEST_F(CControllerDiscreteRotationTest, StartsOnAMissingNodeOrAnUnknownAxisAreRefused)
{
    struct Case {
        const char* label;
        const char* node;
        const char* axis;
        const char* logged;
    };
    const Case cases[] = {
        {"no such node", "Lid", "Z", "the scene has no node \"Lid\""},
        {"lower-case axis", "Dial", "z", "\"z\" is no axis"},
        {"two axes", "Dial", "XY", "\"XY\" is no axis"},
        {"empty axis", "Dial", "", "\"\" is no axis"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the count of one line below belongs to this refusal alone.
        RecordingLog log;
        EXPECT_FALSE(m_controller.StartRotation(c.node, c.axis, 1.0f)) << c.label;
        EXPECT_FALSE(m_controller.IsStarted()) << c.label;
        // Fatal on purpose, since the next line indexes the first entry.
        ASSERT_EQ(log.lines.size(), 1u) << c.label;
        EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << log.lines[0];
    }
    // Without a scene (before Init, after Uninit) no node is found.
    m_controller.Uninit();
    RecordingLog log;
    EXPECT_FALSE(m_controller.StartRotation("Dial", "Z", 1.0f));
}

TEST_F(CControllerDiscreteRotationTest, TheQueueHoldsTenAndAnUnloadedSceneIsNotTouched)
{
    ASSERT_TRUE(m_controller.StartRotation("Dial", "Y", 90.0f * kDegrees));
    // The number offered has to stay above kQueueSize, or the check below would no longer show
    // that surplus increments are dropped.
    for (int i = 0; i < 12; ++i)
        m_controller.IncrementDestinationAngle(1.0f * kDegrees);
    EXPECT_EQ(m_controller.GetQueueCount(), CControllerDiscreteRotation::kQueueSize);
    m_clock.Advance();
    m_controller.Update();
    // The container stops and uninitialises a controller before its scene goes.
    m_controller.Stop();
    m_controller.Uninit();
    EXPECT_EQ(m_controller.GetNode(), nullptr);
    EXPECT_EQ(m_controller.GetQueueCount(), 0);
    // With the node pointer gone and the queue empty, these calls must neither reach into the
    // scene nor leave work behind; the controller has to stay idle.
    m_controller.Update();
    m_controller.IncrementDestinationAngle(1.0f);
    m_controller.Update();
    EXPECT_TRUE(m_controller.IsIdle());
}

} // namespace
