// Animated objects with the real animation engine on a controlled animation
// clock: wiring (and the "_PIVOT" rule), playing looped and once, speed
// without jumps, blended plays, posing, PlayNext, the refused calls and the
// limits of the pool, the multi-object and the network instances.
#include "framework/media/KdAnimatedObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "AnimatedObjectFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimationTransitionController.h"
#include "framework/media/KdMultiAnimObject.h"

using namespace Zaviz;
using namespace animtest;

namespace {

// Seconds. Kept at file scope because the frame duration source is a plain function registered
// with a null context, so it has no fixture to read from.
double g_frameDuration = 0.0;

double frameDuration(void*)
{
    return g_frameDuration;
}

// Counts Print calls and drops their text. Tests compare the count before and after a call, so a
// refusal can be held to exactly one report.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override { ++lines; }
    int lines = 0;
};

// Puts the process-wide animation clock, frame duration source and current log under the test's
// control and takes them back in TearDown. Tests declare their database before the wired object,
// so the object is destroyed first, while the nodes and clips it refers to still exist.
class KdAnimatedObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before a test makes its database, since this may terminate and restart the engine.
        ASSERT_TRUE(startMediaEngine());
        // Every test starts at clock 10, so a clip played at once reads 10.5 as half a second in.
        setAnimationClock(10.0f);
        // Decides when a clip played once counts as finished: one such frame after its end.
        g_frameDuration = 0.1;
        KdAnimatedObject::SetFrameDurationSource(&frameDuration, nullptr);
        m_previousLog = KdLog::GetCurrent();
        KdLog::SetCurrent(&m_log);
    }
    void TearDown() override
    {
        // m_log dies with the fixture, so the log that was current before must be put back or
        // later tests would print through a dangling pointer.
        KdLog::SetCurrent(m_previousLog);
        KdAnimatedObject::SetFrameDurationSource(nullptr, nullptr);
        setAnimationClock(0.0f);
    }

    // Wired to the hero, with one network instance.
    std::unique_ptr<KdAnimatedObject> wire(const Hero& hero)
    {
        // Init has to succeed before InstantiateNetwork, which an unwired object refuses. The
        // checks are EXPECTs because a function returning a value can't use ASSERT.
        auto object = std::make_unique<KdAnimatedObject>();
        EXPECT_TRUE(object->Init(hero.wired()));
        EXPECT_TRUE(object->InstantiateNetwork());
        return object;
    }

    // One evaluation of the object's network at the clock's time.
    static void evaluate(KdAnimatedObject* object)
    {
        // The ASSERT leaves this helper, not the test that called it.
        PAnimationNetworkInstance* network = object->GetCurrentNetwork();
        ASSERT_NE(network, nullptr);
        // The kick and endUpdate belong to an update that began. If beginUpdate refuses, nothing
        // is evaluated and the bone keeps its old place, which the callers' checks of boneX would
        // show.
        if (network->beginUpdate() == P_OK) {
            kickAnimationNetworkJobs();
            network->endUpdate();
        }
    }

    QuietLog m_log;
    KdLog* m_previousLog = nullptr;
    MediaScratch m_scratch;
};

} // namespace

TEST_F(KdAnimatedObjectTest, WiringBuildsTheNetworkAndAPivotAnimatesItsParent)
{
    ScopedDatabase database;
    // With a pivot the set hangs on "Hero_PIVOT" while the bone is a child of "Hero", so the
    // object is wired to one node and must animate from the node above.
    const Hero hero = makeHero(database.get(), "Hero", "HeroBody", true);
    auto object = wire(hero);
    EXPECT_EQ(object->GetRootNode(), hero.root) << "the pivot's parent is the root";
    EXPECT_EQ(object->GetAnimationCount(), 3) << "two clips and the void animation";
    ASSERT_NE(object->GetVoidAnimation(), nullptr);
    EXPECT_STREQ(object->GetVoidAnimation()->getName(), "HeroBody_Void");
    EXPECT_EQ(object->GetCurrentIndex(), -1);
    // The object makes these in the hero's own database, which is why they can be looked up there
    // by name.
    for (const char* name : {"/TimeController", "/TimeSpeedController", "/TransitionController",
                             "/TargetBlender", "/NetworkInstanced0"})
        EXPECT_NE(database->findObject(name), nullptr) << name;

    EXPECT_EQ(object->FindAnimation("Walk"), hero.walk) << "named after the root's COLLADA name";
    EXPECT_EQ(object->FindAnimation("HeroBody_Walk"), nullptr);
    // Mode 0 takes the clip name without its "HeroBody_" prefix; mode 1 takes the full name.
    object->SetNamingMode(1);
    EXPECT_EQ(object->FindAnimation("HeroBody_Walk"), hero.walk);

    ASSERT_TRUE(object->PlayAnimation(hero.walk, false, false));
    EXPECT_EQ(object->GetCurrentIndex(), 0);
    // The walk goes from 0 to 10 in one second, so half a second gives x = 5.
    setAnimationClock(10.5f);
    evaluate(object.get());
    EXPECT_NEAR(hero.boneX(), 5.0f, 1e-4f) << "the bone under the pivot's parent moves";

    object->Release();
    EXPECT_EQ(hero.set->getAnimationCount(), 2u) << "the void animation leaves the set";
    EXPECT_FALSE(object->IsWired());
}

