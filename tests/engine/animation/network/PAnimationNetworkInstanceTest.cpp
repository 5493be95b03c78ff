// Network instances: preparation (node order, buffer plan, refused graphs),
// target binding by hierarchy and by hash name, the rename table in scene
// files, and the frame's evaluation inline and on the batch pool.
#include "engine/animation/network/PAnimationNetworkInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NetworkInstanceFixtures.h"
#include "engine/animation/network/PAnimCloneRename.h"
#include "engine/animation/network/PAnimationBlenderController.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PNetworkOptimizeNetwork.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/threads/PThreadPoolQueued.h"

// This file's own names, apart from those of the files built with it.
namespace panimationnetworkinstancetest {

using namespace Zaviz;
using namespace animtest;

namespace {

// The application's scratch block for inline evaluation, set for one test.
class ScopedScratch {
public:
    explicit ScopedScratch(uint32_t slots) : m_slots(slots)
    {
        setAnimationNetworkScratch(m_slots.empty() ? nullptr : m_slots.data(), slots);
    }
    ~ScopedScratch() { setAnimationNetworkScratch(nullptr, 0); }

private:
    std::vector<PAnimationSlotValue> m_slots;
};

// A batch pool of two workers for one test; inline evaluation afterwards.
// Unless `inlineWork` says otherwise, every instance goes to the pool, however
// small, each in a job of its own (unless `jobWork` says otherwise), and
// every batch to the workers.
class ScopedJobPool {
public:
    explicit ScopedJobPool(uint32_t workerScratch, uint32_t queueLength = 64, uint32_t inlineWork = 0,
                           uint32_t jobWork = 0)
    {
        setAnimationNetworkInlineWork(inlineWork);
        setAnimationNetworkJobWork(jobWork);
        setAnimationNetworkBatchInlineWork(0);
        m_pool = new PThreadPoolQueued(2, queueLength);
        started = m_pool && m_pool->startWorkers(workerScratch, 256 * 1024) == P_OK &&
                  initAnimationNetworkJobsOn(m_pool) == P_OK;
    }
    ~ScopedJobPool()
    {
        initAnimationNetworkJobsOn(nullptr);
        delete m_pool;
        setAnimationNetworkInlineWork(kDefaultAnimationNetworkInlineWork);
        setAnimationNetworkJobWork(kDefaultAnimationNetworkJobWork);
        setAnimationNetworkBatchInlineWork(kDefaultAnimationNetworkBatchInlineWork);
    }
    PThreadPoolQueued* pool() const { return m_pool; }
    bool started = false;

private:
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

class NetworkInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startAnimationEngine();
        setAnimationClock(0.0f);
    }
    void TearDown() override { setAnimationClock(0.0f); }
};

PAnimationWeightedBlenderController* makeBlender(PDatabase* database, const char* name, PAnimationSet* set,
                                                 std::initializer_list<PAnimationDataSource*> inputs)
{
    PAnimationWeightedBlenderController* blender = make<PAnimationWeightedBlenderController>(database, name);
    blender->setAnimationSet(set, nullptr);
    blender->setInputCount(uint32_t(inputs.size()));
    uint32_t i = 0;
    for (PAnimationDataSource* input : inputs) {
        blender->setWeight(i, 1.0f);
        EXPECT_EQ(blender->setInput(i++, input), P_OK);
    }
    return blender;
}

} // namespace

TEST_F(NetworkInstanceTest, PreparationOrdersNodesAndPlansBuffers)
{
    ScopedDatabase database;
    AnimatedNode rig = makeAnimatedNode(database.get(), "", 0.0f, false);
    PAnimationController* second = make<PAnimationController>(database.get(), "second");
    second->setAnimationSet(rig.set, nullptr);
    second->setTimeController(static_cast<PTimeController*>(rig.controller->getInput(0)), nullptr);
    PAnimationController* third = make<PAnimationController>(database.get(), "third");
    third->setAnimationSet(rig.set, nullptr);
    third->setTimeController(static_cast<PTimeController*>(rig.controller->getInput(0)), nullptr);

    struct Case {
        const char* label;
        PAnimationDataSource* root;
        std::vector<std::string> order;
        std::vector<uint32_t> buffers;
        uint32_t bufferCount;
        uint32_t timeControllers;
    };
    PAnimationDataSource* chainA = makeBlender(database.get(), "a", rig.set, {rig.controller});
    PAnimationDataSource* chainRoot = makeBlender(database.get(), "chainRoot", rig.set, {chainA});
    PAnimationDataSource* left = makeBlender(database.get(), "left", rig.set, {second});
    PAnimationDataSource* right = makeBlender(database.get(), "right", rig.set, {second});
    PAnimationDataSource* shared = makeBlender(database.get(), "shared", rig.set, {left, right});
    PAnimationDataSource* fan = makeBlender(database.get(), "fan", rig.set, {rig.controller, second, third});
    const Case cases[] = {
        {"chain root <- a <- controller", chainRoot, {"chainRoot", "a", "controller"}, {0, 1, 0}, 2, 1},
        {"a node read by two blenders is listed once, after both",
         shared,
         {"shared", "right", "left", "second"},
         {0, 2, 1, 0},
         3,
         1},
        {"a root without inputs", rig.controller, {"controller"}, {0}, 1, 1},
        // The root's buffer 3 is swapped with buffer 0.
        {"one time controller reached three ways",
         fan,
         {"fan", "third", "second", "controller"},
         {0, 2, 1, 3},
         4,
         1},
    };
    for (const Case& c : cases) {
        PAnimationTargetBlenderController* blender = make<PAnimationTargetBlenderController>(
            database.get(), (std::string("blender ") + c.label).c_str());
        blender->setAnimationSet(rig.set, nullptr);
        ASSERT_EQ(blender->setDataSource(c.root, nullptr), P_OK) << c.label;
        PAnimationNetworkInstanceSimpleHierarchy* instance = make<PAnimationNetworkInstanceSimpleHierarchy>(
            database.get(), (std::string("instance ") + c.label).c_str());
        ASSERT_EQ(instance->bind(blender, rig.root), P_OK) << c.label;
        ASSERT_EQ(instance->getNodeCount(), c.order.size()) << c.label;
        std::vector<std::string> order;
        std::vector<uint32_t> buffers;
        for (uint32_t i = 0; i < instance->getNodeCount(); ++i) {
            order.push_back(instance->getNodeRecord(i).node->getName());
            buffers.push_back(instance->getNodeRecord(i).outputBuffer);
            // Every input is evaluated before its reader and read from the
            // buffer its producer wrote.
            const PAnimationNodeRecord& record = instance->getNodeRecord(i);
            for (uint32_t m = 0; m < record.inputCount; ++m) {
                EXPECT_NE(record.inputBuffers[m], record.outputBuffer) << c.label;
            }
        }
        // The job record's nodes, in evaluation order, read the same
        // buffers, from lists laid one after another behind the nodes.
        const PAnimationJobRecord* job = instance->getJobRecord();
        ASSERT_NE(job, nullptr) << c.label;
        ASSERT_EQ(job->nodeCount, instance->getNodeCount()) << c.label;
        const uint32_t* list = reinterpret_cast<const uint32_t*>(job->nodes + job->nodeCount);
        for (uint32_t k = 0; k < job->nodeCount; ++k) {
            const PAnimationNodeRecord& record = instance->getNodeRecord(job->nodeCount - 1 - k);
            const PAnimationJobNode& entry = job->nodes[k];
            EXPECT_EQ(entry.node, record.node) << c.label;
            ASSERT_EQ(entry.inputCount, record.inputCount) << c.label;
            EXPECT_EQ(entry.inputBuffers, list) << c.label << " " << k;
            for (uint32_t m = 0; m < entry.inputCount; ++m)
                EXPECT_EQ(entry.inputBuffers[m], record.inputBuffers[m]) << c.label << " " << k;
            list += entry.inputCount;
        }
        EXPECT_EQ(order, c.order) << c.label;
        EXPECT_EQ(buffers, c.buffers) << c.label;
        EXPECT_EQ(instance->getBufferCount(), c.bufferCount) << c.label;
        EXPECT_EQ(instance->getTimeControllerCount(), c.timeControllers) << c.label;
        EXPECT_EQ(instance->getScratchNeed(), rig.set->getSlotCount() * c.bufferCount) << c.label;
        EXPECT_EQ(instance->getNodeMemorySize() % 16, 0u) << c.label;
    }
}

