#include "game/common/minigame/CMiniGameCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
    camera.Create();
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
    camera.Create();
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
    camera.Create();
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
    wide.Create();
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

TEST(CMiniGameCamera, SettleTakesOneUpdateObservationResetsTheAnglesAndFixedKeepsThem)
{
    CMiniGameCamera camera;
    camera.Create();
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

} // namespace
