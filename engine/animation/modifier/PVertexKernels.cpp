#include "engine/animation/modifier/PVertexKernels.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSkeleton.h"
#include "engine/render/scene/PSkinNode.h"

namespace Zaviz {

namespace {

// One cached block per set-up: a new traversal number empties the slot,
// then the key decides.
struct SetUpCache {
    int64_t traversal = -1;
    const void* key0 = nullptr;
    const void* key1 = nullptr;
    void* block = nullptr;
    uint32_t size = 0;

    bool lookup(uint32_t number, const void* first, const void* second, uint32_t* outSize, void** outBlock)
    {
        if (traversal != int64_t(number)) {
            block = nullptr;
            traversal = number;
        }
        if (block && key0 == first && key1 == second) {
            *outSize = size;
            *outBlock = block;
            return true;
        }
        return false;
    }
    void* store(const void* first, const void* second, void* data, uint32_t dataSize)
    {
        key0 = first;
        key1 = second;
        block = data;
        size = dataSize;
        return data;
    }
};

void* failed(uint32_t* size)
{
    *size = 0;
    return nullptr;
}

PVisibleRenderNode* renderNodeOf(PModifierNetworkInstance* instance)
{
    return instance ? instance->getOwnerNode() : nullptr;
}

void* matrixBlock(SetUpCache& cache, uint32_t traversal, const void* node, const void* camera, uint32_t* size,
                  const Matrix4& (*compute)(const PVisibleRenderNode*, const PCameraNode*, Matrix4*),
                  const PVisibleRenderNode* renderNode, const PCameraNode* cameraNode)
{
    void* block = nullptr;
    if (cache.lookup(traversal, node, camera, size, &block))
        return block;
    Matrix4* matrix = static_cast<Matrix4*>(PArenaAllocator::allocate(sizeof(Matrix4)));
    if (!matrix)
        return failed(size);
    compute(renderNode, cameraNode, matrix);
    *size = sizeof(Matrix4);
    return cache.store(node, camera, matrix, sizeof(Matrix4));
}

SetUpCache g_cameraTransform, g_worldMatrix, g_viewProjection, g_worldSkinning, g_localSkinning,
    g_localLights, g_worldLights, g_localMaterialLights, g_worldMaterialLights;

void* lightBlock(SetUpCache& cache, uint32_t traversal, PModifierNetworkInstance* instance, uint32_t* size,
                 bool local)
{
    PVisibleRenderNode* node = renderNodeOf(instance);
    if (!node)
        return failed(size);
    void* block = nullptr;
    if (cache.lookup(traversal, node, nullptr, size, &block))
        return block;
    float* data = static_cast<float*>(PArenaAllocator::allocate(PVertexKernels::kLightDataSize));
    if (!data)
        return failed(size);
    std::memset(data, 0, PVertexKernels::kLightDataSize);

    const Vector3& lo = node->getBoundsMin();
    const Vector3& hi = node->getBoundsMax();
    const Vector4 centre = node->getWorldMatrix().multiplyPoint3(
        Point3::constructXYZ((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f));
    PLightNode* chosen[4];
    float distances[4];
    const PTraversalContext* context = node->getTraversalContext();
    const uint32_t lightCount = context && context->lights ? context->lightCount : 0;
    PLightNode* const* lights = context ? reinterpret_cast<PLightNode* const*>(context->lights) : nullptr;
    PLightNode::selectNearestLights(Vector3::constructXYZ(centre.x, centre.y, centre.z), 4, lightCount,
                                    lights, chosen, distances);
    for (uint32_t k = 0; k < 4; ++k) {
        if (!chosen[k])
            continue;
        Vector4 position = chosen[k]->getWorldMatrix().getCol3();
        if (local)
            position = node->getInverseWorldMatrix().multiplyVector4(position);
        data[k] = position.x;
        data[4 + k] = position.y;
        data[8 + k] = position.z;
        const Vector4& colour = chosen[k]->getColor();
        data[12 + 4 * k] = colour.x;
        data[13 + 4 * k] = colour.y;
        data[14 + 4 * k] = colour.z;
        data[15 + 4 * k] = colour.w;
    }
    *size = PVertexKernels::kLightDataSize;
    return cache.store(node, nullptr, data, PVertexKernels::kLightDataSize);
}

void* materialLightBlock(SetUpCache& cache, SetUpCache& lightCache, uint32_t traversal,
                         PModifierNetworkInstance* instance, PCameraNode* camera, uint32_t* size, bool local)
{
    if (!instance)
        return failed(size);
    void* block = nullptr;
    if (cache.lookup(traversal, instance, nullptr, size, &block))
        return block;
    (void)camera;
    uint32_t lightSize = 0;
    const float* lights =
        static_cast<const float*>(lightBlock(lightCache, traversal, instance, &lightSize, local));
    if (!lights)
        return failed(size);
    float material[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (const PShaderParameterValue* value = instance->findParameterValue("color", 0))
        std::memcpy(material, value->payload.f, sizeof(material));
    float* data = static_cast<float*>(PArenaAllocator::allocate(PVertexKernels::kLightDataSize));
    if (!data)
        return failed(size);
    std::memcpy(data, lights, 12 * sizeof(float));
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < 4; ++c)
            data[12 + 4 * k + c] = material[c] * lights[12 + 4 * k + c];
    }
    *size = PVertexKernels::kLightDataSize;
    return cache.store(instance, nullptr, data, PVertexKernels::kLightDataSize);
}

// --- Vector helpers --------------------------------------------------------------
struct Columns {
    __m128 c0, c1, c2, c3;
};

Columns loadColumns(const float* m)
{
    return {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
}

// M x (x, y, z, 1) with the components broadcast.
inline __m128 transformPoint(const Columns& m, const float* p)
{
    return _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), m.c0), _mm_mul_ps(_mm_set1_ps(p[1]), m.c1)),
                   _mm_mul_ps(_mm_set1_ps(p[2]), m.c2)),
        m.c3);
}

inline __m128 transformVector(const Columns& m, const float* v)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(v[0]), m.c0), _mm_mul_ps(_mm_set1_ps(v[1]), m.c1)),
                      _mm_mul_ps(_mm_set1_ps(v[2]), m.c2));
}

// Exactly twelve bytes written: the next element is never touched.
inline void store3(float* out, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(out + 2, _mm_movehl_ps(v, v));
}

void transformPoints(const void* data, uint32_t count, const void* input, void* output, uint32_t stride)
{
    const Columns m = loadColumns(static_cast<const float*>(data));
    const float* in = static_cast<const float*>(input);
    float* out = static_cast<float*>(output);
    for (uint32_t i = 0; i < count; ++i, in += stride, out += 4)
        _mm_storeu_ps(out, transformPoint(m, in));
}

struct SkinPalette {
    const float* matrices;
    uint32_t jointCount;

    explicit SkinPalette(const void* data)
    {
        uint32_t n = 0;
        std::memcpy(&n, data, sizeof(n));
        jointCount = n;
        matrices = static_cast<const float*>(data) + PVertexKernels::kSkinHeaderBytes / sizeof(float);
    }
    // Joints past the count use the zero matrix after the last joint.
    Columns matrix(uint8_t index) const
    {
        const uint32_t slot = index < jointCount ? index : jointCount;
        return loadColumns(matrices + 16u * slot);
    }
};

