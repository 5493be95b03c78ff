// The built-in vertex kernels against a plain reference over every tail
// length, the skin and light kernels bit for bit against scalar code doing
// the same operations in the same order, the lighting and skinning formulas
// on hand-computed cases, skin indices past the joints, skin streams
// rewritten in place, and the per-traversal caches of the set-ups.
#include "engine/animation/modifier/PVertexKernels.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/render/scene/PBundleNode.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSkeleton.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/shader/PShaderParameterValue.h"

// This file's own names, apart from those of the files built with it.
namespace pvertexkernelstest {

using namespace Zaviz;
using modifiertest::ScopedDatabase;
using qorvtest::make;

namespace {

// Runs of exactly the bytes asked for, each in its own heap block, so that
// the address sanitizer reports any access past a run.
struct ExactRun {
    // A request for zero bytes still allocates one, so data is never null, while size stays 0 and
    // nothing is cleared. Otherwise the block starts zeroed, so an output a kernel fails to write
    // reads as zeros rather than as leftover heap contents.
    explicit ExactRun(size_t bytes) : data(new uint8_t[bytes ? bytes : 1]), size(bytes)
    {
        std::memset(data.get(), 0, size);
    }
    float* f() { return reinterpret_cast<float*>(data.get()); }
    uint8_t* u() { return data.get(); }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

// The product wraps modulo 2^32 and its top byte, 0 to 255, is moved to -128 to 127 and divided by
// 32. Results are therefore multiples of 1/32 from -4 to 3.96875, which a float holds exactly. For
// seed 1 the top byte is 158, giving 30 / 32 = 0.9375. The same seed gives the same value on each
// run, so failures repeat.
float value(uint32_t seed)
{
    // Small varied values without a random source.
    return float(int32_t((seed * 2654435761u) >> 24) - 128) / 32.0f;
}

// Builds an affine matrix from twelve neighbouring seeds. The fourth components of the columns are
// 0, 0, 0 and 1, so a point with w = 1 keeps w = 1, and a direction with w = 0 keeps w = 0.
Matrix4 sampleMatrix(uint32_t seed)
{
    Matrix4 m;
    for (int c = 0; c < 4; ++c)
        m.col[c] = Vector4::constructXYZW(value(seed + c * 4), value(seed + c * 4 + 1),
                                          value(seed + c * 4 + 2), c == 3 ? 1.0f : 0.0f);
    return m;
}

// A skinning block laid out as the set-ups lay it.
std::vector<uint8_t> skinBlock(const std::vector<Matrix4>& joints)
{
    // The joint count goes first, then the matrices from kSkinHeaderBytes on, 64 bytes each. The
    // block is zeroed beforehand, and referenceSkin relies on that: an index past the joints is
    // sent to the matrix slot just after the last joint, which has to read as zeros.
    const uint32_t n = uint32_t(joints.size());
    std::vector<uint8_t> block(PVertexKernels::skinDataSize(n), 0);
    std::memcpy(block.data(), &n, sizeof(n));
    std::memcpy(block.data() + PVertexKernels::kSkinHeaderBytes, joints.data(), 64 * n);
    return block;
}

// The caller picks w: 1 adds the matrix's translation, for positions, and 0 leaves it out, for
// normals and tangents.
Vector4 point(const Matrix4& m, const float* p, float w)
{
    return m.multiplyVector4(Vector4::constructXYZW(p[0], p[1], p[2], w));
}

// Compares x, y and z and ignores want.w. A tolerance of 0 asks for equal values, though it still
// takes -0 for 0, unlike the memcmp checks elsewhere.
void expectNear3(const float* got, const Vector4& want, float tolerance)
{
    EXPECT_NEAR(got[0], want.x, tolerance);
    EXPECT_NEAR(got[1], want.y, tolerance);
    EXPECT_NEAR(got[2], want.z, tolerance);
}

// Scalar forms of the skin and light kernels: each component computed on its
// own with the kernels' operations in the kernels' order.
float transformedComponent(const float* m, const float* p, uint32_t c, bool isPoint)
{
    // The matrix is stored by columns, so m[c], m[4 + c] and m[8 + c] form row c. The brackets are
    // part of the contract: float addition is not associative, and adding z before y, or the
    // translation earlier, could change the last bit and fail the exact comparisons.
    const float v = (p[0] * m[c] + p[1] * m[4 + c]) + p[2] * m[8 + c];
    return isPoint ? v + m[12 + c] : v;
}

void referenceSkin(const uint8_t* block, uint32_t count, const float* p, const float* n, const float* t,
                   const float* w, const uint8_t* idx, float* outP, float* outN, float* outT)
{
    // The count and the matrices are read back from the block itself, so the reference sees the
    // same bytes the kernels are given.
    uint32_t joints = 0;
    std::memcpy(&joints, block, sizeof(joints));
    const float* matrices = reinterpret_cast<const float*>(block + PVertexKernels::kSkinHeaderBytes);
    for (uint32_t i = 0; i < count; ++i) {
        const float* m[4];
        // An index at or past the joint count is cut down to the count, which selects the zero
        // matrix behind the last joint. With 5 joints, index 250 becomes 5 and points at float 80
        // of the matrices. The influence then contributes zero whatever its finite weight.
        for (uint32_t j = 0; j < 4; ++j)
            m[j] = matrices + 16u * std::min<uint32_t>(idx[4 * i + j], joints);
        for (uint32_t c = 0; c < 3; ++c) {
            // The sum starts from the first product instead of from 0. Adding -0 to a starting 0
            // would give +0, and memcmp tells those two apart.
            float sum = w[4 * i] * transformedComponent(m[0], p + 3 * i, c, true);
            for (uint32_t j = 1; j < 4; ++j)
                sum = sum + w[4 * i + j] * transformedComponent(m[j], p + 3 * i, c, true);
            outP[3 * i + c] = sum;
            // Normal and tangent take the first influence's matrix alone, without its weight and
            // without translation. They are neither blended nor brought back to unit length.
            outN[3 * i + c] = transformedComponent(m[0], n + 3 * i, c, false);
            outT[3 * i + c] = transformedComponent(m[0], t + 3 * i, c, false);
        }
    }
}

// The 28 floats of a light block are four x values, four y values, four z values, then four
// colours of four floats. Per vertex, the reference first finds one intensity per light, then
// blends the colours by them. Positions and normals advance by three floats, outputs by four.
void referenceLight(const float* d, uint32_t count, const float* p, const float* n, float* out)
{
    for (uint32_t i = 0; i < count; ++i, p += 3, n += 3, out += 4) {
        float e[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const float dx = d[k] - p[0], dy = d[4 + k] - p[1], dz = d[8 + k] - p[2];
            // The reciprocal square root is the processor's estimate, not an exact 1 / sqrt,
            // because the kernels' bits can only be met with the same instruction. A vertex on the
            // light gives a squared distance of 0, an infinite estimate, and then 0 times
            // infinity, which is not a number.
            const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss((dz * dz + dy * dy) + dx * dx)));
            // The normal is used at the length given, so a normal of length 0.1 gives a tenth of
            // the light. There is no falloff with distance either. The terms are added z, y, x,
            // and that order has to stay.
            const float v = ((dz * r) * n[2] + (dy * r) * n[1]) + (dx * r) * n[0];
            e[k] = v > 0.0f ? v : 0.0f; // a vertex at the light (not a number) gets nothing
        }
        // Lights are added from the fourth down to the first, again in a fixed order. Only the
        // upper end is clamped: a negative sum from a negative colour passes through. A sum that
        // is not a number fails the comparison and becomes 1, as with an SSE minimum whose second
        // operand is 1.
        for (uint32_t c = 0; c < 4; ++c) {
            const float sum = ((d[24 + c] * e[3] + d[20 + c] * e[2]) + d[16 + c] * e[1]) + d[12 + c] * e[0];
            out[c] = sum < 1.0f ? sum : 1.0f;
        }
    }
}

// Every register width the kernels can use on this processor.
std::vector<uint32_t> vectorWidths()
{
    // Widths above the processor's widest are left out because limitVectorBits would lower them,
    // and the same width would merely be tested again.
    std::vector<uint32_t> widths;
    for (uint32_t bits : {128u, 256u, 512u}) {
        if (bits <= PVertexKernels::widestVectorBits())
            widths.push_back(bits);
    }
    return widths;
}

// Every register width and, with AVX, both forms of the skin kernels.
struct SkinForm {
    uint32_t bits;
    bool skin128;
};

// With 512-bit registers this gives five forms: 128 once, then 256 and 512 each with the flag off
// and on. With 128 bits alone it gives one.
std::vector<SkinForm> skinForms()
{
    std::vector<SkinForm> forms;
    for (uint32_t bits : vectorWidths()) {
        forms.push_back({bits, false});
        if (bits >= 256)
            forms.push_back({bits, true});
    }
    return forms;
}

// Both settings outlive the call and steer later kernel calls, so a test that uses this has to
// finish with useDefaultSkinForm. Otherwise the tests after it run in whatever form came last.
void useSkinForm(const SkinForm& form)
{
    PVertexKernels::limitVectorBits(form.bits);
    PVertexKernels::setSkin128(form.skin128);
}

// Puts back the widest registers and the form that halfWidthUnits reports for this processor.
// VectorWidthsAreKeptToWhatTheProcessorHas starts by expecting the widest width, so it depends on
// this having been done.
void useDefaultSkinForm()
{
    PVertexKernels::limitVectorBits(PVertexKernels::widestVectorBits());
    PVertexKernels::setSkin128(PVertexKernels::halfWidthUnits());
}

} // namespace

