// Draw-time processing of modifier network instances, driven directly
// through prepare, processImmediate and finishProcessing: the clip positions
// and lit colours a "transformLight" instance writes into the draw's vertex
// memory, the same bytes from worker jobs, streams sharing one output, the
// held process block, and instances with nothing to produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PBundleNode.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSkeleton.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace pmodifierprocessingtest {

using namespace Zaviz;
using modifiertest::ScopedDatabase;
using qorvtest::make;

namespace {

// Index of the builtin network LitScene installs. It has to offer a screen position and a colour
// output, because the shader group of the scene asks for these two.
constexpr uint32_t kTransformLight = 1;

// A two-worker batch pool whose scratch holds a work area; inline runs
// again afterwards.
class ScopedJobPool {
public:
    // The default length leaves room for several draws. A test that wants a full batch passes 1,
    // so that its second draw finds no place.
    explicit ScopedJobPool(uint32_t queueLength = 64)
    {
        m_pool = new PThreadPoolQueued(2, queueLength);
        // The workers must be running before modifier jobs are directed at the pool. The chain
        // stops at the first step that fails, and started then stays false.
        started = m_pool->startWorkers(PModifierNetworkInstance::kWorkAreaSize + 128, 256 * 1024) == P_OK &&
                  PModifierNetworkInstance::initModifierNetworkJobsOn(m_pool) == P_OK &&
                  PModifierNetworkInstance::usesModifierNetworkJobs();
    }
    ~ScopedJobPool()
    {
        // Modifier jobs are taken off the pool before it is deleted, since later runs would
        // otherwise be queued on a destroyed pool. This also holds when the start failed halfway.
        PModifierNetworkInstance::initModifierNetworkJobsOn(nullptr);
        delete m_pool;
    }
    // Tests assert this first. Without it a failed start would only show later, as a missing
    // pending job.
    bool started = false;

private:
    PThreadPoolQueued* m_pool = nullptr;
};

// A lit mesh: a "transformLight" instance on a render node at x = 1, one
// white light, and a camera.
struct LitScene {
    PRenderNode* node = nullptr;
    // The instance, nodes, camera and light are made in the database handed to build. The scene
    // keeps plain pointers and deletes nothing, so it is of use only while that database lives.
    PModifierNetworkInstance* instance = nullptr;
    PCameraNode* camera = nullptr;
    PLightNode* light = nullptr;
    PTraversalContext context;
    PNode* lights[1] = {};
    uint32_t elements = 0;
    // Copies of what build wrote into the mesh, three floats per element. Tests work out the
    // expected results from these and never read the source stream back.
    std::vector<float> positions, normals;

    // Makes the mesh, the shader group with its material, the instance and the nodes, then places
    // them in the world. Any failing step ends it with false, so a test must assert the result
    // before it uses the pointers.
    bool build(PDatabase* database, uint32_t count)
    {
        elements = count;
        PRenderDataSource* source = make<PRenderDataSource>(database, "mesh");
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float3"), PRenderDataType::vertex()},
            {getDataTypeIndex("float3"), PRenderDataType::normal()}};
        if (!source || source->createInterleavedStreams(2, streams, count) != P_OK)
            return false;
        // Interleaved: position then normal in each 24-byte element.
        uint8_t* data = static_cast<uint8_t*>(source->getStream(0)->getStreamData());
        // The stride is read from the data block, but the offsets 0 and 12 used below rest on the
        // order of the streams array: float3 position, then float3 normal.
        const uint32_t stride = source->getStream(0)->getDataBlock()->getStream(0)->stride;
        for (uint32_t i = 0; i < count; ++i) {
            // The three periods 7, 5 and 3 make the first 105 positions distinct, so a misplaced
            // element shows in meshes up to that size. For i = 8 the point is (-2, 1.5, -2). The
            // ranges are x from -3 to 3, y from 0 to 2 and z from -2 to 0.
            const float p[3] = {float(i % 7) - 3.0f, float(i % 5) * 0.5f, -float(i % 3)};
            const float a = float(i) * 0.37f;
            // Unit length by construction, as 0.6 squared plus 0.8 squared is 1. The constant z of
            // 0.8 keeps the normals turned towards the light at z = 6, so no vertex of this mesh
            // is left dark.
            const float n[3] = {std::cos(a) * 0.6f, std::sin(a) * 0.6f, 0.8f};
            std::memcpy(data + i * stride, p, 12);
            std::memcpy(data + i * stride + 12, n, 12);
            positions.insert(positions.end(), p, p + 3);
            normals.insert(normals.end(), n, n + 3);
        }
        // The order of the parameter streams decides the order of the dynamic streams: 0 receives
        // the screen positions and 1 the colours. The functions screen and colour rely on it.
        PShaderGroup* group = make<PShaderGroup>(database, "screenGroup");
        if (!group || group->setParameterStreamCount(2) != P_OK ||
            group->setParameterStream(0, "ScreenVertex", PRenderDataType::screenVertex()) != P_OK ||
            group->setParameterStream(1, "Color", PRenderDataType::color()) != P_OK)
            return false;
        PResult result = P_OK;
        PShaderInstance* material = createShaderInstance(database, "screenMaterial", group, &result);
        instance = make<PModifierNetworkInstance>(database, "lit");
        node = make<PRenderNode>(database, "litNode");
        camera = make<PCameraNode>(database, "camera");
        light = make<PLightNode>(database, "light");
        if (!material || !instance || !node || !camera || !light)
            return false;
        // No compile is called here. The two setters are passed true, and isCompiled at the end of
        // build tells whether they left the instance ready to draw.
        if (instance->addSource(source, nullptr) != P_OK ||
            instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(kTransformLight),
                                         true) != P_OK ||
            instance->setShaderInstance(material, true) != P_OK || node->addRenderInstance(instance) != P_OK)
            return false;
        Matrix4 world = Matrix4::constructIdentity();
        world.col[3] = Vector4::constructXYZW(1, 0, 0, 1);
        node->setWorldMatrix(world);
        // The inverse has to follow each change of the world matrix. Lighting works in the node's
        // space, where the light at (1, 2, 6) stands at (0, 2, 6); a stale inverse would put it
        // one unit off in x.
        node->refreshInverseWorldMatrix();
        Matrix4 lightWorld = Matrix4::constructIdentity();
        lightWorld.col[3] = Vector4::constructXYZW(1, 2, 6, 1);
        light->setWorldMatrix(lightWorld);
        // A different strength in each of red, green and blue, so that swapped channels show up in
        // the colour test.
        light->setColor(Vector4::constructXYZW(1.0f, 0.5f, 0.25f, 1.0f));
        lights[0] = light;
        // The context points at the lights array of this object, and the node is given the address
        // of the context. A built scene must therefore stay where it is: a copy would still refer
        // to the first object.
        context.lightCount = 1;
        context.lights = lights;
        node->setTraversalContext(&context);
        Matrix4 cameraWorld = Matrix4::constructIdentity();
        cameraWorld.col[3] = Vector4::constructXYZW(0, 0, 10, 1);
        camera->setWorldMatrix(cameraWorld);
        // Worked out after the camera is placed, since the tests take their expected clip
        // positions from this same matrix.
        camera->updateViewProjection();
        return instance->isCompiled();
    }

    // Runs one draw into fresh vertex memory; the memory's bytes.
    std::vector<uint8_t> draw(uint32_t traversal)
    {
        // The fill value marks bytes that no run has written. The 16 extra bytes are cut off again
        // before returning, so callers get exactly memorySizeForProcess bytes.
        std::vector<uint8_t> memory(instance->memorySizeForProcess + 16, 0xCD);
        EXPECT_TRUE(instance->prepare(traversal, camera));
        EXPECT_TRUE(instance->processImmediate(nullptr, memory.data(), nullptr));
        // Called whether or not a job pool is in use. With a pool it starts the queued run; for an
        // inline run the work is already done by now.
        PModifierNetworkInstance::kickModifierNetworkJobs();
        bool done = false;
        // A finished run answers true at once; a queued one after its wait.
        for (int attempt = 0; attempt < 2 && !done; ++attempt)
            done = instance->finishProcessing(nullptr);
        EXPECT_TRUE(done);
        memory.resize(instance->memorySizeForProcess);
        return memory;
    }

    // Dynamic stream 0 as four floats per element, x, y, z and w, so element i starts at 4 * i.
    // The pointer goes into the caller's vector and is good only as long as that vector is neither
    // resized nor destroyed.
    const float* screen(const std::vector<uint8_t>& memory) const
    {
        return reinterpret_cast<const float*>(memory.data() +
                                              instance->getDynamicBlock()->getStream(0)->offset);
    }
    // The same view of dynamic stream 1: red, green, blue and alpha of element i start at 4 * i.
    const float* colour(const std::vector<uint8_t>& memory) const
    {
        return reinterpret_cast<const float*>(memory.data() +
                                              instance->getDynamicBlock()->getStream(1)->offset);
    }
};