// Runs the skinning of one element: position always, normal and tangent
// when given.
inline void skinElement(const SkinPalette& palette, const float* p, const float* n, const float* t,
                        const float* w, const uint8_t* idx, float* outP, float* outN, float* outT)
{
    const Columns s0 = palette.matrix(idx[0]);
    __m128 sum = _mm_mul_ps(_mm_set1_ps(w[0]), transformPoint(s0, p));
    for (uint32_t j = 1; j < 4; ++j)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[j]), transformPoint(palette.matrix(idx[j]), p)));
    store3(outP, sum);
    if (n)
        store3(outN, transformVector(s0, n));
    if (t)
        store3(outT, transformVector(s0, t));
}

// The skinning of a run on the caller's stream layout: positions, then the
// first influence's normals and tangents when given. Without AVX each
// element goes through skinElement; with it either two influences share
// one 256-bit register (skinRunAvxPairs) or an element is worked in 128-bit
// registers (skinRunAvx128), each lane doing the operations skinElement
// does in the same order, so the results are the same bit for bit.
template <bool kNormal, bool kTangent>
void skinRunSse(const SkinPalette& palette, uint32_t count, const float* p, const float* n, const float* t,
                const float* w, const uint8_t* idx, float* outP, float* outN, float* outT)
{
    for (uint32_t i = 0; i < count; ++i)
        skinElement(palette, p + 3 * i, kNormal ? n + 3 * i : nullptr, kTangent ? t + 3 * i : nullptr,
                    w + 4 * i, idx + 4 * i, outP + 3 * i, kNormal ? outN + 3 * i : nullptr,
                    kTangent ? outT + 3 * i : nullptr);
}

// Two influences to a 256-bit register: the quicker form where the
// floating-point units are 256 bits wide.
template <bool kNormal, bool kTangent>
__attribute__((target("avx"))) void
skinRunAvxPairs(const SkinPalette& palette, uint32_t count, const float* p, const float* n, const float* t,
                const float* w, const uint8_t* idx, float* outP, float* outN, float* outT)
{
    const float* matrices = palette.matrices;
    const uint32_t joints = palette.jointCount;
    for (uint32_t i = 0; i < count; ++i, p += 3, w += 4, idx += 4, outP += 3) {
        const float* m[4];
        for (uint32_t j = 0; j < 4; ++j)
            m[j] = matrices + 16u * (idx[j] < joints ? idx[j] : joints);
        const __m256 px = _mm256_broadcast_ss(p), py = _mm256_broadcast_ss(p + 1),
                     pz = _mm256_broadcast_ss(p + 2);
        __m256 pair[2];
        for (uint32_t h = 0; h < 2; ++h) {
            const float* lo = m[2 * h];
            const float* hi = m[2 * h + 1];
            const __m256 c0 = _mm256_loadu2_m128(hi, lo), c1 = _mm256_loadu2_m128(hi + 4, lo + 4),
                         c2 = _mm256_loadu2_m128(hi + 8, lo + 8), c3 = _mm256_loadu2_m128(hi + 12, lo + 12);
            const __m256 q =
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, c0), _mm256_mul_ps(py, c1)),
                                            _mm256_mul_ps(pz, c2)),
                              c3);
            const __m256 weight = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(w[2 * h])),
                                                       _mm_set1_ps(w[2 * h + 1]), 1);
            pair[h] = _mm256_mul_ps(weight, q);
        }
        __m128 sum = _mm_add_ps(_mm256_castps256_ps128(pair[0]), _mm256_extractf128_ps(pair[0], 1));
        sum = _mm_add_ps(sum, _mm256_castps256_ps128(pair[1]));
        sum = _mm_add_ps(sum, _mm256_extractf128_ps(pair[1], 1));
        store3(outP, sum);
        if (kNormal || kTangent) {
            const Columns s0 = loadColumns(m[0]);
            if (kNormal)
                store3(outN + 3 * i, transformVector(s0, n + 3 * i));
            if (kTangent)
                store3(outT + 3 * i, transformVector(s0, t + 3 * i));
        }
    }
}

// Hides a register's origin from the compiler, which would otherwise turn
// the shuffles of a loaded vector back into one broadcast load per lane.
__attribute__((target("avx"))) inline __m128 inRegister(__m128 v)
{
    __asm__("" : "+x"(v));
    return v;
}

// The three floats of a float3 element, each in all four lanes. kExact
// reads exactly the element's twelve bytes; otherwise sixteen bytes are
// read at once (the next element's first float too) and spread by shuffles.
template <bool kExact>
__attribute__((target("avx"))) inline void splat3(const float* v, __m128& x, __m128& y, __m128& z)
{
    if (kExact) {
        x = _mm_broadcast_ss(v);
        y = _mm_broadcast_ss(v + 1);
        z = _mm_broadcast_ss(v + 2);
    } else {
        const __m128 all = inRegister(_mm_loadu_ps(v));
        x = _mm_permute_ps(all, 0x00);
        y = _mm_permute_ps(all, 0x55);
        z = _mm_permute_ps(all, 0xAA);
    }
}

// kExact writes exactly twelve bytes; otherwise sixteen, the last four
// landing on the next element's first float, which is written after.
template <bool kExact> __attribute__((target("avx"))) inline void put3(float* out, __m128 v)
{
    if (kExact)
        store3(out, v);
    else
        _mm_storeu_ps(out, v);
}

template <bool kWithin> inline const float* jointMatrix(const float* matrices, uint32_t joints, uint8_t index)
{
    return matrices + 16u * (kWithin || index < joints ? index : joints);
}

// One element in 128-bit registers with VEX encoding, in skinElement's
// order of operations (so bit for bit its results): the four influences one
// after another, each column product its own multiply, the columns read as
// memory operands. Two 128-bit halves in one 256-bit register cost as much
// as two 128-bit operations where the floating-point units are 128 bits
// wide, and putting the halves together costs shuffles, so the wider
// registers are not used. The matrices' addresses come first, as the
// reads hang on them. kWithin: every index names a joint, so none is
// compared with the joint count (the compare and select lie between the
// index's read and the matrix reads; without them the kernel runs about a
// tenth faster). kExact for the run's last element (see splat3 and put3).
template <bool kNormal, bool kTangent, bool kWithin, bool kExact>
__attribute__((target("avx"))) inline void
skinElementAvx(const float* matrices, uint32_t joints, const float* p, const float* n, const float* t,
               const float* w, const uint8_t* idx, float* outP, float* outN, float* outT)
{
    const float* m[4];
    for (uint32_t j = 0; j < 4; ++j)
        m[j] = jointMatrix<kWithin>(matrices, joints, idx[j]);
    __m128 px, py, pz, weight[4];
    splat3<kExact>(p, px, py, pz);
    for (uint32_t j = 0; j < 4; ++j)
        weight[j] = _mm_broadcast_ss(w + j);
    const __m128 c0 = _mm_loadu_ps(m[0]), c1 = _mm_loadu_ps(m[0] + 4), c2 = _mm_loadu_ps(m[0] + 8);
    __m128 sum = _mm_mul_ps(
        weight[0],
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(px, c0), _mm_mul_ps(py, c1)), _mm_mul_ps(pz, c2)),
                   _mm_loadu_ps(m[0] + 12)));
    for (uint32_t j = 1; j < 4; ++j) {
        const float* mj = m[j];
        const __m128 q = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, _mm_loadu_ps(mj)), _mm_mul_ps(py, _mm_loadu_ps(mj + 4))),
                       _mm_mul_ps(pz, _mm_loadu_ps(mj + 8))),
            _mm_loadu_ps(mj + 12));
        sum = _mm_add_ps(sum, _mm_mul_ps(weight[j], q));
    }
    put3<kExact>(outP, sum);
    __m128 x, y, z;
    if (kNormal) {
        splat3<kExact>(n, x, y, z);
        put3<kExact>(outN, _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c0), _mm_mul_ps(y, c1)), _mm_mul_ps(z, c2)));
    }
    if (kTangent) {
        splat3<kExact>(t, x, y, z);
        put3<kExact>(outT, _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c0), _mm_mul_ps(y, c1)), _mm_mul_ps(z, c2)));
    }
}

