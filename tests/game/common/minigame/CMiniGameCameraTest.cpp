#include "game/common/minigame/CMiniGameCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/input/FWInputDevice.h"
#include "app/input/FWInputManagerHost.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdInputManagerWin32.h"
#include "framework/media/KdMultiAnimObject.h"
#include "platform/input/InputScriptedSource.h"
#include "platform/window/PlatformWindowHeadless.h"
#include "tests/support/EngineDatabase.h"
#include "tests/support/game/FrameStep.h"
#include "tests/support/game/ScriptedInput.h"
#include "tests/support/game/TemplateScene.h"

// This file's own names, apart from those of the files built with it.
namespace cminigamecameratest {

namespace {

constexpr float kPi = CMiniGameCamera::kPi;
// One sixtieth of a second: a full arrow turns by the speed.
constexpr float kFrame = 1000.0f / 60.0f;

CMiniGameCamera::Arrows Held(bool up, bool right, bool down, bool left)
{
    CMiniGameCamera::Arrows arrows;
    arrows.up = up;
    arrows.right = right;
    arrows.down = down;
    arrows.left = left;
    return arrows;
}

TEST(CMiniGameCamera, WithoutATemplateItTurnsFreelyAtTheDefaultSpeed)
{
    CMiniGameCamera camera;
    camera.Create(nullptr);
    camera.ReadTemplate(nullptr);
    float lonMin, latMin, lonMax, latMax;
    camera.GetLimits(lonMin, latMin, lonMax, latMax);
    EXPECT_FLOAT_EQ(lonMin, -kPi);
    EXPECT_FLOAT_EQ(latMin, -kPi);
    EXPECT_FLOAT_EQ(lonMax, kPi);
    EXPECT_FLOAT_EQ(latMax, kPi);
    EXPECT_FLOAT_EQ(camera.GetSpeed(), 0.005f);

    camera.StartObservation();
    float stepX = 0.0f, stepY = 0.0f;
    EXPECT_TRUE(camera.ObservationStep(Held(true, true, false, false), kFrame, stepX, stepY));
    EXPECT_NEAR(stepX, 0.005f, 1e-6f);
    EXPECT_NEAR(stepY, 0.005f, 1e-6f);
    EXPECT_NEAR(camera.GetLongitude(), -0.005f, 1e-6f);
    EXPECT_NEAR(camera.GetLatitude(), 0.005f, 1e-6f);
    // All the way round: the angles stay within -pi..pi.
    for (int frame = 0; frame < 2000; ++frame)
        camera.Update(Held(false, true, false, false), kFrame);
    EXPECT_LE(std::fabs(camera.GetLongitude()), kPi);
}

TEST(CMiniGameCamera, OpposedArrowsCancelAndNoArrowIsNoStep)
{
    CMiniGameCamera camera;
    camera.Create(nullptr);
    camera.StartObservation();
    float stepX = 1.0f, stepY = 1.0f;
    EXPECT_FALSE(camera.ObservationStep(Held(false, true, false, true), kFrame, stepX, stepY));
    EXPECT_EQ(stepX, 0.0f);
    EXPECT_EQ(stepY, 0.0f);
    EXPECT_FALSE(camera.ObservationStep(Held(false, false, false, false), kFrame, stepX, stepY));
    EXPECT_EQ(camera.GetLongitude(), 0.0f);
    // With a tilt too, only the tilt turns.
    EXPECT_TRUE(camera.ObservationStep(Held(true, true, false, true), kFrame, stepX, stepY));
    EXPECT_EQ(stepX, 0.0f);
    EXPECT_GT(stepY, 0.0f);
}

TEST(CMiniGameCamera, ALimitBlocksOnlyItsOwnAxisAgainstTheWrappedAngle)
{
    CMiniGameCamera camera;
    camera.Create(nullptr);
    // 1 radian a sixtieth; longitude within -10..10 degrees, latitude free.
    camera.SetObservation(1.0f / 60.0f * 3.0f, -10.0f, 10.0f, -180.0f, 180.0f);
    camera.StartObservation();
    float stepX = 0.0f, stepY = 0.0f;
    // Left raises the longitude (longitude -= step(x), x = -1): 0.05 rad a frame.
    for (int frame = 0; frame < 10; ++frame)
        camera.ObservationStep(Held(false, false, false, true), kFrame, stepX, stepY);
    const float blockedAt = camera.GetLongitude();
    EXPECT_LE(blockedAt, 10.0f * kPi / 180.0f);
    EXPECT_GT(blockedAt, 0.1f);
    // Pressed on against the limit while tilting: only the tilt moves.
    const float latitude = camera.GetLatitude();
    EXPECT_TRUE(camera.ObservationStep(Held(true, false, false, true), kFrame, stepX, stepY));
    EXPECT_EQ(stepX, 0.0f);
    EXPECT_GT(stepY, 0.0f);
    EXPECT_EQ(camera.GetLongitude(), blockedAt);
    EXPECT_GT(camera.GetLatitude(), latitude);

    // At full limits a turn past pi wraps to the negative side and goes on:
    // the limits judge the wrapped angle, not the sum of the steps.
    CMiniGameCamera wide;
    wide.Create(nullptr);
    wide.SetObservation(0.2f / 3.0f, -180.0f, 180.0f, -180.0f, 180.0f);
    wide.StartObservation();
    for (int frame = 0; frame < 50; ++frame)
        wide.ObservationStep(Held(false, false, false, true), kFrame, stepX, stepY);
    EXPECT_LT(wide.GetLongitude(), 0.0f);
    EXPECT_GE(wide.GetLongitude(), -kPi);
}

TEST(CMiniGameCamera, NonFiniteTemplateValuesGiveTheDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int bad = 0; bad < 5; ++bad) {
        float values[5] = {0.01f, -20.0f, 20.0f, -30.0f, 30.0f};
        values[bad] = bad % 2 ? nan : inf;
        CMiniGameCamera camera;
        camera.SetObservation(values[0], values[1], values[2], values[3], values[4]);
        float lonMin, latMin, lonMax, latMax;
        camera.GetLimits(lonMin, latMin, lonMax, latMax);
        EXPECT_FLOAT_EQ(camera.GetSpeed(), 0.005f) << bad;
        EXPECT_FLOAT_EQ(lonMin, -kPi) << bad;
        EXPECT_FLOAT_EQ(latMax, kPi) << bad;
    }
}

// Speeds read from a template that step more than a turn a frame, or too
// far for a float, keep the angles finite and within -pi..pi.
TEST(CMiniGameCamera, AHugeSpeedKeepsTheAnglesWithinATurn)
{
    for (float speed : {10.0f, 1e30f, std::numeric_limits<float>::max()}) {
        CMiniGameCamera camera;
        camera.Create(nullptr);
        camera.SetObservation(speed, -180.0f, 180.0f, -180.0f, 180.0f);
        camera.StartObservation();
        for (int frame = 0; frame < 5; ++frame)
            camera.Update(Held(true, true, false, false), kFrame);
        EXPECT_TRUE(std::isfinite(camera.GetLongitude())) << speed;
        EXPECT_LE(std::fabs(camera.GetLongitude()), kPi) << speed;
        EXPECT_LE(std::fabs(camera.GetLatitude()), kPi) << speed;
    }
}

TEST(CMiniGameCamera, SettleTakesOneUpdateObservationResetsTheAnglesAndFixedKeepsThem)
{
    CMiniGameCamera camera;
    camera.Create(nullptr);
    EXPECT_TRUE(camera.IsSettled());
    camera.StartSettle();
    EXPECT_FALSE(camera.IsSettled());
    camera.Update({}, kFrame);
    EXPECT_TRUE(camera.IsSettled());

    camera.SetNextCameraName("Camera_Top");
    camera.StartObservation();
    EXPECT_STREQ(camera.GetCurrentCameraName(), "Camera_Top");
    EXPECT_STREQ(camera.GetNextCameraName(), "");
    camera.Update(Held(true, true, false, false), kFrame);
    const float longitude = camera.GetLongitude();
    EXPECT_NE(longitude, 0.0f);
    camera.StartFixed();
    camera.Update(Held(true, true, false, false), kFrame);
    EXPECT_EQ(camera.GetLongitude(), longitude);
    camera.StartObservation();
    EXPECT_EQ(camera.GetLongitude(), 0.0f);
    EXPECT_EQ(camera.GetLatitude(), 0.0f);

    const std::string longName(100, 'c');
    camera.SetNextCameraName(longName.c_str());
    EXPECT_EQ(std::string(camera.GetNextCameraName()), longName.substr(0, 63));
}

// The camera node over a scene: two level-design cameras, one with an
// "LDCamera" template, each known by its COLLADA name.
class MiniGameCameraScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        using qorvtest::TemplateValue;
        top = AddCamera("camTop", Translation(1.0f, 2.0f, 3.0f));
        top->setFOV(30.0f);
        top->setNearPlane(2.0f);
        top->setFarPlane(500.0f);
        top->setAspect(1.5f);
        scene.AddTemplate("LDCamera", "camTop",
                          {TemplateValue::F("ObservationSpeed", 0.01f), TemplateValue::I("LongitudeMin", -30),
                           TemplateValue::I("LongitudeMax", 30), TemplateValue::I("LatitudeMin", -10),
                           TemplateValue::I("LatitudeMax", 20),
                           TemplateValue::T("COLLADANodeName", "Camera_Top")},
                          top);
        side = AddCamera("camSide", Translation(-4.0f, 0.0f, 0.0f));
        scene.AddTemplate("Node", "camSide", {TemplateValue::T("COLLADANodeName", "Camera_Side")}, side);
        resource.SetDatabase(scene.GetDatabase());
        resource.SetSceneRoot(scene.GetRoot());
    }
    void TearDown() override { camera.DestroyCamera(); }

    static Matrix4 Translation(float x, float y, float z)
    {
        Matrix4 matrix = Matrix4::constructIdentity();
        matrix.setTranslation(Vector3::constructXYZ(x, y, z));
        return matrix;
    }
    Zaviz::PCameraNode* AddCamera(const char* name, const Matrix4& local)
    {
        Zaviz::PCameraNode* node = Zaviz::createChild<Zaviz::PCameraNode>(scene.GetRoot(), name);
        EXPECT_NE(node, nullptr);
        node->setLocalTransform(local);
        node->updateWorldMatrix();
        return node;
    }
    static Vector3 PositionOf(const Zaviz::PNode* node) { return node->getWorldMatrix().getTranslation(); }

    qorvtest::TemplateScene scene{"MiniGameCameraScene"};
    KdMultiAnimObject resource;
    Zaviz::PCameraNode* top = nullptr;
    Zaviz::PCameraNode* side = nullptr;
    CMiniGameCamera camera;
};

