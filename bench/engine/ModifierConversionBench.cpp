// Throughput of the conversion kernels over runs of vertex elements: the
// decoders widen compact components to floats, the encoders go the other
// way. Each kernel is a plain loop over every component of the run. Each
// kernel is also measured against the bandwidth of the same run (here the
// caches': the run fits in them): a streaming pass that reads and writes the
// kernel's bytes, the ratio of the medians of 9 alternated pairs, taken
// after the kernel's floats were checked against the conversion's formula.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/animation/modifier/PConversionKernels.h"
#include "engine/core/math/PHalfFloat.h"

using namespace Zaviz;

namespace {

// Every element size used below, from 4 to 16 bytes, makes a run that is a multiple of 16 bytes,
// so the 16-byte steps of streamReadWrite leave no tail: 65536 * 6 = 393216 = 24576 * 16.
constexpr uint32_t kElements = 65536;

// inputBytes and outputBytes are per element and must match the kernel passed in: the buffers are
// sized from them, while the kernel gets only pointers and an element count.
void runKernel(benchmark::State& state, const PConversionKernel& kernel, uint32_t inputBytes,
               uint32_t outputBytes)
{
    std::vector<uint8_t> input(size_t(kElements) * inputBytes);
    // 37 is odd, so each stretch of 256 bytes holds every byte value once: 11, 48, 85 and so on.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> output(size_t(kElements) * outputBytes);
    const void* inputs[] = {input.data()};
    void* outputs[] = {output.data()};
    PModifierStreamCall call = {nullptr, 0};
    for (auto _ : state) {
        kernel.kernel(nullptr, kElements, inputs, outputs, &call);
        // Publishing the pointer and then clobbering memory makes the compiler treat the written
        // floats as read, so no iteration's stores can be dropped.
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    // Items are elements, not components or bytes, so a four-component element counts the same as
    // a two-component one.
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

// Every byte of the input read and every byte of the output written once,
// 16 bytes at a time, with no work between.
void streamReadWrite(const std::vector<uint8_t>& input, std::vector<uint8_t>& output)
{
    // The loads are OR-ed into a value that is stored below and published at the end; without that
    // use the compiler could remove the reading loop.
    __m128 acc = _mm_setzero_ps();
    for (size_t i = 0; i + 16 <= input.size(); i += 16)
        acc = _mm_or_ps(acc, _mm_loadu_ps(reinterpret_cast<const float*>(input.data() + i)));
    // This overwrites the kernel's floats, so the results must be checked before the first
    // streaming pass.
    for (size_t i = 0; i + 16 <= output.size(); i += 16)
        _mm_storeu_ps(reinterpret_cast<float*>(output.data() + i), acc);
    benchmark::DoNotOptimize(acc);
}

// Takes its own copy to sort, leaving the caller's samples in time order. Needs at least one
// value; of 9 samples it returns index 4, the middle one.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns the seconds of all repeats together, so two results compare directly only when both used
// the same repeat count.
template <class Run> double timeRepeats(uint32_t repeats, Run run)
{
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t r = 0; r < repeats; ++r) {
        run();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// reference turns the bytes of one component into the expected float. It is null for the packed
// format, whose components do not start on byte boundaries and are decoded a word at a time.
struct DecodeCase {
    const char* counter;
    uint32_t index, inputBytes, components;
    float (*reference)(const uint8_t* component);
};

float ubyteReference(const uint8_t* c)
{
    return float(double(*c) / 255.0);
}
float shortReference(const uint8_t* c)
{
    int16_t v;
    std::memcpy(&v, c, 2);
    // Dividing by 32768 maps -32768 to exactly -1.0, while 32767 stays just below 1.0.
    return float(double(v) / 32768.0);
}
float halfReference(const uint8_t* c)
{
    uint16_t v;
    std::memcpy(&v, c, 2);
    return halfToFloat(v);
}

void BM_ConversionAgainstBandwidth(benchmark::State& state)
{
    const DecodeCase cases[] = {{"ubyte4_vs_bandwidth", 3, 4, 4, ubyteReference},
                                {"short3_vs_bandwidth", 10, 6, 3, shortReference},
                                {"half2_vs_bandwidth", 13, 4, 2, halfReference},
                                {"packed_11_11_10_vs_bandwidth", 16, 4, 3, nullptr}};
    constexpr int kPairs = 9;
    constexpr uint32_t kRepeats = 16;
    for (auto _ : state) {
        for (const DecodeCase& c : cases) {
            std::vector<uint8_t> input(size_t(kElements) * c.inputBytes);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = uint8_t(i * 37 + 11);
            std::vector<uint8_t> output(size_t(kElements) * 4 * c.components);
            const void* inputs[] = {input.data()};
            void* outputs[] = {output.data()};
            PModifierStreamCall call = {nullptr, 0};
            const PModifierStreamKernel kernel = getDecoderKernel(c.index).kernel;
            kernel(nullptr, kElements, inputs, outputs, &call);
            const float* got = reinterpret_cast<const float*>(output.data());
            const uint32_t componentBytes = c.inputBytes / c.components;
            // i counts components, not elements: for short3, i = 5 is the third component of
            // element 1 and sits at byte 10.
            for (uint32_t i = 0; i < kElements * c.components; ++i) {
                float want[3];
                if (c.reference) {
                    want[0] = c.reference(input.data() + size_t(i) * componentBytes);
                } else {
                    uint32_t word;
                    std::memcpy(&word, input.data() + size_t(i / 3) * 4, 4);
                    decode11_11_10(word, want);
                    // The word is decoded again for each of its three components: i = 5 reads word
                    // 1 and keeps its component 2.
                    want[0] = want[i % 3];
                }
                // Comparing bits lets NaNs match, which == would never do: the half data contains
                // 0x7C57, a NaN. It also tells -0 from +0.
                if (std::memcmp(&want[0], got + i, 4) != 0) {
                    // The benchmark library allows leaving the loop early only after
                    // SkipWithError.
                    state.SkipWithError(
                        (std::string(c.counter) + ": the kernel differs from its formula").c_str());
                    return;
                }
            }
            std::vector<double> ours, stream;
            for (int pair = 0; pair < kPairs; ++pair) {
                ours.push_back(
                    timeRepeats(kRepeats, [&] { kernel(nullptr, kElements, inputs, outputs, &call); }));
                stream.push_back(timeRepeats(kRepeats, [&] { streamReadWrite(input, output); }));
            }
            // Streaming time over kernel time: 1.0 means the kernel costs no more than moving the
            // bytes, 0.5 that it takes twice as long.
            state.counters[c.counter] = median(stream) / median(ours);
        }
    }
}

} // namespace

BENCHMARK(BM_DecodeUByte4);
BENCHMARK(BM_DecodeShort3);
BENCHMARK(BM_DecodeHalf2);
BENCHMARK(BM_Decode11_11_10);
BENCHMARK(BM_EncodeHalf2);
// One iteration is enough, as it already holds the 9 pairs of every case.
BENCHMARK(BM_ConversionAgainstBandwidth)->Unit(benchmark::kMillisecond)->Iterations(1);