// Elements [0, count) of a part of the run, [0, wide) of them writing
// sixteen bytes per stream. Streams not given stay null rather than being
// offset.
template <bool kNormal, bool kTangent, bool kWithin>
__attribute__((target("avx"))) void skinPartAvx(const float* matrices, uint32_t joints, uint32_t count,
                                                uint32_t wide, const float* p, const float* n, const float* t,
                                                const float* w, const uint8_t* idx, float* outP, float* outN,
                                                float* outT)
{
    auto at = [](auto* stream, bool given, uint32_t element) {
        return given ? stream + 3 * element : nullptr;
    };
    uint32_t i = 0;
    for (; i < wide; ++i)
        skinElementAvx<kNormal, kTangent, kWithin, false>(
            matrices, joints, p + 3 * i, at(n, kNormal, i), at(t, kTangent, i), w + 4 * i, idx + 4 * i,
            outP + 3 * i, at(outN, kNormal, i), at(outT, kTangent, i));
    for (; i < count; ++i)
        skinElementAvx<kNormal, kTangent, kWithin, true>(
            matrices, joints, p + 3 * i, at(n, kNormal, i), at(t, kTangent, i), w + 4 * i, idx + 4 * i,
            outP + 3 * i, at(outN, kNormal, i), at(outT, kTangent, i));
}

// Whether all the given index bytes name joints.
__attribute__((target("avx"))) bool indicesWithin(const uint8_t* idx, uint32_t bytes, uint32_t joints)
{
    if (joints > 255)
        return true;
    if (joints == 0)
        return false;
    const __m128i last = _mm_set1_epi8(char(joints - 1));
    __m128i most = _mm_setzero_si128();
    uint32_t b = 0;
    for (; b + 16 <= bytes; b += 16)
        most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + b)));
    bool within = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(most, last), last)) == 0xFFFF;
    for (; b < bytes; ++b)
        within = within && idx[b] < joints;
    return within;
}

bool overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes)
{
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

// Whether no output of a run shares a byte with an input or another output.
template <bool kNormal, bool kTangent>
bool skinStreamsApart(uint32_t count, const float* p, const float* n, const float* t, const float* w,
                      const uint8_t* idx, const float* outP, const float* outN, const float* outT)
{
    const size_t bytes3 = 12 * size_t(count);
    const void* reads[] = {p, w, idx, kNormal ? n : nullptr, kTangent ? t : nullptr};
    const size_t readBytes[] = {bytes3, 16 * size_t(count), 4 * size_t(count), bytes3, bytes3};
    const float* const writes[] = {outP, kNormal ? outN : nullptr, kTangent ? outT : nullptr};
    bool apart = true;
    for (uint32_t o = 0; o < 3; ++o) {
        if (!writes[o])
            continue;
        for (uint32_t r = 0; r < 5; ++r)
            apart = apart && !(reads[r] && overlaps(writes[o], bytes3, reads[r], readBytes[r]));
        for (uint32_t e = 0; e < o; ++e)
            apart = apart && !(writes[e] && overlaps(writes[o], bytes3, writes[e], bytes3));
    }
    return apart;
}

// Parts of 256 elements: each part's indices are looked over first (a
// kilobyte, still in the cache when the part runs), and a part whose
// indices all name joints runs without clamping them. Every element but
// the run's last writes sixteen bytes per stream. Should an output share
// bytes with an input or another output (a stream rewritten in place),
// every element writes exactly its twelve, as the extra four would
// otherwise change what is read or kept after.
template <bool kNormal, bool kTangent>
__attribute__((target("avx"))) void skinRunAvx128(const SkinPalette& palette, uint32_t count, const float* p,
                                                  const float* n, const float* t, const float* w,
                                                  const uint8_t* idx, float* outP, float* outN, float* outT)
{
    const bool apart = skinStreamsApart<kNormal, kTangent>(count, p, n, t, w, idx, outP, outN, outT);
    constexpr uint32_t kPart = 256;
    const float* matrices = palette.matrices;
    const uint32_t joints = palette.jointCount;
    for (uint32_t first = 0; first < count; first += kPart) {
        const uint32_t part = count - first < kPart ? count - first : kPart;
        const uint32_t wide = !apart ? 0 : first + part == count ? part - 1 : part;
        const size_t f = first;
        const float* pn = kNormal ? n + 3 * f : nullptr;
        const float* pt = kTangent ? t + 3 * f : nullptr;
        float* on = kNormal ? outN + 3 * f : nullptr;
        float* ot = kTangent ? outT + 3 * f : nullptr;
        if (indicesWithin(idx + 4 * f, 4 * part, joints))
            skinPartAvx<kNormal, kTangent, true>(matrices, joints, part, wide, p + 3 * f, pn, pt, w + 4 * f,
                                                 idx + 4 * f, outP + 3 * f, on, ot);
        else
            skinPartAvx<kNormal, kTangent, false>(matrices, joints, part, wide, p + 3 * f, pn, pt, w + 4 * f,
                                                  idx + 4 * f, outP + 3 * f, on, ot);
    }
}

// The widest registers the processor has and the system saves: 512, 256
// or 128 bits (the 512-bit kernels also need AVX-512DQ).
uint32_t cpuVectorBits()
{
    static const uint32_t bits = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
            return 512u;
        return __builtin_cpu_supports("avx") ? 256u : 128u;
    }();
    return bits;
}

std::atomic<uint32_t> g_vectorBits{cpuVectorBits()};

// Whether the processor's floating-point units are 128 bits wide, so that a
// 256-bit operation costs two (AMD's Bulldozer, Jaguar and first Zen
// cores; on the first Zen a 256-bit multiply runs at half the rate of a
// 128-bit one).
bool cpuHalfWidthUnits()
{
    static const bool half = [] {
        __builtin_cpu_init();
        return __builtin_cpu_is("znver1") || __builtin_cpu_is("btver2") || __builtin_cpu_is("bdver1") ||
               __builtin_cpu_is("bdver2") || __builtin_cpu_is("bdver3") || __builtin_cpu_is("bdver4");
    }();
    return half;
}

std::atomic<bool> g_skin128{cpuHalfWidthUnits()};

// The 512-bit kernels' target. AVX-512 has fused multiply-adds, which the
// compiler would form from a product and a sum, rounding once where the
// one-element forms round twice: they are kept apart (with clang, by a
// pragma in each kernel).
#if defined(__clang__)
#define QORV_KERNEL_512 __attribute__((target("avx512f,avx512dq")))
#else
#define QORV_KERNEL_512 __attribute__((target("avx512f,avx512dq"), optimize("fp-contract=off")))
#endif

