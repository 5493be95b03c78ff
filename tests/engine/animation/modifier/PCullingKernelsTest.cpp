// The triangle-culling packet modifiers: facing and view tests, the box
// fast path, compaction with a vertex base, the four kernels of the eight
// definitions, indices the packet cannot address, and the per-draw blocks.
#include "engine/animation/modifier/PCullingKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ModifierFixtures.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"

using namespace Zaviz;

namespace {

struct Vertex {
    float x, y, z;
};

// The view volume of an identity view-projection: the cube from -1 to 1,
// the far plane at z = 1. The camera sits at z = -5.
PCullingData cubeView(const Vertex& boxLow, const Vertex& boxHigh)
{
    PCullingData data;
    data.cameraPosition = Vector4::constructXYZW(0.0f, 0.0f, -5.0f, 1.0f);
    data.viewProjection = Matrix4::constructIdentity();
    data.spaceMatrix = Matrix4::constructIdentity();
    data.boxCorners[0] = Vector4::constructXYZW(boxHigh.x, boxHigh.y, boxHigh.z, 1.0f);
    data.boxCorners[1] = Vector4::constructXYZW(boxLow.x, boxLow.y, boxLow.z, 1.0f);
    return data;
}

const PCullingData kBoxInside = cubeView({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
const PCullingData kBoxOutside = cubeView({-2.0f, -2.0f, -2.0f}, {2.0f, 2.0f, 2.0f});

// One packet through a kernel of a registered culling definition. Normals
// are (i, i, i) and texture coordinates (i, -i) for vertex i, so copies
// show which input vertex they came from.
struct CullRun {
    uint64_t answer = 0;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> sourceVertices;
};

CullRun cull(const char* name, const PCullingData& data, const std::vector<Vertex>& positions,
             const std::vector<uint32_t>& indices, uint32_t vertexBase)
{
    CullRun run;
    const PModifierDefinition* definition = PModifierDefinition::findModifierDefinition(name);
    EXPECT_NE(definition, nullptr) << name;
    if (!definition || !definition->getPacketKernel())
        return run;
    const bool textured = definition->getOutputCount() == 3;
    const bool wide = definition->getIndexOutput()->dataType == 4;
    const uint32_t v = uint32_t(positions.size());

    std::vector<Vertex> normals(v);
    std::vector<float> st(2 * v);
    for (uint32_t i = 0; i < v; ++i) {
        normals[i] = {float(i), float(i), float(i)};
        st[2 * i] = float(i);
        st[2 * i + 1] = -float(i);
    }
    std::vector<uint16_t> narrow(indices.begin(), indices.end());
    const uint32_t n = uint32_t(indices.size());
    const void* indexInput = wide ? static_cast<const void*>(indices.data()) : narrow.data();

    const void* inputs[4] = {positions.data(), normals.data(), st.data(), nullptr};
    uint32_t counts[4] = {v, v, v, 0};
    const uint32_t indexSlot = textured ? 3 : 2;
    inputs[indexSlot] = indexInput;
    counts[indexSlot] = n;

    PModifierPacketSize size;
    EXPECT_EQ(definition->packetSize(inputs, counts, &size), 0);
    EXPECT_EQ(size.vertexCount, v);
    EXPECT_EQ(size.indexCount, n);
    std::vector<uint8_t> scratch(size.scratchBytes, 0xcd);
    // Output vertices filled with a mark, so nothing written reads as -7.
    std::vector<Vertex> outPositions(v + 1, {-7, -7, -7});
    std::vector<Vertex> outNormals(v + 1, {-7, -7, -7});
    std::vector<float> outSt(2 * v + 2, -7.0f);
    std::vector<uint32_t> outWide(n + 1, 0xdeadbeef);
    std::vector<uint16_t> outNarrow(n + 1, 0xbeef);
    void* outputs[4] = {outPositions.data(), outNormals.data(), outSt.data(), nullptr};
    outputs[indexSlot] = wide ? static_cast<void*>(outWide.data()) : outNarrow.data();

    PModifierPacketCall call = {nullptr, scratch.data(), nullptr, 0, vertexBase};
    run.answer = definition->getPacketKernel()(&data, counts, inputs, outputs, &call);
    const uint32_t written = uint32_t(run.answer >> 32);
    const uint32_t vertices = uint32_t(run.answer & 0x7fffffffu);
    EXPECT_LE(written, n);
    EXPECT_LE(vertices, v);
    for (uint32_t i = 0; i < written; ++i)
        run.indices.push_back(wide ? outWide[i] : outNarrow[i]);
    for (uint32_t k = 0; k < vertices; ++k) {
        const uint32_t source = uint32_t(outNormals[k].x);
        run.sourceVertices.push_back(source);
        EXPECT_EQ(std::memcmp(&outPositions[k], &positions[source], sizeof(Vertex)), 0) << name << " " << k;
        if (textured) {
            EXPECT_EQ(outSt[2 * k], float(source)) << name;
            EXPECT_EQ(outSt[2 * k + 1], -float(source)) << name;
        }
    }
    // Nothing past the announced counts.
    EXPECT_EQ(outNormals[vertices].x, -7.0f) << name;
    return run;
}

const char* const kCullingNames[] = {"CullTriUShortWSTex",   "CullTriUIntWSTex",     "CullTriUShortLSTex",
                                     "CullTriUIntLSTex",     "CullTriUShortWSUntex", "CullTriUIntWSUntex",
                                     "CullTriUShortLSUntex", "CullTriUIntLSUntex"};

class PCullingKernelsTest : public ::testing::Test {
protected:
    void SetUp() override { modifiertest::startModifierEngine(); }
};

TEST_F(PCullingKernelsTest, CompactionRenumbersInFirstUseOrderAndAddsTheVertexBase)
{
    // Triangles (0, 1, 2) and (2, 1, 3) of a unit quad facing the camera;
    // moving vertex 0 to (1, 1, 0) turns the first one away.
    const std::vector<Vertex> quad = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::vector<Vertex> firstTurned = {{1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    const struct {
        const char* label;
        std::vector<Vertex> positions;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> expectedIndices;
        std::vector<uint32_t> expectedSources;
    } cases[] = {
        {"both kept", quad, {0, 1, 2, 2, 1, 3}, {100, 101, 102, 102, 101, 103}, {0, 1, 2, 3}},
        {"second kept", firstTurned, {0, 1, 2, 2, 1, 3}, {100, 101, 102}, {2, 1, 3}},
        {"seventh index ignored", quad, {0, 1, 2, 2, 1, 3, 0}, {100, 101, 102, 102, 101, 103}, {0, 1, 2, 3}},
        {"out of range index dropped", quad, {0, 1, 4, 2, 1, 3}, {100, 101, 102}, {2, 1, 3}},
    };
    for (const char* name : kCullingNames) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.label);
            const CullRun run = cull(name, kBoxOutside, c.positions, c.indices, 100);
            EXPECT_EQ(run.answer & 0x80000000u, 0u);
            EXPECT_EQ(run.indices, c.expectedIndices);
            EXPECT_EQ(run.sourceVertices, c.expectedSources);
        }
    }
}

TEST_F(PCullingKernelsTest, FacingAndViewTests)
{
    // 0-2: a triangle seen edge-on (its plane holds the camera); 3-5: one
    // wholly beyond the far plane; 6-8: its neighbour crossing the far
    // plane; 9-11: one facing away.
    const std::vector<Vertex> positions = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0.5f}, {0, 0, 2},
                                           {0, 1, 2}, {1, 0, 2}, {0, 0, 0},    {0, 1, 2},
                                           {1, 0, 2}, {0, 0, 0}, {1, 0, 0},    {0, 1, 0}};
    const std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const struct {
        const char* label;
        const PCullingData* data;
        std::vector<uint32_t> expected;
    } cases[] = {
        // The far triangle goes only when the frustum test runs.
        {"box partly outside", &kBoxOutside, {0, 1, 2, 3, 4, 5}},
        {"box inside: no per-triangle view test", &kBoxInside, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const char* name : kCullingNames) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.label);
            const CullRun run = cull(name, *c.data, positions, indices, 0);
            EXPECT_EQ(run.indices, c.expected);
        }
    }
}

