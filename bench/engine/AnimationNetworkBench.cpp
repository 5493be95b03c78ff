// One frame of 1,000 animated nodes: every node has its own network (an
// animation controller with translation, rotation and scale channels and a
// target blender) and is evaluated once per frame, inline on this thread
// and then with a batch pool of one worker per hardware thread this process
// may run on but this one's (the pool is never oversubscribed: workers plus
// the calling thread are at most the threads the process has). The threaded
// run reports its speed-up over the inline one.
// `anim_threaded_vs_inline_100` and `_10k` are the inline frame time over
// the threaded one with 100 and 10,000 networks (1 or more: threading does
// not lose; where it cannot pay the engine stays on the calling thread by
// itself), each the ratio of the medians of 9 alternated pairs, taken
// after both gave the same transforms; the process's CPU time of the
// threaded frames is printed beside their wall time.
// `anim_inline_per_network_10k_vs_10` is the inline time per network with
// 10,000 networks over that with 10 (flat within 25 %: 1.25 at most), the
// ratio of the medians of 9 alternated pairs of inline runs (10,000, then
// 10), apart from the threaded runs: a frame evaluated on the workers
// leaves the instances' lines in the workers' caches, which the next inline
// frame would fetch from there (that figure is printed beside it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/threads/PThreadPool.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/render/PRenderEngine.h"

using namespace Zaviz;

namespace {

constexpr int kNodes = 1000;
constexpr int kKeys = 64;

// "<prefix><number>", without string concatenation in the loops.
std::string named(const char* prefix, int number)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%d", prefix, number);
    return text;
}

template <class T> T* make(PDatabase* database, const std::string& name)
{
    PResult result = P_OK;
    PObject* object = database->createObject(T::classDescriptor(), name.c_str(), &result);
    if (!object || database->addObject(object) != P_OK)
        std::abort();
    return static_cast<T*>(object);
}

PAnimationChannel* makeChannel(PDatabase* database, const char* prefix, int number, const char* keyType,
                               float phase)
{
    const std::string name = named(prefix, number);
    PAnimationKeyType* type = findAnimationKeyType(keyType);
    const uint32_t components = type->getComponentCount();
    auto* times = make<PAnimationChannelDataBlock>(database, named(prefix, number).append("Time"));
    auto* values = make<PAnimationChannelDataBlock>(database, named(prefix, number).append("Values"));
    if (times->setKeyType(findAnimationKeyType("Time"), kKeys) != P_OK ||
        values->setKeyType(type, kKeys) != P_OK)
        std::abort();
    for (int k = 0; k < kKeys; ++k) {
        times->getKeys()[k] = float(k) * 0.25f;
        for (uint32_t c = 0; c < components; ++c)
            values->getKeys()[k * components + c] = float(k + c) * 0.1f + phase;
    }
    auto* channel = make<PAnimationChannel>(database, name);
    channel->setTimeBlock(times, nullptr);
    channel->setValueBlock(values, nullptr);
    return channel;
}

struct Scene {
    PDatabase* database = nullptr;
    uint32_t scratchNeed = 0;
    std::vector<PAnimationSlotValue> scratch;
    std::vector<PNode*> bones;
};

Scene* buildScene(const char* databaseName, int nodeCount)
{
    static const bool started = [] {
        return PRenderEngine::addHooks() == P_OK && PAnimationEngine::addHooks() == P_OK &&
               initialise() == P_OK;
    }();
    if (!started)
        std::abort();
    auto* s = new Scene();
    PResult result = P_OK;
    s->database = PDatabase::lookupDatabase(PDatabase::createDatabase(databaseName, "", &result));
    if (!s->database)
        std::abort();
    s->database->setLoaded();
    PDatabase* db = s->database;
    for (int i = 0; i < nodeCount; ++i) {
        const float phase = float(i) * 0.01f;
        const std::string boneName = named("bone", i);
        auto* root = make<PNode>(db, named("root", i));
        auto* bone = make<PNode>(db, boneName);
        root->addChild(bone);
        auto* animation = make<PAnimation>(db, named("clip", i));
        animation->addChannel(makeChannel(db, "move", i, "Translation", phase), boneName.c_str());
        animation->addChannel(makeChannel(db, "turn", i, "Rotation", phase), boneName.c_str());
        animation->addChannel(makeChannel(db, "grow", i, "Scale", phase), boneName.c_str());
        auto* set = make<PAnimationSet>(db, named("set", i));
        set->addAnimation(animation);
        set->rebuild();
        auto* controller = make<PAnimationController>(db, named("controller", i));
        controller->setAnimationSet(set, nullptr);
        controller->setAnimation(animation, nullptr);
        controller->setTimeController(make<PTimeController>(db, named("clock", i)), nullptr);
        auto* blender = make<PAnimationTargetBlenderController>(db, named("blender", i));
        blender->setAnimationSet(set, nullptr);
        blender->setDataSource(controller, nullptr);
        auto* instance = make<PAnimationNetworkInstanceSimpleHierarchy>(db, named("instance", i));
        if (instance->bind(blender, root) != P_OK)
            std::abort();
        s->scratchNeed = instance->getScratchNeed();
        s->bones.push_back(bone);
    }
    // The application's scratch, in slots: room for 32 networks' worth,
    // though an evaluation on the calling thread takes one network's worth
    // from its start whatever the batch.
    s->scratch.resize(size_t(s->scratchNeed) * 32);
    setAnimationNetworkScratch(s->scratch.data(), uint32_t(s->scratch.size()));
    return s;
}

