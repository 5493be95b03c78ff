// The target blender writing camera, light and shader-instance targets: a
// camera's field of view, planes and orthographic extents, a light's colour
// and a shader instance's float and four-float parameters follow their
// channels through a scene file, and values the targets cannot take leave
// them as they were.
#include "engine/animation/network/PAnimationTargetBlenderController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "NetworkInstanceFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace panimationtargetblendercontrollertest {

using namespace Zaviz;
using namespace animtest;

namespace {

constexpr float kPi = 3.1415927f;

// The application's scratch block for inline evaluation, set for one test.
class ScopedScratch {
public:
    // The vector is sized before its address is handed out. A count of zero passes null, and the
    // registered pointer stays good only while this object lives.
    explicit ScopedScratch(uint32_t slots) : m_slots(slots)
    {
        setAnimationNetworkScratch(m_slots.empty() ? nullptr : m_slots.data(), slots);
    }
    // The scratch is global, so it is cleared here, before the member vector frees the memory it
    // points to.
    ~ScopedScratch() { setAnimationNetworkScratch(nullptr, 0); }

private:
    std::vector<PAnimationSlotValue> m_slots;
};

// One frame: open the arena, advance the clock by dt seconds, then evaluate at the new time. A
// failed assertion leaves only this helper, and the calling test carries on to its own checks.
void runFrame(PDatabase* database, float dt)
{
    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
    ASSERT_EQ(advanceAnimationClock(dt), P_OK);
    database->updateAnimationNetworksBatched();
}

// One channel of the test animation and the target name it drives.
struct Drive {
    // The key type decides how many floats belong to one key, as Translation takes three and
    // LightColor four. The values lie key after key, so two times with {0, 0, 0, 4, 2, 0} move
    // from (0, 0, 0) to (4, 2, 0).
    const char* keyType;
    const char* target;
    std::vector<float> times;
    std::vector<float> values;
};

// A group with "diffuse" (colour float4) = (0.5, 0.5, 0.5, 0.5) and
// "scale" (float) = 2, and an instance "paint" of it.
PShaderInstance* makePaint(PDatabase* database)
{
    // The chain stops at the first step that fails and gives null, which makeScene asserts on.
    // Some tests read the parameters by position, so "diffuse" must stay at index 0 and "scale" at
    // index 1.
    PShaderGroup* group = make<PShaderGroup>(database, "paintGroup");
    if (!group || group->setParameterCount(2) != P_OK ||
        group->setParameterDefinition(0, "diffuse", 1, int32_t(getDataTypeIndex("float4"))) != P_OK ||
        group->setParameterDefinition(1, "scale", 0, int32_t(getDataTypeIndex("float"))) != P_OK ||
        group->PShaderParameterGroup::setVectorParameterAt(
            0, Vector4::constructXYZW(0.5f, 0.5f, 0.5f, 0.5f)) != P_OK ||
        group->PShaderParameterGroup::setFloatParameterAt(1, 2.0f) != P_OK || group->setPassCount(1) != P_OK)
        return nullptr;
    PResult result = P_OK;
    return createShaderInstance(database, "paint", group, &result);
}

// A scene "root" holding the cameras "camera" and "plan" (both perspective
// as made), the point light "lamp" (colour (0.5, 0.5, 0.5, 0.5) as made),
// the instance "paint", and a network instance "instance" whose one
// animation plays the drives.
void makeScene(PDatabase* database, const std::vector<Drive>& drives)
{
    // The build runs from the targets through the channels, set and controller to the binding,
    // which comes last. A fatal failure only returns from here, so the tests look their objects up
    // by name and assert that they exist.
    PNode* root = make<PNode>(database, "root");
    PCameraNode* camera = make<PCameraNode>(database, "camera");
    PCameraNode* plan = make<PCameraNode>(database, "plan");
    PLightNode* lamp = make<PLightNode>(database, "lamp");
    ASSERT_TRUE(root && camera && plan && lamp && makePaint(database));
    root->addChild(camera);
    root->addChild(plan);
    // The cameras and the lamp hang below the root that is bound later. The paint is no child of
    // it, and drives reach it by "#paint#" and a parameter name instead.
    root->addChild(lamp);
    PAnimation* animation = make<PAnimation>(database, "clip");
    for (size_t i = 0; i < drives.size(); ++i) {
        const std::string name = "channel" + std::to_string(i);
        PAnimationChannel* channel =
            makeChannel(database, name.c_str(), drives[i].keyType, drives[i].times, drives[i].values);
        // The key type is printed on failure because the channel names are only numbered,
        // "channel0", "channel1" and so on.
        ASSERT_NE(channel, nullptr) << drives[i].keyType;
        animation->addChannel(channel, drives[i].target);
    }
    PAnimationSet* set = make<PAnimationSet>(database, "set");
    set->addAnimation(animation);
    // The set is rebuilt once its animation holds all the channels, and before the controller and
    // the blender are given it.
    ASSERT_EQ(set->rebuild(), P_OK);
    PTimeController* clock = make<PTimeController>(database, "clock");
    PAnimationController* controller = make<PAnimationController>(database, "controller");
    controller->setAnimationSet(set, nullptr);
    controller->setAnimation(animation, nullptr);
    controller->setTimeController(clock, nullptr);
    PAnimationTargetBlenderController* blender = make<PAnimationTargetBlenderController>(database, "blender");
    blender->setAnimationSet(set, nullptr);
    // The controller feeds the blender, so values run from the channels through the controller to
    // the blender and on to the bound targets.
    ASSERT_EQ(blender->setDataSource(controller, nullptr), P_OK);
    PAnimationNetworkInstanceSimpleHierarchy* instance =
        make<PAnimationNetworkInstanceSimpleHierarchy>(database, "instance");
    // Binding needs the finished network and the finished scene, since the target names are
    // matched against what exists below the root and in the database.
    ASSERT_EQ(instance->bind(blender, root), P_OK);
}

// The vertical angle, in degrees, of a horizontal one at the aspect.
float verticalFov(float horizontalDegrees, float aspect)
{
    // Multiplying by pi / 360 gives half the angle in radians. Its tangent is divided by the
    // aspect and the result doubled back into degrees: 90 degrees at aspect 2 gives atan(0.5) =
    // 26.57, so 53.13, while aspect 1 returns the angle unchanged.
    return 2.0f * std::atan(std::tan(horizontalDegrees * kPi / 360.0f) / aspect) * 180.0f / kPi;
}

// The animation clock is global state, so it is put back to zero both before and after a test.
// Without that, the first frame of a test would start at the time where another had stopped.
class TargetBlenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startAnimationEngine();
        setAnimationClock(0.0f);
    }
    void TearDown() override { setAnimationClock(0.0f); }
};

} // namespace