TEST_F(NetworkInstanceTest, LoopsAndNodesPastThirtyTwoInputsAreRefused)
{
    ScopedDatabase database;
    AnimatedNode rig = makeAnimatedNode(database.get(), "", 0.0f, false);
    PAnimationWeightedBlenderController* first =
        makeBlender(database.get(), "first", rig.set, {rig.controller});
    PAnimationWeightedBlenderController* second = makeBlender(database.get(), "second", rig.set, {first});
    first->setInputCount(2);
    ASSERT_EQ(first->setInput(1, second), P_OK);
    PAnimationTargetBlenderController* looped =
        make<PAnimationTargetBlenderController>(database.get(), "looped");
    looped->setAnimationSet(rig.set, nullptr);
    looped->setDataSource(second, nullptr);
    CapturedPrints prints;
    EXPECT_EQ(rig.instance->bind(looped, rig.root), P_INVALID_ARGUMENT);
    EXPECT_NE(prints.text.find("loops"), std::string::npos);

    // Time controllers loop through their parents.
    PTimeScaleOffsetController* early = make<PTimeScaleOffsetController>(database.get(), "early");
    PTimeScaleOffsetController* late = make<PTimeScaleOffsetController>(database.get(), "late");
    early->setParent(late, nullptr);
    late->setParent(early, nullptr);
    rig.controller->setTimeController(early, nullptr);
    EXPECT_EQ(rig.instance->bind(rig.blender, rig.root), P_INVALID_ARGUMENT);
    rig.controller->setTimeController(nullptr, nullptr);

    // Thirty layers of diamonds: few nodes, 2^30 paths from the root.
    PAnimationDataSource* below = rig.controller;
    for (int layer = 0; layer < 30; ++layer) {
        const std::string n = std::to_string(layer);
        PAnimationDataSource* left = makeBlender(database.get(), ("left" + n).c_str(), rig.set, {below});
        PAnimationDataSource* right = makeBlender(database.get(), ("right" + n).c_str(), rig.set, {below});
        below = makeBlender(database.get(), ("join" + n).c_str(), rig.set, {left, right});
    }
    PAnimationTargetBlenderController* diamonds =
        make<PAnimationTargetBlenderController>(database.get(), "diamonds");
    diamonds->setAnimationSet(rig.set, nullptr);
    diamonds->setDataSource(below, nullptr);
    EXPECT_EQ(rig.instance->bind(diamonds, rig.root), P_INVALID_ARGUMENT);
    EXPECT_NE(prints.text.find("too many paths"), std::string::npos);

    PAnimationWeightedBlenderController* wide =
        make<PAnimationWeightedBlenderController>(database.get(), "wide");
    wide->setAnimationSet(rig.set, nullptr);
    wide->setInputCount(33);
    std::vector<PAnimationController*> sources;
    for (uint32_t i = 0; i < 33; ++i) {
        PAnimationController* source =
            make<PAnimationController>(database.get(), ("source" + std::to_string(i)).c_str());
        source->setAnimationSet(rig.set, nullptr);
        ASSERT_EQ(wide->setInput(i, source), P_OK);
    }
    PAnimationTargetBlenderController* blender =
        make<PAnimationTargetBlenderController>(database.get(), "toWide");
    blender->setAnimationSet(rig.set, nullptr);
    blender->setDataSource(wide, nullptr);
    EXPECT_EQ(rig.instance->bind(blender, rig.root), P_INVALID_ARGUMENT);
    wide->setInputCount(32);
    EXPECT_EQ(rig.instance->bind(blender, rig.root), P_OK);
    EXPECT_EQ(rig.instance->getNodeCount(), 33u);
}

TEST_F(NetworkInstanceTest, PlannerReleasesAfterAllocatingAndRefusesAThirtyThirdLink)
{
    PNetworkOptimizeNetwork chain;
    ASSERT_EQ(chain.create(3), P_OK);
    const PNetworkOptimizeNetwork::Input fromNext[] = {{1, 0}};
    const PNetworkOptimizeNetwork::Input fromLast[] = {{2, 0}};
    ASSERT_EQ(chain.defineNode(0, "root", fromNext, 1, 1, nullptr), P_OK);
    ASSERT_EQ(chain.defineNode(1, "a", fromLast, 1, 1, nullptr), P_OK);
    ASSERT_EQ(chain.defineNode(2, "b", nullptr, 0, 1, nullptr), P_OK);
    ASSERT_EQ(chain.plan(0), P_OK);
    EXPECT_EQ(chain.nodeAtOrder(0), 2);
    EXPECT_EQ(chain.outputBufferAtOrder(0, 0), 0);
    EXPECT_EQ(chain.outputBufferAtOrder(1, 0), 1);
    EXPECT_EQ(chain.inputBufferAtOrder(1, 0), 0);
    EXPECT_EQ(chain.outputBufferAtOrder(2, 0), 0);
    // Releasing first hands a node the buffer it reads.
    ASSERT_EQ(chain.plan(1), P_OK);
    EXPECT_EQ(chain.outputBufferAtOrder(1, 0), 0);

    PNetworkOptimizeNetwork wide;
    ASSERT_EQ(wide.create(34), P_OK);
    std::vector<PNetworkOptimizeNetwork::Input> inputs;
    for (int32_t i = 1; i <= 33; ++i) {
        ASSERT_EQ(wide.defineNode(uint32_t(i), "source", nullptr, 0, 1, nullptr), P_OK);
        inputs.push_back({i, 0});
    }
    EXPECT_EQ(wide.defineNode(0, "wide", inputs.data(), 33, 1, nullptr), P_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(wide.getNode(0).inputCount, 32u);
}

TEST_F(NetworkInstanceTest, AnimatedNodeSavedAndReloadedPlaysItsKeys)
{
    std::string bytes;
    {
        ScopedDatabase source("NetworkSource");
        makeAnimatedNode(source.get(), "", 0.5f);
        bytes = saveDatabase(source.get(), true);
    }
    ASSERT_FALSE(bytes.empty());
    ScopedDatabase database("NetworkLoaded");
    ASSERT_EQ(loadDatabase(database.get(), bytes), P_OK);
    PAnimationNetworkInstanceSimpleHierarchy* instance =
        find<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
    PNode* bone = find<PNode>(database.get(), "bone");
    PAnimationChannel* move = find<PAnimationChannel>(database.get(), "move");
    PAnimationChannel* turn = find<PAnimationChannel>(database.get(), "turn");
    ASSERT_TRUE(instance && bone && move && turn);
    ASSERT_EQ(database->postCloneAll(), P_OK);
    ASSERT_NE(instance->getScratchNeed(), 0u);
    EXPECT_EQ(instance->getTargetRecord(0)->object, bone);
    ScopedScratch scratch(instance->getScratchNeed());
    for (float dt : {0.25f, 0.5f, 0.75f, 1.0f}) {
        runFrame(database.get(), dt);
        const float time = getAnimationClock();
        float translation[4];
        float rotation[4];
        move->sample(time, translation);
        turn->sample(time, rotation);
        const Matrix4& m = bone->getLocalTransform();
        EXPECT_FLOAT_EQ(m.getCol3().x, translation[0]) << time;
        EXPECT_FLOAT_EQ(m.getCol3().y, translation[1]) << time;
        EXPECT_FLOAT_EQ(m.getCol3().z, translation[2]) << time;
        // The rotation about y (scaled by the scale keys) shows in column 0.
        const float length = std::sqrt(rotation[1] * rotation[1] + rotation[3] * rotation[3]);
        const float y = rotation[1] / length;
        const float w = rotation[3] / length;
        const float scaleX = time >= 2.0f ? 2.0f : 1.0f + time / 2.0f;
        EXPECT_NEAR(m.getCol0().x, (1 - 2 * y * y) * scaleX, 1e-5f) << time;
        EXPECT_NEAR(m.getCol0().z, (-2 * y * w) * scaleX, 1e-5f) << time;
    }
}

TEST_F(NetworkInstanceTest, BatchesHoldTheirLimitAndScratchLimitsTheInstance)
{
    ScopedDatabase database;
    std::vector<AnimatedNode> rigs;
    for (uint32_t i = 0; i < PDatabase::kMaxAnimationBatch + 1; ++i)
        rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i)));
    const uint32_t need = rigs[0].instance->getScratchNeed();
    // The application sizes its block from the largest need of all.
    EXPECT_EQ(getLargestAnimationNetworkScratchNeed(), need);

    static std::vector<uint32_t> batchSizes;
    static const PAnimationNetworkHooks* engineHooks = nullptr;
    batchSizes.clear();
    engineHooks = animationNetworkHooks();
    PAnimationNetworkHooks counting = *engineHooks;
    counting.kickJobs = [](PObject* const* batch, uint32_t count) {
        batchSizes.push_back(count);
        engineHooks->kickJobs(batch, count);
    };
    PDatabase::setAnimationNetworkHooks(&counting);
    {
        ScopedScratch scratch(need);
        runFrame(database.get(), 0.5f);
    }
    PDatabase::setAnimationNetworkHooks(engineHooks);
    EXPECT_EQ(batchSizes, (std::vector<uint32_t>{PDatabase::kMaxAnimationBatch, 1}));
    for (const AnimatedNode& rig : rigs) {
        float translation[4];
        rig.move->sample(0.5f, translation);
        EXPECT_FLOAT_EQ(rig.bone->getLocalTransform().getCol3().x, translation[0]);
    }

    // Scratch of exactly the need evaluates; one slot less skips.
    {
        ScopedScratch scratch(need);
        EXPECT_EQ(rigs[0].instance->beginUpdate(), P_OK);
        EXPECT_EQ(rigs[0].instance->endUpdate(), P_OK);
    }
    {
        ScopedScratch scratch(need - 1);
        EXPECT_EQ(rigs[0].instance->beginUpdate(), P_INSUFFICIENT_DATA);
    }
}