TEST_F(PCullingKernelsTest, PacketsThatKeepNothingAnswerZeroAndWriteNoVertex)
{
    const std::vector<Vertex> quad = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    const struct {
        const char* label;
        const char* name;
        std::vector<uint32_t> indices;
        uint32_t vertexBase;
    } cases[] = {
        {"all facing away", "CullTriUShortWSTex", {0, 2, 1, 1, 2, 3}, 0},
        {"all facing away, 32-bit", "CullTriUIntLSUntex", {0, 2, 1, 1, 2, 3}, 0},
        {"indices past the vertex count", "CullTriUShortWSUntex", {0, 1, 9, 7, 1, 3}, 0},
        // Above 65,535 a 32-bit index would alias a low vertex in the table.
        {"index above 65,535", "CullTriUIntWSTex", {0, 1, 65538, 65536 + 2, 1, 3}, 0},
        {"fewer than three indices", "CullTriUIntWSTex", {0, 1}, 0},
        // Rebased 16-bit indices would wrap past 65,535.
        {"16-bit vertex base overflow", "CullTriUShortLSTex", {0, 1, 2, 2, 1, 3}, 65533},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CullRun run = cull(c.name, kBoxOutside, quad, c.indices, c.vertexBase);
        EXPECT_EQ(run.answer, 0u);
        EXPECT_TRUE(run.sourceVertices.empty());
    }
    // The same packet fits the 32-bit output with that base.
    const CullRun wide = cull("CullTriUIntLSTex", kBoxOutside, quad, {0, 1, 2, 2, 1, 3}, 65533);
    EXPECT_EQ(wide.indices, (std::vector<uint32_t>{65533, 65534, 65535, 65535, 65534, 65536}));
}