TEST(PVertexKernelsTest, TransformKernelsMatchTheMatrixProductForEveryTailLength)
{
    const Matrix4 m = sampleMatrix(7);
    // For a group of four elements, counts 1 to 9 give each remainder both alone and after a whole
    // group: 3 is a bare tail, 7 is a group and a tail of 3, and 8 has no tail.
    for (uint32_t count = 1; count <= 9; ++count) {
        SCOPED_TRACE(count);
        ExactRun in3(12 * count), in4(16 * count), out4a(16 * count), out4b(16 * count), out3(12 * count);
        for (uint32_t i = 0; i < 3 * count; ++i)
            in3.f()[i] = value(i + 11);
        for (uint32_t i = 0; i < count; ++i) {
            // Copies x, y and z and leaves the fourth float to the next line. The value put there
            // is far from the 1 a position stands for, so using it as w would show up at once
            // against the three-float form.
            std::memcpy(in4.f() + 4 * i, in3.f() + 3 * i, 12);
            in4.f()[4 * i + 3] = 1234.0f; // never read
        }
        const void* inputs3[] = {in3.u()};
        const void* inputs4[] = {in4.u()};
        void* outputsA[] = {out4a.u()};
        void* outputsB[] = {out4b.u()};
        void* outputs3[] = {out3.u()};
        // The same matrix serves as the data block of all three kernels. The two screen kernels
        // write four floats per element, the normal kernel three, which is why the output runs
        // differ in size.
        PVertexKernels::screenTransform(&m, count, inputs3, outputsA, nullptr);
        PVertexKernels::screenTransform4f(&m, count, inputs4, outputsB, nullptr);
        PVertexKernels::objectToWorldNormals(&m, count, inputs3, outputs3, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            const Vector4 want = point(m, in3.f() + 3 * i, 1.0f);
            const float* a = out4a.f() + 4 * i;
            expectNear3(a, want, 1e-4f);
            EXPECT_NEAR(a[3], want.w, 1e-4f);
            // The packed and the four-float inputs hold the same coordinates, so the two kernels
            // have to agree exactly, while the comparison with the matrix product above allows for
            // rounding.
            EXPECT_EQ(0, std::memcmp(a, out4b.f() + 4 * i, 16));
            expectNear3(out3.f() + 3 * i, point(m, in3.f() + 3 * i, 0.0f), 1e-4f);
        }
    }
}