class PModifierProcessingTest : public ::testing::Test {
protected:
    // Runs before each test. Should beginFrame fail, the fatal assertion makes gtest skip the test
    // body, so no draw is tried without an arena frame.
    void SetUp() override
    {
        modifiertest::startModifierEngine();
        ASSERT_EQ(PArenaAllocator::beginFrame(), P_OK);
    }
};

} // namespace

// Checks the run against plain per-vertex arithmetic. The 37 elements are four groups of eight and
// five over, so the run has to deal with an incomplete last group.
TEST_F(PModifierProcessingTest, TransformLightWritesClipPositionsAndLitColours)
{
    ScopedDatabase db("processLit");
    LitScene scene;
    ASSERT_TRUE(scene.build(db.get(), 37));
    const std::vector<uint8_t> memory = scene.draw(1000);
    ASSERT_EQ(scene.instance->getProcessedElementCount(), 37u);

    // Object space straight to clip space: the node's world matrix is applied first, then the
    // camera's view projection.
    const Matrix4 clip =
        multiplyMatrix4ByAffine(scene.camera->getViewProjection(), scene.node->getWorldMatrix());
    const float* screen = scene.screen(memory);
    const float* colour = scene.colour(memory);
    for (uint32_t i = 0; i < scene.elements; ++i) {
        SCOPED_TRACE(i);
        const float* p = &scene.positions[3 * i];
        const float* n = &scene.normals[3 * i];
        const Vector4 want = clip.multiplyVector4(Vector4::constructXYZW(p[0], p[1], p[2], 1.0f));
        EXPECT_NEAR(screen[4 * i], want.x, 1e-4f);
        EXPECT_NEAR(screen[4 * i + 1], want.y, 1e-4f);
        EXPECT_NEAR(screen[4 * i + 2], want.z, 1e-4f);
        EXPECT_NEAR(screen[4 * i + 3], want.w, 1e-4f);
        // The light in the node's space is at (0, 2, 6).
        const float d[3] = {0.0f - p[0], 2.0f - p[1], 6.0f - p[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Diffuse strength, the cosine between normal and light direction, with no falloff by
        // distance. Vertex 0 has p = (-3, 0, 0) and n = (0.6, 0, 0.8), so d = (3, 2, 6), the
        // length is 7 and e = (1.8 + 4.8) / 7, about 0.943.
        const float e = std::max(0.0f, (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / length);
        // Alpha is scaled like the other channels, with the light's alpha of 1. For vertex 0 this
        // gives about (0.943, 0.471, 0.236, 0.943).
        const float expected[4] = {std::min(e, 1.0f), std::min(0.5f * e, 1.0f), std::min(0.25f * e, 1.0f),
                                   std::min(e, 1.0f)};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(colour[4 * i + k], expected[k], 2e-3f) << k;
    }
}

TEST_F(PModifierProcessingTest, JobsWriteTheSameBytesAsInlineRuns)
{
    // One element is an incomplete group of eight, 8 is a full group, 9 is one over, and 4000 is
    // five hundred groups.
    for (const uint32_t count : {1u, 8u, 9u, 4000u}) {
        SCOPED_TRACE(count);
        ScopedDatabase db("processJobs");
        LitScene scene;
        ASSERT_TRUE(scene.build(db.get(), count));
        // Drawn before the pool exists and therefore inline. The pool has to be made after this
        // line, or both sides of the comparison would come from jobs.
        const std::vector<uint8_t> inlineBytes = scene.draw(2000 + count);
        // Declared after the scene, so it is destroyed first: runs are inline again before the
        // scene and its database go away.
        ScopedJobPool pool;
        ASSERT_TRUE(pool.started);
        ASSERT_TRUE(scene.instance->prepare(2000 + count, scene.camera));
        // Filled with the same value as in draw. Bytes that no run writes, such as gaps between
        // streams, then agree on both sides and the whole memory can be compared.
        std::vector<uint8_t> memory(scene.instance->memorySizeForProcess, 0xCD);
        ASSERT_TRUE(scene.instance->processImmediate(nullptr, memory.data(), nullptr));
        // Proves that the draw really was queued. Without this check a silent inline run would
        // pass the rest of the test.
        EXPECT_TRUE(scene.instance->hasPendingJob());
        PModifierNetworkInstance::kickModifierNetworkJobs();
        EXPECT_TRUE(scene.instance->finishProcessing(nullptr));
        EXPECT_FALSE(scene.instance->hasPendingJob());
        EXPECT_EQ(scene.instance->getProcessedElementCount(), count);
        EXPECT_EQ(memory, inlineBytes);
    }
}

TEST_F(PModifierProcessingTest, ADrawThatCannotBeQueuedRunsAtOnce)
{
    ScopedDatabase db("processFull");
    // Both scenes are built with the same asset names, so each one gets a database of its own.
    LitScene first, second;
    ASSERT_TRUE(first.build(db.get(), 10));
    ScopedDatabase db2("processFull2");
    ASSERT_TRUE(second.build(db2.get(), 10));
    // One reference serves both draws, because the two scenes are built alike and differ only in
    // their database.
    const std::vector<uint8_t> expected = second.draw(6000);
    // A batch of one job: the second draw finds no room and runs here.
    ScopedJobPool pool(1);
    ASSERT_TRUE(pool.started);
    std::vector<uint8_t> a(first.instance->memorySizeForProcess, 0xCD),
        b(second.instance->memorySizeForProcess, 0xCD);
    ASSERT_TRUE(first.instance->prepare(6000, first.camera));
    ASSERT_TRUE(second.instance->prepare(6000, second.camera));
    // The order matters: the first call takes the only place in the batch, so the second has to
    // run on this thread before it returns.
    ASSERT_TRUE(first.instance->processImmediate(nullptr, a.data(), nullptr));
    ASSERT_TRUE(second.instance->processImmediate(nullptr, b.data(), nullptr));
    EXPECT_TRUE(first.instance->hasPendingJob());
    EXPECT_FALSE(second.instance->hasPendingJob());
    // The second draw is finished while the first still waits in the batch, so finishing one
    // instance must not depend on another.
    EXPECT_TRUE(second.instance->finishProcessing(nullptr));
    EXPECT_EQ(b, expected);
    // The queued draw is started by its own finish when nobody kicked.
    EXPECT_TRUE(first.instance->finishProcessing(nullptr));
    EXPECT_EQ(a, expected);
}

TEST_F(PModifierProcessingTest, StreamsSharingAnOutputGetTheSameData)
{
    ScopedDatabase db("processShared");
    LitScene scene;
    ASSERT_TRUE(scene.build(db.get(), 21));
    // Both streams now receive the clip positions; the kernel writes one.
    ASSERT_EQ(scene.instance->setDynamicStreamId(1, 0), P_OK);
    const std::vector<uint8_t> memory = scene.draw(3000);
    // The 21 elements have 16 bytes each in both streams. The comparison is of bytes, so the
    // second stream must be an exact copy of the first.
    EXPECT_EQ(0, std::memcmp(scene.screen(memory), scene.colour(memory), 21 * 16));
    const float* screen = scene.screen(memory);
    // The w of the first vertex. Two streams of nothing but zeros would pass the comparison above
    // and are caught here.
    EXPECT_NE(screen[3], 0.0f);
}

TEST_F(PModifierProcessingTest, TheProcessBlockIsHeldUntilFinished)
{
    ScopedDatabase db("processBlock");
    LitScene scene;
    ASSERT_TRUE(scene.build(db.get(), 12));
    // Nothing held: finished at once.
    EXPECT_TRUE(scene.instance->finishProcessing(nullptr));
    std::vector<uint8_t> memory(scene.instance->memorySizeForProcess, 0);
    ASSERT_TRUE(scene.instance->prepare(4000, scene.camera));
    ASSERT_TRUE(scene.instance->processImmediate(nullptr, memory.data(), nullptr));
    // A second run before finishing reuses the block and takes the first
    // run's counts.
    uint32_t completion = 0;
    // The process function takes the address of a pointer to the completion word. The word starts
    // at 0 and reads 1 once the run has signalled.
    uint32_t* word = &completion;
    // Started without finishProcessing in between, while the instance still holds the block of the
    // first run. No pool is in use, so the result can be checked straight after the call.
    ASSERT_TRUE(scene.instance->process(nullptr, &word, 0));
    EXPECT_EQ(scene.instance->getProcessedElementCount(), 12u);
    EXPECT_EQ(completion, 1u);
    // The first call gives the held block back. The second finds nothing held and must also answer
    // true, so finishing twice does no harm.
    EXPECT_TRUE(scene.instance->finishProcessing(nullptr));
    EXPECT_TRUE(scene.instance->finishProcessing(nullptr));
}

TEST_F(PModifierProcessingTest, InstancesWithoutOutputsSignalAtOnce)
{
    ScopedDatabase db("processEmpty");
    // Has no source, no network and no shader, so there is nothing to compile or to produce.
    PModifierNetworkInstance* instance = make<PModifierNetworkInstance>(db.get(), "empty");
    ASSERT_NE(instance, nullptr);
    uint32_t completion = 0;
    uint32_t* word = &completion;
    // The answer false says that nothing ran, yet the word is still signalled. A caller waiting on
    // it would otherwise wait for ever.
    EXPECT_FALSE(instance->process(nullptr, &word, 0));
    EXPECT_EQ(completion, 1u);
    // For a draw, having nothing to do counts as success: prepare and processImmediate answer
    // true, and with no outputs neither the null camera nor the null memory matters. Only
    // beginProcessing tells the caller that there is no work.
    EXPECT_TRUE(instance->prepare(1, nullptr));
    EXPECT_TRUE(instance->processImmediate(nullptr, nullptr, nullptr));
    EXPECT_FALSE(instance->beginProcessing(nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(instance->finishProcessing(nullptr));
}

TEST_F(PModifierProcessingTest, ADrawWithoutSetUpDataRunsNothing)
{
    ScopedDatabase db("processNoCamera");
    LitScene scene;
    ASSERT_TRUE(scene.build(db.get(), 5));
    std::vector<uint8_t> memory(scene.instance->memorySizeForProcess, 0xCD);
    // No camera: the transform has no matrix, so nothing is written.
    ASSERT_TRUE(scene.instance->prepare(5000, nullptr));
    // Unlike the instance without outputs, this one has outputs it cannot fill, so the answer is
    // false. Finishing still answers true, because no job or block is left held.
    EXPECT_FALSE(scene.instance->processImmediate(nullptr, memory.data(), nullptr));
    EXPECT_TRUE(scene.instance->finishProcessing(nullptr));
    for (uint8_t byte : memory)
        ASSERT_EQ(byte, 0xCD);
}

TEST(PModifierProcessingBatch, BatchesAreMultiplesOfEightThatFitTheSpaceLeft)
{
    // Each case gives the bytes left, the bytes set aside as slack and the bytes one element
    // takes, with the batch they should yield. The expected rule is (left - slack) / perElement
    // rounded down to a multiple of eight, but never below eight.
    struct Case {
        // Signed, since the space left can come out below zero, as in the case of -5000.
        int64_t left, slack, perElement;
        uint32_t batch;
    } cases[] = {
        // One 12-byte input and one 12-byte final output: 48 bytes each.
        {100000, 288, 48, ((100000 - 288) / 48) & ~7u},
        {288 + 48 * 8, 288, 48, 8},
        {288 + 48 * 15, 288, 48, 8},
        {288 + 48 * 16, 288, 48, 16},
        // Less than the slack, or nothing per element: the smallest batch.
        {100, 288, 48, 8},
        {-5000, 288, 48, 8},
        {100000, 288, 0, 8},
    };
    // The first case gives 99712 / 48 = 2077, rounded down to 2072. Room for 15 elements still
    // gives 8 and room for 16 gives 16. With 0 bytes per element the division has to be avoided
    // and the answer is 8.
    for (const Case& c : cases)
        EXPECT_EQ(PModifierNetworkInstance::streamBatchSize(c.left, c.slack, c.perElement), c.batch)
            << c.left << " " << c.slack << " " << c.perElement;
}

namespace {

// A skinned strip of vertices: two bones, the second moved by (0, 3, 0)
// since binding, each vertex split between them by its weights.
struct SkinScene {
    PSkinNode* skin = nullptr;
    PModifierNetworkInstance* instance = nullptr;
    PCameraNode* camera = nullptr;
    // Six vertices make the weight of the second bone run from 0 to 1 in steps of 0.2, so both
    // ends and four mixtures are covered.
    static constexpr uint32_t kCount = 6;

    // The network index and the two output types belong together: the shader group asks for
    // positionOut and normalOut, and the chosen network has to produce both. The tests use 6 for
    // skinning in the skin's space and 3 for world space followed by the camera.
    bool build(PDatabase* database, uint32_t network, PRenderDataType* positionOut,
               PRenderDataType* normalOut)
    {
        PRenderDataSource* source = make<PRenderDataSource>(database, "skinMesh");
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float3"), PRenderDataType::getBuiltin(3)},
            {getDataTypeIndex("float3"), PRenderDataType::getBuiltin(4)},
            {getDataTypeIndex("float4"), PRenderDataType::getBuiltin(7)},
            {getDataTypeIndex("uchar4"), PRenderDataType::getBuiltin(8)}};
        if (!source || source->createInterleavedStreams(4, streams, kCount) != P_OK)
            return false;
        const PDataBlock* block = source->getStream(0)->getDataBlock();
        // Steps back from the first stream to the start of the element. The offsets of all four
        // streams can then be added to it, whatever order the block lays them out in.
        uint8_t* data =
            static_cast<uint8_t*>(source->getStream(0)->getStreamData()) - block->getStream(0)->offset;
        for (uint32_t i = 0; i < kCount; ++i) {
            const float p[3] = {float(i), 1.0f, 0.0f};
            const float n[3] = {0.0f, 0.0f, 1.0f};
            // The weights add up to 1; vertex 2 has 0.6 and 0.4. The third slot weighs nothing, so
            // the joint number 9 of the last vertex must neither move that vertex nor stop the
            // run.
            const float w[4] = {1.0f - float(i) / 5.0f, float(i) / 5.0f, 0.0f, 0.0f};
            // The last vertex names a joint the skin does not have.
            const uint8_t idx[4] = {0, 1, uint8_t(i == kCount - 1 ? 9 : 0), 0};
            uint8_t* element = data + i * block->getStream(0)->stride;
            std::memcpy(element + block->getStream(0)->offset, p, 12);
            std::memcpy(element + block->getStream(1)->offset, n, 12);
            std::memcpy(element + block->getStream(2)->offset, w, 16);
            std::memcpy(element + block->getStream(3)->offset, idx, 4);
        }
        PShaderGroup* group = make<PShaderGroup>(database, "skinGroup");
        if (!group || group->setParameterStreamCount(2) != P_OK ||
            group->setParameterStream(0, "Position", positionOut) != P_OK ||
            group->setParameterStream(1, "Normal", normalOut) != P_OK)
            return false;
        PResult result = P_OK;
        PShaderInstance* material = createShaderInstance(database, "skinMaterial", group, &result);
        auto* root = make<PBundleNode>(database, "root");
        auto* bone0 = make<PJointNode>(database, "bone0");
        auto* bone1 = make<PJointNode>(database, "bone1");
        auto* skeleton = make<PSkeleton>(database, "skeleton");
        skin = make<PSkinNode>(database, "skin");
        instance = make<PModifierNetworkInstance>(database, "skinned");
        camera = make<PCameraNode>(database, "camera");
        if (!material || !root || !bone0 || !bone1 || !skeleton || !skin || !instance || !camera)
            return false;
        // The bones and the skin are siblings under a root that is given no transform, so the
        // local transform of each is also its place in the world.
        root->addChild(bone0);
        root->addChild(bone1);
        root->addChild(skin);
        Matrix4 moved = Matrix4::constructIdentity();
        moved.col[3] = Vector4::constructXYZW(0, 3, 0, 1);
        bone1->setLocalTransform(moved);
        Matrix4 skinWorld = Matrix4::constructIdentity();
        skinWorld.col[3] = Vector4::constructXYZW(10, 0, 0, 1);
        skin->setLocalTransform(skinWorld);
        // The world matrix is set by hand to the same value as the local one, because no traversal
        // runs here before updateSkin.
        skin->setWorldMatrix(skinWorld);
        // The sizes of the palette and of the joint list are set before joints 0 and 1 are filled
        // in.
        skeleton->setMatrixCount(2);
        skin->setJointCount(2);
        skin->setJoint(0, bone0, nullptr);
        skin->setJoint(1, bone1, nullptr);
        if (skin->setSkeleton(skeleton, nullptr) != P_OK || instance->addSource(source, nullptr) != P_OK ||
            instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(network), true) !=
                P_OK ||
            instance->setShaderInstance(material, true) != P_OK || skin->addRenderInstance(instance) != P_OK)
            return false;
        skin->setTraversalStamp(77);
        // Has to come after the joints, the skeleton and the transforms are in place, because the
        // palette and the bounds that the test reads are worked out from them.
        skin->updateSkin();
        camera->updateViewProjection();
        return instance->isCompiled();
    }

    std::vector<uint8_t> draw(uint32_t traversal)
    {
        // No kick follows in this function: the skinning test makes no job pool, so
        // processImmediate has done the work when it returns.
        std::vector<uint8_t> memory(instance->memorySizeForProcess, 0);
        EXPECT_TRUE(instance->prepare(traversal, camera));
        EXPECT_TRUE(instance->processImmediate(nullptr, memory.data(), nullptr));
        EXPECT_TRUE(instance->finishProcessing(nullptr));
        return memory;
    }
    // The start of the given dynamic stream within the draw's memory. The number of floats per
    // vertex depends on the output type, three for vertex and normal and four for screenVertex,
    // and the caller has to index accordingly.
    const float* stream(const std::vector<uint8_t>& memory, uint32_t index) const
    {
        return reinterpret_cast<const float*>(memory.data() +
                                              instance->getDynamicBlock()->getStream(index)->offset);
    }
};

} // namespace

TEST_F(PModifierProcessingTest, SkinnedMeshesDeformByTheirJoints)
{
    // Local skinning: bone 1 lifts by 3 in the skin's own space.
    {
        ScopedDatabase db("processSkinLocal");
        SkinScene scene;
        ASSERT_TRUE(scene.build(db.get(), 6, PRenderDataType::vertex(), PRenderDataType::normal()));
        ASSERT_EQ(scene.instance->getDynamicStreamCount(), 2u);
        // Bone 0 stays, bone 1 moved up by 3: both seen from x = 10.
        Matrix4 palette1 = Matrix4::constructIdentity();
        // The bone's place (0, 3, 0) seen from a skin standing at (10, 0, 0): the inverse of the
        // skin's world matrix takes 10 off x and leaves y at 3.
        palette1.col[3] = Vector4::constructXYZW(-10, 3, 0, 1);
        const Matrix4* got = scene.skin->getPaletteMatrix(1);
        ASSERT_NE(got, nullptr);
        // Compared column by column as bytes, which is stricter than comparing numbers: a negative
        // zero in place of zero would fail.
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(0, std::memcmp(&got->col[c], &palette1.col[c], 16)) << c;
        // Bounds: the joints' empty boxes at their origins, in skin space.
        EXPECT_FLOAT_EQ(scene.skin->getBoundsMin().y, 0.0f);
        EXPECT_FLOAT_EQ(scene.skin->getBoundsMax().y, 3.0f);
        EXPECT_FLOAT_EQ(scene.skin->getBoundsMin().x, -10.0f);

        const std::vector<uint8_t> memory = scene.draw(8000);
        const float* positions = scene.stream(memory, 0);
        const float* normals = scene.stream(memory, 1);
        for (uint32_t i = 0; i < SkinScene::kCount; ++i) {
            const float w1 = float(i) / 5.0f;
            const float w0 = 1.0f - w1;
            // p through the palette: x - 10 from both bones; y + 3 w1.
            EXPECT_NEAR(positions[3 * i], (float(i) - 10.0f) * (w0 + w1), 1e-5f) << i;
            // Vertex 2 has w1 = 0.4, so y = 0.6 * 1 + 0.4 * 4 = 2.2 and x = 2 - 10 = -8. Vertex 5
            // hangs entirely on bone 1 and ends at y = 4.
            EXPECT_NEAR(positions[3 * i + 1], w0 * 1.0f + w1 * 4.0f, 1e-5f) << i;
            // The bones only move and do not turn, so a normal must come out as it went in. A
            // translation wrongly applied to normals would show in other components, but z has to
            // stay 1 in any case.
            EXPECT_NEAR(normals[3 * i + 2], 1.0f, 1e-6f) << i;
        }
    }
    // World skinning then the camera: the world positions feed the screen.
    {
        ScopedDatabase db("processSkinWorld");
        SkinScene scene;
        ASSERT_TRUE(
            scene.build(db.get(), 3, PRenderDataType::screenVertex(), PRenderDataType::getBuiltin(2)));
        const std::vector<uint8_t> memory = scene.draw(8001);
        const float* screen = scene.stream(memory, 0);
        const Matrix4& viewProjection = scene.camera->getViewProjection();
        for (uint32_t i = 0; i < SkinScene::kCount; ++i) {
            const float w1 = float(i) / 5.0f;
            // Here the skin's own place at x = 10 does not enter: the bones carry the vertices
            // straight into world space. Vertex 5 ends at (5, 4, 0) before the camera is applied.
            const Vector4 world = Vector4::constructXYZW(float(i), 1.0f + 3.0f * w1, 0.0f, 1.0f);
            const Vector4 want = viewProjection.multiplyVector4(world);
            EXPECT_NEAR(screen[4 * i], want.x, 1e-4f) << i;
            EXPECT_NEAR(screen[4 * i + 1], want.y, 1e-4f) << i;
            EXPECT_NEAR(screen[4 * i + 3], want.w, 1e-4f) << i;
        }
    }
}

namespace {

// A culled mesh: one "CullTriUShortLSUntex" packet network over positions,
// normals and 16-bit indices interleaved in one block, cut into two
// packets. Seen from the camera at z = 10, triangles wound (0, 2, 1) over
// the shape (0,0) (0,1) (1,0) face it.
//   packet 0: vertices v0..v3, triangles (0,2,1) facing, (0,1,2) facing
//             away, (2,3,1) facing;
//   packet 1: vertices w0..w5, (0,2,1) facing but far off to the side,
//             (3,5,4) facing.
struct CulledScene {
    PModifierNetworkInstance* instance = nullptr;
    PRenderNode* node = nullptr;
    PCameraNode* camera = nullptr;
    std::vector<float> positions;

    // With worldNormals the normals (i, 0, 0) of vertex i go through
    // "objectToWorldNormals" in front of the culling, and the culled
    // normals are a second output.
    bool build(PDatabase* database, bool worldNormals = false)
    {
        // The first four points belong to packet 0 and the other six to packet 1. Points 4 to 6
        // lie about a thousand units to the side, out of the camera's view.
        const float points[10][3] = {{0, 0, 0},    {0, 1, 0},    {1, 0, 0},   {1, 1, 0},  {1000, 0, 0},
                                     {1000, 1, 0}, {1001, 0, 0}, {-1, -1, 0}, {-1, 0, 0}, {0, -1, 0}};
        // The indices count from the start of their own packet. The last triangle (3, 5, 4)
        // therefore means points 7, 9 and 8.
        const uint16_t indices[15] = {0, 2, 1, 0, 1, 2, 2, 3, 1, 0, 2, 1, 3, 5, 4};
        PRenderDataSource* source = make<PRenderDataSource>(database, "culledMesh");
        const PRenderDataSource::StreamTypeIndex streams[] = {
            {getDataTypeIndex("float3"), PRenderDataType::vertex()},
            {getDataTypeIndex("float3"), PRenderDataType::normal()},
            {getDataTypeIndex("ushort"), PRenderDataType::find("TriangleVertexIndex")}};
        if (!source || source->createInterleavedStreams(3, streams, 16) != P_OK ||
            source->allocatePackets(2, 2) != P_OK)
            return false;
        const PDataBlock* block = source->getStream(0)->getDataBlock();
        uint8_t* data = static_cast<uint8_t*>(source->getStream(0)->getStreamData());
        const uint32_t stride = block->getStream(0)->stride;
        for (uint32_t i = 0; i < 16; ++i) {
            // The normals are not of unit length. They carry the vertex number, so a test can tell
            // from an output normal which source vertex it came from.
            const float normal[3] = {worldNormals ? float(i) : 0.0f, 0, worldNormals ? 0.0f : float(i)};
            // The block has 16 elements, but the packets use only the first ten as vertices. The
            // rest repeat point 0 as padding, just as the sixteenth index is a plain 0.
            std::memcpy(data + i * stride, points[i < 10 ? i : 0], 12);
            std::memcpy(static_cast<uint8_t*>(source->getStream(1)->getStreamData()) + i * stride, normal,
                        12);
            const uint16_t index = i < 15 ? indices[i] : 0;
            std::memcpy(static_cast<uint8_t*>(source->getStream(2)->getStreamData()) + i * stride, &index, 2);
        }
        for (const auto& p : points)
            positions.insert(positions.end(), p, p + 3);
        // Vertices and indices are cut by separate lists: 4 + 6 = 10 vertices and 9 + 6 = 15
        // indices. These totals are the largest counts a draw of the whole mesh can produce.
        const uint32_t vertexSizes[] = {4, 6};
        const uint32_t indexSizes[] = {9, 6};
        source->setPacketList(0, vertexSizes);
        source->setPacketList(1, indexSizes);
        // Says which list cuts which stream: positions and normals follow list 0, the indices
        // follow list 1.
        source->setPacketSource(0, 0);
        source->setPacketSource(1, 0);
        source->setPacketSource(2, 1);

        PResult result = P_OK;
        PModifierNetwork* network = PModifierNetwork::createModifierNetwork(database, "cull", &result);
        instance = make<PModifierNetworkInstance>(database, "culled");
        node = make<PRenderNode>(database, "culledNode");
        camera = make<PCameraNode>(database, "culledCamera");
        // The place of the culling entry in the network. It moves from 0 to 1 when the normal
        // transform is put in front, and the searches further down compare against it.
        const uint32_t cull = worldNormals ? 1 : 0;
        if (!network || !instance || !node || !camera || network->setModifierCount(cull + 1) != P_OK ||
            network->setModifier(cull, PModifierDefinition::findModifierDefinition("CullTriUShortLSUntex")) !=
                P_OK)
            return false;
        // Output 0 of entry 0, the transformed normals, feeds input 1 of the culling entry, where
        // the source normals would otherwise go.
        if (worldNormals && (network->setModifier(0, PModifierDefinition::findModifierDefinition(
                                                         "objectToWorldNormals")) != P_OK ||
                             network->connect(1, 1, 0, 0) != P_OK))
            return false;
        if (instance->addSource(source, nullptr) != P_OK ||
            instance->setModifierNetwork(network, true) != P_OK)
            return false;
        // Each network input reads the source stream of its kind: the
        // culling's inputs in order, the normal transform's the normals.
        for (uint32_t i = 0; i < network->getTotalInputCount() && i < instance->getModifierInputCount();
             ++i) {
            uint32_t entry = 0, input = 0;
            if (network->getInputEntry(i, &entry, &input) != P_OK ||
                instance->setModifierInput(i, 0, entry == cull ? int32_t(input) : 1) != P_OK)
                return false;
        }
        // The culled outputs: positions, and with worldNormals the normals.
        const uint32_t outputs = worldNormals ? 2 : 1;
        if (instance->setDynamicStreamCount(outputs) != P_OK)
            return false;
        // Finds the place of culling output d in the network's own output list. With two entries
        // in the network that list need not start with the culling's outputs, so the position
        // there is looked up and not assumed to be d.
        for (uint32_t d = 0; d < outputs; ++d) {
            uint32_t id = 0;
            for (uint32_t o = 0; o < network->getOutputCount(); ++o) {
                uint32_t entry = 0, output = 0;
                if (network->getOutputEntry(o, &entry, &output) == P_OK && entry == cull && output == d)
                    id = o;
            }
            if (instance->setDynamicStreamId(d, id) != P_OK)
                return false;
        }
        // No shader group is there to name the wanted outputs. The dynamic streams are chosen by
        // hand above, and the compile has to come after them to take them in.
        if (instance->compile() != P_OK || node->addRenderInstance(instance) != P_OK)
            return false;
        // A quarter turn about the view axis keeps what faces the camera.
        Matrix4 world = Matrix4::constructIdentity();
        if (worldNormals) {
            // The x axis turns to y and the y axis to minus x, so the normal (i, 0, 0) becomes (0,
            // i, 0).
            world.col[0] = Vector4::constructXYZW(0, 1, 0, 0);
            world.col[1] = Vector4::constructXYZW(-1, 0, 0, 0);
        }
        node->setWorldMatrix(world);
        node->refreshInverseWorldMatrix();
        // A box reaching past the view, so that every triangle is tested.
        node->setBounds(Vector3::constructXYZ(-1, -1, -1), Vector3::constructXYZ(1001, 1, 1));
        Matrix4 cameraWorld = Matrix4::constructIdentity();
        cameraWorld.col[3] = Vector4::constructXYZW(0, 0, 10, 1);
        camera->setWorldMatrix(cameraWorld);
        camera->updateViewProjection();
        return instance->isCompiled();
    }

    // What a run kept, cut to the processed counts: three floats per vertex, and indices that
    // count from the first vertex of the whole draw.
    struct Run {
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
    };
    // The draw's vertex and index memory: the index source draws from it
    // after the run.
    std::vector<uint8_t> memory;
    std::vector<uint16_t> indexMemory;
    // One draw into fresh vertex and index memory.
    Run draw(uint32_t traversal)
    {
        memory.assign(instance->memorySizeForProcess, 0xCD);
        // Sized for the case that no triangle is culled, 15 indices here. The odd fill value makes
        // an unwritten index stand out.
        indexMemory.assign(instance->getMaxIndexCount(), 0xBEEF);
        EXPECT_TRUE(instance->prepare(traversal, camera));
        EXPECT_TRUE(instance->processImmediate(nullptr, memory.data(), indexMemory.data()));
        PModifierNetworkInstance::kickModifierNetworkJobs();
        // Has to come before the counts and the memory are read, since a queued run may still be
        // writing until then.
        EXPECT_TRUE(instance->finishProcessing(nullptr));
        Run run;
        const float* vertices =
            reinterpret_cast<const float*>(memory.data() + instance->getDynamicBlock()->getStream(0)->offset);
        run.vertices.assign(vertices, vertices + 3 * instance->getProcessedElementCount());
        run.indices.assign(indexMemory.begin(), indexMemory.begin() + instance->getProcessedIndexCount());
        return run;
    }
};

} // namespace

TEST_F(PModifierProcessingTest, PacketNetworksCullCompactAndDrawThroughTheirIndexSource)
{
    ScopedDatabase db("processPackets");
    CulledScene scene;
    ASSERT_TRUE(scene.build(db.get()));
    ASSERT_EQ(scene.instance->getPacketCount(), 2u);
    ASSERT_EQ(scene.instance->getMaxElementCount(), 10u);
    ASSERT_EQ(scene.instance->getMaxIndexCount(), 15u);

    const CulledScene::Run run = scene.draw(3000);
    // Kept vertices in first-use order per packet; the second packet's
    // indices carry the four vertices of the first.
    const uint32_t keptVertices[] = {0, 2, 1, 3, 7, 9, 8};
    // Packet 0 keeps (0, 2, 1) and (2, 3, 1), which use its vertices in the order 0, 2, 1, 3.
    // Packet 1 keeps only (3, 5, 4), which adds points 7, 9 and 8. That makes 4 + 3 = 7.
    ASSERT_EQ(scene.instance->getProcessedElementCount(), 7u);
    ASSERT_EQ(run.vertices.size(), 21u);
    // Compared exactly, because culling copies the positions and does not transform them.
    for (uint32_t k = 0; k < 7; ++k)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(run.vertices[3 * k + c], scene.positions[3 * keptVertices[k] + c]) << k << " " << c;
    // Within packet 0 the vertices 0, 2, 1, 3 become 0, 1, 2, 3, so (2, 3, 1) turns into (1, 3,
    // 2). The triangle of packet 1 would be (0, 1, 2) on its own and becomes (4, 5, 6) after
    // adding the 4 vertices kept before it.
    EXPECT_EQ(run.indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6}));

    // The index source draws what the run wrote over the kept vertices.
    PRenderIndexSource* indexSource = scene.instance->getIndexSource();
    ASSERT_NE(indexSource, nullptr);
    EXPECT_EQ(indexSource->getCount(), 9u);
    EXPECT_EQ(indexSource->getMinimumIndex(), 0u);
    // The index range covers the kept vertices only: seven of them, so the largest index is 6 and
    // not the 9 of the uncut mesh.
    EXPECT_EQ(indexSource->getMaximumIndex(), 6u);
    PRecordingRenderInterface device;
    // Each of the two calls draws the finished run once through the index source, which accounts
    // for the count of 2 below.
    EXPECT_TRUE(scene.instance->render(&device));
    EXPECT_TRUE(scene.instance->renderProcessed(&device, 0));
    EXPECT_EQ(device.CountCalls("drawIndexSource"), 2);
    EXPECT_EQ(device.CountCalls("drawArrays"), 0);

    // Worker jobs write the same vertices and indices.
    {
        ScopedJobPool pool;
        ASSERT_TRUE(pool.started);
        const CulledScene::Run queued = scene.draw(3001);
        EXPECT_EQ(queued.vertices, run.vertices);
        EXPECT_EQ(queued.indices, run.indices);
        // Drawn straight after processing, as the queue does, the run is
        // waited for first: the draw sees its counts.
        ASSERT_TRUE(scene.instance->prepare(3005, scene.camera));
        ASSERT_TRUE(scene.instance->processImmediate(nullptr, scene.memory.data(), scene.indexMemory.data()));
        EXPECT_TRUE(scene.instance->hasPendingJob());
        // Forgets the two earlier draws, so that the counts below belong to this draw alone.
        device.ClearCalls();
        EXPECT_TRUE(scene.instance->renderProcessed(&device, 7));
        EXPECT_FALSE(scene.instance->hasPendingJob());
        EXPECT_EQ(scene.instance->getProcessedElementCount(), 7u);
        EXPECT_EQ(scene.instance->getIndexSource()->getCount(), 9u);
        EXPECT_EQ(device.CountCalls("drawIndexSource"), 1);
        EXPECT_EQ(device.CountCalls("submitStreamOutput"), 0) << "the device has no output ring";
    }

    // Seen from behind, the facing triangles turn away and the back-facing
    // one of the first packet is the only one kept.
    Matrix4 behind = Matrix4::constructRotationY(3.14159265f);
    behind.col[3] = Vector4::constructXYZW(0, 0, -10, 1);
    scene.camera->setWorldMatrix(behind);
    scene.camera->updateViewProjection();
    const CulledScene::Run back = scene.draw(3002);
    EXPECT_EQ(scene.instance->getProcessedElementCount(), 3u);
    // The kept triangle (0, 1, 2) uses its vertices in rising order, so renumbering leaves it as
    // it was. Packet 1 has no back-facing triangle and adds nothing.
    EXPECT_EQ(back.indices, (std::vector<uint16_t>{0, 1, 2}));
    // Everything moved out of view: the run keeps nothing and nothing is
    // drawn.
    Matrix4 away = Matrix4::constructIdentity();
    away.col[3] = Vector4::constructXYZW(0, 5000, 0, 1);
    scene.node->setWorldMatrix(away);
    scene.node->refreshInverseWorldMatrix();
    // The returned run is not needed; only the counts left in the instance matter for the checks
    // below.
    scene.draw(3003);
    EXPECT_EQ(scene.instance->getProcessedElementCount(), 0u);
    device.ClearCalls();
    // The answer false tells the caller that there was nothing to draw, which is different from
    // drawing zero indices.
    EXPECT_FALSE(scene.instance->render(&device));
    EXPECT_EQ(device.CountCalls("draw"), 0);
}

namespace {

// Keeps the vertex bytes of a lit instance as its dynamic buffer set is
// unmapped, before the set is drawn and reused.
class SnapshotDevice : public PRecordingRenderInterface {
public:
    // The device only watches the instance and does not own it, so the instance has to outlive the
    // device.
    explicit SnapshotDevice(PModifierNetworkInstance* watched)
        : PRecordingRenderInterface(64, 64), m_watched(watched)
    {
    }
    PResult unmapDynamicBuffers(uint32_t set) override
    {
        PDataBlock* block = m_watched->getDynamicBlock();
        // The block may have no memory attached at this moment. The snapshot then keeps its former
        // content, which is why the test clears it before the second frame.
        if (block && block->getData()) {
            const uint8_t* data = static_cast<const uint8_t*>(block->getData());
            snapshot.assign(data, data + m_watched->memorySizeForProcess);
        }
        // The base class does the unmapping, and only after the copy: the mapped bytes must not be
        // read once it has run.
        return PRecordingRenderInterface::unmapDynamicBuffers(set);
    }
    std::vector<uint8_t> snapshot;

private:
    PModifierNetworkInstance* m_watched;
};

// The frame's context: the root fills in its lights.
PTraversalContext* frameContext()
{
    // Static, so that the pointer stays good after the return. The same context is handed out on
    // each call, and so for both frames of the test.
    static PTraversalContext context;
    return &context;
}

} // namespace

TEST_F(PModifierProcessingTest, ALitInstanceDrawnThroughTheRenderQueueFillsTheDynamicBuffers)
{
    ScopedDatabase db("processQueue");
    LitScene scene;
    ASSERT_TRUE(scene.build(db.get(), 37));
    // The scene graph: the light, the lit node and the camera under a root;
    // the traversal hands the root's light to the node.
    PRootNode* root = make<PRootNode>(db.get(), "root");
    ASSERT_NE(root, nullptr);
    root->setBounds(Vector3::constructXYZ(-100, -100, -100), Vector3::constructXYZ(100, 100, 100));
    // The range of the mesh positions with one unit of margin on each side.
    scene.node->setBounds(Vector3::constructXYZ(-4, -1, -3), Vector3::constructXYZ(4, 3, 1));
    for (PNode* child : std::initializer_list<PNode*>{scene.light, scene.node, scene.camera}) {
        // The scene set only world matrices by hand. Copying them into the local transforms makes
        // the traversal arrive at the same places below a root that is given no transform.
        child->setLocalTransform(child->getWorldMatrix());
        ASSERT_EQ(root->appendChild(child), P_OK);
    }
    // Takes away the context that build attached, so the light can reach the node only through the
    // traversal.
    scene.node->setTraversalContext(nullptr);
    ASSERT_EQ(db.get()->addRootNode(root), P_OK);
    ASSERT_EQ(root->getLightCount(), 1u);
    // The setting is shared by the whole program, so its old value is kept and put back at the end
    // of the test.
    const bool usedDynamicBuffers = getUseDynamicBuffers();
    setUseDynamicBuffers(true);

    SnapshotDevice device(scene.instance);
    ASSERT_EQ(renderDatabase(db.get()->getID(), &device, 64, 64, 0xFFFFFFFF, scene.camera, frameContext),
              P_OK);
    EXPECT_EQ(device.CountCalls("mapDynamicBuffers"), 1);
    // The counts are those of the run made inside renderDatabase; the test itself never calls
    // prepare or processImmediate here.
    ASSERT_EQ(scene.instance->getProcessedElementCount(), 37u);
    const std::vector<uint8_t> inlineBytes = device.snapshot;
    ASSERT_EQ(inlineBytes.size(), scene.instance->memorySizeForProcess);

    const Matrix4 clip =
        multiplyMatrix4ByAffine(scene.camera->getViewProjection(), scene.node->getWorldMatrix());
    const float* screen = scene.screen(inlineBytes);
    const float* colour = scene.colour(inlineBytes);
    for (uint32_t i = 0; i < scene.elements; ++i) {
        SCOPED_TRACE(i);
        const float* p = &scene.positions[3 * i];
        const float* n = &scene.normals[3 * i];
        const Vector4 want = clip.multiplyVector4(Vector4::constructXYZW(p[0], p[1], p[2], 1.0f));
        EXPECT_NEAR(screen[4 * i], want.x, 1e-4f);
        EXPECT_NEAR(screen[4 * i + 1], want.y, 1e-4f);
        EXPECT_NEAR(screen[4 * i + 2], want.z, 1e-4f);
        EXPECT_NEAR(screen[4 * i + 3], want.w, 1e-4f);
        // The light and the node are where build placed them, so the light is again at (0, 2, 6)
        // in the node's space and the expected colours follow the same arithmetic as for a direct
        // draw.
        const float d[3] = {0.0f - p[0], 2.0f - p[1], 6.0f - p[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float e = std::max(0.0f, (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / length);
        const float expected[4] = {std::min(e, 1.0f), std::min(0.5f * e, 1.0f), std::min(0.25f * e, 1.0f),
                                   std::min(e, 1.0f)};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(colour[4 * i + k], expected[k], 2e-3f) << k;
    }

    // As worker jobs, kicked by the queue, the buffers hold the same bytes.
    {
        ScopedJobPool pool;
        ASSERT_TRUE(pool.started);
        // Without this the bytes of the inline frame would still be there, and the comparison
        // would pass even if the second frame filled nothing.
        device.snapshot.clear();
        ASSERT_EQ(renderDatabase(db.get()->getID(), &device, 64, 64, 0xFFFFFFFF, scene.camera, frameContext),
                  P_OK);
        // The test never calls finishProcessing, so the queue itself must have waited for the job
        // before drawing.
        EXPECT_FALSE(scene.instance->hasPendingJob());
        EXPECT_EQ(device.snapshot, inlineBytes);
    }
    setUseDynamicBuffers(usedDynamicBuffers);
}

TEST_F(PModifierProcessingTest, PacketListsThatOutgrowTheCompiledSizesEndTheRun)
{
    // After the compile the packet lists change: larger than the sizes the
    // draw reserved, or past the end of the streams. The run keeps the
    // packets before and writes nothing more.
    const std::vector<uint16_t> firstPacket = {0, 1, 2, 1, 3, 2};
    // Each case gives new sizes for the two packets, the number of vertices that should survive
    // and the indices that go with them. The compiled limits are 6 vertices and 9 indices per
    // packet, and the streams hold 16 elements, which 4 + 13 = 17 exceeds.
    const struct {
        uint32_t vertices[2];
        uint32_t indices[2];
        // It is 4 when packet 1 is the bad one, since packet 0 is already done by then, and 0 when
        // packet 0 itself is too large.
        uint32_t kept;
        std::vector<uint16_t> indexList;
    } cases[] = {
        {{4, 12}, {9, 6}, 4, firstPacket}, // more vertices than a packet may produce
        {{4, 6}, {12, 3}, 0, {}},          // more indices than a packet may produce
        {{4, 13}, {9, 6}, 4, firstPacket}, // past the end of the vertex streams
    };
    for (const auto& c : cases) {
        // Names the case in a failure message as one number: 1209, 612 and 1309 for the three
        // cases.
        SCOPED_TRACE(c.vertices[1] * 100 + c.indices[0]);
        ScopedDatabase db("processPacketLists");
        CulledScene scene;
        ASSERT_TRUE(scene.build(db.get()));
        // The lists are changed on the source after build has compiled the instance, and nothing
        // compiles again, so the draw's memory keeps its old size.
        PRenderDataSource* source = scene.instance->getSource(0);
        source->setPacketList(0, c.vertices);
        source->setPacketList(1, c.indices);
        const CulledScene::Run run = scene.draw(3100);
        EXPECT_EQ(scene.instance->getProcessedElementCount(), c.kept);
        EXPECT_EQ(run.indices, c.indexList);
        // Nothing past the kept vertices was written.
        const uint8_t* vertexMemory =
            scene.memory.data() + scene.instance->getDynamicBlock()->getStream(0)->offset;
        // The ten vertices reserved take 120 bytes. With four kept, bytes 48 to 119 must still
        // hold the fill value; with none kept, all 120 must.
        for (uint32_t b = c.kept * 12; b < 10 * 12; ++b)
            ASSERT_EQ(vertexMemory[b], 0xCD) << b;
    }
}

TEST_F(PModifierProcessingTest, EntriesInFrontOfThePacketStageRunOverEachPacket)
{
    ScopedDatabase db("processPacketFront");
    CulledScene scene;
    ASSERT_TRUE(scene.build(db.get(), true));
    // Entry 0, the normal transform, knows nothing of packets, and the packet stage starts at the
    // culling entry 1.
    ASSERT_EQ(scene.instance->getModifierNetwork()->getFirstPacketModifier(), 1);
    const CulledScene::Run run = scene.draw(3200);
    ASSERT_EQ(scene.instance->getProcessedElementCount(), 7u);
    // The same triangles as without the normal transform, because the quarter turn keeps the same
    // ones facing the camera and in view.
    EXPECT_EQ(run.indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6}));
    // The kept vertices' normals, turned a quarter about z: (0, i, 0) for
    // source vertex i.
    const uint32_t keptVertices[] = {0, 2, 1, 3, 7, 9, 8};
    const float* normals = reinterpret_cast<const float*>(
        scene.memory.data() + scene.instance->getDynamicBlock()->getStream(1)->offset);
    for (uint32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(normals[3 * k], 0.0f, 1e-4f);
        // At k = 4 the source vertex is 7, the fourth of packet 1, so y must be 7. Had the
        // transform started again at the head of the stream for the second packet, it would give
        // 3.
        EXPECT_NEAR(normals[3 * k + 1], float(keptVertices[k]), 1e-4f);
        EXPECT_NEAR(normals[3 * k + 2], 0.0f, 1e-4f);
        // The positions bypass the normal transform and stay in object space, so they match the
        // source exactly in spite of the turned node.
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(run.vertices[3 * k + c], scene.positions[3 * keptVertices[k] + c]);
    }
}

} // namespace pmodifierprocessingtest