// A worker's scratch, in bytes: one network's slots of 32 bytes, all that a
// worker uses, evaluating the networks it is given one after another in the
// same block.
uint32_t workerScratchBytes(const Scene& s)
{
    return s.scratchNeed * uint32_t(sizeof(PAnimationSlotValue));
}

Scene& scene()
{
    static Scene* made = buildScene("AnimationBench", kNodes);
    setAnimationNetworkScratch(made->scratch.data(), uint32_t(made->scratch.size()));
    return *made;
}

// Workers for every hardware thread this process may run on but the
// calling one, which works too.
unsigned workerCount()
{
    const unsigned threads = getUsableHardwareThreads();
    return threads > 1 ? threads - 1 : 1;
}

double g_inlineSecondsPerFrame = 0.0;
double g_threadedSecondsPerFrame = 0.0;
unsigned g_workers = 0;

// Google Benchmark runs each function several times while it sizes the
// run: the speed-up of the last (longest) runs is printed once, at exit.
void printSpeedUp()
{
    if (g_inlineSecondsPerFrame > 0.0 && g_threadedSecondsPerFrame > 0.0)
        std::printf("Animation networks: %d nodes, %u workers: inline %.1f us/frame, threaded %.1f us/frame, "
                    "speed-up %.2fx\n",
                    kNodes, g_workers, g_inlineSecondsPerFrame * 1e6, g_threadedSecondsPerFrame * 1e6,
                    g_inlineSecondsPerFrame / g_threadedSecondsPerFrame);
}

double runFrames(benchmark::State& state, Scene& s)
{
    setAnimationClock(0.0f);
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PArenaAllocator::beginFrame();
        advanceAnimationClock(1.0f / 60.0f);
        s.database->updateAnimationNetworksBatched();
        benchmark::DoNotOptimize(s.bones.back()->getLocalTransform());
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(int64_t(frames) * kNodes);
    return frames ? seconds / double(frames) : 0.0;
}

void BM_AnimationNetworksInline(benchmark::State& state)
{
    Scene& s = scene();
    initAnimationNetworkJobsOn(nullptr);
    g_inlineSecondsPerFrame = runFrames(state, s);
}