// An independent check through multiplyVector4 instead of the scalar reference. It accepts
// rounding differences, but would expose a formula that the kernels and referenceSkin both got
// wrong.
TEST(PVertexKernelsTest, SkinKernelsMatchTheWeightedSumForEveryTailLength)
{
    const std::vector<Matrix4> joints = {sampleMatrix(1), sampleMatrix(31), sampleMatrix(61)};
    const std::vector<uint8_t> block = skinBlock(joints);
    for (uint32_t count = 1; count <= 9; ++count) {
        SCOPED_TRACE(count);
        ExactRun p(12 * count), n(12 * count), t(12 * count), w(16 * count), idx(4 * count);
        for (uint32_t i = 0; i < 3 * count; ++i) {
            p.f()[i] = value(i + 3);
            n.f()[i] = value(i + 97);
            t.f()[i] = value(i + 191);
        }
        for (uint32_t i = 0; i < 4 * count; ++i) {
            // The weights of each vertex are 0.125, 0.25, 0.375 and 0.5, which add up to 1.25. A
            // kernel that normalised them would miss the expected sum.
            w.f()[i] = 0.125f * float((i % 4) + 1);
            // The remainder by 3 keeps each index on a real joint. The i / 4 term shifts the
            // pattern from vertex to vertex: the first vertex gets 0, 1, 2, 0 and the second 2, 0,
            // 1, 2, so the first influence varies as well.
            idx.u()[i] = uint8_t((i * 7 + i / 4) % 3);
        }
        ExactRun op(12 * count), on(12 * count), ot(12 * count), op2(12 * count), on2(12 * count),
            op3(12 * count);
        // The kernels find their streams by position in these arrays. skinTangent takes the
        // tangents between normals and weights, skinVertex has no normals, and weights then
        // indices come last in all three.
        const void* skinIn[] = {p.u(), n.u(), w.u(), idx.u()};
        void* skinOut[] = {op.u(), on.u()};
        const void* tangentIn[] = {p.u(), n.u(), t.u(), w.u(), idx.u()};
        void* tangentOut[] = {op2.u(), on2.u(), ot.u()};
        const void* vertexIn[] = {p.u(), w.u(), idx.u()};
        void* vertexOut[] = {op3.u()};
        PVertexKernels::skin(block.data(), count, skinIn, skinOut, nullptr);
        PVertexKernels::skinTangent(block.data(), count, tangentIn, tangentOut, nullptr);
        PVertexKernels::skinVertex(block.data(), count, vertexIn, vertexOut, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            Vector4 sum = Vector4::constructXYZW(0, 0, 0, 0);
            for (uint32_t j = 0; j < 4; ++j) {
                const Vector4 q = point(joints[idx.u()[4 * i + j]], p.f() + 3 * i, 1.0f);
                const float wj = w.f()[4 * i + j];
                sum = Vector4::constructXYZW(sum.x + wj * q.x, sum.y + wj * q.y, sum.z + wj * q.z, 0);
            }
            const Matrix4& first = joints[idx.u()[4 * i]];
            // Positions get a looser tolerance than normals because four weighted products add up
            // more rounding, and in a different order from the kernels.
            expectNear3(op.f() + 3 * i, sum, 1e-3f);
            expectNear3(on.f() + 3 * i, point(first, n.f() + 3 * i, 0.0f), 1e-4f);
            expectNear3(ot.f() + 3 * i, point(first, t.f() + 3 * i, 0.0f), 1e-4f);
            // The three kernels share their position arithmetic, and two of them their normal
            // arithmetic, so those outputs must be identical and not merely close.
            EXPECT_EQ(0, std::memcmp(op.f() + 3 * i, op2.f() + 3 * i, 12));
            EXPECT_EQ(0, std::memcmp(on.f() + 3 * i, on2.f() + 3 * i, 12));
            EXPECT_EQ(0, std::memcmp(op.f() + 3 * i, op3.f() + 3 * i, 12));
        }
    }
}

namespace {

// The three skin kernels over one run at every register width the
// processor has, in both forms, each against the scalar reference bit for
// bit.
struct SkinRun {
    // Weights take four floats and indices four bytes per element, the other streams three floats.
    // Everything starts at zero, so the indices name joint 0 until the caller sets them.
    explicit SkinRun(uint32_t count)
        : count(count), p(12 * count), n(12 * count), t(12 * count), w(16 * count), idx(4 * count)
    {
    }
    // Positions, normals, tangents and weights from the values at `seed`
    // on; the indices are the caller's.
    void fill(uint32_t seed)
    {
        // The factors are there to force rounding. Plain values are multiples of 1/32, so a
        // product of two is a multiple of 1/1024 and a sum of three such products is exact in any
        // order. Scaled by 1.37 and the like, the products round, and a kernel that adds in
        // another order can be told apart.
        for (uint32_t i = 0; i < 3 * count; ++i) {
            p.f()[i] = value(i + seed) * 1.37f;
            n.f()[i] = value(i + seed + 66) * 0.61f;
            t.f()[i] = value(i + seed + 138) * 0.29f;
        }
        // These weights run from -0.44 to about 0.437 and need not add up to 1, so negative and
        // unnormalised weights are covered too.
        for (uint32_t i = 0; i < 4 * count; ++i)
            w.f()[i] = value(i + seed + 295) * 0.11f;
    }
    uint32_t count;
    ExactRun p, n, t, w, idx;
};

// The scalar result is worked out once, since it does not depend on the register width, and each
// form is then held to it. The caller must have filled the run's indices first. Mismatches are
// reported without leaving the function, so the default form is restored at the end in either
// case.
void expectSkinFormsMatchReference(ExactRun& block, SkinRun& run)
{
    const uint32_t count = run.count;
    std::vector<float> wantP(3 * count), wantN(3 * count), wantT(3 * count);
    referenceSkin(block.u(), count, run.p.f(), run.n.f(), run.t.f(), run.w.f(), run.idx.u(), wantP.data(),
                  wantN.data(), wantT.data());
    ExactRun op(12 * count), on(12 * count), op2(12 * count), on2(12 * count), ot(12 * count),
        op3(12 * count);
    const void* skinIn[] = {run.p.u(), run.n.u(), run.w.u(), run.idx.u()};
    void* skinOut[] = {op.u(), on.u()};
    const void* tangentIn[] = {run.p.u(), run.n.u(), run.t.u(), run.w.u(), run.idx.u()};
    void* tangentOut[] = {op2.u(), on2.u(), ot.u()};
    const void* vertexIn[] = {run.p.u(), run.w.u(), run.idx.u()};
    void* vertexOut[] = {op3.u()};
    for (const SkinForm& form : skinForms()) {
        SCOPED_TRACE(form.bits);
        SCOPED_TRACE(form.skin128);
        useSkinForm(form);
        PVertexKernels::skin(block.u(), count, skinIn, skinOut, nullptr);
        PVertexKernels::skinTangent(block.u(), count, tangentIn, tangentOut, nullptr);
        PVertexKernels::skinVertex(block.u(), count, vertexIn, vertexOut, nullptr);
        // Positions come from all three kernels, normals from the two that write them and tangents
        // from skinTangent alone.
        for (ExactRun* got : {&op, &op2, &op3})
            EXPECT_EQ(0, std::memcmp(got->f(), wantP.data(), 12 * count));
        for (ExactRun* got : {&on, &on2})
            EXPECT_EQ(0, std::memcmp(got->f(), wantN.data(), 12 * count));
        EXPECT_EQ(0, std::memcmp(ot.f(), wantT.data(), 12 * count));
    }
    useDefaultSkinForm();
}

} // namespace