TEST_F(KdAnimatedObjectTest, LoopingPlaysOnAndOnceFinishesAfterTheLastFrame)
{
    ScopedDatabase database;
    const Hero hero = makeHero(database.get(), "Hero", "Hero");
    auto object = wire(hero);

    struct Step {
        const char* label;
        float clock;
        bool playing;
        bool finished;
        float x;
    };
    // Played once at 10: the walk ends at 11 and the frame of 0.1 s after
    // it still shows it.
    ASSERT_TRUE(object->PlayAnimation(hero.walk, false, false));
    // With a frame of 0.1 s the play lasts until 11.1: 11.05 is past the clip's end but still
    // playing, 11.15 is finished. In both the bone holds the last key, 10.
    const Step once[] = {
        {"half way", 10.5f, true, false, 5.0f},
        {"in the last frame", 11.05f, true, false, 10.0f},
        {"past the last frame", 11.15f, false, true, 10.0f},
    };
    for (const Step& step : once) {
        // The state is asked before the evaluation, so it has to follow from the clock alone.
        setAnimationClock(step.clock);
        EXPECT_EQ(object->IsPlaying(), step.playing) << step.label;
        EXPECT_EQ(object->IsAnimationFinished(), step.finished) << step.label;
        evaluate(object.get());
        EXPECT_NEAR(hero.boneX(), step.x, 1e-3f) << step.label;
    }

    setAnimationClock(20.0f);
    ASSERT_TRUE(object->PlayAnimation(hero.walk, true, false));
    // 2.25 s into a clip of one second wraps to 0.25 s, hence x = 2.5 and progress 0.25.
    setAnimationClock(22.25f);
    EXPECT_TRUE(object->IsPlaying()) << "a loop plays until stopped";
    evaluate(object.get());
    EXPECT_NEAR(hero.boneX(), 2.5f, 1e-3f) << "wrapped into the clip";
    EXPECT_NEAR(object->GetProgress(), 0.25f, 1e-4f);
    object->Stop();
    EXPECT_FALSE(object->IsPlaying());
    EXPECT_EQ(object->GetCurrentIndex(), -1);
}

TEST_F(KdAnimatedObjectTest, PlayResetsTheSpeedAndSpeedChangesNeverJump)
{
    ScopedDatabase database;
    const Hero hero = makeHero(database.get(), "Hero", "Hero");
    auto object = wire(hero);
    // Set before the play to show that it is dropped: the jump lasts 2 s, so 0.5 s gives 0.25 at
    // speed 1 but would give 0.75 at speed 3.
    object->SetSpeed(3.0f);
    ASSERT_TRUE(object->PlayAnimation(hero.jump, false, false));
    setAnimationClock(10.5f);
    EXPECT_NEAR(object->GetProgress(), 0.25f, 1e-4f) << "played at speed 1";
    object->SetSpeed(2.0f);
    EXPECT_NEAR(object->GetProgress(), 0.25f, 1e-4f) << "no jump when the speed changes";
    // Half a second at speed 2 is one second of the clip, half its length: 0.25 + 0.5.
    setAnimationClock(11.0f);
    EXPECT_NEAR(object->GetProgress(), 0.75f, 1e-4f) << "then twice as fast";
    object->SetPaused(true);
    setAnimationClock(15.0f);
    EXPECT_NEAR(object->GetProgress(), 0.75f, 1e-4f) << "paused";
    // Resuming goes back to speed 1, not to the 2 set before the pause: 0.25 s of 2 s adds 0.125,
    // where speed 2 would add 0.25.
    object->SetPaused(false);
    setAnimationClock(15.25f);
    EXPECT_NEAR(object->GetProgress(), 0.875f, 1e-4f) << "on at speed 1";
}

