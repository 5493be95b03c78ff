// The discrete translation controller on a written scene: a move lands on
// the destination measured from the start, a destination at the node's own
// place ends at once, a velocity of 0 never ends, an empty destination ends
// a running move, an end held for a finishing context counts as idle, and
// names the scene does not hold are refused.
#include "game/exploration/controllers/CControllerDiscreteTranslation.h"

#include <gtest/gtest.h>

#include "engine/core/scene/PNode.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/game/exploration/controllers/ControllerTestSupport.h"

namespace {

// Moves the node "Drawer" towards a second node and checks the landing place, the number of frames
// and the begin and end events. Place replaces a node's whole local matrix with a plain
// translation and refreshes its world matrix at once, since the tests read positions in world
// space. A move needs its targeted node first, then a velocity and a destination; the first frame
// raises the begin and later frames move the node. The clock steps 100 milliseconds, so a velocity
// in units a second covers a tenth of itself each frame.
void Place(Zaviz::PNode* node, float x, float y, float z)
{
    Matrix4 local = Matrix4::constructIdentity();
    local.setTranslation(Vector3::constructXYZ(x, y, z));
    node->setLocalTransform(local);
    node->updateWorldMatrix();
}

class CControllerDiscreteTranslationTest : public ::testing::Test {
protected:
    CControllerDiscreteTranslationTest()
    {
        m_drawer = m_scene.AddNode("Drawer");
        m_open = m_scene.AddNode("Open");
        // At 3 and 4 on two axes the distance from the origin is exactly 5, which keeps the frame
        // counts easy to work out.
        Place(m_open, 3.0f, 0.0f, 4.0f);
        m_controller.Init(&m_scene, &m_vm);
    }

    void Frame()
    {
        m_clock.Advance();
        m_controller.Update();
    }

    qorvtest::FrameStep m_clock{100.0f};
    qorvtest::ControllerScene m_scene;
    qorvtest::ListeningMachine m_vm;
    Zaviz::PNode* m_drawer = nullptr;
    Zaviz::PNode* m_open = nullptr;
    // Destroyed before the scene and the machine it points to, because members go in reverse order
    // of declaration.
    CControllerDiscreteTranslation m_controller;
};

TEST_F(CControllerDiscreteTranslationTest, AMoveLandsOnTheDestinationWithOneBeginAndOneEnd)
{
    m_controller.Start();
    ASSERT_TRUE(m_controller.SetTargetedNode("Drawer"));
    m_controller.SetVelocity(12.0f); // 1.2 units a frame over a distance of 5
    ASSERT_TRUE(m_controller.SetDestinationNode("Open"));
    EXPECT_FALSE(m_controller.IsIdle()) << "a requested move is work to do";
    // The goal was taken when it was named: moving the node later changes nothing.
    Place(m_open, 100.0f, 0.0f, 0.0f);
    int frames = 0;
    // The limit of 20 lies well above the 6 frames expected, so a move that does not end fails the
    // count instead of looping on.
    while (!m_controller.IsIdle() && frames < 20) {
        Frame();
        ++frames;
    }
    // Four steps of 1.2 make 4.8; a fifth would reach 6.0 and pass 5, so it is cut to the
    // destination. The end is raised in that same frame, unlike a rotation, which ends one frame
    // later.
    EXPECT_EQ(frames, 6) << "the begin, four steps, then the step that would pass lands";
    const Vector3 at = GetNodeWorldPosition(m_drawer);
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    EXPECT_FLOAT_EQ(at.z, 4.0f);
    EXPECT_EQ(m_vm.TakeHeard(),
              (std::vector<std::string>{"OnTranslationBegin(Drawer,Open)", "OnTranslationEnd(Drawer,Open)"}));
}

TEST_F(CControllerDiscreteTranslationTest, HowAMoveEnds)
{
    // The flags choose the situation, and the number of events heard also tells whether the move
    // should have ended: two for a finished move, one for a move still running.
    struct Case {
        const char* label;
        float velocity;
        bool destinationIsItself;
        bool dropDestination;
        int movingUpdates;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"a destination at its own place ends at the first moving update",
         10.0f,
         true,
         false,
         1,
         {"OnTranslationBegin(Drawer,Drawer)", "OnTranslationEnd(Drawer,Drawer)"}},
        {"a velocity of 0 never ends", 0.0f, false, false, 50, {"OnTranslationBegin(Drawer,Open)"}},
        {"an empty destination ends the move",
         0.0f,
         false,
         true,
         1,
         {"OnTranslationBegin(Drawer,Open)", "OnTranslationEnd(Drawer,)"}},
    };
    for (const Case& c : cases) {
        // Brings the shared node back to the origin, so each case starts from the same place
        // whatever the one before it did.
        Place(m_drawer, 0.0f, 0.0f, 0.0f);
        m_controller.Start();
        ASSERT_TRUE(m_controller.SetTargetedNode("Drawer"));
        m_controller.SetVelocity(c.velocity);
        ASSERT_TRUE(m_controller.SetDestinationNode(c.destinationIsItself ? "Drawer" : "Open"));
        Frame(); // Idle: the move begins
        // Dropped only after the begin, so a running move is what gets ended. This case has a
        // velocity of 0, so arriving cannot be what ends it.
        if (c.dropDestination) {
            EXPECT_TRUE(m_controller.SetDestinationNode(""));
        }
        for (int i = 0; i < c.movingUpdates; ++i)
            Frame();
        EXPECT_EQ(m_vm.TakeHeard(), c.heard) << c.label;
        const bool ended = c.heard.size() == 2;
        EXPECT_EQ(m_controller.IsIdle(), ended) << c.label;
        EXPECT_EQ(m_controller.IsMoving(), !ended) << c.label;
        // The case with velocity 0 is still moving here; stopping it leaves the controller idle
        // for the next start.
        m_controller.Stop();
        EXPECT_TRUE(m_controller.IsIdle()) << c.label << ": stopped";
    }
    EXPECT_FLOAT_EQ(GetNodeWorldPosition(m_drawer).x, 0.0f) << "a velocity of 0 leaves it in place";
}

