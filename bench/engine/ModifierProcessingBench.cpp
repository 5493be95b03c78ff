// The built-in vertex kernels over 1,000,000 vertices, each kernel on its
// own (vertices per second); the skin and light kernels against the memory
// bandwidth limit measured in the same run: a plain streaming pass that
// reads and writes the same bytes as the kernel, the ratio of the medians of
// 9 alternated pairs, taken after the kernel's results were checked bit for
// bit against a scalar reference of the same operations. Then the "transformLight" network drawn over
// the same vertices split into 64 instances: inline on this thread, then as
// jobs on a batch pool with one worker per core. The job run reports its
// speed-up over the inline one.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/animation/modifier/PModifierEngine.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/animation/modifier/PVertexKernels.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

using namespace Zaviz;

namespace {

constexpr uint32_t kVertices = 1000000;
constexpr uint32_t kInstances = 64;
// Rounded up so that the instances together hold at least kVertices; here 1000000 / 64 is exactly
// 15625. Code that counts drawn vertices multiplies back by kInstances rather than using
// kVertices.
constexpr uint32_t kPerInstance = (kVertices + kInstances - 1) / kInstances;

// Creates an object of type T and adds it to the database, aborting if either step fails, so
// callers use the result without a null check. The cast relies on the descriptor being T's own.
template <class T> T* make(PDatabase* database, const std::string& name)
{
    PResult result = P_OK;
    PObject* object = database->createObject(T::classDescriptor(), name.c_str(), &result);
    if (!object || database->addObject(object) != P_OK)
        std::abort();
    return static_cast<T*>(object);
}

void startEngine()
{
    // The static initialiser runs once however many callers there are. The && chain fixes the
    // order, both hooks before initialise(), and stops at the first failure.
    static const bool started = [] {
        return PRenderEngine::addHooks() == P_OK && PModifierEngine::addHooks() == P_OK &&
               initialise() == P_OK;
    }();
    if (!started)
        std::abort();
}

// --- Kernels on their own -----------------------------------------------------------------

struct KernelData {
    // The output buffers are shared: the screen transform and light kernels both write out4. A
    // benchmark that checks results must therefore run its own kernel first and compare before
    // anything else writes there.
    std::vector<float> positions, normals, weights, out4, out3a, out3b;
    std::vector<uint8_t> indices, skin;
    float matrix[16];
    float lights[28];