TEST_F(KdAnimatedObjectTest, BlendedPlaysAlternateTheSelectedInput)
{
    ScopedDatabase database;
    const Hero hero = makeHero(database.get(), "Hero", "Hero");
    auto object = wire(hero);
    KdAnimationTransitionController* transition = object->GetTransitionController();
    // The first blended play selects input 1, and each later one the other input, so a new clip
    // never replaces the one being blended from.
    int32_t expected = 1;
    for (PAnimation* clip : {hero.walk, hero.jump, hero.walk}) {
        ASSERT_TRUE(object->PlayAnimation(clip, true, true));
        EXPECT_EQ(transition->GetSelectedInput(), expected) << clip->getName();
        // Steps past the 0.4 s blend, so the transition is over when the next play starts.
        setAnimationClock(getAnimationClock() + 0.5f);
        evaluate(object.get());
        EXPECT_FALSE(transition->IsTransitioning()) << "over after the blend's 0.4 s";
        EXPECT_EQ(transition->getWeight(uint32_t(expected)), 0.9f);
        expected = 1 - expected;
    }
    // Half way through a blend from the walk (x = 5 at 0.5 s into the loop)
    // to the jump (x = 100 at its start) the bone stands between them.
    setAnimationClock(30.0f);
    ASSERT_TRUE(object->PlayAnimation(hero.walk, true, false));
    setAnimationClock(30.5f);
    ASSERT_TRUE(object->PlayAnimation(hero.jump, false, true));
    evaluate(object.get());
    // 0.2 s into the 0.4 s blend. The walk never exceeds 10 and the jump never falls below 100, so
    // a place strictly between can come from a mix of both but from neither clip alone.
    setAnimationClock(30.7f);
    evaluate(object.get());
    EXPECT_GT(hero.boneX(), 10.0f);
    EXPECT_LT(hero.boneX(), 100.0f);
}

TEST_F(KdAnimatedObjectTest, PosesShowTheStartAndEndAndPlayNextWraps)
{
    ScopedDatabase database;
    const Hero hero = makeHero(database.get(), "Hero", "Hero");
    auto object = wire(hero);
    // The jump lasts 2 s, so fraction 0.25 is 0.5 s, half way from 100 to 200. No evaluate call
    // follows a pose: posing moves the bone itself.
    const struct {
        float fraction;
        float x;
    } poses[] = {{0.0f, 100.0f}, {1.0f, 300.0f}, {0.25f, 150.0f}};
    for (const auto& pose : poses) {
        ASSERT_TRUE(object->PoseAtFraction(hero.jump, pose.fraction));
        EXPECT_NEAR(hero.boneX(), pose.x, 1e-3f) << pose.fraction;
        EXPECT_FALSE(object->IsPlaying()) << "a pose is still";
    }
    ASSERT_TRUE(object->PoseAtEnd(hero.walk));
    EXPECT_NEAR(hero.boneX(), 10.0f, 1e-3f);
    EXPECT_EQ(object->GetCurrentAnimation(), hero.walk);

    // The walk just posed is clip 0, yet PlayNext begins at 0 and not 1: a pose doesn't count as a
    // step. Index 2 is the last of the three clips, void animation included, and wraps to 0.
    const int32_t expected[] = {0, 1, 2, 0};
    for (int32_t index : expected) {
        EXPECT_EQ(object->PlayNext(), index);
        EXPECT_EQ(object->GetCurrentIndex(), index);
    }
}