// The 512-bit skinning (below, with the 512-bit light kernel): runs of at
// least kSkinWideLeast elements whose palette, with its zero matrix, fits
// kSkinWideSlots matrices. Returns the elements done, a multiple of sixteen.
constexpr uint32_t kSkinWideLeast = 64;
// Blocks of sixteen elements fetched ahead of the one worked.
constexpr uint32_t kSkinBlocksAhead = 2;
constexpr uint32_t kSkinWideSlots = 32;
template <bool kNormal, bool kTangent, bool kOneTable>
QORV_KERNEL_512 uint32_t skinRunAvx512(const SkinPalette& palette, uint32_t count, const float* p,
                                       const float* n, const float* t, const float* w, const uint8_t* idx,
                                       float* outP, float* outN, float* outT);

template <bool kNormal, bool kTangent>
void skinRun(const void* data, uint32_t count, const float* p, const float* n, const float* t, const float* w,
             const uint8_t* idx, float* outP, float* outN, float* outT)
{
    const SkinPalette palette(data);
    const uint32_t bits = g_vectorBits.load(std::memory_order_relaxed);
    if (bits >= 512 && count >= kSkinWideLeast && palette.jointCount < kSkinWideSlots &&
        skinStreamsApart<kNormal, kTangent>(count, p, n, t, w, idx, outP, outN, outT)) {
        // Sixteen elements at a time, then the rest by the forms below.
        const size_t done =
            palette.jointCount <= 16
                ? skinRunAvx512<kNormal, kTangent, true>(palette, count, p, n, t, w, idx, outP, outN, outT)
                : skinRunAvx512<kNormal, kTangent, false>(palette, count, p, n, t, w, idx, outP, outN, outT);
        count -= uint32_t(done);
        p += 3 * done;
        w += 4 * done;
        idx += 4 * done;
        outP += 3 * done;
        if (kNormal) {
            n += 3 * done;
            outN += 3 * done;
        }
        if (kTangent) {
            t += 3 * done;
            outT += 3 * done;
        }
        if (count == 0)
            return;
    }
    if (bits < 256)
        skinRunSse<kNormal, kTangent>(palette, count, p, n, t, w, idx, outP, outN, outT);
    else if (g_skin128.load(std::memory_order_relaxed))
        skinRunAvx128<kNormal, kTangent>(palette, count, p, n, t, w, idx, outP, outN, outT);
    else
        skinRunAvxPairs<kNormal, kTangent>(palette, count, p, n, t, w, idx, outP, outN, outT);
}

// Matrix i from the skin node's joint i (world or palette) and the
// skeleton's inverse bind matrix i; identities without a skeleton or for a
// joint not linked. The block ends with the zero matrix that out-of-range
// influences use.
void* skinningBlock(SetUpCache& cache, uint32_t traversal, PModifierNetworkInstance* instance, uint32_t* size,
                    bool local)
{
    PVisibleRenderNode* renderNode = renderNodeOf(instance);
    if (!renderNode || !renderNode->isA(PSkinNode::classDescriptor()))
        return failed(size);
    PSkinNode* node = static_cast<PSkinNode*>(renderNode);
    void* block = nullptr;
    if (cache.lookup(traversal, node, nullptr, size, &block))
        return block;
    const uint32_t n = node->getJointCount();
    const uint64_t bytes = PVertexKernels::kSkinHeaderBytes + 64ull * (uint64_t(n) + 1);
    if (bytes > 0xFFFFFFFFull)
        return failed(size);
    uint8_t* data = static_cast<uint8_t*>(PArenaAllocator::allocate(size_t(bytes)));
    if (!data)
        return failed(size);
    std::memset(data, 0, PVertexKernels::kSkinHeaderBytes);
    std::memcpy(data, &n, sizeof(n));
    Matrix4* matrices = reinterpret_cast<Matrix4*>(data + PVertexKernels::kSkinHeaderBytes);
    const PSkeleton* skeleton = node->getSkeleton();
    for (uint32_t i = 0; i < n; ++i) {
        matrices[i] = Matrix4::constructIdentity();
        const Matrix4* inverseBind = skeleton ? skeleton->getInverseBindMatrix(i) : nullptr;
        if (!inverseBind)
            continue;
        if (local) {
            if (const Matrix4* palette = node->getPaletteMatrix(i))
                matrices[i] = Matrix4::multiplyAffine(*palette, *inverseBind);
        } else if (const PJointNode* joint = node->getJoint(i)) {
            matrices[i] = Matrix4::multiplyAffine(joint->getWorldMatrix(), *inverseBind);
        }
    }
    matrices[n] = Matrix4::constructSplat(0.0f);
    *size = uint32_t(bytes);
    return cache.store(node, nullptr, data, uint32_t(bytes));
}

const Matrix4& computeCameraTransform(const PVisibleRenderNode* node, const PCameraNode* camera, Matrix4* out)
{
    *out = multiplyMatrix4ByAffine(camera->getViewProjection(), node->getWorldMatrix());
    return *out;
}
const Matrix4& computeWorldMatrix(const PVisibleRenderNode* node, const PCameraNode*, Matrix4* out)
{
    *out = node->getWorldMatrix();
    return *out;
}
const Matrix4& computeViewProjection(const PVisibleRenderNode*, const PCameraNode* camera, Matrix4* out)
{
    *out = camera->getViewProjection();
    return *out;
}

} // namespace

void* PVertexKernels::setUpCameraTransform(uint32_t traversal, PModifierNetworkInstance* instance,
                                           PCameraNode* camera, uint32_t* size)
{
    PVisibleRenderNode* node = renderNodeOf(instance);
    if (!node || !camera)
        return failed(size);
    return matrixBlock(g_cameraTransform, traversal, node, camera, size, computeCameraTransform, node,
                       camera);
}

void* PVertexKernels::setUpWorldMatrix(uint32_t traversal, PModifierNetworkInstance* instance,
                                       PCameraNode* camera, uint32_t* size)
{
    PVisibleRenderNode* node = renderNodeOf(instance);
    if (!node)
        return failed(size);
    return matrixBlock(g_worldMatrix, traversal, node, camera, size, computeWorldMatrix, node, camera);
}

void* PVertexKernels::setUpViewProjection(uint32_t traversal, PModifierNetworkInstance* instance,
                                          PCameraNode* camera, uint32_t* size)
{
    PVisibleRenderNode* node = renderNodeOf(instance);
    if (!node || !camera)
        return failed(size);
    return matrixBlock(g_viewProjection, traversal, node, camera, size, computeViewProjection, node, camera);
}

void* PVertexKernels::setUpWorldSkinning(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode*,
                                         uint32_t* size)
{
    return skinningBlock(g_worldSkinning, traversal, instance, size, false);
}

void* PVertexKernels::setUpLocalSkinning(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode*,
                                         uint32_t* size)
{
    return skinningBlock(g_localSkinning, traversal, instance, size, true);
}

void* PVertexKernels::setUpLocalLights(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode*,
                                       uint32_t* size)
{
    return lightBlock(g_localLights, traversal, instance, size, true);
}

void* PVertexKernels::setUpWorldLights(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode*,
                                       uint32_t* size)
{
    return lightBlock(g_worldLights, traversal, instance, size, false);
}