TEST_F(NetworkInstanceTest, ThreadedEvaluationEqualsInlineBitForBit)
{
    ScopedDatabase database;
    std::vector<AnimatedNode> rigs;
    for (int i = 0; i < 40; ++i)
        rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.37f));
    const uint32_t need = rigs[0].instance->getScratchNeed();
    const std::vector<float> frames = {0.1f, 0.35f, 0.8f, 1.3f};

    auto play = [&]() {
        std::vector<std::vector<float>> results;
        setAnimationClock(0.0f);
        for (float dt : frames) {
            runFrame(database.get(), dt);
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
        }
        return results;
    };
    std::vector<std::vector<float>> inlineResults;
    {
        ScopedScratch scratch(need);
        inlineResults = play();
    }
    std::vector<std::vector<float>> threadedResults;
    {
        ScopedScratch scratch(need);
        ScopedJobPool pool(need * 32);
        ASSERT_TRUE(pool.started);
        threadedResults = play();
        for (const AnimatedNode& rig : rigs)
            EXPECT_FALSE(rig.instance->hasPendingJob());
    }
    // A queue of 5 refuses the sixth job of a batch: the instance opens the
    // next batch, and nothing is lost or evaluated twice.
    std::vector<std::vector<float>> shortQueueResults;
    {
        ScopedScratch scratch(need);
        ScopedJobPool pool(need * 32, 5);
        ASSERT_TRUE(pool.started);
        shortQueueResults = play();
    }
    // Jobs of one instance each, kicked three at a time as the batch fills
    // (whenever the workers are done with the ones before).
    std::vector<std::vector<float>> earlyKickResults;
    {
        ScopedScratch scratch(need);
        ScopedJobPool pool(need * 32);
        ASSERT_TRUE(pool.started);
        const uint32_t work = rigs[0].set->getSlotCount() * (rigs[0].instance->getNodeCount() + 1);
        setAnimationNetworkEarlyKickWork(3 * work);
        const uint64_t kicks = pool.pool()->getKickCount();
        earlyKickResults = play();
        EXPECT_GT(pool.pool()->getKickCount(), kicks + frames.size());
        setAnimationNetworkEarlyKickWork(kDefaultAnimationNetworkEarlyKickWork);
    }
    ASSERT_EQ(inlineResults.size(), threadedResults.size());
    ASSERT_EQ(inlineResults.size(), shortQueueResults.size());
    ASSERT_EQ(inlineResults.size(), earlyKickResults.size());
    for (size_t i = 0; i < inlineResults.size(); ++i) {
        EXPECT_EQ(std::memcmp(inlineResults[i].data(), threadedResults[i].data(), 16 * sizeof(float)), 0)
            << i;
        EXPECT_EQ(std::memcmp(inlineResults[i].data(), shortQueueResults[i].data(), 16 * sizeof(float)), 0)
            << i;
        EXPECT_EQ(std::memcmp(inlineResults[i].data(), earlyKickResults[i].data(), 16 * sizeof(float)), 0)
            << i;
    }
}

TEST_F(NetworkInstanceTest, FetchingAheadChangesNoValueWhileInstancesComeAndGo)
{
    // The walk fetches instances ahead by their addresses in the last
    // frame's walk and the lines their last evaluation read: instances
    // deleted and made between frames leave such addresses stale, which are
    // only ever fetched. Two like databases, one played without fetching
    // ahead, give the same transforms, inline and on the pool.
    const std::vector<float> frames = {0.1f, 0.35f, 0.8f, 1.3f, 0.05f, 0.6f};
    auto play = [&](uint32_t distance, bool pooled) {
        ScopedDatabase database("FetchAhead");
        std::vector<AnimatedNode> rigs;
        // Enough for the walk to fetch ahead (from its second frame on).
        for (int i = 0; i < 300; ++i)
            rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.29f));
        const uint32_t need = rigs[0].instance->getScratchNeed();
        ScopedScratch scratch(need);
        std::unique_ptr<ScopedJobPool> pool(pooled ? new ScopedJobPool(need * 32, 64, 0, 64) : nullptr);
        EXPECT_TRUE(!pool || pool->started);
        setAnimationNetworkPrefetchDistance(distance);
        // On the pool the walk goes batch by batch: a walk handed to the
        // workers in ranges fetches nothing ahead, and whether it is handed
        // over is measured, so it would depend on the machine's speed.
        setAnimationNetworkRangeWalkFrom(0);
        setAnimationClock(0.0f);
        std::vector<std::vector<float>> results;
        for (size_t f = 0; f < frames.size(); ++f) {
            runFrame(database.get(), frames[f]);
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
            if (f == 1 || f == 3) {
                // A few instances go, one new comes, in the middle of the walk.
                for (int i : {7, 20, 21, 44, 150, 296})
                    delete std::exchange(rigs[size_t(i + int(f))].instance, nullptr);
                AnimatedNode rig = makeAnimatedNode(database.get(), "new" + std::to_string(f), 0.5f);
                rigs.push_back(rig);
            }
        }
        EXPECT_EQ(animationNetworksFetchedAhead(), distance > 0);
        setAnimationNetworkPrefetchDistance(kDefaultAnimationNetworkPrefetchDistance);
        setAnimationNetworkRangeWalkFrom(kDefaultAnimationNetworkRangeWalkFrom);
        return results;
    };
    for (bool pooled : {false, true}) {
        const std::vector<std::vector<float>> plain = play(0, pooled);
        const std::vector<std::vector<float>> ahead = play(kDefaultAnimationNetworkPrefetchDistance, pooled);
        ASSERT_EQ(plain.size(), ahead.size());
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(std::memcmp(plain[i].data(), ahead[i].data(), 16 * sizeof(float)), 0) << pooled << i;
    }
}

