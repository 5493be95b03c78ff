// The camera-relative character controller: inputs accelerate, speeds are
// damped each frame, short moves are not made, and the node walks away
// from (or across) the camera's view along the ground, facing where it
// goes.
#include "engine/geometry/PCharacterController.h"

#include <gtest/gtest.h>

#include <vector>

#include "GeometryFixtures.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"

// This file's own names, apart from those of the files built with it.
namespace pcharactercontrollertest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

Vector3 v3(float x, float y, float z)
{
    return Vector3::constructXYZ(x, y, z);
}

// One fixed tolerance serves positions, velocities and axes, as the expected values here stay
// small.
void expectNear(const Vector3& actual, const Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// One step of a script: the four inputs for the frame, then the state expected after its update.
// Frames build on each other, so changing one row changes the expected values of the rows after
// it.
struct Frame {
    const char* label;
    float forward, backward, right, left;
    float forwardSpeed, sideSpeed;
    Vector3 position;
    Vector3 velocity;
};

} // namespace

// A full forward push adds 7 to the speed in a frame, and then the speed is multiplied by 0.8: (0
// + 7) * 0.8 = 5.6, then (5.6 + 7) * 0.8 = 10.08. Braking gives (8.064 - 7) * 0.8 = 0.8512. The
// position advances by speed * dt, so 0.56 and then 0.56 + 1.008 = 1.568.
TEST(PCharacterController, ScriptedFramesAccelerateDampAndStopInTheDeadZone)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    ASSERT_NE(root, nullptr);
    // The camera stands behind and above the node: forward is +z, right +x.
    const Vector3 camera = v3(0, 4, -10);
    const float dt = 0.1f;
    const Frame frames[] = {
        {"push forward", 1, 0, 0, 0, 5.6f, 0, v3(0, 0, 0.56f), v3(0, 0, 5.6f)},
        {"keep pushing", 1, 0, 0, 0, 10.08f, 0, v3(0, 0, 1.568f), v3(0, 0, 10.08f)},
        {"let go", 0, 0, 0, 0, 8.064f, 0, v3(0, 0, 2.3744f), v3(0, 0, 8.064f)},
        {"brake with backward", 0, 1, 0, 0, 0.8512f, 0, v3(0, 0, 2.45952f), v3(0, 0, 0.8512f)},
        {"both ways cancel", 1, 1, 0, 0, 0.68096f, 0, v3(0, 0, 2.527616f), v3(0, 0, 0.68096f)},
        {"damped", 0, 0, 0, 0, 0.544768f, 0, v3(0, 0, 2.5820928f), v3(0, 0, 0.544768f)},
    };
    PNode* node = createChild<PNode>(root, "walker");
    ASSERT_NE(node, nullptr);
    Extra::PCameraRelativeCharacterController controller(node);
    controller.reset();
    for (size_t i = 0; i < sizeof(frames) / sizeof(frames[0]); ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE(f.label);
        // Set before each update, since the update works from the inputs given last.
        controller.setInputs(f.forward, f.backward, f.right, f.left);
        EXPECT_EQ(controller.update(dt, camera), P_OK);
        EXPECT_NEAR(controller.getForwardSpeed(), f.forwardSpeed, 1e-5f);
        EXPECT_NEAR(controller.getSideSpeed(), f.sideSpeed, 1e-5f);
        expectNear(node->getLocalTransform().getTranslation(), f.position, "position");
        expectNear(controller.getVelocity(), f.velocity, "velocity");
    }
    // Without input the speed decays until a frame's move is 0.01 or less:
    // then the node stays and has no velocity.
    controller.setInputs(0, 0, 0, 0);
    // Counts the updates that still moved the node. The limit of 20 ends the loop even if the node
    // never comes to rest.
    int moving = 0;
    for (Vector3 last = node->getLocalTransform().getTranslation(); moving < 20; ++moving) {
        controller.update(dt, camera);
        // An exact comparison is right here: a move inside the dead zone is not made at all, so
        // the position keeps its very bits.
        if (node->getLocalTransform().getTranslation().z == last.z)
            break;
        last = node->getLocalTransform().getTranslation();
    }
    EXPECT_EQ(moving, 7) << "0.544768 x 0.8^8 x 0.1 is the first move within 0.01";
    // The speed itself is not set to zero at rest. It is merely small enough that a frame's move
    // stays within 0.01, while the reported velocity is zero.
    EXPECT_LE(controller.getForwardSpeed() * dt, 0.01f);
    expectNear(controller.getVelocity(), v3(0, 0, 0), "velocity at rest");
    // The node faces the way it went.
    expectNear(node->getLocalTransform().getCol2().getXYZ(), v3(0, 0, 1), "forward");
    expectNear(node->getLocalTransform().getCol0().getXYZ(), v3(1, 0, 0), "side");
}

