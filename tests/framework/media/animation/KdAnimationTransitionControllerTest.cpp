// The transition controller: its step on its own, finishing, restarting and
// the selected input, then cross-fades of two clips through a real network
// on the animation clock, and scene files in both encodings.
#include "framework/media/KdAnimationTransitionController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "AnimatedObjectFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/scene/PNode.h"
#include "framework/media/KdTargetBlenderController.h"

using namespace Zaviz;
using namespace animtest;

namespace {

// Each test starts with the media engine running and the animation clock at 0. TearDown puts the
// clock back to 0, because it is shared and a later test would otherwise start at the time this
// one left behind.
class KdAnimationTransitionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startMediaEngine());
        setAnimationClock(0.0f);
    }
    void TearDown() override { setAnimationClock(0.0f); }

    // Two inputs at 0.9 and 0 on a plain clock.
    KdAnimationTransitionController* makeTransition(PDatabase* database)
    {
        auto* clock = make<PTimeController>(database, "clock");
        auto* transition = make<KdAnimationTransitionController>(database, "transition");
        // No controllers are attached to the two inputs. That is enough for calling Step()
        // directly, which moves weights only, but not for evaluating a pose. Tests must check for
        // null before they use the result.
        if (!clock || !transition || transition->setInputCount(2) != P_OK)
            return nullptr;
        transition->SetTimeController(clock);
        transition->setWeight(0, KdAnimationTransitionController::kFullWeight);
        return transition;
    }
};

// A node "bone" under "root" between two clips that hold it at x = 0 and
// x = 10, cross-faded by a transition controller.
struct CrossFade {
    PNode* root = nullptr;
    PNode* bone = nullptr;
    KdAnimationTransitionController* transition = nullptr;
    PAnimationNetworkInstanceSimpleHierarchy* instance = nullptr;

    // Builds the whole chain from bottom to top: hierarchy, clips, set, the two clip controllers,
    // transition, blender, instance. The instance is bound last, when the blender can already
    // reach all its inputs and the bone hangs under the root.
    explicit CrossFade(PDatabase* database)
    {
        root = make<PNode>(database, "root");
        bone = make<PNode>(database, "bone");
        root->addChild(bone);
        // Both keys of a clip hold the same x, so the blended result depends on the two weights
        // alone and not on how far each clip has played.
        PAnimation* left = makeMoveClip(database, "left", "bone", {0, 0});
        PAnimation* right = makeMoveClip(database, "right", "bone", {10, 10});
        auto* set = make<PAnimationSet>(database, "set");
        set->addAnimation(left);
        set->addAnimation(right);
        set->rebuild();
        // One clock drives the transition and both clip controllers, so a single
        // setAnimationClock() call moves the fade and the clips together.
        auto* clock = make<PTimeController>(database, "clock");
        transition = make<KdAnimationTransitionController>(database, "transition");
        transition->setAnimationSet(set, nullptr);
        transition->setInputCount(2);
        transition->SetTimeController(clock);
        // Input 0 starts at full weight and input 1 gets no weight here, so the first evaluation
        // shows the left clip alone.
        transition->setWeight(0, KdAnimationTransitionController::kFullWeight);
        PAnimation* clips[2] = {left, right};
        for (uint32_t i = 0; i < 2; ++i) {
            auto* controller = make<PAnimationController>(database, i ? "controller1" : "controller0");
            controller->setAnimationSet(set, nullptr);
            controller->setAnimation(clips[i], nullptr);
            controller->setTimeController(clock, nullptr);
            transition->setInput(i, controller);
        }
        auto* blender = make<KdTargetBlenderController>(database, "blender");
        blender->setAnimationSet(set, nullptr);
        blender->setDataSource(transition, nullptr);
        instance = make<PAnimationNetworkInstanceSimpleHierarchy>(database, "instance");
        // EXPECT and not ASSERT, since a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(instance->bind(blender, root), P_OK);
    }