TEST_F(MiniGameCameraScene, ObservationBindsTheNamedCameraAndOrbitsTheOrigin)
{
    camera.Create(&resource);
    Zaviz::PCameraNode* node = camera.GetCamera();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getParent(), scene.GetRoot());
    EXPECT_FLOAT_EQ(PositionOf(node).z, 10.0f);

    camera.SetNextCameraName("Camera_Top");
    camera.StartObservation();
    EXPECT_EQ(camera.GetLevelDesignCamera(), top);
    EXPECT_EQ(resource.GetCamera(), node) << "the scene renders with the camera's own node";
    EXPECT_FLOAT_EQ(node->getFOV(), 30.0f);
    EXPECT_FLOAT_EQ(node->getNearPlane(), 2.0f);
    EXPECT_FLOAT_EQ(node->getFarPlane(), 500.0f);
    EXPECT_FLOAT_EQ(node->getAspect(), 1.5f);
    EXPECT_FLOAT_EQ(PositionOf(node).x, 1.0f);
    EXPECT_FLOAT_EQ(PositionOf(node).y, 2.0f);
    EXPECT_FLOAT_EQ(PositionOf(node).z, 3.0f);
    EXPECT_FLOAT_EQ(camera.GetSpeed(), 0.01f);
    float lonMin, latMin, lonMax, latMax;
    camera.GetLimits(lonMin, latMin, lonMax, latMax);
    EXPECT_NEAR(lonMin, -30.0f * kPi / 180.0f, 1e-6f);
    EXPECT_NEAR(latMax, 20.0f * kPi / 180.0f, 1e-6f);

    // Sideways the camera turns about its up axis through the origin: its
    // height and distance stay; tilting turns about the world's X axis.
    const float distance = lengthVector3(PositionOf(node));
    camera.Update(Held(false, true, false, false), kFrame);
    EXPECT_NEAR(camera.GetLongitude(), -0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(PositionOf(node).y, 2.0f);
    EXPECT_NEAR(lengthVector3(PositionOf(node)), distance, 1e-4f);
    EXPECT_GT(std::fabs(PositionOf(node).x - 1.0f), 1e-3f);
    const float x = PositionOf(node).x;
    camera.Update(Held(true, false, false, false), kFrame);
    EXPECT_FLOAT_EQ(PositionOf(node).x, x);
    EXPECT_NEAR(lengthVector3(PositionOf(node)), distance, 1e-4f);
    EXPECT_GT(std::fabs(PositionOf(node).y - 2.0f), 1e-3f);
    // The parent is the scene's root: the local transform is the world one.
    EXPECT_EQ(node->getLocalTransform().getTranslation().y, PositionOf(node).y);
}

