// The walk handed to the workers in ranges: every transform bit for bit as
// inline while instances come and go between frames, whatever the run and
// the number of workers; an instance whose build may call out runs alone,
// after every instance walked before it has its frame and before any
// walked after it, and may take out an instance not walked yet. A walk kept
// on the calling thread, without a pool too, lists the same way and runs
// the last list while it holds: every transform as the database's plain
// walk through the batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NetworkInstanceFixtures.h"
#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationEventController.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/threads/PThreadPoolQueued.h"

// This file's own names, apart from those of the files built with it.
namespace panimationnetworkrangewalktest {

using namespace Zaviz;
using namespace animtest;

namespace {

// The application's scratch and a pool whose walks of any length (from the
// second frame on) are handed over in runs of `run` instances, always or as
// measured. Without workers there is no pool: the database walks through
// the batches (the plain walk every other way is held to) or, with
// `listsWithoutPool`, every walk is taken over, listed and run on this
// thread.
class RangeWalkSetup {
public:
    RangeWalkSetup(uint32_t scratchSlots, uint32_t workers, uint32_t workerScratchSlots, uint32_t run,
                   bool adapts = false, bool listsWithoutPool = false)
        : m_scratch(scratchSlots)
    {
        setAnimationNetworkScratch(m_scratch.data(), scratchSlots);
        if (workers == 0) {
            setAnimationNetworkRangeWalkFrom(listsWithoutPool ? 1 : 0);
            return;
        }
        m_pool = new PThreadPoolQueued(workers, 64);
        started = m_pool->startWorkers(workerScratchSlots * 32, 256 * 1024) == P_OK &&
                  initAnimationNetworkJobsOn(m_pool) == P_OK;
        setAnimationNetworkRangeWalkFrom(1);
        setAnimationNetworkRangeRun(run);
        setAnimationNetworkRangeWalkAdapts(adapts);
    }
    ~RangeWalkSetup()
    {
        initAnimationNetworkJobsOn(nullptr);
        delete m_pool;
        setAnimationNetworkRangeWalkFrom(kDefaultAnimationNetworkRangeWalkFrom);
        setAnimationNetworkRangeRun(kDefaultAnimationNetworkRangeRun);
        setAnimationNetworkRangeWalkAdapts(true);
        setAnimationNetworkScratch(nullptr, 0);
    }
    bool started = true;
    PThreadPoolQueued* pool() const { return m_pool; }

private:
    std::vector<PAnimationSlotValue> m_scratch;
    PThreadPoolQueued* m_pool = nullptr;
};

std::vector<float> matrixOf(const PNode* node)
{
    std::vector<float> values;
    for (int c = 0; c < 4; ++c) {
        const Vector4 column = node->getLocalTransform().getCol(c);
        values.insert(values.end(), {column.x, column.y, column.z, column.w});
    }
    return values;
}

void runFrame(PDatabase* database, float dt)
{
    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
    ASSERT_EQ(advanceAnimationClock(dt), P_OK);
    database->updateAnimationNetworksBatched();
}

// Raises the events of an event controller; on the event `removeOn` it
// deletes the instance `removed` points at (an instance the walk may not
// have reached yet), and reads a watched node of another network as each
// event is raised.
class CallingOutInstance : public PAnimationNetworkInstanceSimpleHierarchy {
public:
    CallingOutInstance(PDatabase* database, const char* name)
        : PAnimationNetworkInstanceSimpleHierarchy(database, name)
    {
    }
    void handleEvent(const PAnimationEventList::Event& event, float, float) override
    {
        raised.push_back(event.id);
        for (const PNode* node : watched)
            watchedX.push_back(node->getLocalTransform().getCol3().x);
        if (event.id == removeOn && removed && *removed)
            delete std::exchange(*removed, nullptr);
        if (event.id == stopJobsOn)
            initAnimationNetworkJobsOn(nullptr);
    }
    std::vector<int32_t> raised;
    std::vector<const PNode*> watched;
    std::vector<float> watchedX;
    int32_t removeOn = -1;
    PAnimationNetworkInstanceSimpleHierarchy** removed = nullptr;
    // The event on which the jobs are stopped, in the middle of the walk.
    int32_t stopJobsOn = -1;
};

class RangeWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startAnimationEngine();
        setAnimationClock(0.0f);
    }
    void TearDown() override { setAnimationClock(0.0f); }
};

} // namespace