// The speed has to build up even in frames that make no move, or a weak input would never start
// the node. An input of 0.01 gives 0.07 * 0.8 = 0.056 and a move of 0.0056, which is held back;
// the next frame gives (0.056 + 0.07) * 0.8 = 0.1008 and a move of 0.01008, which is made.
TEST(PCharacterController, AGentlePushWaitsUntilItsMoveLeavesTheDeadZone)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    PNode* node = createChild<PNode>(root, "walker");
    ASSERT_NE(node, nullptr);
    Extra::PCameraRelativeCharacterController controller(node);
    controller.reset();
    const Frame frames[] = {
        {"0.0056 is no move", 0.01f, 0, 0, 0, 0.056f, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"0.01008 is one", 0.01f, 0, 0, 0, 0.1008f, 0, v3(0, 0, 0.01008f), v3(0, 0, 0.1008f)},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.label);
        controller.setInputs(f.forward, f.backward, f.right, f.left);
        EXPECT_EQ(controller.update(0.1f, v3(0, 0, -10)), P_OK);
        EXPECT_NEAR(controller.getForwardSpeed(), f.forwardSpeed, 1e-6f);
        expectNear(node->getLocalTransform().getTranslation(), f.position, "position");
        expectNear(controller.getVelocity(), f.velocity, "velocity");
    }
}

// Forward is the direction from the camera to the node with the height left out. The camera at
// (10, 5, 0) therefore sends it along -x by 5.6 * 0.5 = 2.8, and a side push moves it 4 * 0.5 = 2.
// Straight above, that direction has no length, so the node neither moves nor turns.
TEST(PCharacterController, MovesAreRelativeToTheCamera)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* label;
        Vector3 camera;
        float forward, right, left;
        Vector3 move;
        Vector3 facing;
    };
    // One frame of 0.5 s from rest: forward speed 5.6, side speed 4.
    const Case cases[] = {
        {"forward, camera on +x above", v3(10, 5, 0), 1, 0, 0, v3(-2.8f, 0, 0), v3(-1, 0, 0)},
        {"right, camera behind on -z", v3(0, 0, -3), 0, 1, 0, v3(2, 0, 0), v3(1, 0, 0)},
        {"left, camera behind on -z", v3(0, 0, -3), 0, 0, 1, v3(-2, 0, 0), v3(-1, 0, 0)},
        {"camera straight above: nowhere to go", v3(0, 9, 0), 1, 0, 0, v3(0, 0, 0), v3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new node and controller for each case, so that every case is a first frame from rest
        // at the origin.
        PNode* node = createChild<PNode>(root, "walker");
        ASSERT_NE(node, nullptr);
        Extra::PCameraRelativeCharacterController controller(node);
        controller.reset();
        controller.setInputs(c.forward, 0, c.right, c.left);
        EXPECT_EQ(controller.update(0.5f, c.camera), P_OK);
        expectNear(node->getLocalTransform().getTranslation(), c.move, "move");
        expectNear(node->getLocalTransform().getCol2().getXYZ(), c.facing, "facing");
        // The node turns about the vertical only, so it stays upright even when the camera looks
        // down on it.
        expectNear(node->getLocalTransform().getCol1().getXYZ(), v3(0, 1, 0), "up");
        delete node;
    }
    // A controller may be built without a node; the update is what reports it.
    Extra::PCameraRelativeCharacterController detached(nullptr);
    EXPECT_EQ(detached.update(0.1f, v3(0, 0, 0)), P_NULL_POINTER);
}

} // namespace pcharactercontrollertest