    // Runs one full update and reads the bone's local x. endUpdate() is called only after a
    // beginUpdate() that succeeded. If that fails, the bone is not written and the x of the last
    // evaluation comes back, so a test sees an old value and not an error.
    float evaluate()
    {
        if (instance->beginUpdate() == P_OK) {
            kickAnimationNetworkJobs();
            instance->endUpdate();
        }
        return bone->getLocalTransform().getTranslation().x;
    }
};

} // namespace

TEST_F(KdAnimationTransitionControllerTest, StepMovesTheWeightsLinearlyAndSnapsNearTheEnd)
{
    ScopedDatabase database;
    KdAnimationTransitionController* transition = makeTransition(database.get());
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->GetSelectedInput(), 0);
    transition->StartTransition(1.0f);
    EXPECT_EQ(transition->GetSelectedInput(), 1) << "the selected input switches before the weights move";
    EXPECT_FLOAT_EQ(transition->getWeight(0), 0.9f);

    struct Case {
        const char* label;
        float time;
        float weight0;
        float weight1;
        bool transitioning;
    };
    // The rows build on each other, since each step covers a share of what is left: time since the
    // last step divided by time to the end. From 0 to 0.5 that is half, so 0.9 falls to 0.45. From
    // 0.5 to 0.75 it is 0.25 / 0.5, half again, so 0.45 falls to 0.225 and the other weight rises
    // to 0.675. From 0.75 to 0.99 it is 0.24 / 0.25 = 96%, which would leave 0.009, but the
    // weights snap to their end values.
    const Case steps[] = {
        {"half the time", 0.5f, 0.45f, 0.45f, true},
        {"half the rest", 0.75f, 0.225f, 0.675f, true},
        {"time standing still", 0.75f, 0.225f, 0.675f, true},
        {"96% of the rest snaps", 0.99f, 0.0f, 0.9f, false},
        {"idle steps change nothing", 2.0f, 0.0f, 0.9f, false},
    };
    for (const Case& step : steps) {
        transition->Step(step.time);
        EXPECT_NEAR(transition->getWeight(0), step.weight0, 1e-6f) << step.label;
        EXPECT_NEAR(transition->getWeight(1), step.weight1, 1e-6f) << step.label;
        EXPECT_EQ(transition->IsTransitioning(), step.transitioning) << step.label;
        // The selected input names the target from the start of the transition to after its end,
        // so it must not change with the weights.
        EXPECT_EQ(transition->GetSelectedInput(), 1) << step.label;
    }
}

TEST_F(KdAnimationTransitionControllerTest, FinishRestartAndZeroLengthTransitions)
{
    ScopedDatabase database;
    KdAnimationTransitionController* transition = makeTransition(database.get());
    ASSERT_NE(transition, nullptr);

    transition->StartTransition(1.0f);
    transition->Step(0.5f);
    transition->FinishTransition();
    // Compared exactly, not within a tolerance: finishing must set the end values themselves and
    // leave no rounding rest from the half-done blend.
    EXPECT_EQ(transition->getWeight(0), 0.0f);
    EXPECT_EQ(transition->getWeight(1), 0.9f) << "exactly the full weight";
    EXPECT_FALSE(transition->IsTransitioning());

    // Restarted at 80% of the way to input 0, it turns back to input 1
    // (now the lowest).
    transition->StartTransition(1.0f);
    // Input 1 now holds 0.9 and input 0 holds 0, so the lowest weight, and with it the new target,
    // is input 0.
    EXPECT_EQ(transition->GetTargetInput(), 0);
    transition->Step(0.8f);
    // The new transition counts from 0 and not from the 0.5 stepped earlier: 0.8 of its length of
    // 1 has passed, so input 0 stands at 0.8 * 0.9 = 0.72 and input 1 at 0.18.
    EXPECT_NEAR(transition->getWeight(0), 0.72f, 1e-6f);
    transition->StartTransition(1.0f);
    EXPECT_EQ(transition->GetTargetInput(), 1) << "retargeted to the lowest weight at that moment";
    EXPECT_EQ(transition->GetSelectedInput(), 1);

    // A zero-length transition stepped in the same instant snaps to its
    // target instead of dividing by zero.
    transition->FinishTransition();
    transition->StartTransition(0.0f);
    // Stepping at the current time makes both the elapsed and the remaining time 0. The finish
    // before it left input 1 full, so input 0 is the target and must end at exactly 0.9.
    transition->Step(transition->GetCurrentTime());
    EXPECT_FALSE(transition->IsTransitioning());
    EXPECT_EQ(transition->getWeight(0), 0.9f);
    EXPECT_EQ(transition->getWeight(1), 0.0f);
    EXPECT_FALSE(std::isnan(transition->getWeight(0)));
}