// The scene is saved and loaded into a second database before any frame runs, so the values
// checked come from a network and bindings restored from the file.
TEST_F(TargetBlenderTest, CameraAndShaderParametersFollowTheirChannelsAfterAReload)
{
    // The channels run over two seconds with two keys each, so a single fraction f of that span
    // gives all the expected values below.
    const std::vector<Drive> drives = {
        {"CameraFov", "camera", {0, 2}, {60, 100}},
        {"CameraZNear", "camera", {0, 2}, {0.5f, 1.5f}},
        {"CameraZFar", "camera", {0, 2}, {100, 300}},
        {"CameraLeft", "plan", {0, 2}, {-4, -8}},
        {"CameraTop", "plan", {0, 2}, {3, 5}},
        {"Translation", "camera", {0, 2}, {0, 0, 0, 4, 2, 0}},
        {"ShaderInstanceParameter", "#paint#diffuse", {0, 2}, {0, 0, 0, 1, 1, 0.5f, 0.25f, 0}},
        {"ShaderInstanceFloatParameter", "#paint#scale", {0, 2}, {10, 30}},
    };
    std::string bytes;
    {
        // The source database lives only in this block. It is gone before the load, so the second
        // scene cannot lean on its objects.
        ScopedDatabase source("TargetSource");
        makeScene(source.get(), drives);
        PCameraNode* camera = find<PCameraNode>(source.get(), "camera");
        ASSERT_NE(camera, nullptr);
        // The CameraFov keys hold the angle across while getFOV gives the vertical one. An aspect
        // other than 1 makes the two differ, so a missing conversion would show.
        ASSERT_EQ(camera->setAspect(2.0f), P_OK);
        PCameraNode* plan = find<PCameraNode>(source.get(), "plan");
        ASSERT_NE(plan, nullptr);
        // The order is left, right, bottom, top. Channels drive left and top, while 7 and -6
        // belong to the two extents that must survive the frames.
        ASSERT_EQ(plan->setOrthographicExtents(-1, 7, -6, 1), P_OK);
        ASSERT_EQ(plan->setPerspective(false), P_OK);
        bytes = saveDatabase(source.get(), true);
    }
    ASSERT_FALSE(bytes.empty());
    ScopedDatabase database("TargetLoaded");
    ASSERT_EQ(loadDatabase(database.get(), bytes), P_OK);
    // The loaded objects go through this pass before they are looked up and played.
    ASSERT_EQ(database->postCloneAll(), P_OK);
    PAnimationNetworkInstanceSimpleHierarchy* instance =
        find<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
    PCameraNode* camera = find<PCameraNode>(database.get(), "camera");
    PCameraNode* plan = find<PCameraNode>(database.get(), "plan");
    PShaderInstance* paint = find<PShaderInstance>(database.get(), "paint");
    PShaderGroup* group = find<PShaderGroup>(database.get(), "paintGroup");
    ASSERT_TRUE(instance && camera && plan && paint && group);
    // The orthographic mode was set on the source camera, so this shows that it came through the
    // file before its extents are judged.
    ASSERT_FALSE(plan->isPerspective());
    // A need of zero would make the scratch block below register null, so the reloaded instance
    // must ask for some slots.
    ASSERT_NE(instance->getScratchNeed(), 0u);
    // The index is signed and zero is a valid one, so only a negative value counts as not found.
    const int32_t diffuse = paint->findParameter("diffuse", 0);
    const int32_t scale = paint->findParameter("scale", 0);
    ASSERT_TRUE(diffuse >= 0 && scale >= 0);

    ScopedScratch scratch(instance->getScratchNeed());
    // The steps add up to 0.5, 1.0, 1.75 and 2.75 seconds. The last one lies past the final key.
    for (float dt : {0.5f, 0.5f, 0.75f, 1.0f}) {
        runFrame(database.get(), dt);
        const float time = getAnimationClock();
        // The fraction runs 0.25, 0.5, 0.875 and then stays at 1, because a channel holds its last
        // key once the time has passed it.
        const float f = std::min(time, 2.0f) / 2.0f;
        // At one second f is 0.5, so the keys give 80 degrees across, which at aspect 2 is about
        // 45.5 degrees vertically.
        EXPECT_NEAR(camera->getFOV(), verticalFov(60 + 40 * f, 2.0f), 1e-3f) << time;
        EXPECT_NEAR(camera->getNearPlane(), 0.5f + f, 1e-5f) << time;
        EXPECT_NEAR(camera->getFarPlane(), 100 + 200 * f, 1e-3f) << time;
        float left, right, bottom, top;
        plan->getOrthographicExtents(&left, &right, &bottom, &top);
        // At one second left is halfway from -4 to -8, so -6, and top is halfway from 3 to 5, so
        // 4.
        EXPECT_NEAR(left, -4 - 4 * f, 1e-5f) << time;
        EXPECT_NEAR(top, 3 + 2 * f, 1e-5f) << time;
        EXPECT_EQ(right, 7.0f) << "extents without a channel are kept";
        EXPECT_EQ(bottom, -6.0f) << "extents without a channel are kept";
        // A camera is a node as well: its transform follows too.
        EXPECT_NEAR(camera->getLocalTransform().getCol3().x, 4 * f, 1e-5f) << time;
        const PShaderParameterValue* colour = paint->getParameterValue(uint32_t(diffuse));
        ASSERT_NE(colour, nullptr);
        // The diffuse keys go from (0, 0, 0, 1) to (1, 0.5, 0.25, 0), so the fourth component
        // falls while the others rise.
        const float expected[4] = {f, 0.5f * f, 0.25f * f, 1 - f};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(colour->payload.f[i], expected[i], 1e-5f) << time << " component " << i;
        EXPECT_NEAR(paint->getParameterValue(uint32_t(scale))->payload.f[0], 10 + 20 * f, 1e-4f) << time;
    }
    // The instance holds the animated values; the group's defaults stay.
    EXPECT_EQ(group->PShaderParameterGroup::getParameterValue(0)->payload.f[0], 0.5f);
    EXPECT_EQ(group->PShaderParameterGroup::getParameterValue(1)->payload.f[0], 2.0f);
}