TEST_F(KdAnimatedObjectTest, CallerAndDataErrorsAreRefused)
{
    ScopedDatabase database;
    const Hero hero = makeHero(database.get(), "Hero", "Hero");
    PNode* bare = make<PNode>(database.get(), "Bare");
    // Counted after the bare node is made, so that a refused Init must leave the number unchanged.
    const uint32_t objects = database->getObjectCount();
    KdAnimatedObject unwired;
    EXPECT_FALSE(unwired.Init(bare)) << "a node without animation set";
    EXPECT_FALSE(unwired.Init(nullptr));
    EXPECT_EQ(database->getObjectCount(), objects) << "nothing made for a refused node";
    // -1 sets an unwired object apart from one with an empty set.
    EXPECT_EQ(unwired.GetAnimationCount(), -1);
    EXPECT_FALSE(unwired.PlayAnimation(hero.walk, false, false));
    EXPECT_FALSE(unwired.InstantiateNetwork());
    EXPECT_FALSE(unwired.IsPlaying());
    EXPECT_EQ(unwired.GetProgress(), 0.0f);

    auto object = wire(hero);
    ScopedDatabase other("Other");
    const Hero stranger = makeHero(other.get(), "Stranger", "Stranger");
    EXPECT_FALSE(object->PlayAnimation(nullptr, false, false));
    EXPECT_FALSE(object->PlayAnimation(stranger.walk, false, false)) << "not in the set";
    EXPECT_FALSE(object->PoseAt(stranger.walk, 0.0f));
    EXPECT_EQ(object->GetAnimation(-1), nullptr);
    EXPECT_EQ(object->GetAnimation(3), nullptr);

    // A clip without length: progress is 0 or 1, never NaN.
    ASSERT_TRUE(object->PlayAnimation(object->GetVoidAnimation(), false, false));
    EXPECT_EQ(object->GetProgress(), 1.0f);
    EXPECT_FALSE(std::isnan(object->GetProgress()));

    // Starts at 1 because wire already made the first instance.
    for (uint32_t i = 1; i < KdAnimatedObject::kMaxNetworkInstances; ++i)
        EXPECT_TRUE(object->InstantiateNetwork()) << i;
    // Earlier refusals in this test may have been logged too, so the difference is checked and not
    // the total.
    const int before = m_log.lines;
    EXPECT_FALSE(object->InstantiateNetwork()) << "five network instances at most";
    EXPECT_EQ(m_log.lines, before + 1) << "reported";
    EXPECT_EQ(object->GetNetworkCount(), KdAnimatedObject::kMaxNetworkInstances);
    // Takes away the newest instance: of numbers 0 to 4, number 3 becomes current.
    object->ReleaseNetwork();
    EXPECT_EQ(object->GetNetworkCount(), KdAnimatedObject::kMaxNetworkInstances - 1);
    EXPECT_EQ(object->GetCurrentNetwork(), database->findObject("/NetworkInstanced3"));
}

TEST_F(KdAnimatedObjectTest, AddAndRemoveAnimationsKeepTheWidestAndTheCurrent)
{
    ScopedDatabase database;
    const Hero hero = makeHero(database.get(), "Hero", "Hero");
    auto object = wire(hero);
    ScopedDatabase extra("Extra");
    PAnimation* wide = makeMoveClip(extra.get(), "Hero_Wide", "HeroBone", {1, 2});
    // A second channel makes this clip wider than the hero's, which have one each. Both rotation
    // keys are the identity, so the bone doesn't turn.
    wide->addChannel(makeChannel(extra.get(), "turn", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1}),
                     "HeroBone");
    object->AddAnimation(wide);
    object->RefreshAnimationSet();
    EXPECT_EQ(object->GetAnimationCount(), 4);
    EXPECT_EQ(object->GetWidestAnimation(), wide);
    ASSERT_TRUE(object->PlayAnimation(wide, true, false));
    // Removing the clip being played must leave no reference to it: the void animation becomes
    // current and the widest is chosen anew. The clip's database is declared after the object and
    // so is destroyed before it.
    object->RemoveAnimation(wide);
    EXPECT_EQ(object->GetAnimationCount(), 3);
    EXPECT_EQ(object->GetCurrentAnimation(), object->GetVoidAnimation());
    EXPECT_NE(object->GetWidestAnimation(), wide);
}

TEST_F(KdAnimatedObjectTest, PoolAndMultiObjectLimitsAreRefusedAndReported)
{
    auto pool = std::make_unique<KdAnimatedObjectPool>();
    KdAnimatedObject* taken[KdAnimatedObjectPool::kCapacity];
    // A reference to the array element, so the assignment inside the ASSERT fills the array.
    for (KdAnimatedObject*& object : taken)
        ASSERT_NE(object = pool->Acquire(), nullptr);
    const int before = m_log.lines;
    EXPECT_EQ(pool->Acquire(), nullptr) << "256 at most";
    EXPECT_EQ(m_log.lines, before + 1);
    // The pool is full, so the slot just released is the one Acquire can hand out, and the pointer
    // can be compared.
    pool->Release(taken[7]);
    EXPECT_EQ(pool->Acquire(), taken[7]) << "a released object is handed out again";
    EXPECT_EQ(pool->GetUsedCount(), KdAnimatedObjectPool::kCapacity);

    // Declared after the pool, so the scene is gone before the objects it refers to are.
    KdMultiAnimObject scene;
    for (uint32_t i = 0; i < KdMultiAnimObject::kMaxAnimatedObjects; ++i)
        ASSERT_TRUE(scene.AddAnimatedObject(taken[i]));
    // Object 200 is from the pool but not yet in the scene, so the limit is what refuses it, not a
    // duplicate.
    EXPECT_FALSE(scene.AddAnimatedObject(taken[200])) << "128 per scene";
    EXPECT_FALSE(scene.AddAnimatedObject(nullptr));
    EXPECT_EQ(scene.GetAnimatedObjectCount(), KdMultiAnimObject::kMaxAnimatedObjects);
}
