// Sorting a frame's render queue: inserting N keys into a render list (nodes
// from the list's pool) and flattening it into key order, against
// std::stable_sort of (key, pointer) pairs made from the same input.
// `render_queue_vs_stable_sort_worst` is the largest time ratio (list over
// stable_sort) over 1k to 1M instances in every key order: random, sorted,
// reversed, all equal and depth-ordered. Each ratio is the ratio of the
// medians of 9 alternated pairs, taken after both results were checked
// equal. The list keeps equal keys newest first, so the yardstick sorts the
// pairs in reverse submission order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/render/queue/PRenderList.h"
#include "engine/render/queue/PRenderQueue.h"
#include "engine/render/scene/PRenderInstance.h"

using namespace Zaviz;

namespace {

// An instance that is only queued, never drawn.
class QueuedInstance : public PRenderInstance {
public:
    QueuedInstance() : PRenderInstance(nullptr, nullptr) {}
    bool processImmediate(PRenderInterface*, void*, void*) override { return true; }
    bool finishProcessing(PRenderInterface*) override { return true; }
    bool render(PRenderInterface*) override { return true; }
};

uint32_t nextRandom(uint32_t& seed)
{
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

std::vector<uint64_t> frameKeys(uint32_t count)
{
    std::vector<uint64_t> keys(count);
    uint32_t seed = 2463534242u;
    for (uint64_t& key : keys) {
        const uint32_t random = nextRandom(seed);
        key = (uint64_t(random % 40) << 32) | (random >> 8);
    }
    return keys;
}

enum class KeyOrder { kRandom, kSorted, kReversed, kAllEqual, kDepthOrdered };
const char* const kOrderNames[] = {"random", "sorted", "reversed", "all equal", "depth-ordered"};

std::vector<uint64_t> orderedKeys(uint32_t count, KeyOrder order)
{
    std::vector<uint64_t> keys(count);
    uint32_t seed = 88172645u;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t random = nextRandom(seed);
        switch (order) {
        case KeyOrder::kRandom:
            keys[i] = (uint64_t(random) << 32) | nextRandom(seed);
            break;
        case KeyOrder::kSorted:
            keys[i] = PRenderQueue::opaqueKey(i / 1024, 0, float(i % 1024) + 1.0f);
            break;
        case KeyOrder::kReversed:
            keys[i] = PRenderQueue::sortedKey(float(i) * 0.25f);
            break;
        case KeyOrder::kAllEqual:
            keys[i] = PRenderQueue::opaqueKey(5, 0, 0.0f);
            break;
        case KeyOrder::kDepthOrdered:
            // A walk that meets the scene near to far: a few dozen materials,
            // depths rising with some jitter.
            keys[i] =
                PRenderQueue::opaqueKey(random % 40, 0, float(i) * 0.01f + float(random >> 24) * 0.001f);
            break;
        }
    }
    return keys;
}

struct Case {
    std::vector<uint64_t> keys;
    std::vector<PRenderInstance*> instances;
};

// The list's order, as instances.
void runList(PRenderList& list, const Case& input, std::vector<PRenderInstance*>* out)
{
    const size_t count = input.keys.size();
    for (size_t i = 0; i < count; ++i)
        list.insert(input.instances[i], input.keys[i]);
    PRenderListSums sums;
    PRenderListNode* first = list.flatten(sums);
    benchmark::DoNotOptimize(first);
    if (out)
        for (PRenderListNode* node = first; node; node = node->next())
            out->push_back(node->instance);
    list.clear();
}

void runStableSort(std::vector<std::pair<uint64_t, PRenderInstance*>>& pairs, const Case& input,
                   std::vector<PRenderInstance*>* out)
{
    const size_t count = input.keys.size();
    pairs.resize(count);
    for (size_t i = 0; i < count; ++i)
        pairs[i] = {input.keys[count - 1 - i], input.instances[count - 1 - i]};
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(pairs.data());
    if (out)
        for (const auto& pair : pairs)
            out->push_back(pair.second);
}

template <class Run> double timeRuns(uint32_t repeats, Run run)
{
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t r = 0; r < repeats; ++r)
        run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_RenderQueueAgainstStableSort(benchmark::State& state)
{
    constexpr uint32_t kInstanceCount = 1024;
    constexpr int kPairs = 9;
    // Objects live in pools: these are placed in storage of the benchmark's.
    std::vector<QueuedInstance*> owned;
    std::unique_ptr<unsigned char[]> storage(
        new unsigned char[kInstanceCount * ((sizeof(QueuedInstance) + 15) / 16 * 16) + 64]);
    for (uint32_t i = 0; i < kInstanceCount; ++i) {
        void* at = storage.get() + 64 - reinterpret_cast<uintptr_t>(storage.get()) % 64 +
                   i * ((sizeof(QueuedInstance) + 15) / 16 * 16);
        owned.push_back(::new (at) QueuedInstance());
    }
    double worst = 0;
    for (auto _ : state) {
        worst = 0;
        for (uint32_t count : {1000u, 10000u, 100000u, 1000000u}) {
            // Each timed sample handles at least 200k instances.
            const uint32_t repeats = std::max(1u, 200000u / count);
            for (int order = 0; order < 5; ++order) {
                Case input;
                input.keys = orderedKeys(count, KeyOrder(order));
                for (uint32_t i = 0; i < count; ++i)
                    input.instances.push_back(owned[i % kInstanceCount]);
                PRenderList list;
                std::vector<std::pair<uint64_t, PRenderInstance*>> pairs;
                std::vector<PRenderInstance*> ours, theirs;
                runList(list, input, &ours);
                runStableSort(pairs, input, &theirs);
                if (ours != theirs) {
                    std::fprintf(stderr, "RenderQueueBench: %u %s keys: the list's order differs\n", count,
                                 kOrderNames[order]);
                    std::abort();
                }
                std::vector<double> listTimes, sortTimes;
                for (int pair = 0; pair < kPairs; ++pair) {
                    listTimes.push_back(timeRuns(repeats, [&] { runList(list, input, nullptr); }));
                    sortTimes.push_back(timeRuns(repeats, [&] { runStableSort(pairs, input, nullptr); }));
                }
                const double ratio = median(listTimes) / median(sortTimes);
                std::printf("render queue %7u %-13s: %.3f x stable_sort (%.3f ms a list)\n", count,
                            kOrderNames[order], ratio, median(listTimes) * 1e3 / repeats);
                worst = std::max(worst, ratio);
            }
        }
    }
    state.counters["render_queue_vs_stable_sort_worst"] = worst;
    for (QueuedInstance* instance : owned)
        instance->~QueuedInstance();
}

void BM_RenderListInsertAndFlatten(benchmark::State& state)
{
    const std::vector<uint64_t> keys = frameKeys(uint32_t(state.range(0)));
    PRenderList list;
    for (auto _ : state) {
        for (uint64_t key : keys)
            list.insert(nullptr, key);
        PRenderListSums sums;
        benchmark::DoNotOptimize(list.flatten(sums));
        list.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_RenderQueueAgainstStableSort)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderListInsertAndFlatten)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