// The first two cases are values the camera does take, which proves that the set-up reaches its
// target. The others expect the starting values: 45 degrees, planes at 0.1 and 10000, diffuse x
// 0.5 and scale 2.
TEST_F(TargetBlenderTest, ValuesATargetCannotTakeLeaveItAsItWas)
{
    // Each case drives one channel with a constant value and reads the
    // camera's vertical angle, near and far plane, and the paint's diffuse x
    // and scale after a frame.
    struct Case {
        const char* what;
        Drive drive;
        // Set on the camera before the frame, because the vertical angle expected from a CameraFov
        // key depends on it.
        float aspect;
        float fov, nearPlane, farPlane, diffuseX, scale;
    };
    // The refused cases fail for different reasons: a value out of range, a parameter name that is
    // unknown, absent or empty, or a key type that does not suit the kind of target.
    const Case cases[] = {
        {"90 degrees across at aspect 1", {"CameraFov", "camera", {0}, {90}}, 1.0f, 90, 0.1f, 10000, 0.5f, 2},
        {"90 degrees across at aspect 2",
         {"CameraFov", "camera", {0}, {90}},
         2.0f,
         verticalFov(90, 2),
         0.1f,
         10000,
         0.5f,
         2},
        {"a negative angle", {"CameraFov", "camera", {0}, {-30}}, 1.0f, 45, 0.1f, 10000, 0.5f, 2},
        {"a far plane on the near one",
         {"CameraZFar", "camera", {0}, {0.1f}},
         1.0f,
         45,
         0.1f,
         10000,
         0.5f,
         2},
        {"a parameter the group lacks",
         {"ShaderInstanceFloatParameter", "#paint#gloss", {0}, {9}},
         1.0f,
         45,
         0.1f,
         10000,
         0.5f,
         2},
        {"no parameter name",
         {"ShaderInstanceParameter", "#paint", {0}, {9, 9, 9, 9}},
         1.0f,
         45,
         0.1f,
         10000,
         0.5f,
         2},
        {"an empty parameter name",
         {"ShaderInstanceParameter", "#paint#", {0}, {9, 9, 9, 9}},
         1.0f,
         45,
         0.1f,
         10000,
         0.5f,
         2},
        {"camera keys on a shader instance",
         {"CameraZNear", "#paint#scale", {0}, {9}},
         1.0f,
         45,
         0.1f,
         10000,
         0.5f,
         2},
        {"shader keys on a camera",
         {"ShaderInstanceFloatParameter", "camera", {0}, {9}},
         1.0f,
         45,
         0.1f,
         10000,
         0.5f,
         2},
    };
    for (const Case& c : cases) {
        // A new database for each case keeps a value written by one from passing for the untouched
        // value of the next.
        ScopedDatabase database("TargetCases");
        makeScene(database.get(), {c.drive});
        PCameraNode* camera = find<PCameraNode>(database.get(), "camera");
        PShaderInstance* paint = find<PShaderInstance>(database.get(), "paint");
        PAnimationNetworkInstanceSimpleHierarchy* instance =
            find<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
        ASSERT_TRUE(camera && paint && instance) << c.what;
        ASSERT_EQ(camera->setAspect(c.aspect), P_OK) << c.what;
        ScopedScratch scratch(instance->getScratchNeed());
        // The clock is not put back between cases and goes on by half a second each time. That
        // does no harm here, as a channel with a single key has the same value at any time.
        runFrame(database.get(), 0.5f);
        EXPECT_NEAR(camera->getFOV(), c.fov, 1e-3f) << c.what;
        EXPECT_FLOAT_EQ(camera->getNearPlane(), c.nearPlane) << c.what;
        EXPECT_FLOAT_EQ(camera->getFarPlane(), c.farPlane) << c.what;
        // The positions are those makePaint defines: 0 is the diffuse colour and 1 the scale.
        const PShaderParameterValue* diffuse = paint->getParameterValue(0);
        const PShaderParameterValue* scale = paint->getParameterValue(1);
        ASSERT_TRUE(diffuse && scale) << c.what;
        EXPECT_FLOAT_EQ(diffuse->payload.f[0], c.diffuseX) << c.what;
        EXPECT_FLOAT_EQ(scale->payload.f[0], c.scale) << c.what;
        // Planes that coincide or an unusable angle could put a division by zero into the
        // projection, so its sixteen entries are checked as well as the stored camera values.
        for (int column = 0; column < 4; ++column) {
            const Vector4 values = camera->getProjection().getCol(column);
            EXPECT_TRUE(std::isfinite(values.x) && std::isfinite(values.y) && std::isfinite(values.z) &&
                        std::isfinite(values.w))
                << c.what;
        }
    }
}