TEST_F(RangeWalkTest, EveryTransformEqualsInlineWhileInstancesComeAndGo)
{
    const std::vector<float> frames = {0.1f, 0.35f, 0.8f, 1.3f, 0.05f, 0.6f, 0.2f};
    struct Case {
        uint32_t workers;
        uint32_t run;
        // Worker scratch short of an instance's need: every instance runs
        // alone on the walking thread.
        bool shortWorkerScratch;
        // Handed over as measured: some walks are, the others run inline.
        bool adapts = false;
        // Without workers: the batches' walk rather than the list.
        bool plain = false;
    };
    auto play = [&](const Case& c, uint64_t* rangeWalks) {
        ScopedDatabase database("RangeWalk");
        std::vector<AnimatedNode> rigs;
        // Enough for the walks to fetch ahead: the threads that give the
        // instances their frames note what they read while others read it.
        for (int i = 0; i < 300; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.31f));
        // Never prepared: walked, does nothing.
        makeAnimatedNode(database.get(), "unbound", 0.0f, false);
        const uint32_t need = rigs[0].instance->getScratchNeed();
        RangeWalkSetup setup(need, c.workers, c.shortWorkerScratch ? need - 1 : need, c.run, c.adapts,
                             !c.plain);
        EXPECT_TRUE(setup.started);
        const uint64_t walksBefore = getAnimationNetworkRangeWalkCount();
        resetAnimationNetworkRangeWalkStats();
        setAnimationClock(0.0f);
        std::vector<std::vector<float>> results;
        for (size_t f = 0; f < frames.size(); ++f) {
            runFrame(database.get(), frames[f]);
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
            if (f == 1 || f == 3 || f == 4) {
                // Instances go from the walk's start, middle and end; new
                // ones come first in the next walk.
                for (int i : {0, 1, 33, 34, 35, 190, 298, 299})
                    delete std::exchange(rigs[size_t(i)].instance, nullptr);
                for (int k = 0; k < 5; ++k)
                    rigs.push_back(makeAnimatedNode(
                        database.get(), "new" + std::to_string(f * 10 + size_t(k)), 0.2f * float(k)));
            }
        }
        *rangeWalks = getAnimationNetworkRangeWalkCount() - walksBefore;
        // Every instance a kicked stretch listed had its frame once, on a
        // worker or on the walking thread; every range job ran.
        const PAnimationRangeWalkStats stats = getAnimationNetworkRangeWalkStats();
        EXPECT_EQ(stats.onWorkers + stats.onFrameThread, stats.listed);
        EXPECT_LE(stats.fromOwnSlice, stats.listed);
        EXPECT_LE(stats.jobsOnWorkers, stats.jobs);
        EXPECT_GE(stats.jobs, stats.kicks);
        if (stats.jobsOnWorkers == 0) {
            EXPECT_EQ(stats.onWorkers, 0u);
        }
        // A kick's times follow each other: the frame's thread starts its
        // runs after the kick and ends them before the last instance is
        // done; a worker's job ends after it starts.
        EXPECT_LE(0.0, stats.frameThreadStartMicroseconds);
        EXPECT_LE(stats.frameThreadStartMicroseconds, stats.frameThreadEndMicroseconds);
        EXPECT_LE(stats.frameThreadEndMicroseconds, stats.doneMicroseconds);
        EXPECT_LE(stats.joinMicroseconds, stats.workerEndMicroseconds);
        EXPECT_LE(0.0, stats.workerBusyMicroseconds);
        EXPECT_LE(stats.workerBusyMicroseconds, stats.workerEndMicroseconds);
        if (stats.kicks == 0) {
            EXPECT_EQ(stats.doneMicroseconds, 0.0);
        }
        return results;
    };
    uint64_t walks = 0;
    const std::vector<std::vector<float>> inlineResults = play(Case{0, 0, false, false, true}, &walks);
    EXPECT_EQ(walks, 0u);
    const Case cases[] = {{1, 16, false}, {3, 1, false}, {3, 5, false},      {7, 16, false},
                          {2, 4, true},   {0, 0, false}, {3, 2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, runs of " << c.run
                                        << (c.shortWorkerScratch ? ", short worker scratch" : "")
                                        << (c.adapts ? ", as measured" : ""));
        const std::vector<std::vector<float>> threaded = play(c, &walks);
        // Every frame from the second at the latest is handed over (as
        // measured: the first of them at least).
        if (c.adapts)
            EXPECT_GE(walks, 1u);
        else
            EXPECT_GE(walks, frames.size() - 1);
        ASSERT_EQ(threaded.size(), inlineResults.size());
        for (size_t i = 0; i < threaded.size(); ++i)
            EXPECT_EQ(std::memcmp(threaded[i].data(), inlineResults[i].data(), 16 * sizeof(float)), 0) << i;
    }
}