    KernelData()
        : positions(3 * kVertices), normals(3 * kVertices), weights(4 * kVertices), out4(4 * kVertices),
          out3a(3 * kVertices), out3b(3 * kVertices), indices(4 * kVertices)
    {
        // Positions repeat with periods 101, 37 and 13. Only z of each normal is set, the vectors
        // having started at zero, which gives (0, 0, 1). The four weights add up to 1, and the
        // joint indices wrap below 16: vertex 14 gets 14, 15, 0, 1.
        for (uint32_t i = 0; i < kVertices; ++i) {
            positions[3 * i] = float(i % 101) * 0.01f;
            positions[3 * i + 1] = float(i % 37) * 0.02f;
            positions[3 * i + 2] = float(i % 13) * 0.03f;
            normals[3 * i + 2] = 1.0f;
            for (uint32_t k = 0; k < 4; ++k) {
                weights[4 * i + k] = 0.25f;
                indices[4 * i + k] = uint8_t((i + k) % 16);
            }
        }
        // Indices 0, 5, 10 and 15 are the diagonal and get 1; the others get small values, so no
        // term of the transform drops out except by a zero input. The translation is in 12 to 14:
        // 0.12, 0.13, 0.14.
        for (int k = 0; k < 16; ++k)
            matrix[k] = (k % 5 == 0) ? 1.0f : 0.01f * float(k);
        // Laid out as referenceLight reads it: four x, four y and four z of the light positions,
        // then four colours of four floats, 12 + 16 = 28. The values run from 0.5 to 1.1.
        for (int k = 0; k < 28; ++k)
            lights[k] = 0.1f * float(k % 7) + 0.5f;
        // The skin block starts with the joint count, and its matrices follow from
        // kSkinHeaderBytes at 64 bytes each, so joint 3 begins 192 bytes after the header. The
        // size comes from skinDataSize, which must be given the same count as is stored.
        const uint32_t joints = 16;
        skin.assign(PVertexKernels::skinDataSize(joints), 0);
        std::memcpy(skin.data(), &joints, sizeof(joints));
        for (uint32_t j = 0; j < joints; ++j)
            std::memcpy(skin.data() + PVertexKernels::kSkinHeaderBytes + 64 * j, matrix, 64);
    }
};

// Built on first use and then shared, so the cost of filling the arrays is paid once and outside
// the timed loops.
KernelData& kernelData()
{
    static KernelData data;
    return data;
}

// The matrix goes in as the kernel's constant block; each three-float position yields four floats.
void BM_ScreenTransformKernel(benchmark::State& state)
{
    KernelData& d = kernelData();
    const void* inputs[] = {d.positions.data()};
    void* outputs[] = {d.out4.data()};
    for (auto _ : state) {
        PVertexKernels::screenTransform(d.matrix, kVertices, inputs, outputs, nullptr);
        benchmark::DoNotOptimize(d.out4.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

// Inputs go in a fixed order, positions, normals, weights, indices, and outputs as positions then
// normals. The kernel sees untyped pointers, so a swapped pair would compile and read the wrong
// data.
void BM_SkinKernel(benchmark::State& state)
{
    KernelData& d = kernelData();
    const void* inputs[] = {d.positions.data(), d.normals.data(), d.weights.data(), d.indices.data()};
    void* outputs[] = {d.out3a.data(), d.out3b.data()};
    for (auto _ : state) {
        PVertexKernels::skin(d.skin.data(), kVertices, inputs, outputs, nullptr);
        benchmark::DoNotOptimize(d.out3a.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

void BM_BasicLightKernel(benchmark::State& state)
{
    KernelData& d = kernelData();
    const void* inputs[] = {d.positions.data(), d.normals.data()};
    void* outputs[] = {d.out4.data()};
    for (auto _ : state) {
        PVertexKernels::basicLight(d.lights, kVertices, inputs, outputs, nullptr);
        benchmark::DoNotOptimize(d.out4.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

// --- Against the memory bandwidth ----------------------------------------------------------------

struct Bytes {
    const void* data;
    size_t size;
};

// The bandwidth limit: every input byte read and every output byte written
// once, 16 bytes at a time, with no work between. Like the kernels, it goes
// through all the streams together, a block of elements at a time.
void streamReadWrite(const std::vector<Bytes>& inputs, const std::vector<Bytes>& outputs)
{
    constexpr size_t kBlock = 4096; // bytes of a 16-byte-element stream per step
    // 256 elements a step. A block is counted in elements rather than bytes so that streams of
    // different widths advance together: 3072 bytes of a 12-byte stream go with 1024 of a 4-byte
    // one.
    const size_t elementsPerStep = kBlock / 16;
    const size_t elements = kVertices;
    __m128 acc = _mm_setzero_ps();
    for (size_t first = 0; first < elements; first += elementsPerStep) {
        // The last step is shorter: 1000000 = 3906 * 256 + 64. Even 64 elements of 4 bytes fill
        // whole 16-byte loads, so no stream leaves a tail.
        const size_t count = std::min(elementsPerStep, elements - first);
        for (const Bytes& in : inputs) {
            // The element size is derived from the total, so each stream must hold exactly
            // kVertices elements: 12000000 bytes give 12.
            const size_t perElement = in.size / elements;
            const float* f =
                reinterpret_cast<const float*>(static_cast<const uint8_t*>(in.data) + first * perElement);
            for (size_t i = 0; i + 16 <= count * perElement; i += 16, f += 4)
                acc = _mm_or_ps(acc, _mm_loadu_ps(f));
        }
        for (const Bytes& out : outputs) {
            const size_t perElement = out.size / elements;
            // The stores replace the kernel's results, which is why the benchmarks compare against
            // the references before they start timing.
            float* f = reinterpret_cast<float*>(static_cast<uint8_t*>(const_cast<void*>(out.data)) +
                                                first * perElement);
            for (size_t i = 0; i + 16 <= count * perElement; i += 16, f += 4)
                _mm_storeu_ps(f, acc);
        }
    }
    benchmark::DoNotOptimize(acc);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times a single run; a pass over a million vertices needs no repeats to be measurable. The
// clobber counts the writes as used, so they cannot be dropped.
template <class Run> double timeRun(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Kernel, stream, kernel, ... 9 pairs; the counter is the bandwidth pass's
// median time over the kernel's (1.0: the kernel moves its bytes as fast as
// the machine can move them).
template <class Kernel>
void againstBandwidth(benchmark::State& state, const char* counter, Kernel kernel,
                      const std::vector<Bytes>& inputs, const std::vector<Bytes>& outputs)
{
    constexpr int kPairs = 9;
    // Input and output bytes of one run. Skinning moves 44 bytes in and 24 out per vertex, 68 MB
    // in all; lighting moves 24 in and 16 out, 40 MB.
    size_t bytes = 0;
    for (const Bytes& b : inputs)
        bytes += b.size;
    for (const Bytes& b : outputs)
        bytes += b.size;
    std::vector<double> ours, stream;
    for (auto _ : state) {
        // One untimed run of each, so that the first pair does not pay for cold caches.
        kernel();
        streamReadWrite(inputs, outputs);
        // Alternating the two spreads a slow drift of the machine, such as a clock change, over
        // both sets of samples instead of one.
        for (int pair = 0; pair < kPairs; ++pair) {
            ours.push_back(timeRun(kernel));
            stream.push_back(timeRun([&] { streamReadWrite(inputs, outputs); }));
        }
    }
    // Decimal gigabytes: 68 MB in 10 ms is 6.8 GB/s. Both rates use the same byte count, so the
    // ratio of times below equals kernel_GBps over bandwidth_GBps.
    state.counters["kernel_GBps"] = double(bytes) / median(ours) * 1e-9;
    state.counters["bandwidth_GBps"] = double(bytes) / median(stream) * 1e-9;
    state.counters[counter] = median(stream) / median(ours);
}

// Scalar references doing the kernels' operations in the kernels' order.
float transformedComponent(const float* m, const float* p, uint32_t c, bool point)
{
    const float v = (p[0] * m[c] + p[1] * m[4 + c]) + p[2] * m[8 + c];
    return point ? v + m[12 + c] : v;
}

void referenceSkin(const uint8_t* block, uint32_t count, const float* p, const float* n, const float* w,
                   const uint8_t* idx, float* outP, float* outN)
{
    uint32_t joints = 0;
    std::memcpy(&joints, block, sizeof(joints));
    const float* matrices = reinterpret_cast<const float*>(block + PVertexKernels::kSkinHeaderBytes);
    for (uint32_t i = 0; i < count; ++i) {
        const float* m[4];
        // An index above the joint count is pulled down to the count itself, so 200 with 16 joints
        // would select slot 16. The indices of KernelData stop at 15 and pass unchanged.
        for (uint32_t j = 0; j < 4; ++j)
            m[j] = matrices + 16u * std::min<uint32_t>(idx[4 * i + j], joints);
        for (uint32_t c = 0; c < 3; ++c) {
            // The sum starts from the first joint's term instead of zero and adds joints 1, 2 and
            // 3 in turn. Another order could round differently and fail the bitwise comparison.
            float sum = w[4 * i] * transformedComponent(m[0], p + 3 * i, c, true);
            for (uint32_t j = 1; j < 4; ++j)
                sum = sum + w[4 * i + j] * transformedComponent(m[j], p + 3 * i, c, true);
            outP[3 * i + c] = sum;
            // The normal follows the first joint's matrix alone, without weights or translation,
            // and is not normalised again.
            outN[3 * i + c] = transformedComponent(m[0], n + 3 * i, c, false);
        }
    }
}

void referenceLight(const float* d, uint32_t count, const float* p, const float* n, float* out)
{
    for (uint32_t i = 0; i < count; ++i, p += 3, n += 3, out += 4) {
        float e[4];
        for (uint32_t k = 0; k < 4; ++k) {
            // Structure of arrays: light k has its x at k, its y at 4 + k and its z at 8 + k.
            const float dx = d[k] - p[0], dy = d[4 + k] - p[1], dz = d[8 + k] - p[2];
            // The reciprocal square root instruction is an approximation whose bits may differ
            // between processors, so the reference uses it too; 1 / sqrt would not match bit for
            // bit.
            const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss((dz * dz + dy * dy) + dx * dx)));
            const float v = ((dz * r) * n[2] + (dy * r) * n[1]) + (dx * r) * n[0];
            // Lights behind the surface give 0. So does a NaN, which fails the comparison: a
            // vertex exactly at the light has 0 times infinity here.
            e[k] = v > 0.0f ? v : 0.0f;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            // Adds from light 3 down to light 0, an order the comparison depends on. Only the
            // upper side is clamped, at 1, and the fourth component is treated like the other
            // three.
            const float sum = ((d[24 + c] * e[3] + d[20 + c] * e[2]) + d[16 + c] * e[1]) + d[12 + c] * e[0];
            out[c] = sum < 1.0f ? sum : 1.0f;
        }
    }
}

void BM_SkinAgainstBandwidth(benchmark::State& state)
{
    KernelData& d = kernelData();
    const void* inputs[] = {d.positions.data(), d.normals.data(), d.weights.data(), d.indices.data()};
    void* outputs[] = {d.out3a.data(), d.out3b.data()};
    // The same closure serves the check and the timing, so what is measured is the call that was
    // verified.
    auto kernel = [&] { PVertexKernels::skin(d.skin.data(), kVertices, inputs, outputs, nullptr); };
    kernel();
    std::vector<float> wantP(3 * kVertices), wantN(3 * kVertices);
    referenceSkin(d.skin.data(), kVertices, d.positions.data(), d.normals.data(), d.weights.data(),
                  d.indices.data(), wantP.data(), wantN.data());
    // A bitwise comparison of both outputs: a difference in the last bit of one float skips the
    // benchmark, so no speed is reported for results that do not match.
    if (std::memcmp(wantP.data(), d.out3a.data(), 12 * size_t(kVertices)) != 0 ||
        std::memcmp(wantN.data(), d.out3b.data(), 12 * size_t(kVertices)) != 0) {
        state.SkipWithError("the skin kernel differs from its reference");
        return;
    }
    // Byte sizes per vertex: three floats are 12, four weights 16, four byte indices 4. They must
    // agree with the arrays, because the streaming pass derives its steps from them.
    againstBandwidth(state, "skin_vs_bandwidth", kernel,
                     {{d.positions.data(), 12 * size_t(kVertices)},
                      {d.normals.data(), 12 * size_t(kVertices)},
                      {d.weights.data(), 16 * size_t(kVertices)},
                      {d.indices.data(), 4 * size_t(kVertices)}},
                     {{d.out3a.data(), 12 * size_t(kVertices)}, {d.out3b.data(), 12 * size_t(kVertices)}});
    // 1 where the kernel worked in 128-bit registers with AVX's encoding
    // (the processor's floating-point units being 128 bits wide).
    state.counters["skin128"] = PVertexKernels::skin128() ? 1.0 : 0.0;
}

void BM_LightAgainstBandwidth(benchmark::State& state)
{
    KernelData& d = kernelData();
    // Normals that vary, so that lights fall on both sides.
    std::vector<float> normals(3 * kVertices);
    // Components run from -11 to 11 times 0.09, that is -0.99 to 0.99. The cast to a signed type
    // comes before the subtraction, as 0 - 11 would wrap around in unsigned arithmetic. The
    // normals are not unit length, and the reference uses them as they are.
    for (uint32_t i = 0; i < 3 * kVertices; ++i)
        normals[i] = float(int32_t(i % 23) - 11) * 0.09f;
    const void* inputs[] = {d.positions.data(), normals.data()};
    void* outputs[] = {d.out4.data()};
    auto kernel = [&] { PVertexKernels::basicLight(d.lights, kVertices, inputs, outputs, nullptr); };
    kernel();
    std::vector<float> want(4 * kVertices);
    referenceLight(d.lights, kVertices, d.positions.data(), normals.data(), want.data());
    if (std::memcmp(want.data(), d.out4.data(), 16 * size_t(kVertices)) != 0) {
        state.SkipWithError("the light kernel differs from its reference");
        return;
    }
    againstBandwidth(state, "light_vs_bandwidth", kernel,
                     {{d.positions.data(), 12 * size_t(kVertices)}, {normals.data(), 12 * size_t(kVertices)}},
                     {{d.out4.data(), 16 * size_t(kVertices)}});
    // The register width the kernels ran at (512 where the processor has AVX-512).
    state.counters["vector_bits"] = double(PVertexKernels::vectorBits());
}

// --- The network over many instances ---------------------------------------------------------

struct Scene {
    PDatabase* database = nullptr;
    PCameraNode* camera = nullptr;
    PTraversalContext context;
    PNode* lights[1] = {};
    std::vector<PModifierNetworkInstance*> instances;
    std::vector<std::vector<uint8_t>> memory;
};

// Built once on first use and never deleted, so both network benchmarks draw the same meshes and
// the objects remain valid until the process ends. The engine is started first, before the
// database and the objects in it are created.
Scene& scene()
{
    static Scene* made = [] {
        startEngine();
        auto* s = new Scene();
        PResult result = P_OK;
        s->database = PDatabase::lookupDatabase(PDatabase::createDatabase("ModifierBench", "", &result));
        if (!s->database)
            std::abort();
        s->database->setLoaded();
        PDatabase* db = s->database;
        PShaderGroup* group = make<PShaderGroup>(db, "screenGroup");
        // The material takes two streams, screen position and colour. They are declared on the
        // group before the shader instance is created from it.
        if (group->setParameterStreamCount(2) != P_OK ||
            group->setParameterStream(0, "ScreenVertex", PRenderDataType::screenVertex()) != P_OK ||
            group->setParameterStream(1, "Color", PRenderDataType::color()) != P_OK)
            std::abort();
        PShaderInstance* material = createShaderInstance(db, "screenMaterial", group, &result);
        s->camera = make<PCameraNode>(db, "camera");
        s->camera->updateViewProjection();
        PLightNode* light = make<PLightNode>(db, "light");
        Matrix4 lightWorld = Matrix4::constructIdentity();
        // An identity with its last column replaced, which places the light at (0, 3, 3).
        lightWorld.col[3] = Vector4::constructXYZW(0, 3, 3, 1);
        light->setWorldMatrix(lightWorld);
        s->lights[0] = light;
        s->context.lightCount = 1;
        s->context.lights = s->lights;
        // Position then normal, three floats each, interleaved: this order is what lets the fill
        // loop below copy six floats per vertex in one go.
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float3"), PRenderDataType::vertex()},
            {getDataTypeIndex("float3"), PRenderDataType::normal()}};
        for (uint32_t n = 0; n < kInstances; ++n) {
            const std::string suffix = std::to_string(n);
            PRenderDataSource* source = make<PRenderDataSource>(db, "mesh" + suffix);
            if (source->createInterleavedStreams(2, streams, kPerInstance) != P_OK)
                std::abort();
            uint8_t* data = static_cast<uint8_t*>(source->getStream(0)->getStreamData());
            // The step between vertices is read from the data block, not taken to be 24 bytes, so
            // padding between vertices would be skipped correctly.
            const uint32_t stride = source->getStream(0)->getDataBlock()->getStream(0)->stride;
            for (uint32_t i = 0; i < kPerInstance; ++i) {
                const float v[6] = {
                    float(i % 101) * 0.01f, float(i % 37) * 0.02f, float(i % 13) * 0.03f, 0.0f, 0.0f, 1.0f};
                std::memcpy(data + i * stride, v, 24);
            }
            auto* instance = make<PModifierNetworkInstance>(db, "lit" + suffix);
            auto* node = make<PRenderNode>(db, "node" + suffix);
            // The chain attaches source, network, material and node in that order and stops at the
            // first failure. isCompiled() comes last because it can only be judged once the parts
            // are attached.
            if (instance->addSource(source, nullptr) != P_OK ||
                instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(1), true) != P_OK ||
                instance->setShaderInstance(material, true) != P_OK ||
                node->addRenderInstance(instance) != P_OK || !instance->isCompiled())
                std::abort();
            node->setTraversalContext(&s->context);
            s->instances.push_back(instance);
            // The size is read after the instance is known to be compiled. emplace_back with a
            // number creates a vector of that many zero bytes.
            s->memory.emplace_back(instance->memorySizeForProcess);
        }
        return s;
    }();
    return *made;
}

// Seconds per frame, carried from one benchmark to the next. Zero means not measured yet; when
// only the job benchmark runs, g_inlineSeconds stays 0 and no speed-up is reported.
double g_inlineSeconds = 0.0;
double g_jobSeconds = 0.0;
unsigned g_workers = 0;

void printSpeedUp()
{
    if (g_inlineSeconds > 0.0 && g_jobSeconds > 0.0)
        std::printf(
            "Modifier processing: %u vertices in %u instances, %u workers: inline %.0f vertices/s, jobs "
            "%.0f vertices/s, speed-up %.2fx\n",
            kVertices, kInstances, g_workers, double(kInstances * kPerInstance) / g_inlineSeconds,
            double(kInstances * kPerInstance) / g_jobSeconds, g_inlineSeconds / g_jobSeconds);
}

// Draws all instances once per iteration and returns the mean seconds per frame, or 0 if no frame
// ran, which the callers treat as no result. The same loop serves inline and job runs; the mode is
// whatever initModifierNetworkJobsOn was last given.
double drawFrames(benchmark::State& state, Scene& s)
{
    uint32_t traversal = 1;
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PArenaAllocator::beginFrame();
        // Raised before use, so the first frame is traversal 2 and no two frames of a run share a
        // number.
        ++traversal;
        for (uint32_t n = 0; n < kInstances; ++n) {
            s.instances[n]->prepare(traversal, s.camera);
            if (!s.instances[n]->processImmediate(nullptr, s.memory[n].data(), nullptr))
                std::abort();
        }
        // Kicked once, after all 64 instances have been submitted and before any is finished.
        PModifierNetworkInstance::kickModifierNetworkJobs();
        // Every instance is finished before the next frame starts, because that frame writes into
        // the same memory buffers.
        for (uint32_t n = 0; n < kInstances; ++n) {
            if (!s.instances[n]->finishProcessing(nullptr))
                std::abort();
        }
        benchmark::DoNotOptimize(s.memory.back().data());
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(int64_t(frames) * kInstances * kPerInstance);
    return frames ? seconds / double(frames) : 0.0;
}

void BM_TransformLightInline(benchmark::State& state)
{
    Scene& s = scene();
    PModifierNetworkInstance::initModifierNetworkJobsOn(nullptr);
    // The library may call this function several times while it looks for an iteration count; the
    // last call's time is the one kept.
    g_inlineSeconds = drawFrames(state, s);
}

void BM_TransformLightJobs(benchmark::State& state)
{
    Scene& s = scene();
    // hardware_concurrency() may return 0 when the count is unknown, and the pool then gets one
    // worker.
    const unsigned cores = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
    auto* pool = new PThreadPoolQueued(cores, 2 * kInstances);
    // The workers are started before the pool is handed over, and the last test confirms that jobs
    // are really in use; otherwise an inline run could be reported as a job run.
    if (pool->startWorkers(PModifierNetworkInstance::kWorkAreaSize + 128, 256 * 1024) != P_OK ||
        PModifierNetworkInstance::initModifierNetworkJobsOn(pool) != P_OK ||
        !PModifierNetworkInstance::usesModifierNetworkJobs()) {
        state.SkipWithError("the batch pool did not start");
        delete pool;
        return;
    }
    const double seconds = drawFrames(state, s);
    // The pool is detached before it is deleted, so that later processing does not reach a
    // destroyed pool.
    PModifierNetworkInstance::initModifierNetworkJobsOn(nullptr);
    delete pool;
    state.counters["workers"] = double(cores);
    if (seconds > 0.0 && g_inlineSeconds > 0.0) {
        state.counters["speedup"] = g_inlineSeconds / seconds;
        // g_jobSeconds is 0 only until the first measured call, so the exit handler is registered
        // once even if the library calls this function repeatedly. The handler reads the globals
        // at exit and so prints the last values.
        if (g_jobSeconds == 0.0)
            std::atexit(printSpeedUp);
        g_jobSeconds = seconds;
        g_workers = cores;
    }
}

} // namespace

BENCHMARK(BM_ScreenTransformKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BasicLightKernel)->Unit(benchmark::kMillisecond);
// A single iteration, as againstBandwidth already takes its 9 pairs inside one.
BENCHMARK(BM_SkinAgainstBandwidth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LightAgainstBandwidth)->Unit(benchmark::kMillisecond)->Iterations(1);
// Registered ahead of the job run, which divides the inline time by its own.
BENCHMARK(BM_TransformLightInline)->Unit(benchmark::kMillisecond);
// Real time, because the work happens on pool threads and the CPU time of this thread would leave
// it out.
BENCHMARK(BM_TransformLightJobs)->Unit(benchmark::kMillisecond)->UseRealTime();