void* PVertexKernels::setUpLocalMaterialLights(uint32_t traversal, PModifierNetworkInstance* instance,
                                               PCameraNode* camera, uint32_t* size)
{
    return materialLightBlock(g_localMaterialLights, g_localLights, traversal, instance, camera, size, true);
}

void* PVertexKernels::setUpWorldMaterialLights(uint32_t traversal, PModifierNetworkInstance* instance,
                                               PCameraNode* camera, uint32_t* size)
{
    return materialLightBlock(g_worldMaterialLights, g_worldLights, traversal, instance, camera, size, false);
}

void PVertexKernels::screenTransform(const void* data, uint32_t count, const void* const* inputs,
                                     void* const* outputs, PModifierStreamCall*)
{
    transformPoints(data, count, inputs[0], outputs[0], 3);
}

void PVertexKernels::screenTransform4f(const void* data, uint32_t count, const void* const* inputs,
                                       void* const* outputs, PModifierStreamCall*)
{
    transformPoints(data, count, inputs[0], outputs[0], 4);
}

void PVertexKernels::objectToWorldNormals(const void* data, uint32_t count, const void* const* inputs,
                                          void* const* outputs, PModifierStreamCall*)
{
    const Columns m = loadColumns(static_cast<const float*>(data));
    const float* in = static_cast<const float*>(inputs[0]);
    float* out = static_cast<float*>(outputs[0]);
    for (uint32_t i = 0; i < count; ++i, in += 3, out += 3)
        store3(out, transformVector(m, in));
}

void PVertexKernels::skin(const void* data, uint32_t count, const void* const* inputs, void* const* outputs,
                          PModifierStreamCall*)
{
    skinRun<true, false>(data, count, static_cast<const float*>(inputs[0]),
                         static_cast<const float*>(inputs[1]), nullptr, static_cast<const float*>(inputs[2]),
                         static_cast<const uint8_t*>(inputs[3]), static_cast<float*>(outputs[0]),
                         static_cast<float*>(outputs[1]), nullptr);
}

void PVertexKernels::skinTangent(const void* data, uint32_t count, const void* const* inputs,
                                 void* const* outputs, PModifierStreamCall*)
{
    skinRun<true, true>(data, count, static_cast<const float*>(inputs[0]),
                        static_cast<const float*>(inputs[1]), static_cast<const float*>(inputs[2]),
                        static_cast<const float*>(inputs[3]), static_cast<const uint8_t*>(inputs[4]),
                        static_cast<float*>(outputs[0]), static_cast<float*>(outputs[1]),
                        static_cast<float*>(outputs[2]));
}

void PVertexKernels::skinVertex(const void* data, uint32_t count, const void* const* inputs,
                                void* const* outputs, PModifierStreamCall*)
{
    skinRun<false, false>(data, count, static_cast<const float*>(inputs[0]), nullptr, nullptr,
                          static_cast<const float*>(inputs[1]), static_cast<const uint8_t*>(inputs[2]),
                          static_cast<float*>(outputs[0]), nullptr, nullptr);
}

namespace {

// The lighting data held in registers for a whole run: per light its
// position broadcast per component, and its colour per channel.
struct LightRegisters {
    __m128 lx[4], ly[4], lz[4];
    __m128 colour[4][4]; // [light][channel]
    __m128 lxyz[3];      // the light positions, one light per lane
    __m128 colourRow[4]; // the colours, one per light
};

LightRegisters loadLights(const float* d)
{
    LightRegisters l;
    for (uint32_t k = 0; k < 4; ++k) {
        l.lx[k] = _mm_set1_ps(d[k]);
        l.ly[k] = _mm_set1_ps(d[4 + k]);
        l.lz[k] = _mm_set1_ps(d[8 + k]);
        for (uint32_t c = 0; c < 4; ++c)
            l.colour[k][c] = _mm_set1_ps(d[12 + 4 * k + c]);
        l.colourRow[k] = _mm_loadu_ps(d + 12 + 4 * k);
    }
    for (uint32_t a = 0; a < 3; ++a)
        l.lxyz[a] = _mm_loadu_ps(d + 4 * a);
    return l;
}

// Three consecutive float3 elements of four vertices, as x, y and z of the
// four vertices.
inline void loadFloat3x4(const float* in, __m128& x, __m128& y, __m128& z)
{
    const __m128 a = _mm_loadu_ps(in), b = _mm_loadu_ps(in + 4), c = _mm_loadu_ps(in + 8);
    const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 0)); // x0 x1 y1 z1
    const __m128 bc = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2)); // x2 y2 x3 y3
    x = _mm_shuffle_ps(ab, bc, _MM_SHUFFLE(2, 0, 1, 0));
    const __m128 y01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)); // y0 y0 y1 y1
    y = _mm_shuffle_ps(y01, bc, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 z01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)); // z0 z0 z1 z1
    z = _mm_shuffle_ps(z01, c, _MM_SHUFFLE(3, 0, 2, 0));
}

// One vertex, the four lights in the lanes.
inline void lightOne(const LightRegisters& l, const float* p, const float* n, float* out)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 dx = _mm_sub_ps(l.lxyz[0], _mm_set1_ps(p[0]));
    const __m128 dy = _mm_sub_ps(l.lxyz[1], _mm_set1_ps(p[1]));
    const __m128 dz = _mm_sub_ps(l.lxyz[2], _mm_set1_ps(p[2]));
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dz, dz), _mm_mul_ps(dy, dy)), _mm_mul_ps(dx, dx));
    const __m128 r = _mm_rsqrt_ps(s);
    __m128 e = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(dz, r), _mm_set1_ps(n[2])),
                                     _mm_mul_ps(_mm_mul_ps(dy, r), _mm_set1_ps(n[1]))),
                          _mm_mul_ps(_mm_mul_ps(dx, r), _mm_set1_ps(n[0])));
    // maxps answers its second operand when the first is not a number:
    // a vertex at a light's position gets nothing from it.
    e = _mm_max_ps(e, zero);
    const __m128 e0 = _mm_shuffle_ps(e, e, 0x00), e1 = _mm_shuffle_ps(e, e, 0x55),
                 e2 = _mm_shuffle_ps(e, e, 0xAA), e3 = _mm_shuffle_ps(e, e, 0xFF);
    const __m128 sum =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(l.colourRow[3], e3), _mm_mul_ps(l.colourRow[2], e2)),
                              _mm_mul_ps(l.colourRow[1], e1)),
                   _mm_mul_ps(l.colourRow[0], e0));
    _mm_storeu_ps(out, _mm_min_ps(sum, one));
}

} // namespace

namespace {

// Eight consecutive float3 elements as x, y and z of the eight: vertices
// 0-3 loaded into the low halves and 4-7 into the high ones (the loads into
// the high halves need no shuffle unit), then five in-half shuffles.
__attribute__((target("avx"))) inline void loadFloat3x8(const float* in, __m256& x, __m256& y, __m256& z)
{
    const __m256 m03 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in)), _mm_loadu_ps(in + 12), 1);
    const __m256 m14 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + 4)), _mm_loadu_ps(in + 16), 1);
    const __m256 m25 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + 8)), _mm_loadu_ps(in + 20), 1);
    // Per half: m03 = x0 y0 z0 x1, m14 = y1 z1 x2 y2, m25 = z2 x3 y3 z3.
    const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2)); // x2 y2 x3 y3
    const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1)); // y0 z0 y1 z1
    x = _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));
    y = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
    z = _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));
}

