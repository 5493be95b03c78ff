// Camera tools: screen points unproject through the viewport and the
// inverse view-projection, moves change only the moved node (its local
// matrix follows its new world matrix under any parent), orthographic zoom
// keeps the centre, and framing puts a box in front of the camera filling
// the view.
#include "engine/geometry/PCameraTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "GeometryFixtures.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"

// This file's own names, apart from those of the files built with it.
namespace pcameratoolstest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

// Rounded to float, so sines and cosines of its fractions miss exact 0 and 1 by a tiny amount. The
// turns below are therefore compared within 1e-5, not exactly.
constexpr float kPi = 3.14159265f;

Vector3 v3(float x, float y, float z)
{
    return Vector3::constructXYZ(x, y, z);
}

// The tolerance is absolute and applies to x, y and z separately. A tolerance of 0 asks for
// exactly equal values, which the checks for untouched outputs rely on.
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Compares element by element, so a failure names its column and then its row. As in expectNear,
// tolerance 0 means no element may change at all.
void expectMatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance)
{
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual.col[c].getElem(r), expected.col[c].getElem(r), tolerance) << c << "," << r;
    }
}

} // namespace

// With identity view and projection the world point equals the normalized device point, so the
// first table tests the viewport mapping alone. The second table feeds input that has no answer,
// and the last checks call the two point functions without a viewport.
TEST(PCameraTools, ScreenPointsUnprojectThroughTheViewport)
{
    const Matrix4 identity = Matrix4::constructIdentity();
    // Origin (10, 20), width 200, height 100. The centre is therefore (10 + 100, 20 + 50) = (110,
    // 70) and the far corner (210, 120).
    const PViewport viewport{10, 20, 200, 100};
    struct Case {
        const char* label;
        float x, y, depth;
        Vector3 expected;
    };
    // Depth maps to z as 2 * depth - 1, so 0.5 gives 0 and 1 gives 1. Depth is not clamped: -1
    // gives -3. The viewport's origin maps to (-1, -1), so y is not flipped on the way.
    const Case cases[] = {
        {"centre at depth 0.5", 110, 70, 0.5f, v3(0, 0, 0)},
        {"depth 0", 110, 70, 0.0f, v3(0, 0, -1)},
        {"depth 1", 110, 70, 1.0f, v3(0, 0, 1)},
        {"depth -1", 110, 70, -1.0f, v3(0, 0, -3)},
        {"viewport origin", 10, 20, 0.5f, v3(-1, -1, 0)},
        {"far corner", 210, 120, 0.5f, v3(1, 1, 0)},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that returns true without writing its
        // result still fails.
        Vector3 out = v3(99, 99, 99);
        EXPECT_TRUE(unprojectScreenPoint(c.x, c.y, c.depth, identity, identity, &viewport, &out)) << c.label;
        expectNear(out, c.expected, 1e-6f, c.label);
    }

    // Swapping z and w makes clip depth 0 land at w = 0.
    Matrix4 swapZW =
        Matrix4::constructFromColumns(Vector4::unitX(), Vector4::unitY(), Vector4::unitW(), Vector4::unitZ());
    // The height stays valid, so the missing width alone has to cause the refusal.
    const PViewport flat{0, 0, 0, 100};
    struct Failure {
        const char* label;
        const PViewport* viewport;
        Matrix4 projection;
    };
    // The swapped matrix is its own inverse. The screen point (110, 70) at depth 0.5 is clip (0,
    // 0, 0, 1), which it turns into (0, 0, 1, 0); the division by w then has no result, although
    // the matrix itself can be inverted.
    const Failure failures[] = {
        {"no viewport", nullptr, identity},
        {"a viewport without width", &flat, identity},
        {"a singular projection", &viewport, Matrix4::constructSplat(0.0f)},
        {"a point at w = 0", &viewport, swapZW},
    };
    for (const Failure& f : failures) {
        Vector3 out = v3(99, 99, 99);
        // A failed call must leave the caller's vector alone, hence the exact comparison with the
        // starting value after it.
        EXPECT_FALSE(unprojectScreenPoint(110, 70, 0.5f, identity, f.projection, f.viewport, &out))
            << f.label;
        expectNear(out, v3(99, 99, 99), 0.0f, f.label);
    }
    Vector3 out;
    // (2, 4, 6) is divided by its w of 2, which gives (1, 2, 3).
    EXPECT_TRUE(unprojectPoint4(Vector4::constructXYZW(2, 4, 6, 2), identity, identity, &out));
    expectNear(out, v3(1, 2, 3), 0.0f, "divided by w");
    // The same coordinates without a w come back unchanged.
    EXPECT_TRUE(unprojectPoint3(v3(2, 4, 6), identity, identity, &out));
    expectNear(out, v3(2, 4, 6), 0.0f, "w taken as 1");
}

