// The animation controller: its evaluation agrees with the channels'
// sampling over a run of frames (cached keys walked forwards and back),
// steps, rotations the short way, constant channels, its inputs, scene
// files and damaged controllers.
#include "engine/animation/network/PAnimationController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../data/AnimationFixtures.h"
#include "NetworkFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/datatypes/PAnimationKeyType.h"

// This file's own names, apart from those of the files built with it.
namespace panimationcontrollertest {

using namespace Zaviz;
using namespace animtest;

namespace {

class ScopedClock {
public:
    explicit ScopedClock(float time) { setAnimationClock(time); }
    ~ScopedClock() { setAnimationClock(0.0f); }
};

// An animation on "camera", "counter", "spin" and "ramp", a constant on
// "lamp", in one set, read by a controller on a plain time controller.
struct Rig {
    explicit Rig(PDatabase* database)
    {
        std::vector<float> rampTimes;
        std::vector<float> rampValues;
        for (int i = 0; i < 40; ++i) {
            rampTimes.push_back(float(i));
            rampValues.push_back(float(i * i));
        }
        ramp = makeChannel(database, "ramp", "CameraZFar", rampTimes, rampValues);
        fov = makeChannel(database, "fov", "CameraFov", {0, 1, 2}, {10, 20, 30});
        counter = makeChannel(database, "counter", "UserAttributeInt", {0, 1, 2}, {1, 2, 3});
        spin = makeChannel(database, "spin", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0.6f, -0.8f});
        animation = make<PAnimation>(database, "clip");
        animation->addChannel(fov, "camera");
        animation->addChannel(counter, "counter");
        animation->addChannel(spin, "spin");
        animation->addChannel(ramp, "camera");
        animation->setConstantChannelCount(1);
        const float lampColour[4] = {0.25f, 0.5f, 0.75f, 1};
        animation->setConstantChannelValue(0, lampColour);
        animation->setConstantChannelTargetName(0, "lamp");
        animation->setConstantChannelKeyType(0, findAnimationKeyType("LightColor"));
        set = make<PAnimationSet>(database, "set");
        set->addAnimation(animation);
        set->rebuild();
        clock = make<PTimeController>(database, "clock");
        controller = make<PAnimationController>(database, "controller");
        controller->setAnimationSet(set, nullptr);
        controller->setAnimation(animation, nullptr);
        controller->setTimeController(clock, nullptr);
    }
    int32_t slotOf(const char* keyType, const char* target) const
    {
        return set->findSlot(findAnimationKeyType(keyType), set->findTargetName(target));
    }
    PAnimationChannel* ramp;
    PAnimationChannel* fov;
    PAnimationChannel* counter;
    PAnimationChannel* spin;
    PAnimation* animation;
    PAnimationSet* set;
    PTimeController* clock;
    PAnimationController* controller;
};

} // namespace

TEST(PAnimationControllerTest, EvaluationAgreesWithChannelSamplingFrameAfterFrame)
{
    ScopedDatabase database;
    Rig rig(database.get());
    ASSERT_EQ(rig.set->getSlotCount(), 5u);
    const int32_t fovSlot = rig.slotOf("CameraFov", "camera");
    const int32_t rampSlot = rig.slotOf("CameraZFar", "camera");
    const int32_t spinSlot = rig.slotOf("Rotation", "spin");
    ASSERT_TRUE(fovSlot >= 0 && rampSlot >= 0 && spinSlot >= 0);
    std::vector<uint32_t> memory;
    // Forwards inside and across windows (3.5 to 35.5 past the window's
    // last key, which lies in the channel), past the end, then back.
    for (float time :
         {0.25f, 0.5f, 1.5f, 3.5f, 35.5f, 7.9f, 8.0f, 8.1f, 20.5f, 39.0f, 50.0f, 38.5f, 2.2f, 0.0f}) {
        ScopedClock clock(time);
        const SlotArray out = evaluateSource(rig.controller, rig.set, &memory);
        float expected[4];
        rig.ramp->sample(time, expected);
        EXPECT_FLOAT_EQ(out[rampSlot].value[0], expected[0]) << time;
        EXPECT_EQ(out[rampSlot].description.getSortKey(), rig.set->getSlot(rampSlot)->getSortKey()) << time;
        rig.fov->sample(time, expected);
        EXPECT_FLOAT_EQ(out[fovSlot].value[0], expected[0]) << time;
        // A quaternion and its negation are one rotation: at a key the
        // channel may answer either.
        rig.spin->sample(time, expected);
        const float* q = out[spinSlot].value;
        EXPECT_NEAR(
            std::fabs(q[0] * expected[0] + q[1] * expected[1] + q[2] * expected[2] + q[3] * expected[3]),
            std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) *
                std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] + expected[2] * expected[2] +
                          expected[3] * expected[3]),
            1e-5f)
            << time;
    }
}