// Eight vertices at a time in 256-bit registers; returns how many it lit
// (a multiple of eight). Each lane does the one-vertex operations in the
// one-vertex order.
__attribute__((target("avx"))) uint32_t lightRunAvx(const float* d, uint32_t count, const float* p,
                                                    const float* n, float* out)
{
    __m256 lx[4], ly[4], lz[4], colour[4][4];
    for (uint32_t k = 0; k < 4; ++k) {
        lx[k] = _mm256_set1_ps(d[k]);
        ly[k] = _mm256_set1_ps(d[4 + k]);
        lz[k] = _mm256_set1_ps(d[8 + k]);
        for (uint32_t c = 0; c < 4; ++c)
            colour[k][c] = _mm256_set1_ps(d[12 + 4 * k + c]);
    }
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8, p += 24, n += 24, out += 32) {
        __m256 px, py, pz, nx, ny, nz;
        loadFloat3x8(p, px, py, pz);
        loadFloat3x8(n, nx, ny, nz);
        __m256 e[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const __m256 dx = _mm256_sub_ps(lx[k], px);
            const __m256 dy = _mm256_sub_ps(ly[k], py);
            const __m256 dz = _mm256_sub_ps(lz[k], pz);
            const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dz, dz), _mm256_mul_ps(dy, dy)),
                                           _mm256_mul_ps(dx, dx));
            const __m256 r = _mm256_rsqrt_ps(s);
            const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(dz, r), nz),
                                                         _mm256_mul_ps(_mm256_mul_ps(dy, r), ny)),
                                           _mm256_mul_ps(_mm256_mul_ps(dx, r), nx));
            e[k] = _mm256_max_ps(v, zero);
        }
        __m256 channel[4];
        for (uint32_t c = 0; c < 4; ++c) {
            const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(colour[3][c], e[3]),
                                                                         _mm256_mul_ps(colour[2][c], e[2])),
                                                           _mm256_mul_ps(colour[1][c], e[1])),
                                             _mm256_mul_ps(colour[0][c], e[0]));
            channel[c] = _mm256_min_ps(sum, one);
        }
        // A 4 x 4 transpose within each 128-bit half: rows of vertices 0-3
        // in the low halves, 4-7 in the high ones.
        const __m256 t0 = _mm256_unpacklo_ps(channel[0], channel[1]);
        const __m256 t1 = _mm256_unpackhi_ps(channel[0], channel[1]);
        const __m256 t2 = _mm256_unpacklo_ps(channel[2], channel[3]);
        const __m256 t3 = _mm256_unpackhi_ps(channel[2], channel[3]);
        const __m256 v0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 v1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 v2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 v3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        // Stored a half at a time, which needs no shuffle across halves.
        _mm_storeu_ps(out, _mm256_castps256_ps128(v0));
        _mm_storeu_ps(out + 4, _mm256_castps256_ps128(v1));
        _mm_storeu_ps(out + 8, _mm256_castps256_ps128(v2));
        _mm_storeu_ps(out + 12, _mm256_castps256_ps128(v3));
        _mm_storeu_ps(out + 16, _mm256_extractf128_ps(v0, 1));
        _mm_storeu_ps(out + 20, _mm256_extractf128_ps(v1, 1));
        _mm_storeu_ps(out + 24, _mm256_extractf128_ps(v2, 1));
        _mm_storeu_ps(out + 28, _mm256_extractf128_ps(v3, 1));
    }
    return i;
}

// GCC 12's 512-bit intrinsics start from an undefined vector that its
// uninitialised-use checks take for a read once inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Lane indices for _mm512_permutex2var_ps. Loading: component j of
// sixteen float3 elements held in three registers a, b, c (48 floats), the
// first pass picking what lies in a and b (floats 0-31), the second keeping
// those and filling the rest from c. Storing: two channels of vertices 0-7
// (or 8-15) side by side, then the four channels of vertices 4m..4m+3 from
// the red-green and blue-alpha pairs.
struct WideLightLanes {
    alignas(64) int32_t gather[3][2][16];
    alignas(64) int32_t pair[2][16];
    alignas(64) int32_t quad[2][16];
    // Storing sixteen float3 elements from x, y and z: register r (floats
    // 16r..16r+15) first from x and y, then with z's floats put in.
    alignas(64) int32_t scatter[3][2][16];
    // Weight j of sixteen elements from four registers of four elements'
    // weights each: elements 0-7 from the first two, 8-15 from the last two.
    alignas(64) int32_t weight[4][16];
};

constexpr WideLightLanes wideLightLanes()
{
    WideLightLanes lanes{};
    for (int32_t k = 0; k < 16; ++k) {
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t f = 3 * k + j;
            lanes.gather[j][0][k] = f < 32 ? f : 0;
            lanes.gather[j][1][k] = f < 32 ? k : 16 + (f - 32);
        }
        lanes.pair[0][k] = k / 2 + (k % 2) * 16;
        lanes.pair[1][k] = 8 + k / 2 + (k % 2) * 16;
        const int32_t vertex = k / 4, channel = k % 4;
        lanes.quad[0][k] = (channel < 2 ? 0 : 16) + 2 * vertex + channel % 2;
        lanes.quad[1][k] = (channel < 2 ? 0 : 16) + 8 + 2 * vertex + channel % 2;
        for (int32_t r = 0; r < 3; ++r) {
            const int32_t f = 16 * r + k, element = f / 3, component = f % 3;
            lanes.scatter[r][0][k] = component == 0 ? element : component == 1 ? 16 + element : 0;
            lanes.scatter[r][1][k] = component == 2 ? 16 + element : k;
        }
        for (int32_t j = 0; j < 4; ++j)
            lanes.weight[j][k] = 4 * (k % 8) + j;
    }
    return lanes;
}

constexpr WideLightLanes kWideLightLanes = wideLightLanes();

// The 512-bit light and skin kernels and their helpers follow.

QORV_KERNEL_512 inline __m512i lanesOf(const int32_t* indices)
{
    return _mm512_load_si512(indices);
}

// Sixteen float3 elements as x, y and z of the sixteen.
QORV_KERNEL_512 inline void loadFloat3x16(const __m512i (&gather)[3][2], const float* in, __m512& x,
                                          __m512& y, __m512& z)
{
    const __m512 a = _mm512_loadu_ps(in), b = _mm512_loadu_ps(in + 16), c = _mm512_loadu_ps(in + 32);
    x = _mm512_permutex2var_ps(_mm512_permutex2var_ps(a, gather[0][0], b), gather[0][1], c);
    y = _mm512_permutex2var_ps(_mm512_permutex2var_ps(a, gather[1][0], b), gather[1][1], c);
    z = _mm512_permutex2var_ps(_mm512_permutex2var_ps(a, gather[2][0], b), gather[2][1], c);
}