// Projects world points by hand with the camera's own matrices and expects unprojectScreenPoint to
// lead back to them. The camera is both turned and moved, so a mistake in the order of view and
// projection would show, which identity matrices cannot reveal.
TEST(PCameraTools, UnprojectionInvertsACamerasProjection)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    PCameraNode* camera = Extra::createSimpleCamera(root, 1, 2, 3);
    ASSERT_NE(camera, nullptr);
    camera->setAspect(1280.0f / 720.0f);
    Matrix4 turned = Matrix4::constructRotation(0.4f, normalizeVector3(v3(1, 1, 0)));
    turned.setTranslation(v3(1, 2, 3));
    // The new local transform has to reach the world matrix first and then the view and
    // projection. Without the two updates the matrices read below could still belong to the
    // camera's earlier pose.
    camera->setLocalTransform(turned);
    camera->updateWorldMatrix();
    camera->updateViewProjection();
    const PViewport viewport{0, 0, 1280, 720};
    for (const Vector3& point : {v3(0, 0, -5), v3(3, -1, -20), v3(-2, 4, -2)}) {
        const Vector4 clip =
            camera->getViewProjection().multiplyVector4(Vector4::constructFromVector3W(point, 1.0f));
        // The viewport mapping written forwards: clip coordinates are divided by w, shifted from
        // -1..1 to 0..2 and scaled by half the viewport size. A point on the view axis has x = 0
        // and lands at 640, the middle of 1280.
        const float x = (clip.x / clip.w + 1.0f) * 640.0f;
        const float y = (clip.y / clip.w + 1.0f) * 360.0f;
        const float depth = (clip.z / clip.w + 1.0f) * 0.5f;
        Vector3 back;
        ASSERT_TRUE(
            unprojectScreenPoint(x, y, depth, camera->getView(), camera->getProjection(), &viewport, &back));
        // The allowed error grows with the point's distance from the origin, since float precision
        // is relative. For (0, 0, -5) it is 0.01, for (3, -1, -20) about 0.04.
        expectNear(back, point, 2e-3f * lengthVector3(point), "round trip");
    }
    // The picking ray under the screen's centre runs along the view axis.
    Vector3 nearPoint, farPoint;
    // Depths 0 and 1 give the two ends of the ray through the pixel, on the near and the far
    // plane.
    ASSERT_TRUE(unprojectScreenPoint(640, 360, 0.0f, camera->getView(), camera->getProjection(), &viewport,
                                     &nearPoint));
    ASSERT_TRUE(unprojectScreenPoint(640, 360, 1.0f, camera->getView(), camera->getProjection(), &viewport,
                                     &farPoint));
    const Vector3 axis = normalizeVector3(Vector3::sub(farPoint, nearPoint));
    // The camera looks along its negative Z axis, so the direction from near to far is the negated
    // third column of its world matrix.
    expectNear(axis, Vector3::negate(camera->getWorldMatrix().getCol2().getXYZ()), 1e-4f, "view axis");
}