TEST_F(NetworkInstanceTest, EachDatabaseWalkedInTurnFetchesAheadFromItsOwnLastWalk)
{
    // A frame that walks a large database and a small one in turn decides
    // each walk's fetching from that database's own last walk: from their
    // second walks on the large one fetches ahead and the small one does
    // not, and the transforms are those of walks that never fetch ahead.
    const std::vector<float> frames = {0.1f, 0.35f, 0.8f, 1.3f, 0.05f};
    auto play = [&](uint32_t distance) {
        ScopedDatabase large("FetchLarge");
        ScopedDatabase small("FetchSmall");
        std::vector<AnimatedNode> rigs;
        for (int i = 0; i < 300; ++i)
            rigs.push_back(makeAnimatedNode(large.get(), std::to_string(i), float(i) * 0.29f));
        for (int i = 0; i < 10; ++i)
            rigs.push_back(makeAnimatedNode(small.get(), "s" + std::to_string(i), float(i) * 0.41f));
        ScopedScratch scratch(rigs[0].instance->getScratchNeed());
        setAnimationNetworkPrefetchDistance(distance);
        setAnimationClock(0.0f);
        std::vector<std::vector<float>> results;
        for (size_t f = 0; f < frames.size(); ++f) {
            runFrame(large.get(), frames[f]);
            if (f > 0) {
                EXPECT_EQ(animationNetworksFetchedAhead(), distance > 0) << f;
            }
            small.get()->updateAnimationNetworksBatched();
            if (f > 0) {
                EXPECT_FALSE(animationNetworksFetchedAhead()) << f;
            }
            for (const AnimatedNode& rig : rigs)
                results.push_back(matrixOf(rig.bone));
        }
        setAnimationNetworkPrefetchDistance(kDefaultAnimationNetworkPrefetchDistance);
        return results;
    };
    const std::vector<std::vector<float>> plain = play(0);
    const std::vector<std::vector<float>> ahead = play(kDefaultAnimationNetworkPrefetchDistance);
    ASSERT_EQ(plain.size(), ahead.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(std::memcmp(plain[i].data(), ahead[i].data(), 16 * sizeof(float)), 0) << i;
}

TEST_F(NetworkInstanceTest, InstancesUnderTheInlineLimitAreEvaluatedAsTheyAreBegun)
{
    // One rig's work is its slots times its nodes plus one: below the limit
    // it is evaluated as it is begun, with the pool there; at the limit it
    // joins a job (by default every instance does). Either way the values
    // are those of inline evaluation.
    ScopedDatabase database;
    AnimatedNode rig = makeAnimatedNode(database.get(), "", 0.25f);
    const uint32_t need = rig.instance->getScratchNeed();
    const uint32_t work = rig.set->getSlotCount() * (rig.instance->getNodeCount() + 1);
    std::vector<float> inlineMatrix;
    {
        ScopedScratch scratch(need);
        setAnimationClock(0.0f);
        runFrame(database.get(), 0.6f);
        inlineMatrix = matrixOf(rig.bone);
    }
    struct Case {
        const char* label;
        uint32_t limit;
        bool job;
    };
    const Case cases[] = {{"the default limit", kDefaultAnimationNetworkInlineWork, true},
                          {"a limit just above the work", work + 1, false},
                          {"a limit of the work", work, true},
                          {"no limit", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedScratch scratch(need);
        ScopedJobPool pool(need * 32, 64, c.limit);
        ASSERT_TRUE(pool.started);
        setAnimationClock(0.0f);
        ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
        ASSERT_EQ(advanceAnimationClock(0.6f), P_OK);
        ASSERT_EQ(rig.instance->beginUpdate(), P_OK);
        EXPECT_EQ(rig.instance->hasPendingJob(), c.job);
        kickAnimationNetworkJobs();
        ASSERT_EQ(rig.instance->endUpdate(), P_OK);
        EXPECT_FALSE(rig.instance->hasPendingJob());
        EXPECT_EQ(matrixOf(rig.bone), inlineMatrix);
    }
    EXPECT_EQ(getAnimationNetworkInlineWork(), kDefaultAnimationNetworkInlineWork);
}

TEST_F(NetworkInstanceTest, SmallInstancesShareJobsAndSmallBatchesStayOnTheCallingThread)
{
    // Forty one-bone rigs: jobs take instances until they hold the job work,
    // so that a batch is a few jobs; a batch of less work than the batch
    // limit runs on the thread that kicks it, and after four such batches in
    // a row the batches are evaluated as they are begun, until one holds the
    // limit's work again. Every way, the values are those of inline
    // evaluation.
    ScopedDatabase database;
    std::vector<AnimatedNode> rigs;
    for (int i = 0; i < 40; ++i)
        rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.37f));
    const uint32_t need = rigs[0].instance->getScratchNeed();
    const uint32_t work = rigs[0].set->getSlotCount() * (rigs[0].instance->getNodeCount() + 1);
    const uint32_t totalWork = work * uint32_t(rigs.size());
    auto matrices = [&] {
        std::vector<std::vector<float>> values;
        for (const AnimatedNode& rig : rigs)
            values.push_back(matrixOf(rig.bone));
        return values;
    };
    std::vector<std::vector<float>> inlineValues;
    {
        ScopedScratch scratch(need);
        setAnimationClock(0.0f);
        runFrame(database.get(), 0.45f);
        inlineValues = matrices();
    }
    // Begins the frame's instances into the pool's buffer.
    auto beginAll = [&] {
        setAnimationClock(0.0f);
        EXPECT_EQ(PArenaAllocator::beginFrame(), P_OK);
        EXPECT_EQ(advanceAnimationClock(0.45f), P_OK);
        for (const AnimatedNode& rig : rigs)
            EXPECT_EQ(rig.instance->beginUpdate(), P_OK);
    };
    auto endAll = [&] {
        for (const AnimatedNode& rig : rigs)
            EXPECT_EQ(rig.instance->endUpdate(), P_OK);
    };
    {
        SCOPED_TRACE("jobs of the job work, on the workers");
        ScopedScratch scratch(need);
        ScopedJobPool pool(need * 32, 64, 0, 4 * work);
        ASSERT_TRUE(pool.started);
        beginAll();
        EXPECT_EQ(pool.pool()->getFilledCount(), (rigs.size() + 3) / 4);
        kickAnimationNetworkJobs();
        endAll();
        EXPECT_EQ(matrices(), inlineValues);
    }
    {
        SCOPED_TRACE("a batch under the batch limit");
        ScopedScratch scratch(need);
        ScopedJobPool pool(need * 32, 64, 0, 4 * work);
        ASSERT_TRUE(pool.started);
        setAnimationNetworkBatchInlineWork(totalWork + 1);
        // Four small batches in a row, each run by this thread when kicked
        // (before any end); then the batches are evaluated as they are
        // begun, and counted.
        for (int small = 0; small < 4; ++small) {
            SCOPED_TRACE(small);
            beginAll();
            for (const AnimatedNode& rig : rigs)
                EXPECT_TRUE(rig.instance->hasPendingJob());
            const uint64_t kicks = pool.pool()->getKickCount();
            kickAnimationNetworkJobs();
            EXPECT_EQ(pool.pool()->getKickCount(), kicks + 1);
            EXPECT_EQ(matrices(), inlineValues);
            endAll();
        }
        beginAll();
        for (const AnimatedNode& rig : rigs)
            EXPECT_FALSE(rig.instance->hasPendingJob());
        EXPECT_EQ(pool.pool()->getFilledCount(), 0u);
        EXPECT_EQ(matrices(), inlineValues);
        kickAnimationNetworkJobs();
        endAll();
        // A batch that holds the limit's work goes back to the jobs.
        setAnimationNetworkBatchInlineWork(totalWork);
        beginAll();
        kickAnimationNetworkJobs();
        endAll();
        beginAll();
        for (const AnimatedNode& rig : rigs)
            EXPECT_TRUE(rig.instance->hasPendingJob());
        kickAnimationNetworkJobs();
        endAll();
        EXPECT_EQ(matrices(), inlineValues);
    }
}