TEST_F(RangeWalkTest, AnInstanceThatCallsOutRunsAloneInTheWalksOrder)
{
    // The walk meets the newest objects first: twelve plain networks, the
    // one raising events, then twelve more. Its events see the networks walked
    // before it with this frame's values and those after it with the last
    // frame's; on its second event it deletes one walked after it, which
    // then has no frame. All as inline, also when its third event stops the
    // jobs in the middle of a walk handed over, and in a walk listed on this
    // thread without a pool.
    struct Played {
        std::vector<std::vector<float>> transforms;
        std::vector<int32_t> raised;
        std::vector<float> watchedX;
    };
    auto play = [](uint32_t workers, int32_t stopJobsOn, bool listed) {
        ScopedDatabase database("RangeWalkEvents");
        std::vector<AnimatedNode> rigs;
        for (int i = 0; i < 12; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), "after" + std::to_string(i), float(i) * 0.5f));
        AnimatedNode eventRig = makeAnimatedNode(database.get(), "events", 0.0f, false);
        auto* list = make<PAnimationEventList>(database.get(), "eventList");
        for (const PAnimationEventList::Event& event :
             {PAnimationEventList::Event{0.0f, 1}, {0.5f, 2}, {1.0f, 3}})
            EXPECT_EQ(list->insertEvent(event), P_OK);
        auto* loop = make<PTimeIntervalController>(database.get(), "loop");
        loop->setLocalRange(2.0f);
        auto* events = make<PAnimationEventController>(database.get(), "eventController");
        events->setAnimationSet(eventRig.set, nullptr);
        EXPECT_EQ(events->setEventList(list, nullptr), P_OK);
        EXPECT_EQ(events->setInput(0, loop), P_OK);
        auto* blender = make<PAnimationTargetBlenderController>(database.get(), "eventBlender");
        blender->setAnimationSet(eventRig.set, nullptr);
        EXPECT_EQ(blender->setDataSource(events, nullptr), P_OK);
        auto* caller = static_cast<CallingOutInstance*>(
            PObject::createInPool<CallingOutInstance>(nullptr, database.get(), "caller"));
        EXPECT_TRUE(caller && database->addObject(caller) == P_OK);
        EXPECT_EQ(caller->bind(blender, eventRig.root), P_OK);
        EXPECT_FALSE(caller->buildsOnAnyThread());
        for (int i = 0; i < 12; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), "before" + std::to_string(i), float(i) * 0.25f));
        caller->watched = {rigs[0].bone, rigs[13].bone};
        caller->removeOn = 2;
        caller->removed = &rigs[2].instance;
        caller->stopJobsOn = stopJobsOn;
        uint32_t need = caller->getScratchNeed();
        for (const AnimatedNode& rig : rigs)
            need = std::max(need, rig.instance->getScratchNeed());
        RangeWalkSetup setup(need, workers, need, 1, false, listed);
        EXPECT_TRUE(setup.started);
        Played played;
        const uint64_t walksBefore = getAnimationNetworkRangeWalkCount();
        setAnimationClock(0.0f);
        for (float dt : {0.0f, 0.5f, 0.5f, 0.25f}) {
            runFrame(database.get(), dt);
            for (const AnimatedNode& rig : rigs)
                played.transforms.push_back(matrixOf(rig.bone));
        }
        // From the second frame at the latest (the first follows whatever
        // walk came before).
        const uint64_t walks = getAnimationNetworkRangeWalkCount() - walksBefore;
        EXPECT_TRUE(listed ? walks >= (stopJobsOn < 0 ? 3u : 2u) : walks == 0u) << walks;
        EXPECT_EQ(rigs[2].instance, nullptr);
        played.raised = caller->raised;
        played.watchedX = caller->watchedX;
        return played;
    };
    const Played inlinePlay = play(0, -1, false);
    EXPECT_EQ(inlinePlay.raised, (std::vector<int32_t>{1, 2, 3}));
    for (const auto& [workers, stopJobsOn] : {std::pair{1u, -1}, {3u, -1}, {3u, 3}, {0u, -1}}) {
        SCOPED_TRACE(testing::Message() << workers << " workers, jobs stopped on event " << stopJobsOn);
        const Played threaded = play(workers, stopJobsOn, true);
        EXPECT_EQ(threaded.raised, inlinePlay.raised);
        EXPECT_EQ(threaded.watchedX, inlinePlay.watchedX);
        ASSERT_EQ(threaded.transforms.size(), inlinePlay.transforms.size());
        for (size_t i = 0; i < threaded.transforms.size(); ++i)
            EXPECT_EQ(threaded.transforms[i], inlinePlay.transforms[i]) << i;
    }
}