// Sixteen vertices at a time in 512-bit registers; returns how many it lit
// (a multiple of sixteen). Each lane does the one-vertex operations in the
// one-vertex order. The reciprocal square root is the 256-bit one on each
// half: the 512-bit instruction is more precise and so would give other
// results.
QORV_KERNEL_512 uint32_t lightRunAvx512(const float* d, uint32_t count, const float* p, const float* n,
                                        float* out)
{
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    __m512 lx[4], ly[4], lz[4], colour[4][4];
    for (uint32_t k = 0; k < 4; ++k) {
        lx[k] = _mm512_set1_ps(d[k]);
        ly[k] = _mm512_set1_ps(d[4 + k]);
        lz[k] = _mm512_set1_ps(d[8 + k]);
        for (uint32_t c = 0; c < 4; ++c)
            colour[k][c] = _mm512_set1_ps(d[12 + 4 * k + c]);
    }
    const WideLightLanes& lanes = kWideLightLanes;
    __m512i gather[3][2];
    for (uint32_t j = 0; j < 3; ++j) {
        gather[j][0] = lanesOf(lanes.gather[j][0]);
        gather[j][1] = lanesOf(lanes.gather[j][1]);
    }
    const __m512i pairLo = lanesOf(lanes.pair[0]), pairHi = lanesOf(lanes.pair[1]);
    const __m512i quad0 = lanesOf(lanes.quad[0]), quad1 = lanesOf(lanes.quad[1]);
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16, p += 48, n += 48, out += 64) {
        __m512 px, py, pz, nx, ny, nz;
        loadFloat3x16(gather, p, px, py, pz);
        loadFloat3x16(gather, n, nx, ny, nz);
        __m512 e[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const __m512 dx = _mm512_sub_ps(lx[k], px);
            const __m512 dy = _mm512_sub_ps(ly[k], py);
            const __m512 dz = _mm512_sub_ps(lz[k], pz);
            const __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dz, dz), _mm512_mul_ps(dy, dy)),
                                           _mm512_mul_ps(dx, dx));
            const __m256 rLo = _mm256_rsqrt_ps(_mm512_castps512_ps256(s));
            const __m256 rHi = _mm256_rsqrt_ps(_mm512_extractf32x8_ps(s, 1));
            const __m512 r = _mm512_insertf32x8(_mm512_castps256_ps512(rLo), rHi, 1);
            const __m512 v = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(dz, r), nz),
                                                         _mm512_mul_ps(_mm512_mul_ps(dy, r), ny)),
                                           _mm512_mul_ps(_mm512_mul_ps(dx, r), nx));
            e[k] = _mm512_max_ps(v, zero);
        }
        __m512 channel[4];
        for (uint32_t c = 0; c < 4; ++c) {
            const __m512 sum = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(colour[3][c], e[3]),
                                                                         _mm512_mul_ps(colour[2][c], e[2])),
                                                           _mm512_mul_ps(colour[1][c], e[1])),
                                             _mm512_mul_ps(colour[0][c], e[0]));
            channel[c] = _mm512_min_ps(sum, one);
        }
        const __m512 rgLo = _mm512_permutex2var_ps(channel[0], pairLo, channel[1]);
        const __m512 rgHi = _mm512_permutex2var_ps(channel[0], pairHi, channel[1]);
        const __m512 baLo = _mm512_permutex2var_ps(channel[2], pairLo, channel[3]);
        const __m512 baHi = _mm512_permutex2var_ps(channel[2], pairHi, channel[3]);
        _mm512_storeu_ps(out, _mm512_permutex2var_ps(rgLo, quad0, baLo));
        _mm512_storeu_ps(out + 16, _mm512_permutex2var_ps(rgLo, quad1, baLo));
        _mm512_storeu_ps(out + 32, _mm512_permutex2var_ps(rgHi, quad0, baHi));
        _mm512_storeu_ps(out + 48, _mm512_permutex2var_ps(rgHi, quad1, baHi));
    }
    return i;
}

// Asks for the cache line `bytes` past `from`. The address is worked out as
// an integer, as it may lie past the stream's end: a prefetch never faults
// and nothing there is read.
inline void prefetchLine(const void* from, size_t bytes)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(from) + bytes), _MM_HINT_T0);
}

// Sixteen float3 elements from x, y and z of the sixteen.
QORV_KERNEL_512 inline void storeFloat3x16(const __m512i (&scatter)[3][2], float* out, __m512 x, __m512 y,
                                           __m512 z)
{
    for (uint32_t r = 0; r < 3; ++r)
        _mm512_storeu_ps(out + 16 * r, _mm512_permutex2var_ps(_mm512_permutex2var_ps(x, scatter[r][0], y),
                                                              scatter[r][1], z));
}