TEST_F(NetworkInstanceTest, BatchesFoundSmallRunInlineOnlyUntilThePoolIsSetAgain)
{
    // Four small batches turn the batches inline on the pool; setting the
    // same pool again, another pool or none clears that: the next batch goes
    // to the pool's jobs (or, without a pool, is evaluated as it is begun).
    // Every way, the values are those of inline evaluation.
    ScopedDatabase database;
    std::vector<AnimatedNode> rigs;
    for (int i = 0; i < 6; ++i)
        rigs.push_back(makeAnimatedNode(database.get(), std::to_string(i), float(i) * 0.29f));
    const uint32_t need = rigs[0].instance->getScratchNeed();
    const uint32_t work = rigs[0].set->getSlotCount() * (rigs[0].instance->getNodeCount() + 1);
    const uint32_t totalWork = work * uint32_t(rigs.size());
    auto matrices = [&] {
        std::vector<std::vector<float>> values;
        for (const AnimatedNode& rig : rigs)
            values.push_back(matrixOf(rig.bone));
        return values;
    };
    ScopedScratch scratch(need);
    setAnimationClock(0.0f);
    runFrame(database.get(), 0.45f);
    const std::vector<std::vector<float>> inlineValues = matrices();
    // Begins, kicks and ends one batch of every rig: how many were left
    // pending in a job once begun.
    auto batch = [&] {
        setAnimationClock(0.0f);
        EXPECT_EQ(PArenaAllocator::beginFrame(), P_OK);
        EXPECT_EQ(advanceAnimationClock(0.45f), P_OK);
        size_t pending = 0;
        for (const AnimatedNode& rig : rigs) {
            EXPECT_EQ(rig.instance->beginUpdate(), P_OK);
            pending += rig.instance->hasPendingJob() ? 1 : 0;
        }
        kickAnimationNetworkJobs();
        for (const AnimatedNode& rig : rigs)
            EXPECT_EQ(rig.instance->endUpdate(), P_OK);
        EXPECT_EQ(matrices(), inlineValues);
        return pending;
    };
    enum class Next { SamePool, OtherPool, NoPool };
    for (const Next next : {Next::SamePool, Next::OtherPool, Next::NoPool}) {
        SCOPED_TRACE(int(next));
        ScopedJobPool pool(need * 32, 64, 0, 2 * work);
        ASSERT_TRUE(pool.started);
        setAnimationNetworkBatchInlineWork(totalWork + 1);
        for (int small = 0; small < 4; ++small)
            EXPECT_EQ(batch(), rigs.size());
        EXPECT_EQ(batch(), 0u);
        ASSERT_TRUE(animationNetworkBatchesRunInline());
        std::unique_ptr<ScopedJobPool> other;
        if (next == Next::SamePool) {
            ASSERT_EQ(initAnimationNetworkJobsOn(pool.pool()), P_OK);
        } else if (next == Next::OtherPool) {
            other = std::make_unique<ScopedJobPool>(need * 32, 64, 0, 2 * work);
            ASSERT_TRUE(other->started);
            setAnimationNetworkBatchInlineWork(totalWork + 1);
        } else {
            ASSERT_EQ(initAnimationNetworkJobsOn(nullptr), P_OK);
        }
        EXPECT_FALSE(animationNetworkBatchesRunInline());
        EXPECT_EQ(getAnimationNetworkJobPool(), next == Next::NoPool ? nullptr
                                                : other              ? other->pool()
                                                                     : pool.pool());
        EXPECT_EQ(batch(), next == Next::NoPool ? 0u : rigs.size());
    }
}

namespace {

// A plain instance that binds only the names it knows.
class NamedTargetsInstance : public PAnimationNetworkInstance {
public:
    NamedTargetsInstance(PDatabase* database, const char* name) : PAnimationNetworkInstance(database, name) {}
    PResult findTarget(const char* name, PAnimationTargetRecord* record) override
    {
        record->object = getDatabase()->findObject(name);
        return record->object ? P_OK : P_NOT_FOUND;
    }
};

} // namespace

TEST_F(NetworkInstanceTest, TargetsThatCannotBeFoundAreReportedAndLeftUnbound)
{
    ScopedDatabase database;
    AnimatedNode rig = makeAnimatedNode(database.get(), "", 0.0f, false);
    rig.set->getAnimation(0)->addChannel(makeChannel(database.get(), "stray", "Translation", {0}, {1, 2, 3}),
                                         "ghost");
    ASSERT_EQ(rig.set->rebuild(), P_OK);
    auto* instance = static_cast<NamedTargetsInstance*>(
        PObject::createInPool<NamedTargetsInstance>(nullptr, database.get(), "plain"));
    ASSERT_TRUE(instance);
    ASSERT_EQ(database->addObject(instance), P_OK);
    CapturedPrints prints;
    ASSERT_EQ(instance->setTarget(rig.blender), P_OK);
    ASSERT_EQ(instance->prepare(), P_OK);
    EXPECT_EQ(prints.text,
              "Failed to find target node for ghost in Zaviz::PAnimationNetworkInstance::findTargets\n");
    EXPECT_EQ(instance->getTargetRecord(uint32_t(rig.set->findTargetName("bone")))->object, rig.bone);
    EXPECT_EQ(instance->getTargetRecord(uint32_t(rig.set->findTargetName("ghost")))->object, nullptr);
    ScopedScratch scratch(instance->getScratchNeed());
    runFrame(database.get(), 1.0f);
    float translation[4];
    rig.move->sample(1.0f, translation);
    EXPECT_FLOAT_EQ(rig.bone->getLocalTransform().getCol3().y, translation[1]);
}

TEST_F(NetworkInstanceTest, AWorkerScratchTooSmallSkipsTheEvaluation)
{
    ScopedDatabase database;
    AnimatedNode rig = makeAnimatedNode(database.get(), "", 0.0f);
    const uint32_t need = rig.instance->getScratchNeed();
    const std::vector<float> before = matrixOf(rig.bone);
    ScopedScratch scratch(need);
    ScopedJobPool pool(need * 32 - 16);
    ASSERT_TRUE(pool.started);
    // The walk goes to the batches whatever the last walk of the process held
    // (a walk as long as that would be taken over, and run on this thread).
    setAnimationNetworkRangeWalkFrom(0);
    CapturedPrints prints;
    runFrame(database.get(), 1.0f);
    setAnimationNetworkRangeWalkFrom(kDefaultAnimationNetworkRangeWalkFrom);
    EXPECT_EQ(matrixOf(rig.bone), before);
    EXPECT_NE(prints.text.find("worker scratch"), std::string::npos);
}

TEST_F(NetworkInstanceTest, TargetsBindByHierarchyAndHashName)
{
    ScopedDatabase database;
    PNode* root = make<PNode>(database.get(), "root");
    PNode* arm = make<PNode>(database.get(), "arm");
    PNode* hand = make<PNode>(database.get(), "hand");
    root->addChild(arm);
    arm->addChild(hand);
    PNode* lamp = make<PNode>(database.get(), "lamp");
    PUserAttributeSemantic* health = PUserAttributeSemantic::findOrCreate("Health");
    PUserAttributeSemantic* other = PUserAttributeSemantic::findOrCreate("Other");
    PUserAttributeList* unrelated = make<PUserAttributeList>(database.get(), "unrelated");
    ASSERT_EQ(unrelated->resize(1), P_OK);
    unrelated->getAttribute(0)->setSemantic(other);
    PUserAttributeList* attributes = make<PUserAttributeList>(database.get(), "attributes");
    ASSERT_EQ(attributes->resize(2), P_OK);
    attributes->getAttribute(0)->setSemantic(other);
    attributes->getAttribute(1)->setSemantic(health);
    ASSERT_EQ(lamp->addUserData(unrelated, nullptr), P_OK);
    ASSERT_EQ(lamp->addUserData(attributes, nullptr), P_OK);

    PAnimationChannel* reach =
        makeChannel(database.get(), "reach", "Translation", {0, 1}, {0, 0, 0, 4, 0, 0});
    PAnimationChannel* life = makeChannel(database.get(), "life", "UserAttributeFloat", {0, 1}, {10, 20});
    PAnimationChannel* glow = makeChannel(database.get(), "glow", "CameraFov", {0}, {1});
    PAnimationChannel* lost = makeChannel(database.get(), "lost", "UserAttributeFloat", {0}, {1});
    PAnimationChannel* missing = makeChannel(database.get(), "missing", "Translation", {0}, {1, 1, 1});
    PAnimation* animation = make<PAnimation>(database.get(), "clip");
    animation->addChannel(reach, "hand");
    animation->addChannel(life, "#lamp#attr:Health");
    animation->addChannel(glow, "#lamp#2");
    animation->addChannel(lost, "#lamp#attr:Nothing");
    animation->addChannel(missing, "nobody");
    PAnimationSet* set = make<PAnimationSet>(database.get(), "set");
    set->addAnimation(animation);
    ASSERT_EQ(set->rebuild(), P_OK);
    PTimeController* clock = make<PTimeController>(database.get(), "clock");
    PAnimationController* controller = make<PAnimationController>(database.get(), "controller");
    controller->setAnimationSet(set, nullptr);
    controller->setAnimation(animation, nullptr);
    controller->setTimeController(clock, nullptr);
    PAnimationTargetBlenderController* blender =
        make<PAnimationTargetBlenderController>(database.get(), "blender");
    blender->setAnimationSet(set, nullptr);
    blender->setDataSource(controller, nullptr);
    PAnimationNetworkInstanceSimpleHierarchy* instance =
        make<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");

    // A second "hand" deeper in the first one's sibling subtree, and the
    // first in pre-order is the arm's child.
    PNode* leg = make<PNode>(database.get(), "leg");
    root->appendChild(leg);
    ASSERT_EQ(instance->bind(blender, root), P_OK);

    struct Case {
        const char* name;
        PObject* object;
        int32_t extra;
    };
    const Case cases[] = {
        {"hand", hand, 0},      {"#lamp#attr:Health", attributes, 0},
        {"#lamp#2", lamp, 2},   {"#lamp#attr:Nothing", nullptr, 0},
        {"nobody", nullptr, 0},
    };
    for (const Case& c : cases) {
        const int32_t index = set->findTargetName(c.name);
        ASSERT_GE(index, 0) << c.name;
        const PAnimationTargetRecord* record = instance->getTargetRecord(uint32_t(index));
        EXPECT_EQ(record->object, c.object) << c.name;
        EXPECT_EQ(record->extra, c.extra) << c.name;
    }

    ScopedScratch scratch(instance->getScratchNeed());
    runFrame(database.get(), 0.5f);
    EXPECT_FLOAT_EQ(hand->getLocalTransform().getCol3().x, 2.0f);
    EXPECT_EQ(attributes->getAttribute(1)->getType(), PUserAttribute::kFloat);
    EXPECT_FLOAT_EQ(attributes->getAttribute(1)->getFloat(), 15.0f);
    EXPECT_EQ(attributes->getAttribute(0)->getType(), PUserAttribute::kUnknown);
}