// Runs one table of moves on a child whose parent is turned and shifted. World and local matrices
// differ there, so a move that stored a world matrix as the local one would be caught. The parent
// must come out exactly as it went in.
TEST(PCameraTools, MovesChangeTheChildAndKeepTheParent)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    ASSERT_NE(root, nullptr);
    // Parent: a quarter turn about y, at (5, 0, 0). Child at (0, 1, 2) in it,
    // so in the world at (7, 1, 0) with X = -z, Y = y, Z = x.
    struct Case {
        const char* label;
        // Wrapping the calls gives functions with different parameters one signature, so rotating,
        // orbiting, dollying and panning share the checks below.
        std::function<PResult(PNode*)> move;
        // Expected world matrix after the move: its three axis columns and its translation.
        Vector3 x, y, z, position;
    };
    // Both orbits start at offset (0, 0, -3) from the pivot (7, 1, 3). Half a turn makes it (0, 0,
    // 3), so the node ends at (7, 1, 6); a quarter turn about y makes it (-3, 0, 0), so (4, 1, 3).
    // The axis (0, 2, 0) shows that it need not have unit length. Dolly by 3 follows the node's Z,
    // which is world x: 7 + 3 = 10. Pan by (2, -1) goes 2 along X = -z and 1 down, to (7, 0, -2).
    const Case cases[] = {
        {"rotate by nothing", [](PNode* n) { return Extra::rotateCamera(n, 0, 0); }, v3(0, 0, -1),
         v3(0, 1, 0), v3(1, 0, 0), v3(7, 1, 0)},
        {"rotate half a turn about up", [](PNode* n) { return Extra::rotateCameraEntry(n, kPi, 0); },
         v3(0, 0, 1), v3(0, 1, 0), v3(-1, 0, 0), v3(7, 1, 0)},
        {"rotate a quarter turn about its X", [](PNode* n) { return Extra::rotateCamera(n, 0, kPi / 2); },
         v3(0, 0, -1), v3(1, 0, 0), v3(0, -1, 0), v3(7, 1, 0)},
        {"orbit half a turn about an axis",
         [](PNode* n) { return Extra::orbitCamera(n, v3(7, 1, 3), v3(0, 2, 0), kPi, 0); }, v3(0, 0, 1),
         v3(0, 1, 0), v3(-1, 0, 0), v3(7, 1, 6)},
        {"orbit a quarter turn about its Y",
         [](PNode* n) { return Extra::orbitCameraEntry(n, v3(7, 1, 3), kPi / 2, 0); }, v3(-1, 0, 0),
         v3(0, 1, 0), v3(0, 0, -1), v3(4, 1, 3)},
        {"dolly", [](PNode* n) { return Extra::dollyCameraEntry(n, 3); }, v3(0, 0, -1), v3(0, 1, 0),
         v3(1, 0, 0), v3(10, 1, 0)},
        {"pan", [](PNode* n) { return Extra::panCameraEntry(n, 2, -1); }, v3(0, 0, -1), v3(0, 1, 0),
         v3(1, 0, 0), v3(7, 0, -2)},
    };
    // The quarter turn takes the child's (0, 1, 2) to (2, 1, 0), and the shift by 5 in x then
    // gives (7, 1, 0).
    Matrix4 parentLocal = Matrix4::constructRotationY(kPi / 2);
    parentLocal.setTranslation(v3(5, 0, 0));
    Matrix4 childLocal = Matrix4::constructIdentity();
    childLocal.setTranslation(v3(0, 1, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new pair for each case, so that every move starts from the set-up pose and not from
        // where the previous move ended.
        PNode* parent = createChild<PNode>(root, "parent");
        PNode* child = createChild<PNode>(parent, "child");
        ASSERT_TRUE(parent && child);
        parent->setLocalTransform(parentLocal);
        child->setLocalTransform(childLocal);
        child->updateWorldMatrix();
        const Matrix4 parentWorld = parent->getWorldMatrix();
        expectNear(child->getWorldMatrix().getTranslation(), v3(7, 1, 0), 1e-5f, "set-up");

        EXPECT_EQ(c.move(child), P_OK);
        // Tolerance 0 on both parent matrices: a move may not even recompute them to slightly
        // different values.
        expectMatrixNear(parent->getLocalTransform(), parentLocal, 0.0f);
        expectMatrixNear(parent->getWorldMatrix(), parentWorld, 0.0f);
        const Matrix4& world = child->getWorldMatrix();
        expectNear(world.getCol0().getXYZ(), c.x, 1e-5f, "X axis");
        expectNear(world.getCol1().getXYZ(), c.y, 1e-5f, "Y axis");
        expectNear(world.getCol2().getXYZ(), c.z, 1e-5f, "Z axis");
        expectNear(world.getTranslation(), c.position, 1e-5f, "position");
        // The local matrix has to follow the world matrix. Otherwise the next update from the
        // parent would throw the move away.
        expectMatrixNear(Matrix4::multiplyAffine(parentWorld, child->getLocalTransform()), world, 1e-5f);
        child->updateWorldMatrix();
        expectMatrixNear(child->getWorldMatrix(), world, 1e-5f);
        delete parent;
    }
    EXPECT_EQ(Extra::dollyCamera(nullptr, 1), P_NULL_POINTER);
}

TEST(PCameraTools, OrthographicZoomKeepsTheCentre)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    PCameraNode* camera = Extra::createSimpleCamera(root, 0, 0, 0);
    ASSERT_NE(camera, nullptr);
    // A camera from createSimpleCamera starts out in perspective, where these extents do not
    // apply. It has to be switched over before the table runs.
    EXPECT_EQ(Extra::zoomOrthographicCamera(camera, 0.5f), P_INVALID_ARGUMENT) << "a perspective camera";
    ASSERT_EQ(camera->setPerspective(false), P_OK);
    struct Case {
        float factor;
        float left, right, bottom, top;
    };
    const Case cases[] = {{0.5f, -2, 4, -3, 3}, {-0.5f, 0, 2, -1, 1}, {0.0f, -1, 3, -2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        // Set again for each case, since the zoom changes the camera's extents and the factors
        // would otherwise build on each other.
        ASSERT_EQ(camera->setOrthographicExtents(-1, 3, -2, 2), P_OK);
        EXPECT_EQ(Extra::zoomOrthographicCamera(camera, c.factor), P_OK);
        float left, right, bottom, top;
        camera->getOrthographicExtents(&left, &right, &bottom, &top);
        EXPECT_FLOAT_EQ(left, c.left);
        EXPECT_FLOAT_EQ(right, c.right);
        EXPECT_FLOAT_EQ(bottom, c.bottom);
        EXPECT_FLOAT_EQ(top, c.top);
    }
    // 1 + -1 = 0 would shrink the view to nothing, so the call is refused.
    EXPECT_EQ(Extra::zoomOrthographicCamera(camera, -1.0f), P_INVALID_ARGUMENT) << "no extent left";
    EXPECT_EQ(Extra::zoomOrthographicCamera(nullptr, 1.0f), P_NULL_POINTER);
}