// Sixteen elements at a time, one to a lane, each lane doing skinElement's
// operations in its order (so bit for bit its results). An influence's
// matrix entries come from twelve tables of 32 floats, entry e of every
// matrix of the palette, the zero matrix included, picked for the sixteen
// lanes by one two-table permute each: no lane reads memory of its own.
// With kOneTable (palettes of at most 16 joints) the picks are one-table
// permutes of the first 16 slots, a lane whose slot lies past them (the
// zero matrix of a 16-joint palette) taking zero: the same entry, and on
// this processor about half the cost of a two-table pick.
template <bool kNormal, bool kTangent, bool kOneTable>
QORV_KERNEL_512 uint32_t skinRunAvx512(const SkinPalette& palette, uint32_t count, const float* p,
                                       const float* n, const float* t, const float* w, const uint8_t* idx,
                                       float* outP, float* outN, float* outT)
{
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    // The entries a transform reads: rows 0-2 of the four columns.
    static constexpr uint32_t kEntries[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    const uint32_t joints = palette.jointCount;
    alignas(64) float tables[12][kSkinWideSlots] = {};
    for (uint32_t slot = 0; slot <= joints; ++slot)
        for (uint32_t e = 0; e < 12; ++e)
            tables[e][slot] = palette.matrices[16 * slot + kEntries[e]];
    const WideLightLanes& lanes = kWideLightLanes;
    __m512i gather[3][2], scatter[3][2], weight[4];
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t h = 0; h < 2; ++h) {
            gather[j][h] = lanesOf(lanes.gather[j][h]);
            scatter[j][h] = lanesOf(lanes.scatter[j][h]);
        }
    for (uint32_t j = 0; j < 4; ++j)
        weight[j] = lanesOf(lanes.weight[j]);
    const __m512i lastSlot = _mm512_set1_epi32(int32_t(joints)), byte = _mm512_set1_epi32(0xFF);
    const __m512i tableSlots = _mm512_set1_epi32(16);
    constexpr __mmask16 kUpperEight = 0xFF00;
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16, p += 48, w += 64, idx += 64, outP += 48) {
        // The lines of the block two ahead, outputs too: the streams are
        // too many for the processor's own prefetching to keep up with.
        const size_t a = size_t(kSkinBlocksAhead) * 16;
        for (size_t k = 0; k < 3; ++k) {
            const size_t ahead = sizeof(float) * (3 * a + 16 * k);
            prefetchLine(p, ahead);
            prefetchLine(outP, ahead);
            if (kNormal) {
                prefetchLine(n, ahead);
                prefetchLine(outN, ahead);
            }
            if (kTangent) {
                prefetchLine(t, ahead);
                prefetchLine(outT, ahead);
            }
        }
        for (size_t k = 0; k < 4; ++k)
            prefetchLine(w, sizeof(float) * (4 * a + 16 * k));
        prefetchLine(idx, 4 * a);
        __m512 px, py, pz;
        loadFloat3x16(gather, p, px, py, pz);
        const __m512 w0 = _mm512_loadu_ps(w), w1 = _mm512_loadu_ps(w + 16), w2 = _mm512_loadu_ps(w + 32),
                     w3 = _mm512_loadu_ps(w + 48);
        const __m512i indices = _mm512_loadu_si512(idx);
        // Each influence's weight and matrix slot for each lane; indices
        // past the joints take the zero matrix after them.
        __m512 wj[4];
        __m512i slot[4];
        __mmask16 inTable[4] = {};
        for (uint32_t j = 0; j < 4; ++j) {
            wj[j] = _mm512_mask_blend_ps(kUpperEight, _mm512_permutex2var_ps(w0, weight[j], w1),
                                         _mm512_permutex2var_ps(w2, weight[j], w3));
            slot[j] = _mm512_min_epu32(_mm512_and_si512(_mm512_srli_epi32(indices, 8 * j), byte), lastSlot);
            if (kOneTable)
                inTable[j] = _mm512_cmplt_epu32_mask(slot[j], tableSlots);
        }
        __m512 nv[3], tv[3];
        if (kNormal)
            loadFloat3x16(gather, n, nv[0], nv[1], nv[2]);
        if (kTangent)
            loadFloat3x16(gather, t, tv[0], tv[1], tv[2]);
        // Row c of the four influences' matrices a column at a time, each
        // table read once a row: the position's products and sums, and the
        // first influence's for the normal and tangent, in their order.
        __m512 sum[3], normal[3], tangent[3];
        for (uint32_t c = 0; c < 3; ++c) {
            __m512 q[4];
            for (uint32_t column = 0; column < 4; ++column) {
                const float* table = tables[3 * column + c];
                const __m512 low = _mm512_load_ps(table);
                const __m512 high = kOneTable ? low : _mm512_load_ps(table + 16);
                for (uint32_t j = 0; j < 4; ++j) {
                    const __m512 m = kOneTable ? _mm512_maskz_permutexvar_ps(inTable[j], slot[j], low)
                                               : _mm512_permutex2var_ps(low, slot[j], high);
                    if (column == 0)
                        q[j] = _mm512_mul_ps(px, m);
                    else if (column == 1)
                        q[j] = _mm512_add_ps(q[j], _mm512_mul_ps(py, m));
                    else if (column == 2)
                        q[j] = _mm512_add_ps(q[j], _mm512_mul_ps(pz, m));
                    else
                        q[j] = _mm512_add_ps(q[j], m);
                    if (j != 0 || column == 3)
                        continue;
                    if (kNormal)
                        normal[c] = column == 0 ? _mm512_mul_ps(nv[0], m)
                                                : _mm512_add_ps(normal[c], _mm512_mul_ps(nv[column], m));
                    if (kTangent)
                        tangent[c] = column == 0 ? _mm512_mul_ps(tv[0], m)
                                                 : _mm512_add_ps(tangent[c], _mm512_mul_ps(tv[column], m));
                }
            }
            sum[c] = _mm512_mul_ps(wj[0], q[0]);
            for (uint32_t j = 1; j < 4; ++j)
                sum[c] = _mm512_add_ps(sum[c], _mm512_mul_ps(wj[j], q[j]));
        }
        if (kNormal) {
            storeFloat3x16(scatter, outN, normal[0], normal[1], normal[2]);
            n += 48;
            outN += 48;
        }
        if (kTangent) {
            storeFloat3x16(scatter, outT, tangent[0], tangent[1], tangent[2]);
            t += 48;
            outT += 48;
        }
        storeFloat3x16(scatter, outP, sum[0], sum[1], sum[2]);
    }
    return i;
}

#pragma GCC diagnostic pop
#undef QORV_KERNEL_512

} // namespace

// Sixteen vertices at a time where the processor has AVX-512, then eight
// where it has AVX (see limitVectorBits), then four at a time, then one:
// the same operations in the same order as for one vertex, so every lane's
// result is the one-vertex result bit for bit.
void PVertexKernels::basicLight(const void* data, uint32_t count, const void* const* inputs,
                                void* const* outputs, PModifierStreamCall*)
{
    const LightRegisters l = loadLights(static_cast<const float*>(data));
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const float* p = static_cast<const float*>(inputs[0]);
    const float* n = static_cast<const float*>(inputs[1]);
    float* out = static_cast<float*>(outputs[0]);
    const uint32_t bits = g_vectorBits.load(std::memory_order_relaxed);
    uint32_t i = 0;
    if (bits >= 512) {
        i = lightRunAvx512(static_cast<const float*>(data), count, p, n, out);
        p += 3 * size_t(i);
        n += 3 * size_t(i);
        out += 4 * size_t(i);
    }
    if (bits >= 256) {
        const uint32_t j = lightRunAvx(static_cast<const float*>(data), count - i, p, n, out);
        i += j;
        p += 3 * size_t(j);
        n += 3 * size_t(j);
        out += 4 * size_t(j);
    }
    for (; i + 4 <= count; i += 4, p += 12, n += 12, out += 16) {
        __m128 px, py, pz, nx, ny, nz;
        loadFloat3x4(p, px, py, pz);
        loadFloat3x4(n, nx, ny, nz);
        __m128 e[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const __m128 dx = _mm_sub_ps(l.lx[k], px);
            const __m128 dy = _mm_sub_ps(l.ly[k], py);
            const __m128 dz = _mm_sub_ps(l.lz[k], pz);
            const __m128 s =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(dz, dz), _mm_mul_ps(dy, dy)), _mm_mul_ps(dx, dx));
            const __m128 r = _mm_rsqrt_ps(s);
            const __m128 v =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(dz, r), nz), _mm_mul_ps(_mm_mul_ps(dy, r), ny)),
                           _mm_mul_ps(_mm_mul_ps(dx, r), nx));
            e[k] = _mm_max_ps(v, zero);
        }
        __m128 channel[4];
        for (uint32_t c = 0; c < 4; ++c) {
            const __m128 sum = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(l.colour[3][c], e[3]), _mm_mul_ps(l.colour[2][c], e[2])),
                           _mm_mul_ps(l.colour[1][c], e[1])),
                _mm_mul_ps(l.colour[0][c], e[0]));
            channel[c] = _mm_min_ps(sum, one);
        }
        _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]);
        _mm_storeu_ps(out, channel[0]);
        _mm_storeu_ps(out + 4, channel[1]);
        _mm_storeu_ps(out + 8, channel[2]);
        _mm_storeu_ps(out + 12, channel[3]);
    }
    for (; i < count; ++i, p += 3, n += 3, out += 4)
        lightOne(l, p, n, out);
}

void PVertexKernels::limitVectorBits(uint32_t bits)
{
    const uint32_t widest = cpuVectorBits();
    g_vectorBits.store(bits >= widest ? widest : bits >= 256 ? 256 : 128, std::memory_order_relaxed);
}

uint32_t PVertexKernels::vectorBits()
{
    return g_vectorBits.load(std::memory_order_relaxed);
}

uint32_t PVertexKernels::widestVectorBits()
{
    return cpuVectorBits();
}

void PVertexKernels::setSkin128(bool skin128)
{
    g_skin128.store(skin128, std::memory_order_relaxed);
}

bool PVertexKernels::skin128()
{
    return g_skin128.load(std::memory_order_relaxed);
}

bool PVertexKernels::halfWidthUnits()
{
    return cpuHalfWidthUnits();
}

} // namespace Zaviz