TEST_F(MiniGameCameraScene, FixedFollowsItsCameraAndAnUnknownNameKeepsTheBinding)
{
    camera.Create(&resource);
    Zaviz::PCameraNode* node = camera.GetCamera();
    camera.SetNextCameraName("Camera_Top");
    camera.StartObservation();
    camera.SetNextCameraName("Camera_Side");
    camera.StartFixed();
    EXPECT_EQ(camera.GetLevelDesignCamera(), side);
    // No template: free turning at the default speed.
    EXPECT_FLOAT_EQ(camera.GetSpeed(), 0.005f);
    side->setLocalTransform(Translation(-4.0f, 1.0f, 0.5f));
    camera.Update(Held(true, true, false, false), kFrame);
    EXPECT_FLOAT_EQ(PositionOf(node).y, 1.0f);
    EXPECT_FLOAT_EQ(PositionOf(node).z, 0.5f);

    camera.SetNextCameraName("Camera_Nowhere");
    camera.StartFixed();
    EXPECT_EQ(camera.GetLevelDesignCamera(), side);
    EXPECT_EQ(resource.GetCamera(), node);
    EXPECT_STREQ(camera.GetNextCameraName(), "");

    // The node goes with DestroyCamera; the scene renders from its
    // level-design camera again.
    camera.DestroyCamera();
    EXPECT_EQ(camera.GetCamera(), nullptr);
    EXPECT_EQ(resource.GetCamera(), side);
    EXPECT_EQ(scene.GetDatabase()->findObject("simpleCamera"), nullptr);
}

