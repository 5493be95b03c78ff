// Throughput of the conversion kernels over runs of vertex elements: the
// decoders widen compact components to floats, the encoders go the other
// way. Each kernel is a plain loop over every component of the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/animation/modifier/PConversionKernels.h"

using namespace Zaviz;

namespace {

constexpr uint32_t kElements = 65536;

void runKernel(benchmark::State& state, const PConversionKernel& kernel, uint32_t inputBytes,
               uint32_t outputBytes)
{
    std::vector<uint8_t> input(size_t(kElements) * inputBytes);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> output(size_t(kElements) * outputBytes);
    const void* inputs[] = {input.data()};
    void* outputs[] = {output.data()};
    PModifierStreamCall call = {nullptr, 0};
    for (auto _ : state) {
        kernel.kernel(nullptr, kElements, inputs, outputs, &call);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}

void BM_DecodeUByte4(benchmark::State& state)
{
    runKernel(state, getDecoderKernel(3), 4, 16);
}
void BM_DecodeShort3(benchmark::State& state)
{
    runKernel(state, getDecoderKernel(10), 6, 12);
}
void BM_DecodeHalf2(benchmark::State& state)
{
    runKernel(state, getDecoderKernel(13), 4, 8);
}
void BM_Decode11_11_10(benchmark::State& state)
{
    runKernel(state, getDecoderKernel(16), 4, 12);
}
void BM_EncodeHalf2(benchmark::State& state)
{
    runKernel(state, getEncoderKernel(1), 8, 4);
}

} // namespace

BENCHMARK(BM_DecodeUByte4);
BENCHMARK(BM_DecodeShort3);
BENCHMARK(BM_DecodeHalf2);
BENCHMARK(BM_Decode11_11_10);
BENCHMARK(BM_EncodeHalf2);