TEST_F(TargetBlenderTest, LightColourFollowsItsChannelAfterAReload)
{
    // The colour goes from (1, 0.5, 0, 1) to (0, 1, 0.5, 0.25) and the light moves from the origin
    // to (0, 6, 2), both over two seconds.
    const std::vector<Drive> drives = {
        {"LightColor", "lamp", {0, 2}, {1, 0.5f, 0, 1, 0, 1, 0.5f, 0.25f}},
        {"Translation", "lamp", {0, 2}, {0, 0, 0, 0, 6, 2}},
    };
    std::string bytes;
    {
        ScopedDatabase source("LightSource");
        makeScene(source.get(), drives);
        PLightNode* lamp = find<PLightNode>(source.get(), "lamp");
        ASSERT_NE(lamp, nullptr);
        // The type, attenuation and cone angles have no channel. They are set before the save so
        // that the checks at the end of each frame cover both the file and the blender.
        lamp->setLightType(PLightNode::kSpot);
        lamp->setAttenuation(Vector3::constructXYZ(1, 0.25f, 0.125f));
        lamp->setConeAngles(10, 30);
        bytes = saveDatabase(source.get(), true);
    }
    ASSERT_FALSE(bytes.empty());
    ScopedDatabase database("LightLoaded");
    ASSERT_EQ(loadDatabase(database.get(), bytes), P_OK);
    ASSERT_EQ(database->postCloneAll(), P_OK);
    PAnimationNetworkInstanceSimpleHierarchy* instance =
        find<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
    PLightNode* lamp = find<PLightNode>(database.get(), "lamp");
    ASSERT_TRUE(instance && lamp);
    ASSERT_NE(instance->getScratchNeed(), 0u);

    ScopedScratch scratch(instance->getScratchNeed());
    // The clock reaches 0.5, 1.25 and 2.25 seconds, so f is 0.25, 0.625 and then 1, held past the
    // last key.
    for (float dt : {0.5f, 0.75f, 1.0f}) {
        runFrame(database.get(), dt);
        const float time = getAnimationClock();
        const float f = std::min(time, 2.0f) / 2.0f;
        const Vector4& colour = lamp->getColor();
        const float got[4] = {colour.x, colour.y, colour.z, colour.w};
        // At 0.5 seconds f is 0.25 and the colour should be (0.75, 0.625, 0.125, 0.8125).
        const float expected[4] = {1 - f, 0.5f + 0.5f * f, 0.5f * f, 1 - 0.75f * f};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-5f) << time << " component " << i;
        // A light is a node as well: its transform follows too.
        const Vector4 place = lamp->getLocalTransform().getCol3();
        EXPECT_NEAR(place.y, 6 * f, 1e-5f) << time;
        EXPECT_NEAR(place.z, 2 * f, 1e-5f) << time;
        // What no channel drives stays as loaded.
        EXPECT_EQ(lamp->getLightType(), PLightNode::kSpot);
        // Exact comparison works for these values, since 0.25, 10 and 30 have exact float forms
        // and no interpolation touches them.
        EXPECT_EQ(lamp->getAttenuation().y, 0.25f);
        EXPECT_EQ(lamp->getInnerConeAngle(), 10.0f);
        EXPECT_EQ(lamp->getOuterConeAngle(), 30.0f);
    }
}