TEST(CMiniGameCamera, ACameraWhoseSceneHasGoneIsForgottenUntouched)
{
    qorvtest::TemplateScene keepsTheEngine("MiniGameCameraEngine");
    CMiniGameCamera camera;
    {
        qorvtest::EngineTestDatabase gone("MiniGameCameraGone", [] {});
        KdMultiAnimObject resource;
        resource.SetDatabase(gone.get());
        resource.SetSceneRoot(Zaviz::createAndAddObject<Zaviz::PRootNode>(gone.get(), "root"));
        camera.Create(&resource);
        ASSERT_NE(camera.GetCamera(), nullptr);
        camera.StartFixed();
    }
    // Under the sanitizers: neither the update nor the destruction reaches
    // the freed node.
    camera.Update(Held(true, false, false, false), kFrame);
    camera.DestroyCamera();
    EXPECT_EQ(camera.GetCamera(), nullptr);
    // Without a scene there is nothing to bind.
    camera.Create(nullptr);
    EXPECT_EQ(camera.GetCamera(), nullptr);
    camera.SetNextCameraName("Camera_Top");
    EXPECT_FALSE(camera.BindCamera());
}

// The application's input manager over scripted devices on a headless
// window; each Frame polls them as the application's loop does.
class ScriptedArrows {
public:
    explicit ScriptedArrows(const qorvtest::ScriptedInput& script)
    {
        std::string error;
        EXPECT_TRUE(script.LoadInto(m_source, error)) << error;
        PlatformWindowCreateInfo info;
        m_window.Create(info);
        FWInputDevice::SetSource(&m_source);
        FWInputDevice::ResetRegistry(&m_window);
        KdInputManager::SetHost(&m_host);
        m_manager.Init();
    }
    ~ScriptedArrows()
    {
        m_manager.Release();
        KdInputManager::SetHost(nullptr);
        FWInputDevice::DeleteAll();
        FWInputDevice::SetSource(nullptr);
    }
    ScriptedArrows(const ScriptedArrows&) = delete;
    ScriptedArrows& operator=(const ScriptedArrows&) = delete;

    void Frame()
    {
        FWInputDevice::PollAll();
        m_manager.Update();
    }

private:
    InputScriptedSource m_source;
    PlatformWindowHeadless m_window;
    FWInputManagerHost m_host;
    KdInputManagerWin32 m_manager;
};

// The arrows come from the input manager's arrow keys and the step from the
// frame clock.
TEST(CMiniGameCamera, UpdateReadsTheArrowKeysAndTheFrameClock)
{
    qorvtest::FrameStep clock(kFrame);
    clock.Advance();
    // Right from the first frame, Up too from the second.
    ScriptedArrows input(qorvtest::ScriptedInput().Key(0, 0xCD, true).Key(1, 0xC8, true));
    CMiniGameCamera camera;
    camera.Create(nullptr);
    camera.StartObservation();
    input.Frame();
    camera.Update();
    EXPECT_NEAR(camera.GetLongitude(), -0.005f, 1e-6f);
    EXPECT_EQ(camera.GetLatitude(), 0.0f);
    input.Frame();
    camera.Update();
    EXPECT_NEAR(camera.GetLongitude(), -0.01f, 1e-6f);
    EXPECT_NEAR(camera.GetLatitude(), 0.005f, 1e-6f);
}

} // namespace

} // namespace cminigamecameratest