TEST(PVertexKernelsTest, SkinKernelsAreTheScalarFormBitForBit)
{
    // Five joints, so that indices 5.. take the zero matrix.
    std::vector<Matrix4> joints;
    for (uint32_t j = 0; j < 5; ++j)
        joints.push_back(sampleMatrix(13 * j + 5));
    const std::vector<uint8_t> source = skinBlock(joints);
    ExactRun block(source.size());
    std::memcpy(block.u(), source.data(), source.size());
    // Indices past the joints throughout, nowhere, or only after the first
    // 256 elements (the kernels look a run over in parts of that many).
    enum Past { kThroughout, kNowhere, kLate };
    struct Case {
        uint32_t count;
        Past past;
    };
    std::vector<Case> cases;
    // The counts sit on and around multiples of 4, 8, 16 and 32, and 300 goes on into a second
    // part of 256.
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 33u, 300u})
        cases.push_back({count, kThroughout});
    // 256 fills one part exactly, 257 leaves a single element for the next, and 600 makes two
    // whole parts and a remainder of 88.
    for (uint32_t count : {1u, 2u, 5u, 17u, 256u, 257u, 600u})
        cases.push_back({count, kNowhere});
    // Each count here must exceed 256, because the placement of the late index below subtracts 256
    // from an unsigned count.
    for (uint32_t count : {257u, 300u, 700u})
        cases.push_back({count, kLate});
    for (const Case& c : cases) {
        const uint32_t count = c.count;
        SCOPED_TRACE(count);
        SCOPED_TRACE(int(c.past));
        SkinRun run(count);
        run.fill(5);
        for (uint32_t i = 0; i < 4 * count; ++i) {
            // The slot runs from 0 to 6. Slots 0 to 4 are the joints themselves; 5 and 6 turn into
            // 250 in the kThroughout cases and into joints 0 and 1 in the others. The first vertex
            // has slots 0, 2, 4 and 6, so even a run of one element has an index past the joints
            // when it should.
            const uint32_t slot = (i * 37 + i / 4) % 7;
            run.idx.u()[i] = uint8_t(slot < 5 ? slot : c.past == kThroughout ? 250 : slot - 5);
        }
        // Puts a single index past the joints, 5 for five joints, into the second influence of an
        // element halfway through what follows the first 256. For count 300 that is element 256 +
        // 22 = 278, and for 257 it is element 256. A decision made on the first part must not be
        // carried over to this one.
        if (c.past == kLate)
            run.idx.u()[4 * (256 + (count - 256) / 2) + 1] = 5;
        expectSkinFormsMatchReference(block, run);
    }
}

// Palettes of every size around the 32 matrices (the zero one included)
// that a wide register's two tables hold, over runs of whole sixteens, with
// a tail, and too short for the widest form: each index byte reaches the
// last joint, the zero matrix and past it.
TEST(PVertexKernelsTest, SkinKernelsAreTheScalarFormForEveryPaletteSize)
{
    // A palette takes one matrix more than its joints: 15 joints fill 16 matrices and 31 fill 32,
    // while 32 joints need 33. The sizes therefore fall on both sides of those limits.
    for (uint32_t jointCount : {1u, 2u, 15u, 16u, 17u, 30u, 31u, 32u, 47u}) {
        SCOPED_TRACE(jointCount);
        std::vector<Matrix4> joints;
        for (uint32_t j = 0; j < jointCount; ++j)
            joints.push_back(sampleMatrix(7 * j + 2));
        const std::vector<uint8_t> source = skinBlock(joints);
        ExactRun block(source.size());
        std::memcpy(block.u(), source.data(), source.size());
        // 64 and 80 are whole sixteens, 63 and 79 leave a tail of 15, and 200 is twelve sixteens
        // and 8 more.
        for (uint32_t count : {63u, 64u, 79u, 80u, 200u}) {
            SCOPED_TRACE(count);
            SkinRun run(count);
            run.fill(11);
            for (uint32_t i = 0; i < 4 * count; ++i) {
                // The pick runs from 0 to jointCount + 2. Up to jointCount it is the index itself,
                // the last being the zero matrix; the next becomes 255 and the one after that the
                // last joint. With 31 joints, 31 names the zero matrix, 32 becomes 255 and 33
                // becomes 30.
                const uint32_t pick = (i * 29 + i / 4) % (jointCount + 3);
                run.idx.u()[i] = uint8_t(pick <= jointCount       ? pick
                                         : pick == jointCount + 1 ? 255
                                                                  : jointCount - 1);
            }
            expectSkinFormsMatchReference(block, run);
        }
    }
}

// A stream rewritten in place (its output the input's own bytes) still
// gets every element from the element's old value: no write reaches an
// element not yet read.
TEST(PVertexKernelsTest, SkinStreamsRewrittenInPlaceMatchSeparateOutputs)
{
    std::vector<Matrix4> joints;
    for (uint32_t j = 0; j < 4; ++j)
        joints.push_back(sampleMatrix(29 * j + 3));
    const std::vector<uint8_t> block = skinBlock(joints);
    const uint32_t count = 40;
    ExactRun p(12 * count), n(12 * count), t(12 * count), w(16 * count), idx(4 * count);
    for (uint32_t i = 0; i < 3 * count; ++i) {
        p.f()[i] = value(i + 7) * 1.1f;
        n.f()[i] = value(i + 77) * 0.7f;
        t.f()[i] = value(i + 777) * 0.3f;
    }
    for (uint32_t i = 0; i < 4 * count; ++i) {
        w.f()[i] = value(i + 55) * 0.2f;
        // The remainder by 4 keeps the indices within the four joints, so this test is about the
        // order of reads and writes and not about indices past the joints.
        idx.u()[i] = uint8_t((i * 5 + i / 4) % 4);
    }
    std::vector<float> wantP(3 * count), wantN(3 * count), wantT(3 * count);
    // The expected streams are taken from p, n and t, which the kernels never write to, so they
    // remain the old values throughout the test.
    referenceSkin(block.data(), count, p.f(), n.f(), t.f(), w.f(), idx.u(), wantP.data(), wantN.data(),
                  wantT.data());
    struct Case {
        const char* what;
        bool positions, normals, tangents; // which streams are rewritten in place
    } cases[] = {{"positions", true, false, false},
                 {"normals", false, true, false},
                 {"tangents", false, false, true},
                 {"all three", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const SkinForm& form : skinForms()) {
            SCOPED_TRACE(form.bits);
            SCOPED_TRACE(form.skin128);
            useSkinForm(form);
            ExactRun ip(12 * count), in(12 * count), it(12 * count), op(12 * count), on(12 * count),
                ot(12 * count);
            // Fresh copies are needed for each form, because the kernel run before has already
            // replaced the in-place streams with its results.
            std::memcpy(ip.u(), p.u(), 12 * count);
            std::memcpy(in.u(), n.u(), 12 * count);
            std::memcpy(it.u(), t.u(), 12 * count);
            // A flagged stream uses its input run as its output; the others go to separate runs.
            // The single-stream cases show which stream breaks, and the last case rewrites all of
            // them at once.
            float* outP = c.positions ? ip.f() : op.f();
            float* outN = c.normals ? in.f() : on.f();
            float* outT = c.tangents ? it.f() : ot.f();
            const void* inputs[] = {ip.u(), in.u(), it.u(), w.u(), idx.u()};
            void* outputs[] = {outP, outN, outT};
            // skinTangent is the kernel used because it writes all three streams, so one call
            // covers each choice of stream.
            PVertexKernels::skinTangent(block.data(), count, inputs, outputs, nullptr);
            EXPECT_EQ(0, std::memcmp(outP, wantP.data(), 12 * count));
            EXPECT_EQ(0, std::memcmp(outN, wantN.data(), 12 * count));
            EXPECT_EQ(0, std::memcmp(outT, wantT.data(), 12 * count));
        }
        useDefaultSkinForm();
    }
}

