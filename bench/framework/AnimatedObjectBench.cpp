// One frame of 1,000 animated objects: each plays a looping clip of
// translation, rotation and scale keys on the 24 bones of its own hierarchy
// (a character's rig, large enough for the engine to hand its network to a
// job) through the network it built (two animation controllers, a transition controller and
// the framework's target blender), cross-fading from a second clip. The
// objects live in eight multi-animation scenes updated in batches of 32,
// inline on this thread and then on a job pool with one worker per thread the
// process may run on but the frame's own; the pooled run reports its
// speed-up over the inline one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/threads/PThreadPool.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/render/PRenderEngine.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdMultiAnimObject.h"

using namespace Zaviz;

namespace {

constexpr int kObjects = 1000;
constexpr int kScenes = 8;
constexpr int kKeys = 16;
constexpr int kBones = 24;

// Gives every object a name of its own: named("bone", 7, "_3") is "bone7_3". Text past 63
// characters would be cut off, so two long prefixes could end up with one name.
std::string named(const char* prefix, int number, const char* suffix = "")
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%d%s", prefix, number, suffix);
    return text;
}

// Creates a T by its class descriptor and adds it to the database under the given name, aborting
// if either step fails, so callers use the pointer unchecked. The cast relies on
// T::classDescriptor() describing T itself.
template <class T> T* make(PDatabase* database, const std::string& name)
{
    PResult result = P_OK;
    PObject* object = database->createObject(T::classDescriptor(), name.c_str(), &result);
    if (!object || database->addObject(object) != P_OK)
        std::abort();
    return static_cast<T*>(object);
}

// Builds one channel from two blocks of kKeys entries, one for times and one for values. keyType
// must name a known key type, as its component count sizes the value rows.
PAnimationChannel* makeChannel(PDatabase* database, const std::string& name, const char* keyType, float phase)
{
    PAnimationKeyType* type = findAnimationKeyType(keyType);
    const uint32_t components = type->getComponentCount();
    auto* times = make<PAnimationChannelDataBlock>(database, name + "Time");
    auto* values = make<PAnimationChannelDataBlock>(database, name + "Values");
    // Type and key count are set before anything is written through getKeys().
    if (times->setKeyType(findAnimationKeyType("Time"), kKeys) != P_OK ||
        values->setKeyType(type, kKeys) != P_OK)
        std::abort();
    for (int k = 0; k < kKeys; ++k) {
        // Times run from 0 to 15 * 0.25 = 3.75. Values lie key after key: with phase 1, component
        // 1 of key 2 gets (2 + 1) * 0.1 + 1 = 1.3.
        times->getKeys()[k] = float(k) * 0.25f;
        for (uint32_t c = 0; c < components; ++c)
            values->getKeys()[k * components + c] = float(k + c) * 0.1f + phase;
    }
    auto* channel = make<PAnimationChannel>(database, name);
    channel->setTimeBlock(times, nullptr);
    channel->setValueBlock(values, nullptr);
    return channel;
}

// Adds three channels for each bone, 72 for a rig of 24, and ties each to its bone by name, so the
// strings in bones must match the node names exactly. Channel names are built from the clip's,
// such as "walk5_2Move".
PAnimation* makeClip(PDatabase* database, const std::string& name, const std::vector<std::string>& bones,
                     float phase)
{
    auto* clip = make<PAnimation>(database, name);
    for (size_t b = 0; b < bones.size(); ++b) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_%zu", b);
        const std::string channel = name + suffix;
        clip->addChannel(makeChannel(database, channel + "Move", "Translation", phase), bones[b].c_str());
        clip->addChannel(makeChannel(database, channel + "Turn", "Rotation", phase), bones[b].c_str());
        clip->addChannel(makeChannel(database, channel + "Grow", "Scale", phase), bones[b].c_str());
    }
    return clip;
}

// Shared by both benchmarks and never freed. The scenes are given raw pointers to what objects
// owns, so an object must not be dropped while its scene is in use.
struct Bench {
    PDatabase* database = nullptr;
    uint32_t scratchNeed = 0;
    std::vector<PAnimationSlotValue> scratch;
    std::vector<std::unique_ptr<KdAnimatedObject>> objects;
    KdMultiAnimObject scenes[kScenes];
    // Holds only the last bone of each hierarchy, one entry per object.
    std::vector<PNode*> bones;
};