TEST_F(RangeWalkTest, BatchesRunAsMeasuredEqualInline)
{
    // Walks left to the batches, large enough to be measured: each batch
    // goes to the workers or runs on this thread as measured (the first few
    // alternate); the transforms are those of inline either way.
    const std::vector<float> frames = {0.1f, 0.35f, 0.8f, 1.3f, 0.05f, 0.6f, 0.2f, 0.45f};
    auto play = [&](bool pooled) {
        ScopedDatabase database("MeasuredBatches");
        std::vector<AnimatedNode> rigs;
        for (int i = 0; i < 300; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.23f));
        const uint32_t need = rigs[0].instance->getScratchNeed();
        RangeWalkSetup setup(need, pooled ? 3 : 0, need, 1, true);
        EXPECT_TRUE(setup.started);
        setAnimationNetworkRangeWalkFrom(0);
        setAnimationClock(0.0f);
        std::vector<std::vector<float>> results;
        for (float dt : frames) {
            runFrame(database.get(), dt);
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
        }
        return results;
    };
    const std::vector<std::vector<float>> inlineResults = play(false);
    const std::vector<std::vector<float>> measured = play(true);
    ASSERT_EQ(measured.size(), inlineResults.size());
    for (size_t i = 0; i < measured.size(); ++i)
        EXPECT_EQ(std::memcmp(measured[i].data(), inlineResults[i].data(), 16 * sizeof(float)), 0) << i;
}