// Only finiteness decides whether a light takes a colour, not its range. One bad component refuses
// the whole colour, so the three good ones beside it are not written either.
TEST_F(TargetBlenderTest, ColoursALightCannotTakeAndKeysMeantForOthersLeaveItsColour)
{
    // Each case drives one channel with a constant value and reads the lamp's
    // colour, the camera's vertical angle and the paint's diffuse x after a
    // frame. The lamp starts at (0.5, 0.5, 0.5, 0.5).
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Drive drive;
        float colour[4];
        float fov, diffuseX;
    };
    // The first case alone changes the lamp. In the rest, the keyed numbers differ from the
    // starting ones, so a write to the wrong object would show in the lamp, the camera or the
    // paint.
    const Case cases[] = {
        {"a colour past one and below zero is taken as it is",
         {"LightColor", "lamp", {0}, {2, -1, 0, 3}},
         {2, -1, 0, 3},
         45,
         0.5f},
        {"a colour with a component not a number",
         {"LightColor", "lamp", {0}, {1, nan, 1, 1}},
         {0.5f, 0.5f, 0.5f, 0.5f},
         45,
         0.5f},
        {"a colour with an infinite component",
         {"LightColor", "lamp", {0}, {1, 1, 1, -inf}},
         {0.5f, 0.5f, 0.5f, 0.5f},
         45,
         0.5f},
        {"camera keys on the light", {"CameraFov", "lamp", {0}, {90}}, {0.5f, 0.5f, 0.5f, 0.5f}, 45, 0.5f},
        {"shader keys on the light",
         {"ShaderInstanceParameter", "lamp", {0}, {1, 1, 1, 1}},
         {0.5f, 0.5f, 0.5f, 0.5f},
         45,
         0.5f},
        {"user-attribute keys on the light",
         {"UserAttributeVector", "lamp", {0}, {1, 1, 1, 1}},
         {0.5f, 0.5f, 0.5f, 0.5f},
         45,
         0.5f},
        {"light keys on a camera",
         {"LightColor", "camera", {0}, {9, 9, 9, 9}},
         {0.5f, 0.5f, 0.5f, 0.5f},
         45,
         0.5f},
        {"light keys on a shader instance",
         {"LightColor", "#paint#diffuse", {0}, {9, 9, 9, 9}},
         {0.5f, 0.5f, 0.5f, 0.5f},
         45,
         0.5f},
    };
    for (const Case& c : cases) {
        ScopedDatabase database("LightCases");
        makeScene(database.get(), {c.drive});
        PLightNode* lamp = find<PLightNode>(database.get(), "lamp");
        PCameraNode* camera = find<PCameraNode>(database.get(), "camera");
        PShaderInstance* paint = find<PShaderInstance>(database.get(), "paint");
        PAnimationNetworkInstanceSimpleHierarchy* instance =
            find<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
        ASSERT_TRUE(lamp && camera && paint && instance) << c.what;
        // At aspect 1 the angle across equals the vertical one, so a stray CameraFov key of 90
        // would read as 90 instead of 45.
        ASSERT_EQ(camera->setAspect(1.0f), P_OK) << c.what;
        ScopedScratch scratch(instance->getScratchNeed());
        runFrame(database.get(), 0.5f);
        const Vector4& colour = lamp->getColor();
        const float got[4] = {colour.x, colour.y, colour.z, colour.w};
        // A component that is not a number equals nothing, so one that slipped through to the lamp
        // would fail here too.
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(got[i], c.colour[i]) << c.what << " component " << i;
        EXPECT_NEAR(camera->getFOV(), c.fov, 1e-3f) << c.what;
        const PShaderParameterValue* diffuse = paint->getParameterValue(0);
        ASSERT_NE(diffuse, nullptr) << c.what;
        EXPECT_FLOAT_EQ(diffuse->payload.f[0], c.diffuseX) << c.what;
    }
}

