// The continuous translation controller: the box its node slides in, and
// the colliders it reports, driven by its natives and the arrow keys.
#include "game/exploration/controllers/continuous/CControllerContinuousTranslation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/exploration/controllers/continuous/ContinuousFixture.h"

namespace {

using namespace continuoustest;

// Scan codes of the arrow keys.
constexpr int kRight = 0xCD;
constexpr int kUp = 0xC8;

class ContinuousTranslationTest : public ContinuousTest {
protected:
    // The slider on X and Y; a frame of 0.25 s at speed 2 makes a step of half the input.
    void StartSlider()
    {
        // The base constructor sets 1/30 for each test and this replaces it, so a test that wants
        // another frame time has to set it after StartSlider.
        g_frameSeconds = 0.25;
        Call("ControllerContinuousTranslation", "Start",
             {S("Slider"), S("X"), S("Y"), F(2.0f), S("ContinuousTranslationActionControl")});
    }
    std::vector<std::string> Collisions() const
    {
        std::vector<std::string> found;
        // The substring picks both OnEnterCollision and OnExitCollision and drops OnPosition.
        // Events are not cleared during a test, so the result is the whole history in order and an
        // unwanted repeat shows up as an extra entry.
        for (const std::string& line : m_vm.events)
            if (line.find("Collision") != std::string::npos)
                found.push_back(line);
        return found;
    }
};

TEST_F(ContinuousTranslationTest, AMoveOutOfTheBoxSlidesAlongItsWall)
{
    // Just 0.1 is left before the wall at x = 10, less than the 0.5 step, while y = 5 has room on
    // both sides.
    Place("Slider", 9.9f, 5.0f, 0.0f);
    Input("0 key " + std::to_string(kRight) + " down\n0 key " + std::to_string(kUp) + " down\n");
    StartSlider();
    Call("ControllerContinuousTranslation", "SetBoundaries", {F(0.0f), F(0.0f), F(10.0f), F(10.0f)});
    // The two frames add up to one step, as y ending at 5.5 and not at 6 shows.
    Frame(2);
    // x keeps strictly below 10 (a factor of 0.199 of the 0.5 step); y moves the whole step.
    EXPECT_NEAR(Position("Slider").x, 9.9f + 0.0995f, 1e-3f);
    // The tolerance above would still accept 10.0 (9.9995 plus 0.001), so the strict bound needs
    // its own check.
    EXPECT_LT(Position("Slider").x, 10.0f);
    EXPECT_NEAR(Position("Slider").y, 5.5f, 1e-5f);
    // Two decimals round 9.9995 up, so the recorded text shows the wall's own value.
    EXPECT_EQ(m_vm.Of("OnPosition").back(), "OnPosition 10.00 5.50 0.00");
}

TEST_F(ContinuousTranslationTest, LimitMoveToBoundariesCutsEachAxisOnItsOwn)
{
    // x and y are the part of the move that is left, not a position: 0.199 of 0.5 is 0.0995, which
    // takes 9.9 to 9.9995. In the last row the x move points back towards the box and y = 5 lies
    // within its range, yet both come out as 0.
    struct Case {
        const char* label;
        Vector3 start, move;
        float x, y;
    } cases[] = {
        {"x against the wall, y free", Vector3::constructXYZ(9.9f, 5.0f, 0.0f),
         Vector3::constructXYZ(0.5f, 0.2f, 0), 0.0995f, 0.2f},
        {"both against walls", Vector3::constructXYZ(9.9f, 9.9f, 0.0f), Vector3::constructXYZ(0.5f, 0.5f, 0),
         0.0995f, 0.0995f},
        {"outside the box nothing moves", Vector3::constructXYZ(12.0f, 5.0f, 0.0f),
         Vector3::constructXYZ(-0.5f, 0.2f, 0), 0.0f, 0.0f},
    };
    StartSlider();
    // Set after StartSlider, which would otherwise put 0.25 back and halve the moves.
    g_frameSeconds = 0.5; // speed 2: the scaled move is the move itself
    Call("ControllerContinuousTranslation", "SetBoundaries", {F(0.0f), F(0.0f), F(10.0f), F(10.0f)});
    for (const Case& c : cases) {
        // Called directly, so no input or frame is needed; the start position comes from the table
        // and not from the node.
        const Vector3 limited = Translation()->LimitMoveToBoundaries(c.start, c.move);
        EXPECT_NEAR(limited.x, c.x, 1e-3f) << c.label;
        EXPECT_NEAR(limited.y, c.y, 1e-3f) << c.label;
        EXPECT_EQ(limited.z, 0.0f) << c.label;
    }
}

TEST_F(ContinuousTranslationTest, ANodeOutsideItsBoxStaysAndNoBoxLetsItGo)
{
    Place("Slider", 12.0f, 5.0f, 0.0f);
    Input("0 key " + std::to_string(kRight) + " down\n");
    StartSlider();
    Call("ControllerContinuousTranslation", "SetBoundaries", {F(0.0f), F(0.0f), F(10.0f), F(10.0f)});
    // The held key asks for more x; a node that begins beyond the wall is held at 12 rather than
    // pulled back to 10.
    Frame(3);
    EXPECT_NEAR(Position("Slider").x, 12.0f, 1e-4f);
    // Corners both (0, 0, 0): no box at all.
    Call("ControllerContinuousTranslation", "SetBoundaries", {F(0.0f), F(0.0f), F(0.0f), F(0.0f)});
    EXPECT_FALSE(Translation()->HasBoundaries());
    Frame();
    EXPECT_NEAR(Position("Slider").x, 12.5f, 1e-4f);
    // The output's limits still hold.
    Call("ControllerContinuousTranslation", "SetOutputParameters", {F(0.0f), F(0.0f), F(12.8f), F(10.0f)});
    // Two more steps of 0.5 would reach 13.5; the limit of 12.8 cuts them short.
    Frame(2);
    EXPECT_NEAR(Position("Slider").x, 12.8f, 1e-4f);
}

TEST_F(ContinuousTranslationTest, OverlappingCollidersReportTheEarlierAndSwitchOverTwoFrames)
{
    Place("PinA", 2.0f, 0.0f, 0.0f);
    Place("PinB", 3.0f, 0.0f, 0.0f);
    // The slider is 0.5 from each pin, so both are in reach and the order of the AddCollider calls
    // decides which is reported.
    Place("Slider", 2.5f, 0.0f, 0.0f);
    Input("");
    StartSlider();
    Call("ControllerContinuousTranslation", "AddCollider", {S("PinA"), F(1.0f)});
    Call("ControllerContinuousTranslation", "AddCollider", {S("PinB"), F(1.0f)});
    // The second frame shows that a lasting overlap is neither reported again nor handed to PinB.
    Frame(2);
    EXPECT_EQ(Collisions(), std::vector<std::string>{"OnEnterCollision PinA"});
    // Moved by other code: PinA is 2.5 away (out of reach of 2 radii), PinB 1.5.
    Place("Slider", 4.5f, 0.0f, 0.0f);
    // PinB is already in reach in this frame, but the frame reports just the exit; the entry
    // follows in the next one.
    Frame();
    EXPECT_EQ(Collisions(), (std::vector<std::string>{"OnEnterCollision PinA", "OnExitCollision PinA"}));
    Frame();
    EXPECT_EQ(Collisions(), (std::vector<std::string>{"OnEnterCollision PinA", "OnExitCollision PinA",
                                                      "OnEnterCollision PinB"}));
    EXPECT_EQ(Translation()->GetTracker().GetCollidingIndex(), 1);
}

TEST_F(ContinuousTranslationTest, StopClosesTheCollisionOnceAndStartClearsTheColliders)
{
    Place("PinA", 0.0f, 0.0f, 0.0f);
    Input("");
    StartSlider();
    Call("ControllerContinuousTranslation", "AddCollider", {S("PinA"), F(1.0f)});
    Frame();
    Call("ControllerContinuousTranslation", "Stop");
    // PinA is still in reach, so these frames would report a new entry if the stopped controller
    // went on checking.
    Frame(2);
    Call("ControllerContinuousTranslation", "Stop");
    EXPECT_EQ(Collisions(), (std::vector<std::string>{"OnEnterCollision PinA", "OnExitCollision PinA"}));

    StartSlider();
    EXPECT_EQ(Translation()->GetTracker().GetColliderCount(), 0);
    // The overlap with PinA remains, but the table is empty, so the count stays at the two events
    // from before.
    Frame(2);
    EXPECT_EQ(Collisions().size(), 2u);
    // A start while colliding closes the collision before clearing the table.
    Call("ControllerContinuousTranslation", "AddCollider", {S("PinA"), F(1.0f)});
    Frame();
    StartSlider();
    EXPECT_EQ(Collisions(), (std::vector<std::string>{"OnEnterCollision PinA", "OnExitCollision PinA",
                                                      "OnEnterCollision PinA", "OnExitCollision PinA"}));
}

TEST_F(ContinuousTranslationTest, TheColliderTableRefusesMissingNodesAndA65th)
{
    Input("");
    StartSlider();
    Call("ControllerContinuousTranslation", "AddCollider", {S("Nowhere"), F(1.0f)});
    EXPECT_TRUE(Logged("AddCollider: the scene has no node \"Nowhere\""));
    EXPECT_EQ(Translation()->GetTracker().GetColliderCount(), 0);
    // The same node may be added repeatedly and takes a slot each time. The refused "Nowhere" took
    // none, so calls 1 to 64 fill the table and 65 to 70 are turned away.
    for (int i = 0; i < 70; ++i)
        Call("ControllerContinuousTranslation", "AddCollider", {S("PinA"), F(0.5f)});
    EXPECT_EQ(Translation()->GetTracker().GetColliderCount(),
              CControllerContinuousEventManager::kMaxColliders);
    EXPECT_TRUE(Logged("AddCollider: the table holds its 64 colliders"));
}

TEST_F(ContinuousTranslationTest, AStartWithoutItsNodeOrWithABadAxisIsRefused)
{
    Input("");
    // The node exists and X is an axis, so "XX" alone causes the refusal; the next start has good
    // axes and a missing node.
    Call("ControllerContinuousTranslation", "Start",
         {S("Slider"), S("X"), S("XX"), F(1.0f), S("ContinuousTranslationActionControl")});
    EXPECT_FALSE(Translation()->IsStarted());
    EXPECT_TRUE(Logged("are not two axes"));
    Call("ControllerContinuousTranslation", "Start",
         {S("Gone"), S("X"), S("Z"), F(1.0f), S("ContinuousTranslationActionControl")});
    EXPECT_FALSE(Translation()->IsStarted());
    EXPECT_TRUE(Logged("the scene has no node \"Gone\""));
    Frame(2);
    EXPECT_TRUE(m_vm.events.empty());
}

TEST_F(ContinuousTranslationTest, TheMouseInputPlacesTheNodeThroughItsMatrixInsideTheBox)
{
    // z begins at 7 so that its reset to 0 can be seen. y = 1 is already below the box, which does
    // not hold back a node placed by the mouse.
    Place("Slider", 1.0f, 1.0f, 7.0f);
    Input("0 mouse move 100 300\n");
    g_frameSeconds = 1.0 / 30.0;
    Call("ControllerContinuousTranslation", "Start",
         {S("Slider"), S("X"), S("Y"), F(1.0f), S("ContinuousTranslationSelectorControl")});
    // x = 0.01 mx + 1, y = -0.01 my + 4
    Call("ControllerContinuousTranslation", "SetInputToSceneMatrix",
         {F(0.01f), F(0.0f), F(0.0f), F(-0.01f), F(1.0f), F(4.0f)});
    // The mouse at (100, 300) maps to x = 0.01 * 100 + 1 = 2 and y = -0.01 * 300 + 4 = 1, so the
    // lower y wall of 2 is the one that takes effect.
    Call("ControllerContinuousTranslation", "SetBoundaries", {F(0.0f), F(2.0f), F(10.0f), F(10.0f)});
    Frame(2);
    EXPECT_NEAR(Position("Slider").x, 2.0f, 1e-4f);
    EXPECT_NEAR(Position("Slider").y, 2.0f, 1e-4f); // 1 is below the box: its wall
    EXPECT_EQ(Position("Slider").z, 0.0f);          // the third axis becomes 0
}

} // namespace