TEST_F(RangeWalkTest, AWalksListIsHandedOverAgainOnlyWhileNothingItWasMadeFromChanged)
{
    // Frames in pairs: the first of each pair follows a change (a network
    // bound that was never prepared, an instance deleted, an object of
    // another class made, the application's scratch too short for any
    // network, then long enough again) and walks the database anew; the
    // second changes nothing and runs the list the first made: handed over,
    // or without a pool on this thread. Every transform as the plain walk's,
    // the late-bound network's too.
    const std::vector<float> frames = {0.1f,  0.3f,  0.2f,  0.45f, 0.05f, 0.6f,
                                       0.15f, 0.35f, 0.25f, 0.5f,  0.3f,  0.1f};
    auto play = [&](uint32_t workers, uint32_t run, int count, std::vector<int>* listedFrames, bool plain) {
        ScopedDatabase database("ListedWalks");
        std::vector<AnimatedNode> rigs;
        for (int i = 0; i < count; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.37f));
        AnimatedNode late = makeAnimatedNode(database.get(), "late", 0.9f, false);
        const uint32_t need = rigs[0].instance->getScratchNeed();
        std::vector<PAnimationSlotValue> shortScratch(need - 1);
        std::vector<PAnimationSlotValue> scratch(need);
        RangeWalkSetup setup(need, workers, need, run, false, !plain);
        EXPECT_TRUE(setup.started);
        setAnimationClock(0.0f);
        std::vector<std::vector<float>> results;
        for (size_t f = 0; f < frames.size(); ++f) {
            const uint64_t listedBefore = getAnimationNetworkListedWalkCount();
            runFrame(database.get(), frames[f]);
            if (getAnimationNetworkListedWalkCount() != listedBefore)
                listedFrames->push_back(int(f));
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
            results.push_back(matrixOf(late.bone));
            if (f == 2) {
                EXPECT_EQ(late.instance->bind(late.blender, late.root), P_OK);
            }
            if (f == 4)
                delete std::exchange(rigs[17].instance, nullptr);
            if (f == 6)
                make<PNode>(database.get(), "another");
            if (f == 8)
                setAnimationNetworkScratch(shortScratch.data(), need - 1);
            if (f == 9)
                setAnimationNetworkScratch(scratch.data(), need);
        }
        return results;
    };
    std::vector<int> listedInline;
    std::map<int, std::vector<std::vector<float>>> inlineResults;
    for (int count : {40, 300}) {
        inlineResults[count] = play(0, 0, count, &listedInline, true);
        EXPECT_TRUE(listedInline.empty());
    }
    // A list handed over whole is cut into a slice a thread: more threads
    // than runs, slices of one run or less, and a list too short to wake
    // the workers (run here alone); a walk long enough to fetch ahead what
    // the last inline walk noted each frame reads; no pool at all.
    struct Case {
        uint32_t workers;
        uint32_t run;
        int count;
    };
    for (const Case& c : {Case{1, 4, 40},
                          {3, 4, 40},
                          {7, 1, 40},
                          {7, 3, 40},
                          {3, 16, 40},
                          {3, 16, 300},
                          {0, 0, 40},
                          {0, 0, 300}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, runs of " << c.run << ", " << c.count);
        std::vector<int> listed;
        const std::vector<std::vector<float>> threaded = play(c.workers, c.run, c.count, &listed, false);
        // The first frame follows whatever walk came before.
        listed.erase(std::remove(listed.begin(), listed.end(), 1), listed.end());
        EXPECT_EQ(listed, (std::vector<int>{2, 4, 6, 8, 11}));
        const std::vector<std::vector<float>>& expected = inlineResults[c.count];
        ASSERT_EQ(threaded.size(), expected.size());
        for (size_t i = 0; i < threaded.size(); ++i)
            EXPECT_EQ(std::memcmp(threaded[i].data(), expected[i].data(), 16 * sizeof(float)), 0) << i;
    }
}

TEST_F(RangeWalkTest, AWalkKeptOnThisThreadRunsTheLastListOnlyWhileItHolds)
{
    // As measured, the first walks alternate: handed over (which lists the
    // instances), then kept on this thread, which runs that list when
    // nothing it was made from changed since and walks the database
    // otherwise. Changes follow some frames: an instance deleted, a network
    // bound that was never prepared. A walk after a change lists nothing
    // old; every transform is as inline.
    const std::vector<float> frames = {0.1f, 0.3f, 0.2f, 0.45f, 0.05f, 0.6f, 0.15f, 0.35f, 0.25f};
    auto play = [&](uint32_t workers, int count, int* listedHere) {
        ScopedDatabase database("ListedHere");
        std::vector<AnimatedNode> rigs;
        for (int i = 0; i < count; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.29f));
        AnimatedNode late = makeAnimatedNode(database.get(), "late", 0.7f, false);
        const uint32_t need = rigs[0].instance->getScratchNeed();
        RangeWalkSetup setup(need, workers, need, 4, true);
        EXPECT_TRUE(setup.started);
        setAnimationClock(0.0f);
        std::vector<std::vector<float>> results;
        bool changed = false;
        for (size_t f = 0; f < frames.size(); ++f) {
            const uint64_t listedBefore = getAnimationNetworkListedWalkCount();
            const uint64_t kicksBefore = getAnimationNetworkRangeWalkStats().kicks;
            runFrame(database.get(), frames[f]);
            const bool listed = getAnimationNetworkListedWalkCount() != listedBefore;
            if (changed) {
                EXPECT_FALSE(listed) << "frame " << f;
            }
            if (listed && getAnimationNetworkRangeWalkStats().kicks == kicksBefore)
                ++*listedHere;
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
            results.push_back(matrixOf(late.bone));
            changed = f == 2 || f == 4 || f == 6;
            if (f == 2 || f == 6)
                delete std::exchange(rigs[size_t(f) * 3].instance, nullptr);
            if (f == 4) {
                EXPECT_EQ(late.instance->bind(late.blender, late.root), P_OK);
            }
        }
        return results;
    };
    // Long enough to fetch ahead, and not.
    for (int count : {40, 300}) {
        SCOPED_TRACE(testing::Message() << count << " networks");
        int listedHere = 0;
        const std::vector<std::vector<float>> inlineResults = play(0, count, &listedHere);
        const std::vector<std::vector<float>> threaded = play(3, count, &listedHere);
        EXPECT_GE(listedHere, 1);
        ASSERT_EQ(threaded.size(), inlineResults.size());
        for (size_t i = 0; i < threaded.size(); ++i)
            EXPECT_EQ(std::memcmp(threaded[i].data(), inlineResults[i].data(), 16 * sizeof(float)), 0) << i;
    }
}