// An instance knows as it binds whether its targets are all plain nodes (or
// nothing), whose frames then write the transform without reading the
// node's class; a camera, a light or a shader instance among them is asked
// its class each frame, and every target takes its values either way.
TEST_F(TargetBlenderTest, PlainNodeTargetsAreKnownAsTheyAreBound)
{
    // The drives are a list because a case may mix kinds of target, and a single target that is
    // not a plain node is enough to turn the expected flag false.
    struct Case {
        const char* what;
        std::vector<Drive> drives;
        bool plainNodes;
        // Where the translation reaches at 0.5 s, on "root" or "camera".
        float rootX;
        float cameraX;
        float fov;
    };
    // The moving channels last one second and are read halfway: 4 gives 2 on the root, 6 gives 3
    // on the camera, and 60 to 100 degrees gives 80. The name "ghost" matches nothing in the scene
    // and must not count against the plain nodes.
    const Case cases[] = {
        {"a plain node", {{"Translation", "root", {0, 1}, {0, 0, 0, 4, 0, 0}}}, true, 2, 0, 45},
        {"a plain node and a name bound to nothing",
         {{"Translation", "root", {0, 1}, {0, 0, 0, 4, 0, 0}},
          {"Translation", "ghost", {0, 1}, {0, 0, 0, 8, 0, 0}}},
         true,
         2,
         0,
         45},
        {"a plain node and a camera",
         {{"Translation", "root", {0, 1}, {0, 0, 0, 4, 0, 0}},
          {"Translation", "camera", {0, 1}, {0, 0, 0, 6, 0, 0}},
          {"CameraFov", "camera", {0, 1}, {60, 100}}},
         false,
         2,
         3,
         verticalFov(80, 1.0f)},
        {"a light", {{"LightColor", "lamp", {0}, {1, 1, 1, 1}}}, false, 0, 0, 45},
        {"a shader instance",
         {{"ShaderInstanceFloatParameter", "#paint#scale", {0, 1}, {10, 30}}},
         false,
         0,
         0,
         45},
    };
    for (const Case& c : cases) {
        ScopedDatabase database("PlainNodeCases");
        makeScene(database.get(), c.drives);
        PNode* root = find<PNode>(database.get(), "root");
        PCameraNode* camera = find<PCameraNode>(database.get(), "camera");
        PAnimationNetworkInstanceSimpleHierarchy* instance =
            find<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
        ASSERT_TRUE(root && camera && instance) << c.what;
        ASSERT_EQ(camera->setAspect(1.0f), P_OK) << c.what;
        // This is asked before any frame has run, so the answer can come only from the binding
        // done in makeScene.
        EXPECT_EQ(instance->bindsPlainNodesOnly(), c.plainNodes) << c.what;
        ScopedScratch scratch(instance->getScratchNeed());
        // These channels change with time, so the clock has to start at zero for each case.
        // Otherwise the second would be read at 1.0 seconds and put the root at 4 instead of 2.
        setAnimationClock(0.0f);
        runFrame(database.get(), 0.5f);
        EXPECT_NEAR(root->getLocalTransform().getCol3().x, c.rootX, 1e-5f) << c.what;
        EXPECT_NEAR(camera->getLocalTransform().getCol3().x, c.cameraX, 1e-5f) << c.what;
        // The angle is checked in the plain-node cases as well, where it must keep its starting
        // value of 45.
        EXPECT_NEAR(camera->getFOV(), c.fov, 1e-3f) << c.what;
    }
}

} // namespace panimationtargetblendercontrollertest
