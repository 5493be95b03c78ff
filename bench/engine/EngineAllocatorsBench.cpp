// The block pool and the string heap against malloc/free on the same
// allocation pattern: a working set of small blocks in which every step frees
// one and allocates another. The *_vs_malloc counters are time ratios taken in
// this process (below 1: faster than malloc).
#include <benchmark/benchmark.h>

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

// Times one allocator's run of the pattern and, outside the timing, malloc's
// run of the same pattern, and reports their ratio.
void compareWithMalloc(benchmark::State& state, double (*run)(const std::vector<uint32_t>&),
                       const char* counter)
{
    const auto order = slotOrder();
    double measured = 0, reference = 0;
    for (auto _ : state) {
        measured += run(order);
        state.PauseTiming();
        reference += runMalloc(order);
        state.ResumeTiming();
    }
    state.counters[counter] = measured / reference;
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