TEST_F(NetworkInstanceTest, DuplicateNamesBindTheFirstNodeInPreOrder)
{
    ScopedDatabase database;
    AnimatedNode rig = makeAnimatedNode(database.get(), "", 0.0f, false);
    // Names are unique within a database: the twins live in another one
    // and are bound by name through the root's subtree.
    ScopedDatabase scene("Twins");
    PNode* root = make<PNode>(scene.get(), "twinRoot");
    PNode* branch = make<PNode>(scene.get(), "branch");
    PNode* first = make<PNode>(scene.get(), "bone");
    root->addChild(branch);
    branch->addChild(first);
    EXPECT_EQ(rig.instance->bind(rig.blender, root), P_OK);
    EXPECT_EQ(rig.instance->getTargetRecord(0)->object, first);
    // Rebinding to another root binds again.
    EXPECT_EQ(rig.instance->bind(rig.blender, rig.root), P_OK);
    EXPECT_EQ(rig.instance->getTargetRecord(0)->object, rig.bone);
}

TEST_F(NetworkInstanceTest, RenameTableSurvivesTheSceneFileAndBadTablesAreRefused)
{
    std::string xml;
    {
        ScopedDatabase source("RenameSource");
        AnimatedNode rig = makeAnimatedNode(source.get(), "", 0.0f, false);
        PNode* lamp = make<PNode>(source.get(), "lampA");
        PAnimationChannel* lampMove = makeChannel(source.get(), "lampMove", "Translation", {0}, {7, 8, 9});
        rig.set->getAnimation(0)->addChannel(lampMove, "#lampA");
        ASSERT_EQ(rig.set->rebuild(), P_OK);
        ASSERT_EQ(rig.instance->bind(rig.blender, rig.root), P_OK);
        ASSERT_EQ(lamp->setName("lampB"), P_OK);
        PAnimCloneRename* table = new PAnimCloneRename();
        ASSERT_EQ(table->buildFromInstance(rig.instance), P_OK);
        ASSERT_EQ(table->getPairCount(), 1u);
        EXPECT_STREQ(table->lookup("lampA"), "lampB");
        EXPECT_STREQ(table->lookup("lamp"), "lamp");
        rig.instance->setRenameTable(table);
        xml = saveDatabase(source.get(), false);
    }
    const std::string good = "stringBufferSize=\"12\"";
    ASSERT_NE(xml.find(good), std::string::npos) << xml.substr(0, 2000);
    {
        ScopedDatabase database("RenameLoaded");
        ASSERT_EQ(loadDatabase(database.get(), xml), P_OK);
        ASSERT_EQ(database->postCloneAll(), P_OK);
        auto* instance = find<PAnimationNetworkInstanceSimpleHierarchy>(database.get(), "instance");
        ASSERT_TRUE(instance && instance->getRenameTable());
        EXPECT_STREQ(instance->getRenameTable()->lookup("lampA"), "lampB");
        const int32_t index = find<PAnimationSet>(database.get(), "set")->findTargetName("#lampA");
        EXPECT_EQ(instance->getTargetRecord(uint32_t(index))->object, database->findObject("lampB"));
    }
    const std::pair<const char*, const char*> damages[] = {
        {"a buffer too short for its pairs", "stringBufferSize=\"6\""},
        {"a negative buffer size", "stringBufferSize=\"-1\""},
        {"more pairs than the buffer holds", "renameCount=\"4\""},
    };
    for (const auto& [label, replacement] : damages) {
        std::string damaged = xml;
        const std::string original =
            std::string(replacement).find("renameCount") == 0 ? "renameCount=\"1\"" : good;
        const size_t at = damaged.find(original);
        ASSERT_NE(at, std::string::npos) << label;
        damaged.replace(at, original.size(), replacement);
        ScopedDatabase database("RenameDamaged");
        EXPECT_NE(loadDatabase(database.get(), damaged), P_OK) << label;
    }
}

TEST(AnimationFrameLinesTest, LinesAreKeptAsDistancesAndComeBackWhole)
{
    // The list holds each line as its distance from the line before it (the
    // first from the instance's): lines before and after come back as the
    // same line starts, one far away in three slots; a line noted twice in a
    // row, a null address and a line too far to tell are not kept, and a
    // full list takes no more. Addresses are only computed with, never read.
    alignas(64) static char memory[64 * 64];
    char* origin = memory + 32 * 64 + 16;
    auto at = [](const void* base, int64_t bytes) {
        return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + uintptr_t(bytes));
    };
    const int64_t farBytes = int64_t(100) << 20;
    auto linesOf = [origin](const PAnimationFrameLines& lines) {
        std::vector<const void*> found;
        lines.forEachLine(origin, [&found](const void* line) { found.push_back(line); });
        return found;
    };
    PAnimationFrameLines lines = {};
    lines.start(origin);
    lines.add(origin + 3);
    lines.add(origin - 20);
    lines.add(origin - 17);
    lines.add(memory + 64 * 63 + 63);
    lines.add(nullptr);
    lines.add(at(origin, int64_t(1) << 40));
    lines.add(at(memory, farBytes + 5));
    lines.add(memory + 5);
    lines.addRange(memory + 64 * 40 + 60, 70, 2);
    std::vector<const void*> expected = {memory + 32 * 64,     memory + 31 * 64, memory + 63 * 64,
                                         at(memory, farBytes), memory,           memory + 40 * 64,
                                         memory + 41 * 64};
    EXPECT_EQ(linesOf(lines), expected);
    EXPECT_EQ(lines.count, expected.size() + 4u);
    // A range gives no more than its limit; a full list takes nothing, not
    // even part of a far line.
    lines.addRange(memory + 64 * 10, 64 * 10, 3);
    for (const char* line : {memory + 640, memory + 704, memory + 768})
        expected.push_back(line);
    const uint32_t room = PAnimationFrameLines::kMaxSlots - lines.count;
    for (uint32_t i = 0; i < room; ++i) {
        lines.add(memory + 64 * (i % 2));
        expected.push_back(memory + 64 * (i % 2));
    }
    lines.add(memory + 64 * 5);
    lines.add(at(memory, farBytes));
    EXPECT_EQ(lines.count, PAnimationFrameLines::kMaxSlots);
    EXPECT_EQ(linesOf(lines), expected);
}