TEST(PVertexKernelsTest, SkinWeightsAreUsedAsGivenAndTheNormalTakesTheFirstInfluence)
{
    // A rotation and a translation, used for both joints. Since both give the same point, the
    // weighted sum is that point times the total of the weights, which is what the scale column
    // holds.
    Matrix4 moved = Matrix4::constructRotationX(0.5f);
    moved.col[3] = Vector4::constructXYZW(1.0f, 2.0f, 3.0f, 1.0f);
    const std::vector<uint8_t> block = skinBlock({moved, moved});
    const float p[3] = {0.5f, -1.0f, 2.0f};
    const float n[3] = {0.0f, 1.0f, 0.0f};
    const Vector4 want = point(moved, p, 1.0f);
    const Vector4 wantNormal = point(moved, n, 0.0f);
    struct Case {
        float weights[4];
        float scale;
    } cases[] = {
        {{0.5f, 0.5f, 0.0f, 0.0f}, 1.0f}, {{1.0f, 1.0f, 0.0f, 0.0f}, 2.0f}, {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f}};
    // Weights of 1 and 1 must give twice the point, and weights of zero must give the origin
    // rather than a fallback to some joint. The normal stays the same in all three cases, even
    // with a first weight of 0.
    for (const Case& c : cases) {
        const uint8_t idx[4] = {0, 1, 0, 0};
        float outP[3], outN[3];
        const void* inputs[] = {p, n, c.weights, idx};
        void* outputs[] = {outP, outN};
        PVertexKernels::skin(block.data(), 1, inputs, outputs, nullptr);
        expectNear3(outP, Vector4::constructXYZW(want.x * c.scale, want.y * c.scale, want.z * c.scale, 0),
                    1e-5f);
        expectNear3(outN, wantNormal, 1e-6f);
    }
}

TEST(PVertexKernelsTest, InfluencesPastTheJointsAddNothing)
{
    Matrix4 joint = Matrix4::constructIdentity();
    joint.col[3] = Vector4::constructXYZW(10.0f, 0.0f, 0.0f, 1.0f);
    // The block is exactly the size the set-ups report, so any read past it
    // is caught.
    const std::vector<uint8_t> source = skinBlock({joint, joint});
    ExactRun block(source.size());
    std::memcpy(block.u(), source.data(), source.size());
    const float p[3] = {1.0f, 1.0f, 1.0f};
    const float n[3] = {0.0f, 0.0f, 1.0f};
    const float w[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    // With two joints, indices 2 and 255 are both past the end. They carry the full weight of 1
    // each, so reading anything but zeros for them would clearly move the result.
    const uint8_t idx[4] = {1, 0, 2, 255};
    float outP[3], outN[3];
    const void* inputs[] = {p, n, w, idx};
    void* outputs[] = {outP, outN};
    PVertexKernels::skin(block.u(), 1, inputs, outputs, nullptr);
    // Both joints move the point to x = 11, and the two halves add up to (11, 1, 1). The other two
    // influences bring nothing, and the result is not divided by the total weight of 3.
    expectNear3(outP, Vector4::constructXYZW(11.0f, 1.0f, 1.0f, 0), 1e-6f);

    // A first influence past the joints leaves the normal zero.
    const uint8_t badFirst[4] = {200, 0, 0, 0};
    const float wFirst[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const void* inputs2[] = {p, n, wFirst, badFirst};
    // The outputs still hold the earlier point and normal, so the zeros checked next must have
    // been written by this call.
    PVertexKernels::skin(block.u(), 1, inputs2, outputs, nullptr);
    expectNear3(outP, Vector4::constructXYZW(0, 0, 0, 0), 0.0f);
    expectNear3(outN, Vector4::constructXYZW(0, 0, 0, 0), 0.0f);
}

TEST(PVertexKernelsTest, BasicLightFollowsTheNormalAndClamps)
{
    // Light data: transposed positions, then four colours.
    auto lights = [](std::vector<Vector4> positions, std::vector<Vector4> colours) {
        // Each light's coordinates go to entries k, 4 + k and 8 + k, and its colour to the four
        // floats from 12 + 4 * k. Position w is dropped. Slots without a light stay zero, which
        // puts them at the origin, where the test's vertex is. Their intensity must come out as 0,
        // since a not-a-number result would spoil the sum even with a black colour.
        std::vector<float> data(28, 0.0f);
        for (size_t k = 0; k < positions.size(); ++k) {
            data[k] = positions[k].x;
            data[4 + k] = positions[k].y;
            data[8 + k] = positions[k].z;
            data[12 + 4 * k] = colours[k].x;
            data[13 + 4 * k] = colours[k].y;
            data[14 + 4 * k] = colours[k].z;
            data[15 + 4 * k] = colours[k].w;
        }
        return data;
    };
    const Vector4 white = Vector4::constructXYZW(1, 1, 1, 1);
    const Vector4 half = Vector4::constructXYZW(0.5f, 0.25f, 0.0f, 1.0f);
    // The estimate's relative error is at most 1.5 / 4096, and the tolerance is twice that, about
    // 0.00073.
    const float estimate = 2.0f * 1.5f / 4096.0f;
    struct Case {
        const char* what;
        std::vector<float> data;
        float expected[4];
    } cases[] = {
        {"no light", lights({}, {}), {0, 0, 0, 0}},
        {"along the normal", lights({Vector4::constructXYZW(0, 0, 2, 1)}, {white}), {1, 1, 1, 1}},
        {"behind", lights({Vector4::constructXYZW(0, 0, -2, 1)}, {white}), {0, 0, 0, 0}},
        {"at the vertex", lights({Vector4::constructXYZW(0, 0, 0, 1)}, {white}), {0, 0, 0, 0}},
        {"at 60 degrees",
         lights({Vector4::constructXYZW(0, std::sqrt(3.0f), 1, 1)}, {half}),
         {0.25f, 0.125f, 0, 0.5f}},
        {"two lights clamp",
         lights({Vector4::constructXYZW(0, 0, 5, 1), Vector4::constructXYZW(0, 0, 3, 1)}, {half, half}),
         {1.0f, 0.5f, 0.0f, 1.0f}},
    };
    // The light at (0, √3, 1) is 2 away, so its cosine with the normal is 1/2 and the colour is
    // halved to 0.25, 0.125, 0 and 0.5. The two lights ahead add up to 1, 0.5, 0 and 2, and the
    // last is clamped to 1. Their distances of 5 and 3 make no difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float p[3] = {0, 0, 0};
        const float n[3] = {0, 0, 1};
        // The start value of -1 is none of the expected results, so a component the kernel leaves
        // alone fails, even where 0 is expected.
        float colour[4] = {-1, -1, -1, -1};
        const void* inputs[] = {p, n};
        void* outputs[] = {colour};
        PVertexKernels::basicLight(c.data.data(), 1, inputs, outputs, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(colour[k], c.expected[k], estimate);
    }
}

TEST(PVertexKernelsTest, BasicLightHandlesEveryTailLength)
{
    std::vector<float> data(28, 0.0f);
    data[8] = 4.0f; // light 0 at (0, 0, 4)
    for (int c = 12; c < 16; ++c)
        data[c] = 1.0f;
    for (uint32_t count = 1; count <= 9; ++count) {
        ExactRun p(12 * count), n(12 * count), out(16 * count);
        for (uint32_t i = 0; i < count; ++i)
            n.f()[3 * i + 2] = 1.0f;
        const void* inputs[] = {p.u(), n.u()};
        void* outputs[] = {out.u()};
        PVertexKernels::basicLight(data.data(), count, inputs, outputs, nullptr);
        // Looks at the fourth component of the last vertex, the final float of the run and the one
        // a mishandled tail would miss. The margin covers the square root estimate.
        EXPECT_NEAR(out.f()[4 * count - 1], 1.0f, 1e-3f) << count;
    }
}

TEST(PVertexKernelsTest, BasicLightIsTheScalarFormBitForBit)
{
    std::vector<float> data(28);
    // The first twelve floats are light positions; the rest are colours from 0 to 0.4 in steps of
    // 0.05.
    for (uint32_t k = 0; k < 28; ++k)
        data[k] = k < 12 ? value(k + 900) : 0.05f * float(k % 9);
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 47u, 48u, 61u}) {
        SCOPED_TRACE(count);
        ExactRun p(12 * count), n(12 * count), out(16 * count);
        for (uint32_t i = 0; i < 3 * count; ++i) {
            p.f()[i] = value(i + 17) * 0.7f;
            // Small normals keep the clamp out of the way. A normal is at most about 0.21 long, so
            // four lights of at most 0.4 add up to about 0.33, and a difference in the bits cannot
            // disappear behind a result of 1.
            n.f()[i] = value(i + 401) * 0.03f;
        }
        // One vertex sits on light 1: that light gives it nothing.
        p.f()[3 * (count / 2)] = data[1];
        p.f()[3 * (count / 2) + 1] = data[5];
        p.f()[3 * (count / 2) + 2] = data[9];
        std::vector<float> want(4 * count);
        referenceLight(data.data(), count, p.f(), n.f(), want.data());
        const void* inputs[] = {p.u(), n.u()};
        void* outputs[] = {out.u()};
        for (uint32_t bits : vectorWidths()) {
            SCOPED_TRACE(bits);
            PVertexKernels::limitVectorBits(bits);
            // Cleared for each width, so results left by the width before cannot pass for this
            // one's.
            std::memset(out.u(), 0, out.size);
            PVertexKernels::basicLight(data.data(), count, inputs, outputs, nullptr);
            EXPECT_EQ(0, std::memcmp(out.f(), want.data(), 16 * count));
        }
        PVertexKernels::limitVectorBits(PVertexKernels::widestVectorBits());
    }
}