TEST_F(RangeWalkTest, AListServesTheNextWalkWithOrWithoutThePoolWhileTheWorkersScratchHoldsIt)
{
    // Frames alternate between no pool (even frames) and a pool whose walks
    // are all handed over: a list made either way is run by the next walk
    // the other way, until a change (an instance deleted after frames 1 and
    // 4) makes the next walk list anew. With a worker's scratch one slot
    // short of the networks' need, a walk on the pool runs every instance
    // alone on this thread: the list it would run is refused, the one it
    // makes is not whole, and no walk runs a list. Every transform as the
    // plain walk's.
    const std::vector<float> frames = {0.1f, 0.3f, 0.2f, 0.45f, 0.05f, 0.6f, 0.15f, 0.35f, 0.25f};
    auto play = [&](bool plain, uint32_t workerScratchShort, std::vector<int>* listedFrames) {
        ScopedDatabase database("ListedBothWays");
        std::vector<AnimatedNode> rigs;
        for (int i = 0; i < 80; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.19f));
        const uint32_t need = rigs[0].instance->getScratchNeed();
        RangeWalkSetup setup(need, plain ? 0 : 3, need - workerScratchShort, 4);
        EXPECT_TRUE(setup.started);
        setAnimationClock(0.0f);
        std::vector<std::vector<float>> results;
        for (size_t f = 0; f < frames.size(); ++f) {
            if (!plain) {
                EXPECT_EQ(initAnimationNetworkJobsOn(f % 2 ? setup.pool() : nullptr), P_OK);
            }
            const uint64_t listedBefore = getAnimationNetworkListedWalkCount();
            runFrame(database.get(), frames[f]);
            if (getAnimationNetworkListedWalkCount() != listedBefore)
                listedFrames->push_back(int(f));
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
            if (f == 1 || f == 4)
                delete std::exchange(rigs[f * 11].instance, nullptr);
        }
        return results;
    };
    std::vector<int> listedPlain;
    const std::vector<std::vector<float>> plainResults = play(true, 0, &listedPlain);
    EXPECT_TRUE(listedPlain.empty());
    for (uint32_t workerScratchShort : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "worker scratch " << workerScratchShort << " short");
        std::vector<int> listed;
        const std::vector<std::vector<float>> alternated = play(false, workerScratchShort, &listed);
        // The first frame follows whatever walk came before.
        listed.erase(std::remove(listed.begin(), listed.end(), 1), listed.end());
        const std::vector<int> expected =
            workerScratchShort ? std::vector<int>() : std::vector<int>({3, 4, 6, 7, 8});
        EXPECT_EQ(listed, expected);
        ASSERT_EQ(alternated.size(), plainResults.size());
        for (size_t i = 0; i < alternated.size(); ++i)
            EXPECT_EQ(std::memcmp(alternated[i].data(), plainResults[i].data(), 16 * sizeof(float)), 0) << i;
    }
}

} // namespace panimationnetworkrangewalktest