// A target deleted after the instance bound it is never written through its
// old address: the instance binds again by name as its next frame begins. A
// node made since in the freed block is left alone unless it bears the bound
// name, which binding by name then drives.
TEST_F(NetworkInstanceTest, ATargetDeletedAfterBindingIsBoundAgainByName)
{
    struct Case {
        const char* label;
        // Whether objects come from pools (a new node likely takes the freed
        // block) or from the heap, where the sanitizers see a stale write.
        bool pooled;
        // The name of a node made after the deletion (none when null).
        const char* madeAfter;
        bool threaded;
    };
    const Case cases[] = {
        {"deleted", true, nullptr, false},
        {"block taken by a stranger", true, "stranger", false},
        {"block taken by a stranger, threaded", true, "stranger", true},
        {"made again under the bound name", true, "bone0", false},
        {"stranger, objects from the heap", false, "stranger", false},
    };
    // Pooling as it was once a case is over, however it ends.
    struct PoolingRestored {
        bool pooling = PClassDescriptor::isPooling();
        ~PoolingRestored() { PClassDescriptor::setPooling(pooling); }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PoolingRestored restored;
        PClassDescriptor::setPooling(c.pooled);
        setAnimationClock(0.0f);
        {
            ScopedDatabase database;
            AnimatedNode rig = makeAnimatedNode(database.get(), "0", 0);
            AnimatedNode other = makeAnimatedNode(database.get(), "1", 0.5f);
            ASSERT_TRUE(rig.instance->bindsPlainNodesOnly());
            ScopedScratch scratch(rig.instance->getScratchNeed());
            std::unique_ptr<ScopedJobPool> pool;
            if (c.threaded) {
                pool = std::make_unique<ScopedJobPool>(rig.instance->getScratchNeed() * 32);
                ASSERT_TRUE(pool->started);
            }
            runFrame(database.get(), 0.25f);
            const std::vector<float> rootBefore = matrixOf(rig.root);
            delete rig.bone;
            PNode* made = c.madeAfter ? make<PNode>(database.get(), c.madeAfter) : nullptr;
            const bool boundName = made && std::strcmp(c.madeAfter, "bone0") == 0;
            if (boundName)
                rig.root->addChild(made);
            const std::vector<float> madeBefore = made ? matrixOf(made) : std::vector<float>();
            CapturedPrints prints;
            runFrame(database.get(), 0.25f);
            float translation[4];
            rig.move->sample(0.5f, translation);
            if (made && boundName) {
                EXPECT_FLOAT_EQ(made->getLocalTransform().getCol3().y, translation[1]);
            } else if (made) {
                EXPECT_EQ(matrixOf(made), madeBefore);
            }
            EXPECT_EQ(matrixOf(rig.root), rootBefore);
            const PAnimationTargetRecord* record =
                rig.instance->getTargetRecord(uint32_t(rig.set->findTargetName("bone0")));
            ASSERT_TRUE(record);
            EXPECT_EQ(record->object, boundName ? made : nullptr);
            // The other rig's instance bound again too, and still drives its
            // bone.
            other.move->sample(0.5f, translation);
            EXPECT_FLOAT_EQ(other.bone->getLocalTransform().getCol3().y, translation[1]);
        }
    }
}

// Edits made on a channel or its blocks rather than through the animation
// free or move the keys, or change their count or type, that the animation's
// channel tables hold: the next frame reads the edited channel as a network
// made after the edit does, bit for bit, inline and on the pool.
TEST_F(NetworkInstanceTest, EditsOfAChannelOrItsBlocksAreReadByTheNextFrame)
{
    struct Case {
        const char* label;
        void (*edit)(PDatabase* database, PAnimationChannel* move);
    };
    const Case cases[] = {
        {"a key removed", [](PDatabase*, PAnimationChannel* move) { EXPECT_EQ(move->removeKey(1), P_OK); }},
        {"the channel clipped",
         [](PDatabase*, PAnimationChannel* move) { EXPECT_EQ(move->clip(0.25f, 1.5f), P_OK); }},
        {"a time range removed",
         [](PDatabase*, PAnimationChannel* move) { EXPECT_EQ(move->removeTimeRange(0.5f, 1.5f), P_OK); }},
        {"keys in intervals removed",
         [](PDatabase*, PAnimationChannel* move) {
             const PAnimationChannel::Interval middle{0.5f, 1.5f};
             EXPECT_EQ(move->removeKeysInIntervals(&middle, 1), P_OK);
         }},
        {"a key added to both blocks",
         [](PDatabase*, PAnimationChannel* move) {
             ASSERT_EQ(move->getTimeBlock()->setKeyType(nullptr, 4), P_OK);
             ASSERT_EQ(move->getValueBlock()->setKeyType(nullptr, 4), P_OK);
             move->getTimeBlock()->getKeys()[3] = 2.5f;
             const float last[3] = {9, -3, 5};
             std::memcpy(move->getValueBlock()->getKeys() + 9, last, sizeof last);
         }},
        {"the value block given another key type",
         [](PDatabase*, PAnimationChannel* move) {
             EXPECT_EQ(move->getValueBlock()->setKeyType(findAnimationKeyType("Scale"), 3), P_OK);
         }},
        {"another animation holding the channel clipped",
         [](PDatabase* database, PAnimationChannel* move) {
             const std::string name = std::string(move->getName()) + "Other";
             PAnimation* other = make<PAnimation>(database, name.c_str());
             ASSERT_EQ(other->addChannel(move, "elsewhere"), P_OK);
             EXPECT_EQ(other->clip(0.25f, 1.5f), P_OK);
         }},
        {"the time block replaced",
         [](PDatabase* database, PAnimationChannel* move) {
             const std::string name = std::string(move->getName()) + "NewTime";
             EXPECT_EQ(move->setTimeBlock(makeBlock(database, name.c_str(), "Time", {0, 0.5f}), nullptr),
                       P_OK);
         }},
        {"the value block replaced",
         [](PDatabase* database, PAnimationChannel* move) {
             const std::string name = std::string(move->getName()) + "NewValues";
             EXPECT_EQ(move->setValueBlock(
                           makeBlock(database, name.c_str(), "Translation", {7, 7, 7, 8, 8, 8}), nullptr),
                       P_OK);
         }},
    };
    for (const bool threaded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(threaded ? "on the pool: " : "inline: ") + c.label);
            setAnimationClock(0.0f);
            {
                ScopedDatabase database;
                AnimatedNode edited = makeAnimatedNode(database.get(), "0", 0.25f);
                ScopedScratch scratch(256);
                std::unique_ptr<ScopedJobPool> pool;
                if (threaded) {
                    pool = std::make_unique<ScopedJobPool>(256 * 32);
                    ASSERT_TRUE(pool->started);
                }
                runFrame(database.get(), 0.3f);
                runFrame(database.get(), 0.4f);
                c.edit(database.get(), edited.move);
                // The same network made after the edit, driving a bone of
                // its own from the same clock, which starts where the edited
                // bone stands (a slot no channel writes any more leaves it).
                AnimatedNode fresh = makeAnimatedNode(database.get(), "1", 0.25f);
                c.edit(database.get(), fresh.move);
                fresh.bone->setLocalTransform(edited.bone->getLocalTransform());
                for (const float dt : {0.3f, 0.6f}) {
                    runFrame(database.get(), dt);
                    const std::vector<float> seen = matrixOf(edited.bone);
                    const std::vector<float> expected = matrixOf(fresh.bone);
                    ASSERT_EQ(seen.size(), expected.size());
                    EXPECT_EQ(std::memcmp(seen.data(), expected.data(), sizeof(float) * seen.size()), 0)
                        << "after " << dt;
                }
            }
        }
    }
}