// Values at the edges of what meshes and lights hold, each landing in every
// lane of every register width: a vertex on a light, distances whose square
// is below the smallest normal float or past the largest, denormal, signed
// zero, infinite and not-a-number coordinates and normals, zero, negative
// and bright colours. Every width gives the scalar form's bits.
TEST(PVertexKernelsTest, BasicLightKeepsTheScalarFormOnEdgeValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min() * 3.0f;
    // 1e-20 squared is 1e-40, which only a denormal float can hold, and 3e19 squared is 9e38,
    // beyond the largest float of about 3.4e38, so it becomes infinite.
    const float tiny = 1e-20f, huge = 3e19f, big = 1e30f;
    const float edges[] = {0.0f, -0.0f, denormal, -denormal, tiny, -tiny, huge, -huge,
                           big,  inf,   -inf,     nan,       1.0f, -1.0f, 0.5f, 1e-3f};
    constexpr uint32_t kEdges = sizeof(edges) / sizeof(edges[0]);
    // The data has the layout referenceLight reads. Floats left out of an initialiser are zero:
    // the second set gives light 0 the colour 1, 1, 1, 1, while its other lights are black and sit
    // at the origin as well.
    struct Lights {
        const char* what;
        float data[28];
    } lightSets[] = {
        {"ordinary",
         {1.0f,  -2.0f, 0.0f, 0.25f, 0.5f, 3.0f, 0.0f,  -1.0f, 2.0f,  0.0f, 0.0f, 4.0f, 1.0f, 0.5f,
          0.25f, 1.0f,  0.0f, 0.0f,  0.0f, 0.0f, -0.5f, 2.0f,  0.75f, 0.1f, 3.0f, 3.0f, 3.0f, 3.0f}},
        {"all at the origin, one white", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"far and near",
         {huge, tiny, -huge, denormal, 0.0f, -tiny, huge, 0.0f, -0.0f, 0.0f, 1.0f,   -big,  0.2f,   0.4f,
          0.6f, 0.8f, 1.0f,  1.0f,     1.0f, 1.0f,  0.5f, 0.5f, 0.5f,  0.5f, 1e-30f, 1e30f, -1e30f, 0.0f}},
    };
    // Every coordinate of every vertex walks the edge values at its own
    // pace, so that each value meets the others in every lane position.
    const uint32_t count = 16 * 3 * kEdges + 13;
    // There are 16 edge values, so count is 781: 48 whole sixteens and a tail of 13.
    ExactRun p(12 * count), n(12 * count), out(16 * count);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t a = 0; a < 3; ++a) {
            p.f()[3 * i + a] = edges[(i * (a + 1) + a) % kEdges];
            // One vertex in five takes its normal from the edge values, starting with 0, -3e19 and
            // 0.5 for vertex 0. The others keep small ordinary normals, so that edge positions
            // also meet finite normals.
            n.f()[3 * i + a] = i % 5 == 0 ? edges[(i / 5 + 7 * a) % kEdges] : value(i + 31 * a) * 0.05f;
        }
    }
    const void* inputs[] = {p.u(), n.u()};
    void* outputs[] = {out.u()};
    for (const Lights& lights : lightSets) {
        SCOPED_TRACE(lights.what);
        std::vector<float> want(4 * count);
        referenceLight(lights.data, count, p.f(), n.f(), want.data());
        for (uint32_t bits : vectorWidths()) {
            SCOPED_TRACE(bits);
            PVertexKernels::limitVectorBits(bits);
            std::memset(out.u(), 0, out.size);
            PVertexKernels::basicLight(lights.data, count, inputs, outputs, nullptr);
            // Comparing vertex by vertex lets a failure name the vertex. memcmp is used since ==
            // would accept -0 for 0.
            for (uint32_t i = 0; i < count; ++i)
                EXPECT_EQ(0, std::memcmp(out.f() + 4 * i, want.data() + 4 * i, 16)) << "vertex " << i;
        }
        PVertexKernels::limitVectorBits(PVertexKernels::widestVectorBits());
    }
}