void BM_AnimationNetworksThreaded(benchmark::State& state)
{
    Scene& s = scene();
    const unsigned cores = workerCount();
    auto* pool = new PThreadPoolQueued(cores, 64);
    if (pool->startWorkers(workerScratchBytes(s), 256 * 1024) != P_OK ||
        initAnimationNetworkJobsOn(pool) != P_OK) {
        state.SkipWithError("the batch pool did not start");
        delete pool;
        return;
    }
    const double seconds = runFrames(state, s);
    initAnimationNetworkJobsOn(nullptr);
    delete pool;
    state.counters["workers"] = double(cores);
    if (seconds > 0.0 && g_inlineSecondsPerFrame > 0.0) {
        state.counters["speedup"] = g_inlineSecondsPerFrame / seconds;
        if (g_threadedSecondsPerFrame == 0.0)
            std::atexit(printSpeedUp);
        g_threadedSecondsPerFrame = seconds;
        g_workers = cores;
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<float> transformsOf(const Scene& s)
{
    std::vector<float> values;
    for (const PNode* bone : s.bones)
        for (int c = 0; c < 4; ++c) {
            const Vector4 column = bone->getLocalTransform().getCol(c);
            values.insert(values.end(), {column.x, column.y, column.z, column.w});
        }
    return values;
}

// Seconds of wall and process CPU time for `frames` frames.
std::pair<double, double> timeFrames(Scene& s, int frames)
{
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        PArenaAllocator::beginFrame();
        advanceAnimationClock(1.0f / 60.0f);
        s.database->updateAnimationNetworksBatched();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall, double(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

// Inline microseconds per network of the last run of each size, taken
// between threaded runs.
std::map<int, double> g_inlinePerNetwork;

// The scene of each size, built once; its scratch set for the batches.
Scene& sceneOf(int nodeCount, const char* name)
{
    static std::map<int, Scene*> scenes;
    Scene*& s = scenes[nodeCount];
    if (!s)
        s = buildScene(name, nodeCount);
    setAnimationNetworkScratch(s->scratch.data(), uint32_t(s->scratch.size()));
    return *s;
}

double threadedAgainstInline(int nodeCount, const char* name, PThreadPoolQueued* pool)
{
    Scene* s = &sceneOf(nodeCount, name);
    // The same transforms first: one frame each way from the same clock.
    initAnimationNetworkJobsOn(nullptr);
    setAnimationClock(0.5f);
    timeFrames(*s, 1);
    const std::vector<float> inlineValues = transformsOf(*s);
    initAnimationNetworkJobsOn(pool);
    setAnimationClock(0.5f);
    timeFrames(*s, 1);
    if (transformsOf(*s) != inlineValues) {
        std::fprintf(stderr, "AnimationNetworkBench: threaded transforms differ at %d networks\n", nodeCount);
        std::abort();
    }
    const int frames = std::max(1, 20000 / nodeCount);
    std::vector<double> inlineTimes, threadedTimes, threadedCpu;
    resetAnimationNetworkRangeWalkStats();
    for (int pair = 0; pair < 9; ++pair) {
        initAnimationNetworkJobsOn(nullptr);
        inlineTimes.push_back(timeFrames(*s, frames).first);
        initAnimationNetworkJobsOn(pool);
        const auto [wall, cpu] = timeFrames(*s, frames);
        threadedTimes.push_back(wall);
        threadedCpu.push_back(cpu);
    }
    initAnimationNetworkJobsOn(nullptr);
    const double ratio = median(inlineTimes) / median(threadedTimes);
    g_inlinePerNetwork[nodeCount] = median(inlineTimes) * 1e6 / frames / nodeCount;
    std::printf(
        "Animation networks %5d: inline %.1f us/frame, threaded %.1f us/frame wall, %.1f us/frame CPU: "
        "%.2fx\n",
        nodeCount, median(inlineTimes) * 1e6 / frames, median(threadedTimes) * 1e6 / frames,
        median(threadedCpu) * 1e6 / frames, ratio);
    // How the threaded frames' walks went: how long the workers took to
    // join after each kick and how the instances were shared.
    const PAnimationRangeWalkStats walks = getAnimationNetworkRangeWalkStats();
    if (walks.kicks > 0 && walks.listed > 0)
        std::printf(
            "Animation networks %5d: %llu stretches kicked (in %d threaded frames), %.1f of %.1f range "
            "jobs a kick taken by workers, %.1f us after the kick on average (latest %.1f us); "
            "instances on workers %.0f %%, on the frame's thread %.0f %%, from the runner's own "
            "slice %.0f %%\n",
            nodeCount, static_cast<unsigned long long>(walks.kicks), 9 * frames,
            double(walks.jobsOnWorkers) / double(walks.kicks), double(walks.jobs) / double(walks.kicks),
            walks.jobsOnWorkers ? walks.joinMicroseconds / double(walks.jobsOnWorkers) : 0.0,
            walks.latestJoinMicroseconds, 100.0 * double(walks.onWorkers) / double(walks.listed),
            100.0 * double(walks.onFrameThread) / double(walks.listed),
            100.0 * double(walks.fromOwnSlice) / double(walks.listed));
    // Where a kicked stretch's wall time went, on average a kick: the
    // frame's thread's start after the kick (the kick's own system calls),
    // each thread's end of its runs, and the time per instance on each side.
    if (walks.kicks > 0 && walks.listed > 0 && walks.jobsOnWorkers > 0) {
        const double kicks = double(walks.kicks);
        std::printf(
            "Animation networks %5d: a kick: frame's thread runs from %.1f us to %.1f us (%.3f us an "
            "instance), workers end at %.1f us on average (%.3f us an instance), last instance "
            "done at %.1f us\n",
            nodeCount, walks.frameThreadStartMicroseconds / kicks, walks.frameThreadEndMicroseconds / kicks,
            walks.onFrameThread ? walks.frameThreadBusyMicroseconds / double(walks.onFrameThread) : 0.0,
            walks.workerEndMicroseconds / double(walks.jobsOnWorkers),
            walks.onWorkers ? walks.workerBusyMicroseconds / double(walks.onWorkers) : 0.0,
            walks.doneMicroseconds / kicks);
    }
    return ratio;
}

// Inline time per network with `large` networks over that with `small`:
// the medians of 9 alternated pairs of inline runs, each of at least 200,000
// network evaluations, after one frame of each.
double inlinePerNetwork(int small, const char* smallName, int large, const char* largeName)
{
    initAnimationNetworkJobsOn(nullptr);
    std::vector<double> smallTimes, largeTimes;
    for (int pair = -1; pair < 9; ++pair) {
        for (const int count : {large, small}) {
            Scene& s = sceneOf(count, count == large ? largeName : smallName);
            const int frames = std::max(2, 200000 / count);
            const double seconds = timeFrames(s, pair < 0 ? 1 : frames).first;
            if (pair >= 0)
                (count == large ? largeTimes : smallTimes).push_back(seconds * 1e6 / frames / count);
        }
    }
    const double ratio = median(largeTimes) / median(smallTimes);
    std::printf("Animation networks inline alone: %d: %.3f us a network, %d: %.3f us a network: %.2fx\n",
                small, median(smallTimes), large, median(largeTimes), ratio);
    return ratio;
}

// Inline frames alone over 10 or 10,000 networks, one after another, for
// profiles of the walk and the evaluations.
void BM_AnimationNetworksInlineAt(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene& s = sceneOf(count, count == 10 ? "AnimationBench10" : "AnimationBench10k");
    initAnimationNetworkJobsOn(nullptr);
    setAnimationClock(0.5f);
    for (auto _ : state) {
        PArenaAllocator::beginFrame();
        advanceAnimationClock(1.0f / 60.0f);
        s.database->updateAnimationNetworksBatched();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    scene();
}

// Threaded frames alone over 10,000 networks, one after another, every walk
// handed to the workers: the threaded walk as a scene that stays threaded
// frame after frame has it (the runs above alternate with inline frames).
void BM_AnimationNetworksThreadedAt(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene& s = sceneOf(count, "AnimationBench10k");
    auto* pool = new PThreadPoolQueued(workerCount(), 64);
    if (pool->startWorkers(workerScratchBytes(s), 256 * 1024) != P_OK ||
        initAnimationNetworkJobsOn(pool) != P_OK) {
        state.SkipWithError("the batch pool did not start");
        delete pool;
        return;
    }
    setAnimationNetworkRangeWalkAdapts(false);
    setAnimationClock(0.5f);
    for (auto _ : state) {
        PArenaAllocator::beginFrame();
        advanceAnimationClock(1.0f / 60.0f);
        s.database->updateAnimationNetworksBatched();
    }
    setAnimationNetworkRangeWalkAdapts(true);
    initAnimationNetworkJobsOn(nullptr);
    delete pool;
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    scene();
}

void BM_AnimationThreadedAgainstInline(benchmark::State& state)
{
    const unsigned cores = workerCount();
    auto* pool = new PThreadPoolQueued(cores, 64);
    if (pool->startWorkers(workerScratchBytes(scene()), 256 * 1024) != P_OK) {
        state.SkipWithError("the batch pool did not start");
        delete pool;
        return;
    }
    for (auto _ : state) {
        threadedAgainstInline(10, "AnimationBench10", pool);
        state.counters["anim_threaded_vs_inline_100"] = threadedAgainstInline(100, "AnimationBench100", pool);
        state.counters["anim_threaded_vs_inline_10k"] =
            threadedAgainstInline(10000, "AnimationBench10k", pool);
        // Inline cost per network at 10,000 networks over that at 10 (1.25
        // at most: flat within 25 %), in inline runs alone; beside it as
        // taken between the threaded runs.
        state.counters["anim_inline_per_network_10k_vs_10"] =
            inlinePerNetwork(10, "AnimationBench10", 10000, "AnimationBench10k");
        state.counters["anim_inline_per_network_10k_vs_10_after_threaded"] =
            g_inlinePerNetwork[10000] / g_inlinePerNetwork[10];
    }
    state.counters["workers"] = double(cores);
    delete pool;
    scene();
}

// The inline cost per network at 10,000 networks over that at 10 alone,
// without the threaded runs before it: a quick read of the inline walk.
void BM_AnimationInlinePerNetwork(benchmark::State& state)
{
    for (auto _ : state)
        state.counters["anim_inline_per_network_10k_vs_10"] =
            inlinePerNetwork(10, "AnimationBench10", 10000, "AnimationBench10k");
    scene();
}

} // namespace

BENCHMARK(BM_AnimationThreadedAgainstInline)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AnimationInlinePerNetwork)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AnimationNetworksInline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimationNetworksInlineAt)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimationNetworksThreadedAt)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AnimationNetworksThreaded)->Unit(benchmark::kMicrosecond)->UseRealTime();