TEST_F(PCullingKernelsTest, SetUpBlocksForWorldAndLocalSpace)
{
    modifiertest::ScopedDatabase database("CullingSetUp");
    PCameraNode camera(database.get(), "camera");
    PRenderNode node(database.get(), "node");
    Matrix4 cameraWorld = Matrix4::constructIdentity();
    // In front of the node, looking down -z at it.
    cameraWorld.setTranslation(Vector3::constructXYZ(9.5f, 0.5f, 5.0f));
    camera.setWorldMatrix(cameraWorld);
    camera.updateViewProjection();
    // A quarter turn about y and a move by (10, 0, 0): local x goes to -z.
    Matrix4 world = Matrix4::constructRotationY(1.5707963f);
    world.setTranslation(Vector3::constructXYZ(10.0f, 0.0f, 0.0f));
    node.setWorldMatrix(world);
    node.refreshInverseWorldMatrix();
    node.setBounds(Vector3::constructXYZ(0.0f, 0.0f, 0.0f), Vector3::constructXYZ(2.0f, 1.0f, 1.0f));

    PCullingData data;
    PCullingKernels::fillWorldSpaceData(&data, &camera, &node);
    const float expectedWorld[] = {9.5f, 0.5f, 5, 1, 11, 1, 0, 1, 10, 0, -2, 1};
    const float actualWorld[] = {data.cameraPosition.x, data.cameraPosition.y, data.cameraPosition.z,
                                 data.cameraPosition.w, data.boxCorners[0].x,  data.boxCorners[0].y,
                                 data.boxCorners[0].z,  data.boxCorners[0].w,  data.boxCorners[1].x,
                                 data.boxCorners[1].y,  data.boxCorners[1].z,  data.boxCorners[1].w};
    for (size_t i = 0; i < std::size(expectedWorld); ++i)
        EXPECT_NEAR(actualWorld[i], expectedWorld[i], 1e-5f) << "world block word " << i;
    EXPECT_EQ(std::memcmp(&data.viewProjection, &camera.getViewProjection(), sizeof(Matrix4)), 0);
    const Matrix4 identity = Matrix4::constructIdentity();
    EXPECT_EQ(std::memcmp(&data.spaceMatrix, &identity, sizeof(Matrix4)), 0);

    PCullingKernels::fillLocalSpaceData(&data, &camera, &node);
    EXPECT_EQ(std::memcmp(&data.spaceMatrix, &node.getInverseWorldMatrix(), sizeof(Matrix4)), 0);
    EXPECT_EQ(data.boxCorners[0].x, 0.0f);
    EXPECT_EQ(data.boxCorners[1].x, 2.0f);
    EXPECT_EQ(data.boxCorners[1].w, 1.0f);

    // Local-space culling agrees with world-space culling of the same
    // triangles taken to world space: a local triangle facing the camera
    // is kept, its reverse dropped.
    const std::vector<Vertex> local = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    CullRun run = cull("CullTriUIntLSUntex", data, local, {0, 1, 2, 0, 2, 1}, 0);
    PCullingKernels::fillWorldSpaceData(&data, &camera, &node);
    std::vector<Vertex> worldPositions;
    for (const Vertex& p : local) {
        const Vector3 w = world.transformPoint(Point3::constructXYZ(p.x, p.y, p.z));
        worldPositions.push_back({w.x, w.y, w.z});
    }
    const CullRun worldRun = cull("CullTriUIntWSUntex", data, worldPositions, {0, 1, 2, 0, 2, 1}, 0);
    EXPECT_EQ(run.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(run.indices, worldRun.indices);

    // Without an owner node or camera the set-ups give no block.
    uint32_t size = 0;
    EXPECT_EQ(PCullingKernels::setUpWorldSpace(0, nullptr, &camera, &size), nullptr);
    EXPECT_EQ(size, sizeof(PCullingData));
    EXPECT_EQ(PCullingKernels::setUpLocalSpace(0, nullptr, nullptr, &size), nullptr);
}

} // namespace