// Builds the whole set-up on the first call and returns the same one afterwards, so repeated runs
// don't pay for it again and animation carries on from where the last run left it.
Bench& bench()
{
    static Bench* made = [] {
        if (PRenderEngine::addHooks() != P_OK || PAnimationEngine::addHooks() != P_OK ||
            KdMediaEngine::addHooks() != P_OK || initialise() != P_OK)
            std::abort();
        auto* b = new Bench();
        PResult result = P_OK;
        b->database =
            PDatabase::lookupDatabase(PDatabase::createDatabase("AnimatedObjectBench", "", &result));
        if (!b->database)
            std::abort();
        // The database is filled by code, not loaded, and links into it wait until it is marked as
        // loaded.
        b->database->setLoaded();
        PDatabase* db = b->database;
        for (int i = 0; i < kObjects; ++i) {
            auto* root = make<PNode>(db, named("root", i));
            std::vector<std::string> bones;
            PNode* node = root;
            // Each bone becomes the child of the one before, giving a single chain 24 deep. Inside
            // this loop b is the bone number and hides the Bench pointer of the same name.
            for (int b = 0; b < kBones; ++b) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, "_%d", b);
                bones.push_back(named("bone", i, suffix));
                auto* child = make<PNode>(db, bones.back());
                node->addChild(child);
                node = child;
            }
            auto* set = make<PAnimationSet>(db, named("set", i));
            // The phase makes walk differ between objects, from 0 for the first to 9.99 for the
            // last, while idle has the same keys for all.
            PAnimation* walk = makeClip(db, named("walk", i), bones, float(i) * 0.01f);
            PAnimation* idle = makeClip(db, named("idle", i), bones, 1.0f);
            set->addAnimation(walk);
            set->addAnimation(idle);
            set->rebuild();
            // The set is attached before Init, which is handed nothing but the root.
            root->addUserData(set, nullptr);
            auto object = std::make_unique<KdAnimatedObject>();
            if (!object->Init(root) || !object->InstantiateNetwork() ||
                !object->PlayAnimation(idle, true, false) || !object->PlayAnimation(walk, true, true) ||
                !b->scenes[i % kScenes].AddAnimatedObject(object.get()))
                std::abort();
            // Long blends keep the transition controllers at work.
            object->SetBlendDuration(1e6f);
            // Walk is played again because the first call came before the blend duration was set.
            object->PlayAnimation(walk, true, true);
            // Overwritten by each object, which works because all are built alike. With differing
            // networks the largest need would have to be kept.
            b->scratchNeed = object->GetCurrentNetwork()->getScratchNeed();
            b->objects.push_back(std::move(object));
            b->bones.push_back(node);
        }
        // Room for one full batch of networks. The engine is given a raw pointer to it, so the
        // vector must not be resized later.
        b->scratch.resize(size_t(b->scratchNeed) * KdMultiAnimObject::kBatchSize);
        setAnimationNetworkScratch(b->scratch.data(), uint32_t(b->scratch.size()));
        return b;
    }();
    return *made;
}

// Zero means not measured yet. Each run overwrites its figure, so the last one counts.
double g_inlineSecondsPerFrame = 0.0;
double g_pooledSecondsPerFrame = 0.0;
unsigned g_workers = 0;

// Runs at exit, so the line appears once however often the library repeats a benchmark. Times of
// 0.004 and 0.001 seconds print as 4.00x.
void printSpeedUp()
{
    if (g_inlineSecondsPerFrame > 0.0 && g_pooledSecondsPerFrame > 0.0)
        std::printf(
            "Animated objects: %d objects in batches of %u, %u workers: inline %.1f us/frame, job pool "
            "%.1f us/frame, animated_objects_pool_speedup_vs_inline %.2fx\n",
            kObjects, KdMultiAnimObject::kBatchSize, g_workers, g_inlineSecondsPerFrame * 1e6,
            g_pooledSecondsPerFrame * 1e6, g_inlineSecondsPerFrame / g_pooledSecondsPerFrame);
}

// Returns the mean wall-clock seconds per frame, or 0 if no frame ran, which callers take as no
// result.
double runFrames(benchmark::State& state, Bench& b)
{
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PArenaAllocator::beginFrame();
        // A fixed step, whatever the real frame time, taken before the scenes update so that all
        // eight see the same time.
        advanceAnimationClock(1.0f / 60.0f);
        for (KdMultiAnimObject& scene : b.scenes)
            scene.UpdateAnimations(true);
        benchmark::DoNotOptimize(b.bones.back()->getLocalTransform());
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(int64_t(frames) * kObjects);
    return frames ? seconds / double(frames) : 0.0;
}

void BM_AnimatedObjectsInline(benchmark::State& state)
{
    Bench& b = bench();
    // Detaches any pool, so the batches run on the calling thread.
    initAnimationNetworkJobsOn(nullptr);
    g_inlineSecondsPerFrame = runFrames(state, b);
}

void BM_AnimatedObjectsJobPool(benchmark::State& state)
{
    Bench& b = bench();
    // Workers for every thread the process may run on but the frame's own,
    // which works too.
    const unsigned threads = getUsableHardwareThreads();
    // With 8 usable threads this gives 7 workers; with one it still gives 1.
    const unsigned cores = threads > 1 ? threads - 1 : 1;
    auto* pool = new PThreadPoolQueued(cores, 64);
    // Each worker gets scratch for a full batch, the same amount as the calling thread's buffer.
    if (pool->startWorkers(b.scratchNeed * KdMultiAnimObject::kBatchSize, 256 * 1024) != P_OK ||
        initAnimationNetworkJobsOn(pool) != P_OK) {
        state.SkipWithError("the job pool did not start");
        delete pool;
        return;
    }
    const double seconds = runFrames(state, b);
    // The pool must be detached before it is deleted, or the engine would keep a dangling pointer.
    initAnimationNetworkJobsOn(nullptr);
    delete pool;
    state.counters["workers"] = double(cores);
    if (seconds > 0.0 && g_inlineSecondsPerFrame > 0.0) {
        state.counters["speedup"] = g_inlineSecondsPerFrame / seconds;
        // Still zero only on the first successful run, so the exit handler is registered once; the
        // assignment has to follow this test.
        if (g_pooledSecondsPerFrame == 0.0)
            std::atexit(printSpeedUp);
        g_pooledSecondsPerFrame = seconds;
        g_workers = cores;
    }
}

} // namespace

// Registered first, because the pooled run needs the inline time for its speed-up.
BENCHMARK(BM_AnimatedObjectsInline)->Unit(benchmark::kMicrosecond);
// Real time is used because the main thread's CPU time would leave out the work done by the pool.
BENCHMARK(BM_AnimatedObjectsJobPool)->Unit(benchmark::kMicrosecond)->UseRealTime();