// A frame takes the set's slots, the animation's table and whether the time
// controller is of the plain class from what the instance kept of the last
// frame: every change of the links, objects or tables those came from is read
// by the next frame as a network made after it reads it, bit for bit, inline
// and on the pool (a time controller deleted and made again likely takes the
// freed block; a rebuilt set frees its old slot table, which asan watches).
TEST_F(NetworkInstanceTest, ChangesOfWhatTheFrameKeptAreReadByTheNextFrame)
{
    // Unlinked first: a link holds no claim on its object.
    static constexpr auto deleteTimeController = [](AnimatedNode& rig) {
        PTimeController* time = rig.controller->getTimeController();
        EXPECT_EQ(rig.controller->setTimeController(nullptr, nullptr), P_OK);
        delete time;
    };
    struct Case {
        const char* label;
        void (*edit)(PDatabase* database, AnimatedNode& rig, const std::string& suffix);
    };
    const Case cases[] = {
        {"a scale-offset time controller linked",
         [](PDatabase* database, AnimatedNode& rig, const std::string& suffix) {
             auto* time = make<PTimeScaleOffsetController>(database, ("scaled" + suffix).c_str());
             time->setScale(2.0f);
             time->setOffset(0.125f);
             EXPECT_EQ(rig.controller->setTimeController(time, nullptr), P_OK);
         }},
        {"the time controller deleted and a plain one made and linked",
         [](PDatabase* database, AnimatedNode& rig, const std::string& suffix) {
             deleteTimeController(rig);
             auto* time = make<PTimeController>(database, ("again" + suffix).c_str());
             EXPECT_EQ(rig.controller->setTimeController(time, nullptr), P_OK);
         }},
        {"the time controller deleted and an interval one linked",
         [](PDatabase* database, AnimatedNode& rig, const std::string& suffix) {
             deleteTimeController(rig);
             auto* time = make<PTimeIntervalController>(database, ("loop" + suffix).c_str());
             time->setLocalBase(0.5f);
             time->setLocalRange(1.0f);
             EXPECT_EQ(rig.controller->setTimeController(time, nullptr), P_OK);
         }},
        {"the time controller unlinked",
         [](PDatabase*, AnimatedNode& rig, const std::string&) {
             EXPECT_EQ(rig.controller->setTimeController(nullptr, nullptr), P_OK);
         }},
        {"another animation of the set played",
         [](PDatabase* database, AnimatedNode& rig, const std::string& suffix) {
             PAnimation* other = make<PAnimation>(database, ("other" + suffix).c_str());
             PAnimationChannel* slide = makeChannel(database, ("slide" + suffix).c_str(), "Translation",
                                                    {0, 2}, {5, 6, 7, -5, -6, -7});
             ASSERT_EQ(other->addChannel(slide, ("bone" + suffix).c_str()), P_OK);
             ASSERT_EQ(rig.set->addAnimation(other), P_OK);
             ASSERT_EQ(rig.set->rebuild(), P_OK);
             EXPECT_EQ(rig.controller->setAnimation(other, nullptr), P_OK);
         }},
        {"the set rebuilt as it was",
         [](PDatabase*, AnimatedNode& rig, const std::string&) { EXPECT_EQ(rig.set->rebuild(), P_OK); }},
        {"the animation's tables cleared",
         [](PDatabase*, AnimatedNode& rig, const std::string&) {
             rig.controller->getAnimation()->clearChannelTables();
         }},
        {"the animation unlinked",
         [](PDatabase*, AnimatedNode& rig, const std::string&) {
             EXPECT_EQ(rig.controller->setAnimation(nullptr, nullptr), P_OK);
         }},
    };
    for (const bool threaded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(threaded ? "on the pool: " : "inline: ") + c.label);
            setAnimationClock(0.0f);
            {
                ScopedDatabase database;
                // The same network edited before its first frame, so that
                // nothing made after the edit changes what the edited one
                // kept.
                AnimatedNode fresh = makeAnimatedNode(database.get(), "1", 0.25f);
                c.edit(database.get(), fresh, "1");
                AnimatedNode edited = makeAnimatedNode(database.get(), "0", 0.25f);
                // Enough networks for the walk to fetch ahead (from its
                // second frame on), which alone keeps the view.
                for (int i = 0; i < 300; ++i)
                    makeAnimatedNode(database.get(), "more" + std::to_string(i), float(i) * 0.29f);
                ScopedScratch scratch(256);
                std::unique_ptr<ScopedJobPool> pool;
                if (threaded) {
                    pool = std::make_unique<ScopedJobPool>(256 * 32, 64, 0, 64);
                    ASSERT_TRUE(pool->started);
                }
                // Walked batch by batch on the pool (whether a walk is handed
                // over in ranges is measured).
                setAnimationNetworkRangeWalkFrom(0);
                runFrame(database.get(), 0.3f);
                runFrame(database.get(), 0.4f);
                EXPECT_TRUE(animationNetworksFetchedAhead());
                c.edit(database.get(), edited, "0");
                fresh.bone->setLocalTransform(edited.bone->getLocalTransform());
                for (const float dt : {0.3f, 0.6f}) {
                    runFrame(database.get(), dt);
                    const std::vector<float> seen = matrixOf(edited.bone);
                    const std::vector<float> expected = matrixOf(fresh.bone);
                    ASSERT_EQ(seen.size(), expected.size());
                    EXPECT_EQ(std::memcmp(seen.data(), expected.data(), sizeof(float) * seen.size()), 0)
                        << "after " << dt;
                }
                setAnimationNetworkRangeWalkFrom(kDefaultAnimationNetworkRangeWalkFrom);
            }
        }
    }
}

// An edit of a block that tables took walks the tabled animations of every
// database while another thread releases a database whose animations have
// tables, as a loading thread does: each of those animations leaves the
// walk's list before its channels are unlinked, so the walk never reads a
// channel being unlinked (ThreadSanitizer runs this in the threads set).
TEST_F(NetworkInstanceTest, AnEditWalksTheTablesWhileAnotherDatabaseIsReleased)
{
    ScopedDatabase kept("kept");
    std::vector<AnimatedNode> rigs;
    for (int i = 0; i < 50; ++i) {
        rigs.push_back(makeAnimatedNode(kept.get(), "k" + std::to_string(i), 0.0f, false));
        ASSERT_NE(rigs.back().set->getAnimation(0)->getChannelTable(rigs.back().set), nullptr);
    }
    std::vector<std::unique_ptr<ScopedDatabase>> released;
    for (int d = 0; d < 20; ++d) {
        const std::string name = "released" + std::to_string(d);
        released.push_back(std::make_unique<ScopedDatabase>(name.c_str()));
        for (int i = 0; i < 5; ++i) {
            AnimatedNode rig = makeAnimatedNode(released.back()->get(), "r" + std::to_string(i), 0.0f, false);
            ASSERT_NE(rig.set->getAnimation(0)->getChannelTable(rig.set), nullptr);
        }
    }
    std::thread releaser([&] { released.clear(); });
    for (AnimatedNode& rig : rigs)
        rig.move->getValueBlock()->setKeyType(nullptr, 3);
    releaser.join();
    // The edits dropped the kept animations' tables; they are built again.
    for (AnimatedNode& rig : rigs)
        EXPECT_NE(rig.set->getAnimation(0)->getChannelTable(rig.set), nullptr);
}

// A network's job data blocks are built in the evaluating thread's own
// frame blocks when they fit there and in the instance's memory otherwise
// (a controller's block takes four bytes a channel, so 1,100 channels
// outgrow the frame blocks): either way, inline and on the pool, every bone
// takes its channel's key at the frame's time.
TEST_F(NetworkInstanceTest, BlocksLargerThanTheFrameBlocksEvaluateAsSmallOnes)
{
    struct Case {
        const char* label;
        uint32_t bones;
        bool threaded;
    };
    const Case cases[] = {
        {"three bones, inline", 3, false},
        {"three bones, on the pool", 3, true},
        {"1,100 bones, inline", 1100, false},
        {"1,100 bones, on the pool", 1100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setAnimationClock(0.0f);
        ScopedDatabase database;
        PDatabase* db = database.get();
        PNode* root = make<PNode>(db, "root");
        PAnimation* animation = make<PAnimation>(db, "clip");
        std::vector<PNode*> bones;
        for (uint32_t i = 0; i < c.bones; ++i) {
            const std::string bone = "bone" + std::to_string(i);
            bones.push_back(make<PNode>(db, bone.c_str()));
            root->addChild(bones.back());
            PAnimationChannel* move = makeChannel(db, ("move" + std::to_string(i)).c_str(), "Translation",
                                                  {0, 1}, {0, 0, 0, float(i), 1, 2});
            ASSERT_EQ(animation->addChannel(move, bone.c_str()), P_OK);
        }
        PAnimationSet* set = make<PAnimationSet>(db, "set");
        set->addAnimation(animation);
        ASSERT_EQ(set->rebuild(), P_OK);
        PAnimationController* controller = make<PAnimationController>(db, "controller");
        controller->setAnimationSet(set, nullptr);
        controller->setAnimation(animation, nullptr);
        controller->setTimeController(make<PTimeController>(db, "clock"), nullptr);
        PAnimationTargetBlenderController* blender = make<PAnimationTargetBlenderController>(db, "blender");
        blender->setAnimationSet(set, nullptr);
        blender->setDataSource(controller, nullptr);
        auto* instance = make<PAnimationNetworkInstanceSimpleHierarchy>(db, "instance");
        ASSERT_EQ(instance->bind(blender, root), P_OK);
        ASSERT_GT(instance->getScratchNeed(), 0u);
        ScopedScratch scratch(instance->getScratchNeed());
        std::unique_ptr<ScopedJobPool> pool;
        if (c.threaded) {
            pool = std::make_unique<ScopedJobPool>(instance->getScratchNeed() * 32);
            ASSERT_TRUE(pool->started);
        }
        // Two frames, the second landing on the last key.
        runFrame(db, 0.5f);
        runFrame(db, 0.5f);
        for (uint32_t i = 0; i < c.bones; ++i) {
            const Vector4 translation = bones[i]->getLocalTransform().getCol(3);
            ASSERT_EQ(translation.x, float(i)) << i;
            ASSERT_EQ(translation.y, 1.0f) << i;
            ASSERT_EQ(translation.z, 2.0f) << i;
        }
    }
}

} // namespace panimationnetworkinstancetest