TEST(PAnimationControllerTest, EvaluationTellsWhenItsKeysMoveOntoOtherLines)
{
    // A network notes the lines its frame read, for fetching ahead of the
    // next frame, again when the evaluation tells its reads moved: in each
    // frame whose key blended lies on another line than the last frame's,
    // and never while the cached key stays. A rotation key a quarter of a
    // second apart, played at 30 frames a second: a key every 7.5 frames,
    // the line of keys left every 4 keys.
    ScopedDatabase database;
    PDatabase* db = database.get();
    std::vector<float> times;
    std::vector<float> values;
    for (int k = 0; k < 64; ++k) {
        times.push_back(float(k) * 0.25f);
        values.insert(values.end(), {0.0f, 0.0f, std::sin(float(k) * 0.1f), std::cos(float(k) * 0.1f)});
    }
    PAnimationChannel* spin = makeChannel(db, "spin", "Rotation", times, values);
    ASSERT_NE(spin, nullptr);
    PAnimation* animation = make<PAnimation>(db, "clip");
    animation->addChannel(spin, "spinner");
    PAnimationSet* set = make<PAnimationSet>(db, "set");
    set->addAnimation(animation);
    ASSERT_EQ(set->rebuild(), P_OK);
    PAnimationController* controller = make<PAnimationController>(db, "controller");
    controller->setAnimationSet(set, nullptr);
    controller->setAnimation(animation, nullptr);
    controller->setTimeController(make<PTimeController>(db, "clock"), nullptr);
    const float* keys = spin->getValueBlock()->getKeys();
    auto lineOf = [keys](uint32_t key) { return reinterpret_cast<uintptr_t>(keys + 4 * size_t(key)) / 64; };
    std::vector<uint32_t> memory;
    uint32_t last = 0;
    uint32_t lineChanges = 0;
    for (int frame = 0; frame <= 480; ++frame) {
        ScopedClock clock(float(frame) / 30.0f);
        bool moved = false;
        evaluateSource(controller, set, &memory, {}, &moved);
        const uint32_t found = memory[0];
        if (found == last) {
            EXPECT_FALSE(moved) << frame;
        }
        if (lineOf(found) != lineOf(last)) {
            EXPECT_TRUE(moved) << frame;
            ++lineChanges;
        }
        last = found;
    }
    EXPECT_GE(lineChanges, 12u);
}