// A requested limit is rounded down to a width that exists, and kept between 128 and the widest
// the processor has: 200 gives 128, and 384 gives 256 where that is available. 0 means the
// smallest width, not the absence of a limit.
TEST(PVertexKernelsTest, VectorWidthsAreKeptToWhatTheProcessorHas)
{
    const uint32_t widest = PVertexKernels::widestVectorBits();
    EXPECT_TRUE(widest == 128 || widest == 256 || widest == 512);
    EXPECT_EQ(widest, PVertexKernels::vectorBits());
    struct Case {
        uint32_t asked, want;
    } cases[] = {{0, 128},
                 {128, 128},
                 {200, 128},
                 {256, std::min(256u, widest)},
                 {384, std::min(256u, widest)},
                 {512, widest},
                 {1024, widest}};
    for (const Case& c : cases) {
        PVertexKernels::limitVectorBits(c.asked);
        EXPECT_EQ(c.want, PVertexKernels::vectorBits()) << c.asked;
    }
    // The last case already ends at the widest width, but restoring it here keeps later tests
    // right if the cases change.
    PVertexKernels::limitVectorBits(widest);
}

class PVertexSetUpTest : public ::testing::Test {
protected:
    void SetUp() override { modifiertest::startModifierEngine(); }
};

TEST_F(PVertexSetUpTest, BlocksAreCachedPerTraversalAndKey)
{
    // The two meshes each have their own instance, so a block can be asked for by another instance
    // within the same traversal. The first argument of the set-ups is the traversal number.
    ScopedDatabase db("vertexSetUps");
    PRenderNode* node = make<PRenderNode>(db.get(), "mesh");
    PRenderNode* other = make<PRenderNode>(db.get(), "otherMesh");
    PCameraNode* camera = make<PCameraNode>(db.get(), "camera");
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "instance");
    PModifierNetworkInstance* second = make<PModifierNetworkInstance>(db.get(), "second");
    ASSERT_TRUE(node && other && camera && instance && second);
    ASSERT_EQ(node->addRenderInstance(instance), P_OK);
    ASSERT_EQ(other->addRenderInstance(second), P_OK);
    Matrix4 world = Matrix4::constructIdentity();
    world.col[3] = Vector4::constructXYZW(1, 2, 3, 1);
    node->setWorldMatrix(world);
    camera->updateViewProjection();
    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);

    uint32_t size = 0;
    void* first = PVertexKernels::setUpCameraTransform(500, instance, camera, &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 64u);
    // The comparison is on bits, so the set-up has to form the product in this order, view
    // projection times world, and with the same arithmetic.
    const Matrix4 expected = multiplyMatrix4ByAffine(camera->getViewProjection(), world);
    EXPECT_EQ(0, std::memcmp(first, &expected, 64));
    // Asking again with the same traversal, instance and camera must return the same pointer, not
    // just equal contents.
    EXPECT_EQ(PVertexKernels::setUpCameraTransform(500, instance, camera, &size), first);
    // Another node or a new traversal computes again.
    EXPECT_NE(PVertexKernels::setUpCameraTransform(500, second, camera, &size), first);
    // A new traversal number must give a new block even though nothing has moved. The contents are
    // therefore equal while the address differs, and the first block is still intact to compare
    // with.
    void* again = PVertexKernels::setUpCameraTransform(501, instance, camera, &size);
    EXPECT_NE(again, first);
    EXPECT_EQ(0, std::memcmp(again, &expected, 64));

    void* worldBlock = PVertexKernels::setUpWorldMatrix(502, instance, camera, &size);
    ASSERT_NE(worldBlock, nullptr);
    EXPECT_EQ(0, std::memcmp(worldBlock, &world, 64));
    // Without a render node or camera there is no block.
    PModifierNetworkInstance* loose = make<PModifierNetworkInstance>(db.get(), "loose");
    // The size starts at a value no failure should leave behind, so the check below shows that a
    // set-up returning null also writes 0.
    size = 9;
    EXPECT_EQ(PVertexKernels::setUpWorldMatrix(503, loose, camera, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(PVertexKernels::setUpViewProjection(503, instance, nullptr, &size), nullptr);
}

TEST_F(PVertexSetUpTest, LightsAreTheFourNearestToTheBoxCentre)
{
    ScopedDatabase db("vertexLights");
    PRenderNode* node = make<PRenderNode>(db.get(), "litMesh");
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "lit");
    ASSERT_TRUE(node && instance);
    ASSERT_EQ(node->addRenderInstance(instance), P_OK);
    // The box is centred on the node's own origin, so the node's translation puts its centre at
    // (10, 0, 0) in the world.
    Matrix4 world = Matrix4::constructIdentity();
    world.col[3] = Vector4::constructXYZW(10, 0, 0, 1);
    node->setWorldMatrix(world);
    node->refreshInverseWorldMatrix();
    node->setBounds(Vector3::constructXYZ(-1, -1, -1), Vector3::constructXYZ(1, 1, 1));

    // Distances from the centre (10, 0, 0): 5, 1, 3, 3, 2, 4; the two at 3
    // keep their list order.
    const float xs[6] = {15, 11, 13, 7, 12, 6};
    std::vector<PLightNode*> lights;
    for (int i = 0; i < 6; ++i) {
        PLightNode* light = make<PLightNode>(db.get(), ("light" + std::to_string(i)).c_str());
        ASSERT_NE(light, nullptr);
        Matrix4 m = Matrix4::constructIdentity();
        m.col[3] = Vector4::constructXYZW(xs[i], 0, 0, 1);
        light->setWorldMatrix(m);
        // The red component holds the light's number, so the colours in the block tell which light
        // landed in which slot.
        light->setColor(Vector4::constructXYZW(float(i), 0.5f, 0.25f, 1.0f));
        lights.push_back(light);
    }
    PTraversalContext context;
    context.lightCount = 6;
    context.lights = reinterpret_cast<PNode**>(lights.data());
    node->setTraversalContext(&context);
    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);

    uint32_t size = 0;
    const float* local =
        static_cast<const float*>(PVertexKernels::setUpLocalLights(700, instance, nullptr, &size));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(size, 112u);
    // Sorted by distance the lights are 1, 4, 2, 3, 5 and 0, and the first four are kept. Local
    // positions lose the node's translation: light 1 at 11 becomes 1, and light 4 at 12 becomes 2.
    const int order[4] = {1, 4, 2, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(local[k], xs[order[k]] - 10.0f) << k;
        EXPECT_FLOAT_EQ(local[12 + 4 * k], float(order[k])) << k;
    }
    // The traversal and the instance are those of the local block, yet the positions must be the
    // world ones, so the two set-ups may not share a cached result.
    const float* worldLights =
        static_cast<const float*>(PVertexKernels::setUpWorldLights(700, instance, nullptr, &size));
    ASSERT_NE(worldLights, nullptr);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(worldLights[k], xs[order[k]]) << k;

    // Fewer lights than slots: the first in order, the rest empty.
    context.lightCount = 1;
    // The traversal number moves on to 701 because the block for 700 is cached and would still
    // show the four lights.
    const float* one =
        static_cast<const float*>(PVertexKernels::setUpWorldLights(701, instance, nullptr, &size));
    ASSERT_NE(one, nullptr);
    EXPECT_FLOAT_EQ(one[0], 15.0f);
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(one[k], 0.0f);
        // Each light made here has a fourth colour component of 1, so a 0 shows that the slot
        // holds none of them.
        EXPECT_EQ(one[12 + 4 * k + 3], 0.0f);
    }
    // The context is a local of this test and the node keeps a pointer to it, so the pointer is
    // cleared before the context goes away.
    node->setTraversalContext(nullptr);
}

