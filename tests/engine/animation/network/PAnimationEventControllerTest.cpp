// The event controller raises the events its time passed on the instance
// being evaluated: the events at 0 on a first frame at 0, each event once
// as time goes on, and those around the wrap of a looping interval; its
// links survive a scene file.
#include "engine/animation/network/PAnimationEventController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "NetworkInstanceFixtures.h"
#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/threads/PThreadPoolQueued.h"

// This file's own names, apart from those of the files built with it.
namespace panimationeventcontrollertest {

using namespace Zaviz;
using namespace animtest;

namespace {

struct Raised {
    int32_t id;
    float previous;
    float current;
    bool operator==(const Raised& other) const
    {
        return id == other.id && previous == other.previous && current == other.current;
    }
};

class RecordingInstance : public PAnimationNetworkInstanceSimpleHierarchy {
public:
    RecordingInstance(PDatabase* database, const char* name)
        : PAnimationNetworkInstanceSimpleHierarchy(database, name)
    {
    }
    void handleEvent(const PAnimationEventList::Event& event, float previousTime, float currentTime) override
    {
        raised.push_back(Raised{event.id, previousTime, currentTime});
        if (watched)
            watchedX.push_back(watched->getLocalTransform().getCol3().x);
    }
    std::vector<Raised> raised;
    // A node of another network, read as each event is raised.
    const PNode* watched = nullptr;
    std::vector<float> watchedX;
};

struct EventRig {
    explicit EventRig(PDatabase* database)
    {
        rig = makeAnimatedNode(database, "", 0.0f, false);
        list = make<PAnimationEventList>(database, "events");
        for (const PAnimationEventList::Event& event :
             {PAnimationEventList::Event{0.0f, 1}, {0.5f, 2}, {1.0f, 3}, PAnimationEventList::Event{1.5f, 4}})
            EXPECT_EQ(list->insertEvent(event), P_OK);
        loop = make<PTimeIntervalController>(database, "loop");
        loop->setLocalRange(2.0f);
        controller = make<PAnimationEventController>(database, "eventController");
        controller->setAnimationSet(rig.set, nullptr);
        EXPECT_EQ(controller->setEventList(list, nullptr), P_OK);
        EXPECT_EQ(controller->setInput(0, loop), P_OK);
        blender = make<PAnimationTargetBlenderController>(database, "eventBlender");
        blender->setAnimationSet(rig.set, nullptr);
        EXPECT_EQ(blender->setDataSource(controller, nullptr), P_OK);
    }
    AnimatedNode rig;
    PAnimationEventList* list;
    PTimeIntervalController* loop;
    PAnimationEventController* controller;
    PAnimationTargetBlenderController* blender;
};

} // namespace

TEST(PAnimationEventControllerTest, RaisesEachPassedEventOnceIncludingTimeZeroAndTheWrap)
{
    ScopedDatabase database;
    EventRig events(database.get());
    auto* instance = static_cast<RecordingInstance*>(
        PObject::createInPool<RecordingInstance>(nullptr, database.get(), "recording"));
    ASSERT_TRUE(instance);
    ASSERT_EQ(database->addObject(instance), P_OK);
    ASSERT_EQ(instance->bind(events.blender, events.rig.root), P_OK);
    std::vector<PAnimationSlotValue> scratch(instance->getScratchNeed());
    setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
    setAnimationClock(0.0f);

    struct Frame {
        float dt;
        std::vector<Raised> raised;
    };
    const Frame frames[] = {
        {0.0f, {{1, -1.0f, 0.0f}}},
        {0.5f, {{2, 0.0f, 0.5f}}},
        {0.25f, {}},
        {0.25f, {{3, 0.75f, 1.0f}}},
        {0.75f, {{4, 1.0f, 1.75f}}},
        // 2.25 wraps to 0.25: nothing after 1.75, then the event at 0.
        {0.5f, {{1, 1.75f, 0.25f}}},
    };
    for (const Frame& frame : frames) {
        instance->raised.clear();
        ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
        ASSERT_EQ(advanceAnimationClock(frame.dt), P_OK);
        database->updateAnimationNetworksBatched();
        EXPECT_EQ(instance->raised, frame.raised) << getAnimationClock();
    }
    setAnimationNetworkScratch(nullptr, 0);
    setAnimationClock(0.0f);
}

TEST(PAnimationEventControllerTest, LinksSurviveASceneFileAndAreRequired)
{
    std::string bytes;
    {
        ScopedDatabase source("EventSource");
        EventRig events(source.get());
        bytes = saveDatabase(source.get(), true);
        EXPECT_EQ(events.controller->getInputType(0), PAnimationHierarchyNode::P_CONNECTION_TIME);
        EXPECT_EQ(events.controller->setInput(1, events.loop), P_OUT_OF_RANGE);
        EXPECT_EQ(events.controller->setInput(0, events.list), P_WRONG_TYPE);
    }
    ScopedDatabase database("EventLoaded");
    ASSERT_EQ(loadDatabase(database.get(), bytes), P_OK);
    auto* controller = find<PAnimationEventController>(database.get(), "eventController");
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->getEventList(), find<PAnimationEventList>(database.get(), "events"));
    EXPECT_EQ(controller->getTimeController(), database->findObject("loop"));
    EXPECT_EQ(controller->getEventList()->getEventCount(), 4u);
}

