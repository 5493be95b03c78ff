// Sorting a frame's render queue: inserting N keys into a render list (one
// unbalanced tree insertion each, nodes from the list's pool) and flattening
// it into key order. Keys mimic a frame: a few dozen material keys over
// spread depths. The second run reuses the pool's chunks, as every frame
// after the first does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/render/queue/PRenderList.h"

namespace {

std::vector<uint64_t> frameKeys(uint32_t count)
{
    std::vector<uint64_t> keys(count);
    uint32_t seed = 2463534242u;
    for (uint64_t& key : keys) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        key = (uint64_t(seed % 40) << 32) | (seed >> 8);
    }
    return keys;
}

void BM_RenderListInsertAndFlatten(benchmark::State& state)
{
    const std::vector<uint64_t> keys = frameKeys(uint32_t(state.range(0)));
    Zaviz::PRenderList list;
    for (auto _ : state) {
        for (uint64_t key : keys)
            list.insert(nullptr, key);
        Zaviz::PRenderListSums sums;
        benchmark::DoNotOptimize(list.flatten(sums));
        list.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_RenderListInsertAndFlatten)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