TEST_F(PVertexSetUpTest, SkinnedMeshesDeformByTheirJoints)
{
    ScopedDatabase db("vertexSkin");
    PBundleNode* root = make<PBundleNode>(db.get(), "root");
    PJointNode* joint = make<PJointNode>(db.get(), "bone");
    PSkinNode* skin = make<PSkinNode>(db.get(), "skin");
    PSkeleton* skeleton = make<PSkeleton>(db.get(), "skeleton");
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "skinned");
    ASSERT_TRUE(root && joint && skin && skeleton && instance);
    // The root is left unmoved, so the joint's local place at y = 4 is also its place in the
    // world.
    ASSERT_EQ(root->addChild(joint), P_OK);
    ASSERT_EQ(root->addChild(skin), P_OK);
    ASSERT_EQ(skin->addRenderInstance(instance), P_OK);
    // The skin at x = 2; the bone bound at y = 1 and now moved to y = 4.
    Matrix4 skinWorld = Matrix4::constructIdentity();
    skinWorld.col[3] = Vector4::constructXYZW(2, 0, 0, 1);
    skin->setWorldMatrix(skinWorld);
    Matrix4 bone = Matrix4::constructIdentity();
    bone.col[3] = Vector4::constructXYZW(0, 4, 0, 1);
    joint->setLocalTransform(bone);
    Matrix4 inverseBind = Matrix4::constructIdentity();
    inverseBind.col[3] = Vector4::constructXYZW(0, -1, 0, 1);
    // Room for one entry is made before entry 0 is filled, here in the skeleton and below in the
    // skin. The two entries belong together by index: matrix 0 is the inverse bind of joint 0.
    ASSERT_EQ(skeleton->setMatrixCount(1), P_OK);
    ASSERT_EQ(skeleton->setMatrix(0, inverseBind), P_OK);
    ASSERT_EQ(skin->setJointCount(1), P_OK);
    ASSERT_EQ(skin->setJoint(0, joint, nullptr), P_OK);
    ASSERT_EQ(skin->setSkeleton(skeleton, nullptr), P_OK);
    skin->setTraversalStamp(3);
    // Called once the joint, the inverse bind and the skin's world matrix are in place, and before
    // the set-ups below ask for their blocks.
    skin->updateSkin();
    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);

    const float p[3] = {1.0f, 1.0f, 0.0f};
    const float n[3] = {0.0f, 1.0f, 0.0f};
    const float w[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const uint8_t idx[4] = {0, 0, 0, 0};
    struct Case {
        PModifierSetUp setUp;
        float expected[3];
    } cases[] = {
        // World: joint world (y + 4) after the inverse bind (y - 1).
        {PVertexKernels::setUpWorldSkinning, {1.0f, 4.0f, 0.0f}},
        // Local: the palette takes the skin's x = 2 away.
        {PVertexKernels::setUpLocalSkinning, {-1.0f, 4.0f, 0.0f}},
    };
    // The point (1, 1, 0) goes to y = 0 through the inverse bind and to y = 4 through the joint.
    // The local palette then takes off 2, so x is -1. Both set-ups use traversal 900 and the same
    // instance, and each must still return its own block.
    for (const Case& c : cases) {
        uint32_t size = 0;
        const void* block = c.setUp(900, instance, nullptr, &size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, PVertexKernels::skinDataSize(1));
        float outP[3], outN[3];
        const void* inputs[] = {p, n, w, idx};
        void* outputs[] = {outP, outN};
        // The block goes straight from the set-up to the kernel, which checks that the two agree
        // on its layout and not just on its size.
        PVertexKernels::skin(block, 1, inputs, outputs, nullptr);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(outP[k], c.expected[k], 1e-6f) << k;
        // The matrices involved only translate, so the normal has to come through unchanged.
        EXPECT_NEAR(outN[1], 1.0f, 1e-6f);
    }
    // A render node that is not a skin node has no skinning data.
    PRenderNode* plain = make<PRenderNode>(db.get(), "plain");
    PModifierNetworkInstance* other = make<PModifierNetworkInstance>(db.get(), "unskinned");
    ASSERT_TRUE(plain && other);
    ASSERT_EQ(plain->addRenderInstance(other), P_OK);
    uint32_t size = 1;
    EXPECT_EQ(PVertexKernels::setUpWorldSkinning(901, other, nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(PVertexSetUpTest, MaterialLightsTakeTheInstanceColour)
{
    ScopedDatabase db("vertexMaterial");
    PRenderNode* node = make<PRenderNode>(db.get(), "paintedMesh");
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "painted");
    PLightNode* light = make<PLightNode>(db.get(), "lamp");
    ASSERT_TRUE(node && instance && light);
    ASSERT_EQ(node->addRenderInstance(instance), P_OK);
    // "transformColorLight" gives the instance its "color" parameter.
    ASSERT_EQ(instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(2), true), P_OK);
    PShaderParameterValue* colour = instance->findParameterValue("color", 0);
    ASSERT_NE(colour, nullptr);
    const float material[4] = {0.5f, 1.0f, 2.0f, 1.0f};
    // The material is written into the instance's parameter before the set-up is asked for its
    // block.
    std::memcpy(colour->payload.f, material, sizeof(material));
    Matrix4 at = Matrix4::constructIdentity();
    at.col[3] = Vector4::constructXYZW(0, 0, 3, 1);
    light->setWorldMatrix(at);
    light->setColor(Vector4::constructXYZW(1.0f, 0.5f, 0.25f, 1.0f));
    PNode* lights[1] = {light};
    PTraversalContext context;
    context.lightCount = 1;
    context.lights = lights;
    node->setTraversalContext(&context);
    ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);

    uint32_t size = 0;
    const float* block =
        static_cast<const float*>(PVertexKernels::setUpWorldMaterialLights(1200, instance, nullptr, &size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 112u);
    // Entry 8 is the z of light 0. The node has no translation here, and the light stands at z =
    // 3.
    EXPECT_FLOAT_EQ(block[8], 3.0f);
    // The light's colour times the material, component by component: 1 * 0.5, 0.5 * 1, 0.25 * 2
    // and 1 * 1. The material's 2 is used as given and not cut to 1.
    const float expected[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(block[12 + k], expected[k]) << k;
    // The plain light block is unchanged by the material.
    const float* plain =
        static_cast<const float*>(PVertexKernels::setUpWorldLights(1200, instance, nullptr, &size));
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain[13], 0.5f);
    node->setTraversalContext(nullptr);
}

} // namespace pvertexkernelstest