TEST(PAnimationEventControllerTest, AnInstanceTheBatchPoolRefusesRaisesItsEventsOnce)
{
    ScopedDatabase database;
    EventRig events(database.get());
    std::vector<RecordingInstance*> instances;
    for (const char* name : {"first", "second", "third"}) {
        auto* instance = static_cast<RecordingInstance*>(
            PObject::createInPool<RecordingInstance>(nullptr, database.get(), name));
        ASSERT_TRUE(instance);
        ASSERT_EQ(database->addObject(instance), P_OK);
        ASSERT_EQ(instance->bind(events.blender, events.rig.root), P_OK);
        instances.push_back(instance);
    }
    const uint32_t need = instances[0]->getScratchNeed();
    std::vector<PAnimationSlotValue> scratch(need);
    setAnimationNetworkScratch(scratch.data(), need);
    // A queue of two: the third instance is refused and opens a batch of
    // its own.
    auto* pool = new PThreadPoolQueued(2, 2);
    ASSERT_EQ(pool->startWorkers(need * 32, 256 * 1024), P_OK);
    ASSERT_EQ(initAnimationNetworkJobsOn(pool), P_OK);
    // Every instance is a job of its own, however small, run by the workers.
    setAnimationNetworkInlineWork(0);
    setAnimationNetworkJobWork(0);
    setAnimationNetworkBatchInlineWork(0);
    setAnimationClock(0.0f);
    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
    database->updateAnimationNetworksBatched();
    initAnimationNetworkJobsOn(nullptr);
    setAnimationNetworkInlineWork(kDefaultAnimationNetworkInlineWork);
    setAnimationNetworkJobWork(kDefaultAnimationNetworkJobWork);
    setAnimationNetworkBatchInlineWork(kDefaultAnimationNetworkBatchInlineWork);
    delete pool;
    setAnimationNetworkScratch(nullptr, 0);
    for (const RecordingInstance* instance : instances)
        EXPECT_EQ(instance->raised, (std::vector<Raised>{{1, -1.0f, 0.0f}})) << instance->getName();
}

TEST(PAnimationEventControllerTest, EventsSeeTheNetworksBegunBeforeThemEvaluatedOnThePoolAsInline)
{
    // The instance raising events is walked last (the newest objects come
    // first); the plain networks before it build and evaluate in their jobs.
    // When its events are raised, every network begun before it holds this
    // frame's values, as inline.
    ScopedDatabase database;
    EventRig events(database.get());
    auto* recorder = static_cast<RecordingInstance*>(
        PObject::createInPool<RecordingInstance>(nullptr, database.get(), "recorder"));
    ASSERT_TRUE(recorder);
    ASSERT_EQ(database->addObject(recorder), P_OK);
    ASSERT_EQ(recorder->bind(events.blender, events.rig.root), P_OK);
    std::vector<AnimatedNode> rigs;
    for (int i = 0; i < 6; ++i)
        rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.5f));
    recorder->watched = rigs[0].bone;
    EXPECT_FALSE(recorder->buildsOnAnyThread());
    EXPECT_TRUE(rigs[0].instance->buildsOnAnyThread());
    uint32_t need = recorder->getScratchNeed();
    for (const AnimatedNode& rig : rigs)
        need = std::max(need, rig.instance->getScratchNeed());
    std::vector<PAnimationSlotValue> scratch(need);
    setAnimationNetworkScratch(scratch.data(), need);
    auto* pool = new PThreadPoolQueued(2, 64);
    ASSERT_EQ(pool->startWorkers(need * 32, 256 * 1024), P_OK);
    ASSERT_EQ(initAnimationNetworkJobsOn(pool), P_OK);
    setAnimationNetworkJobWork(0);
    setAnimationNetworkBatchInlineWork(0);
    std::vector<float> expected;
    for (float time : {0.0f, 0.5f, 1.0f}) {
        // The first frame kicks its jobs when the batch ends; the others
        // also as they fill, so that jobs may run while later ones begin.
        setAnimationNetworkEarlyKickWork(time == 0.0f ? 0 : 1);
        setAnimationClock(time);
        ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
        database->updateAnimationNetworksBatched();
        float translation[4];
        rigs[0].move->sample(time, translation);
        expected.push_back(translation[0]);
    }
    initAnimationNetworkJobsOn(nullptr);
    setAnimationNetworkJobWork(kDefaultAnimationNetworkJobWork);
    setAnimationNetworkBatchInlineWork(kDefaultAnimationNetworkBatchInlineWork);
    setAnimationNetworkEarlyKickWork(kDefaultAnimationNetworkEarlyKickWork);
    delete pool;
    setAnimationNetworkScratch(nullptr, 0);
    EXPECT_EQ(recorder->raised, (std::vector<Raised>{{1, -1.0f, 0.0f}, {2, 0.0f, 0.5f}, {3, 0.5f, 1.0f}}));
    EXPECT_EQ(recorder->watchedX, expected);
}

} // namespace panimationeventcontrollertest