TEST_F(CControllerDiscreteTranslationTest, AnEndHeldForAFinishingContextCountsAsIdleAndComesWhenItIsLetGo)
{
    m_controller.Start();
    ASSERT_TRUE(m_controller.SetTargetedNode("Drawer"));
    // A step of 100 units against a distance of 5, so the first moving frame already reaches the
    // destination.
    m_controller.SetVelocity(1000.0f);
    ASSERT_TRUE(m_controller.SetDestinationNode("Open"));
    Frame();
    m_scene.m_finishWanted = true;
    Frame();
    // A second frame with the context still finishing shows that the end stays held, not merely
    // delayed by one update.
    Frame();
    EXPECT_TRUE(m_controller.IsIdle());
    EXPECT_EQ(m_vm.TakeHeard(), std::vector<std::string>{"OnTranslationBegin(Drawer,Open)"});
    // Letting go is enough: the held end is raised by the next Update, with the names of the
    // original move and no new request.
    m_scene.m_finishWanted = false;
    Frame();
    EXPECT_EQ(m_vm.TakeHeard(), std::vector<std::string>{"OnTranslationEnd(Drawer,Open)"});
    EXPECT_FALSE(m_controller.IsMoving());
}

TEST_F(CControllerDiscreteTranslationTest, NamesTheSceneDoesNotHoldAreRefused)
{
    {
        RecordingLog log;
        EXPECT_FALSE(m_controller.SetDestinationNode("Open")) << "no targeted node yet";
        EXPECT_FALSE(m_controller.SetTargetedNode("Lid"));
        // Each refused name logs one line, the destination given too early included.
        EXPECT_EQ(log.lines.size(), 2u);
    }
    ASSERT_TRUE(m_controller.SetTargetedNode("Drawer"));
    {
        RecordingLog log;
        // Asked for first, because the check below looks for this name in the first logged line.
        EXPECT_FALSE(m_controller.SetDestinationNode("Nowhere"));
        EXPECT_FALSE(m_controller.SetTargetedNode("Lid"));
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_NE(log.lines[0].find("no node \"Nowhere\""), std::string::npos) << log.lines[0];
    }
    EXPECT_EQ(m_controller.GetTargetedNode(), m_drawer) << "a refused name keeps the node";
    // A targeted node alone is no move: without an accepted destination a started controller
    // raises no begin.
    m_controller.Start();
    Frame();
    EXPECT_TRUE(m_vm.TakeHeard().empty()) << "nothing was requested";
    // Uninitialised with its scene, it holds no node of it.
    m_controller.Stop();
    m_controller.Uninit();
    EXPECT_EQ(m_controller.GetTargetedNode(), nullptr);
}

} // namespace