// The caller chooses the orientation and frameBox finds the position. The test checks that the
// direction is kept, that the box's centre is straight ahead, and that the projected corners fit
// the view closely.
TEST(PCameraTools, FramingPutsTheBoxInFrontFillingTheView)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    PCameraNode* camera = Extra::createSimpleCamera(root, 0, 0, 0);
    ASSERT_NE(camera, nullptr);
    struct Case {
        const char* label;
        Vector3 minimum, maximum;
        Vector3 axis;
        float angle;
    };
    const Case cases[] = {
        {"a cube seen from the front", v3(-1, -1, -1), v3(1, 1, 1), v3(0, 1, 0), 0.0f},
        {"a long box seen from aside", v3(10, 0, 0), v3(30, 2, 4), v3(0, 1, 0), 1.0f},
        {"a flat box seen from above", v3(-50, -1, -50), v3(50, 0, 50), v3(1, 0, 0), -1.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A pure rotation at the origin, so the position that frames the box has to come entirely
        // from frameBox.
        const Matrix4 turned = Matrix4::constructRotation(c.angle, c.axis);
        camera->setLocalTransform(turned);
        EXPECT_EQ(Extra::frameBox(camera, c.minimum, c.maximum), P_OK);
        // Read without an update call in between: frameBox has to leave the world matrix current.
        const Matrix4& world = camera->getWorldMatrix();
        expectNear(world.getCol2().getXYZ(), turned.getCol2().getXYZ(), 1e-6f, "the view direction is kept");
        // The box's centre lies on the view axis, ahead of the camera.
        const Vector3 centre = Vector3::scale(Vector3::add(c.minimum, c.maximum), 0.5f);
        const Vector3 toCentre = Vector3::sub(centre, world.getTranslation());
        const Vector3 forward = Vector3::negate(world.getCol2().getXYZ());
        // Length of toCentre along the view direction. If that length times forward gives toCentre
        // back, nothing is left over sideways and the centre is on the axis.
        const float ahead = dotVector3(toCentre, forward);
        EXPECT_GT(ahead, 0.0f);
        expectNear(toCentre, Vector3::scale(forward, ahead), 1e-3f * ahead, "on the axis");
        // Every corner is on screen and one of them near its edge.
        camera->updateViewProjection();
        float extent = 0.0f;
        for (uint32_t i = 0; i < 8; ++i) {
            // The three low bits of i choose minimum or maximum for x, y and z. For example i = 5
            // (binary 101) is maximum x, minimum y, maximum z.
            const Vector3 corner =
                v3((i & 1) ? c.maximum.x : c.minimum.x, (i & 2) ? c.maximum.y : c.minimum.y,
                   (i & 4) ? c.maximum.z : c.minimum.z);
            const Vector4 clip =
                camera->getViewProjection().multiplyVector4(Vector4::constructFromVector3W(corner, 1.0f));
            // For a perspective projection w is the distance ahead of the camera. This must hold
            // before the division below, as a corner behind the camera could otherwise seem to be
            // on screen.
            ASSERT_GT(clip.w, camera->getNearPlane()) << "corner " << i << " in front";
            // Keeps the largest |x| or |y| of the eight corners after division by w, where 1 is
            // the edge of the view. Ending above 0.95 but not above 1 means the box fits and
            // nearly touches an edge.
            extent = std::fmax(extent, std::fmax(std::fabs(clip.x / clip.w), std::fabs(clip.y / clip.w)));
        }
        EXPECT_GT(extent, 0.95f);
        EXPECT_LE(extent, 1.0f);
    }
    ASSERT_EQ(camera->setPerspective(false), P_OK);
    // A refused call must not move the camera, so the local matrix is compared exactly with this
    // copy.
    const Matrix4 before = camera->getLocalTransform();
    EXPECT_EQ(Extra::frameBox(camera, v3(0, 0, 0), v3(1, 1, 1)), P_INVALID_ARGUMENT) << "orthographic";
    expectMatrixNear(camera->getLocalTransform(), before, 0.0f);
}

} // namespace pcameratoolstest