TEST(PAnimationControllerTest, KeysStepsConstantsAndTimesBeforeTheFirstKey)
{
    ScopedDatabase database;
    Rig rig(database.get());
    const int32_t fovSlot = rig.slotOf("CameraFov", "camera");
    const int32_t counterSlot = rig.slotOf("UserAttributeInt", "counter");
    const int32_t lampSlot = rig.slotOf("LightColor", "lamp");
    struct Case {
        float time;
        float fov;
        float counter;
    } cases[] = {{0.5f, 15, 1}, {2, 30, 3}, {5, 30, 3}, {-1, 10, 1}, {1.5f, 25, 2}};
    for (const Case& c : cases) {
        std::vector<uint32_t> memory;
        ScopedClock clock(c.time);
        const SlotArray out = evaluateSource(rig.controller, rig.set, &memory);
        EXPECT_FLOAT_EQ(out[fovSlot].value[0], c.fov) << c.time;
        EXPECT_FLOAT_EQ(out[counterSlot].value[0], c.counter) << c.time;
        EXPECT_EQ(std::vector<float>(out[lampSlot].value, out[lampSlot].value + 4),
                  (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
        EXPECT_EQ(out[lampSlot].description.getKeyType(), findAnimationKeyType("LightColor"));
    }
    // The short way between two quaternions of negative dot product: the
    // first key is negated, then (the keys being close) blended linearly.
    std::vector<uint32_t> memory;
    ScopedClock clock(0.5f);
    const SlotArray out = evaluateSource(rig.controller, rig.set, &memory);
    const float* q = out[rig.slotOf("Rotation", "spin")].value;
    EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[1], 0.0f, 1e-6f);
    EXPECT_NEAR(q[2], 0.3f, 1e-6f);
    EXPECT_NEAR(q[3], -0.9f, 1e-6f);

    // A stepped channel holds a key's value from that key's own time, also
    // when the key cached from the frame before lies behind.
    std::vector<uint32_t> walked;
    for (float time : {0.5f, 2.0f}) {
        ScopedClock later(time);
        const SlotArray frame = evaluateSource(rig.controller, rig.set, &walked);
        EXPECT_FLOAT_EQ(frame[counterSlot].value[0], time == 2.0f ? 3.0f : 1.0f) << time;
    }
}

TEST(PAnimationControllerTest, InputsAndMissingLinks)
{
    ScopedDatabase database;
    Rig rig(database.get());
    PAnimationController* bare = make<PAnimationController>(database.get(), "bare");
    EXPECT_EQ(bare->setAnimation(rig.animation, nullptr), P_INSUFFICIENT_DATA);
    ASSERT_EQ(bare->setAnimationSet(rig.set, nullptr), P_OK);
    PAnimation* outsider = make<PAnimation>(database.get(), "outsider");
    EXPECT_EQ(bare->setAnimation(outsider, nullptr), P_NOT_FOUND);
    uint32_t size = 99;
    uint32_t memory[8] = {};
    EXPECT_EQ(bare->buildJobData(nullptr, &size, memory), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bare->setInput(1, rig.animation), P_OK);
    EXPECT_EQ(bare->getInput(1), rig.animation);
    EXPECT_EQ(bare->setInput(0, rig.animation), P_WRONG_TYPE);
    EXPECT_EQ(bare->setInput(0, rig.clock), P_OK);
    EXPECT_EQ(bare->setInput(2, rig.clock), P_OUT_OF_RANGE);
    EXPECT_EQ(bare->getInputType(0), PAnimationHierarchyNode::P_CONNECTION_TIME);
    EXPECT_EQ(bare->getInputType(1), PAnimationHierarchyNode::P_CONNECTION_ANIMATION);
    char buffer[16];
    EXPECT_EQ(bare->getInputName(0, buffer, sizeof buffer), P_OK);
    EXPECT_STREQ(buffer, "Time Controller");
    EXPECT_EQ(bare->getInputName(1, buffer, 9), P_INSUFFICIENT_DATA);
    EXPECT_EQ(bare->getOutputName(0, buffer, 10), P_INSUFFICIENT_DATA);
    EXPECT_EQ(bare->getOutputName(0, buffer, 11), P_OK);
    EXPECT_STREQ(buffer, "Slot Array");
    EXPECT_EQ(bare->getOutputType(0), PAnimationHierarchyNode::P_CONNECTION_SLOT_ARRAY);
    EXPECT_GE(bare->getInstanceMemorySize(), 4 * rig.animation->getChannelCount());
}

TEST(PAnimationControllerTest, RoundTripAndDamagedControllers)
{
    ScopedDatabase source("ControllerSource");
    Rig rig(source.get());
    for (bool binary : {true, false}) {
        ScopedDatabase copy("ControllerCopy");
        ASSERT_EQ(loadDatabase(copy.get(), saveDatabase(source.get(), binary)), P_OK) << binary;
        PAnimationController* controller = find<PAnimationController>(copy.get(), "controller");
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->getAnimation(), copy->findObject("clip"));
        EXPECT_EQ(controller->getTimeController(), copy->findObject("clock"));
        EXPECT_EQ(controller->getAnimationSet(), copy->findObject("set"));
        std::vector<uint32_t> memory;
        ScopedClock clock(0.5f);
        const SlotArray out = evaluateSource(controller, controller->getAnimationSet(), &memory);
        const PAnimationSet* set = controller->getAnimationSet();
        EXPECT_FLOAT_EQ(
            out[set->findSlot(findAnimationKeyType("CameraFov"), set->findTargetName("camera"))].value[0],
            15.0f);
    }
    const std::string good = saveDatabase(source.get(), false);
    for (const char* attribute :
         {"animation=\"#clip\" ", "timeController=\"#clock\" ", "animationSet=\"#set\" "}) {
        std::string text = good;
        const size_t at = text.find(attribute);
        ASSERT_NE(at, std::string::npos) << attribute;
        text.erase(at, std::string(attribute).size());
        ScopedDatabase copy("ControllerDamage");
        EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA) << attribute;
    }
}

} // namespace panimationcontrollertest