TEST_F(KdAnimationTransitionControllerTest, EvaluationCrossFadesOnTheAnimationClock)
{
    ScopedDatabase database;
    MediaScratch scratch;
    CrossFade fade(database.get());
    // The first evaluation comes before StartTransition(), so the fade starts at clock time 10 and
    // its length of 2 ends at 12.
    setAnimationClock(10.0f);
    EXPECT_FLOAT_EQ(fade.evaluate(), 0.0f) << "input 0 alone";
    fade.transition->StartTransition(2.0f);
    setAnimationClock(11.0f);
    // The weights are 0.45 each and add up to 0.9, not 1, so the blend has to divide by their sum:
    // 0.45 * 10 / 0.9 = 5. At 11.5 they are 0.225 and 0.675, which gives 7.5.
    EXPECT_NEAR(fade.evaluate(), 5.0f, 1e-4f) << "half way: equal weights";
    setAnimationClock(11.5f);
    EXPECT_NEAR(fade.evaluate(), 7.5f, 1e-4f);
    setAnimationClock(12.0f);
    EXPECT_NEAR(fade.evaluate(), 10.0f, 1e-4f);
    EXPECT_FALSE(fade.transition->IsTransitioning());
}

TEST_F(KdAnimationTransitionControllerTest, SceneFilesKeepBothTypesInBothEncodings)
{
    for (const bool binary : {true, false}) {
        std::string bytes;
        {
            // Only the bytes leave this block. The loaded database is opened after it, so the
            // links checked below have to come from the file.
            ScopedDatabase saved("TransitionSaved");
            CrossFade fade(saved.get());
            // A weight that differs from both 0 and the full 0.9 shows that the value itself was
            // written, and not filled in with a default on loading.
            fade.transition->setWeight(1, 0.25f);
            bytes = saveDatabase(saved.get(), binary);
        }
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("TransitionLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK) << (binary ? "binary" : "XML");
        auto* transition = find<KdAnimationTransitionController>(loaded.get(), "transition");
        ASSERT_NE(transition, nullptr) << (binary ? "binary" : "XML");
        // The exact type is compared, so an object that came back as one of its base classes would
        // fail here.
        EXPECT_EQ(transition->getType(), KdAnimationTransitionController::classDescriptor());
        // The clock is looked up in the loaded database, which proves that the link was resolved
        // to the object read from the same file.
        EXPECT_EQ(transition->GetTimeController(), loaded->findObject("clock"));
        ASSERT_EQ(transition->getInputCount(), 2u);
        EXPECT_EQ(transition->getInput(1), loaded->findObject("controller1"));
        EXPECT_FLOAT_EQ(transition->getWeight(0), 0.9f);
        EXPECT_FLOAT_EQ(transition->getWeight(1), 0.25f);
        auto* blender = find<KdTargetBlenderController>(loaded.get(), "blender");
        ASSERT_NE(blender, nullptr);
        EXPECT_EQ(blender->getType(), KdTargetBlenderController::classDescriptor());
        EXPECT_TRUE(blender->isA(PAnimationTargetBlenderController::classDescriptor()));
        EXPECT_EQ(blender->getDataSource(), transition);

        // A copy keeps the clock link.
        PResult result = P_OK;
        PObject* clone = transition->cloneWithHandler(nullptr, nullptr, &result);
        ASSERT_NE(clone, nullptr);
        // The pointers are compared, so the copy must refer to the same clock object and not to a
        // copy of it.
        EXPECT_EQ(static_cast<KdAnimationTransitionController*>(clone)->GetTimeController(),
                  transition->GetTimeController());
    }
}
