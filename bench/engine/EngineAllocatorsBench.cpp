// The block pool and the string heap against malloc/free on the same
// allocation pattern: a working set of small blocks in which every step frees
// one and allocates another. The *_vs_malloc counters are medians of the time
// ratios of alternated pairs taken in this process (below 1: faster than
// malloc).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/memory/PBlockPool.h"
#include "engine/core/memory/PStringHeap.h"

namespace {

constexpr size_t kWorkingSet = 4096;
constexpr size_t kSteps = 1 << 16;

// Deterministic slot order shared by every allocator.
std::vector<uint32_t> slotOrder()
{
    std::vector<uint32_t> order(kSteps);
    uint32_t state = 12345;
    for (uint32_t& slot : order) {
        state = state * 1664525u + 1013904223u;
        slot = (state >> 8) % kWorkingSet;
    }
    return order;
}

// Request sizes of engine names: 8 to 71 bytes.
size_t sizeFor(uint32_t slot)
{
    return 8 + (slot * 7) % 64;
}

template <class Allocate, class Free>
double runPattern(const std::vector<uint32_t>& order, Allocate allocate, Free free)
{
    std::vector<void*> slots(kWorkingSet);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kWorkingSet; ++i)
        slots[i] = allocate(sizeFor(i));
    for (uint32_t slot : order) {
        free(slots[slot]);
        slots[slot] = allocate(sizeFor(slot));
        static_cast<char*>(slots[slot])[0] = 1;
    }
    for (void* block : slots)
        free(block);
    const auto end = std::chrono::steady_clock::now();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(end - start).count();
}

double runMalloc(const std::vector<uint32_t>& order)
{
    return runPattern(
        order, [](size_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

double runBlockPool(const std::vector<uint32_t>& order)
{
    Zaviz::PBlockPool pool(80, 256, "Bench");
    return runPattern(
        order, [&pool](size_t) { return pool.allocate(); }, [&pool](void* block) { pool.free(block); });
}

double runStringHeap(const std::vector<uint32_t>& order)
{
    Zaviz::PStringHeap::initialise(10240);
    const double seconds = runPattern(
        order, [](size_t size) { return static_cast<void*>(Zaviz::PStringHeap::allocate(size)); },
        [](void* block) { Zaviz::PStringHeap::free(static_cast<char*>(block)); });
    Zaviz::PStringHeap::terminate();
    return seconds;
}

void BM_Malloc(benchmark::State& state)
{
    const auto order = slotOrder();
    for (auto _ : state)
        benchmark::DoNotOptimize(runMalloc(order));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs of the allocator and of malloc alternate (which goes first swaps from
// pair to pair), so that both see the same machine; the counter is the median
// of the pairs' ratios, over at least kLeastPairs pairs. The first pair (a
// cold heap for both) is printed apart and left out of the median.
constexpr size_t kLeastPairs = 11;

void compareWithMalloc(benchmark::State& state, double (*run)(const std::vector<uint32_t>&),
                       const char* counter)
{
    const auto order = slotOrder();
    const auto pair = [&](size_t index, double* measured, double* reference) {
        if (index % 2) {
            *reference = runMalloc(order);
            *measured = run(order);
        } else {
            *measured = run(order);
            *reference = runMalloc(order);
        }
    };
    double coldMeasured = 0, coldReference = 0;
    pair(0, &coldMeasured, &coldReference);
    std::vector<double> ratios, times, references;
    for (auto _ : state) {
        double measured = 0, reference = 0;
        pair(ratios.size() + 1, &measured, &reference);
        ratios.push_back(measured / reference);
        times.push_back(measured);
        references.push_back(reference);
    }
    while (ratios.size() < kLeastPairs) {
        double measured = 0, reference = 0;
        pair(ratios.size() + 1, &measured, &reference);
        ratios.push_back(measured / reference);
        times.push_back(measured);
        references.push_back(reference);
    }
    state.counters[counter] = median(ratios);
    state.counters["first_pair_vs_malloc"] = coldMeasured / coldReference;
    state.counters["pairs"] = double(ratios.size());
    state.counters["allocator_us"] = median(times) * 1e6;
    state.counters["malloc_us"] = median(references) * 1e6;
}

void BM_BlockPool(benchmark::State& state)
{
    compareWithMalloc(state, runBlockPool, "pool_vs_malloc");
}

void BM_StringHeap(benchmark::State& state)
{
    compareWithMalloc(state, runStringHeap, "string_heap_time_vs_malloc");
}

} // namespace

BENCHMARK(BM_Malloc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringHeap)->Unit(benchmark::kMicrosecond);
