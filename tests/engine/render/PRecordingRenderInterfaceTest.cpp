/*
 * Drives a render device that writes its calls to a text log and keeps its draws, state and pixels
 * readable, so that exact values can be compared. Textures, data blocks and index sources ask for
 * their device data through getBoundData, which makes a record on first use and uploads again
 * after a change; releases travel back through those owners. Every test builds its own device, so
 * logs, counts and injected failures do not carry over. Tests that make database objects use a
 * fixture that starts the engine first; the others need only the device.
 */
#include "engine/render/PRecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <vector>

#include "RenderFixtures.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"

TEST(PRecordingRenderInterface, RecordsCallsAndClearsItsColourBuffer)
{
    Zaviz::PRecordingRenderInterface device(2, 2);
    device.setClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_TRUE(device.beginScene(3));
    EXPECT_TRUE(device.endScene());
    // beginScene clears by itself and logs that as a separate entry after its own, with the same
    // value. The comparison covers the whole log, so an extra call or a changed order fails here.
    EXPECT_EQ(device.GetCalls(), (std::vector<std::string>{"setClearColor 1.000 0.500 0.000 1.000",
                                                           "beginScene 3", "clear 3", "endScene"}));
    EXPECT_EQ(device.CountCalls("clear"), 1);
    EXPECT_EQ(device.CountCalls("setClear"), 0); // whole names only
    // Coordinates count from 0, so (1, 1) is the far corner of a 2 by 2 device, and x = 2 further
    // down already lies outside and gives null.
    const uint8_t* pixel = device.GetPixel(1, 1);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 * 255 is 127.5 and the fraction is cut off, so the byte is 127 and not 128.
    EXPECT_EQ(pixel[1], 127);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(device.GetPixel(2, 0), nullptr);
}

TEST(PRecordingRenderInterface, FramebufferRowsComeBottomFirstAndFailuresCanBeInjected)
{
    Zaviz::PRecordingRenderInterface device(1, 2);
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    ASSERT_EQ(device.getFramebufferReadSize(width, height, pitch), 0);
    // Three bytes per pixel and no row padding: a width of 1 gives a pitch of 3, and the viewport
    // width of 3 set next gives 9.
    EXPECT_EQ(pitch, 3u);
    device.setViewport(0, 0, 3, 1);
    ASSERT_EQ(device.getFramebufferReadSize(width, height, pitch), 0);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(pitch, 9u);
    device.FailOperation("readFramebuffer");
    std::vector<uint8_t> pixels(9);
    // This 9 is the result code of the injected failure, not a byte count; a read that works
    // returns 0.
    EXPECT_EQ(device.readFramebuffer(pixels.data()), 9);
    EXPECT_EQ(device.debugDrawColoredTextured(Zaviz::PRenderInterface::kPrimitiveTriangles, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, 6),
              1);
}

namespace {

using Zaviz::PRecordingRenderInterface;
using Zaviz::PRenderInterface;
using Zaviz::PRenderInterfaceBound;
using Zaviz::PTexture;

// Starts the engine before each test that makes textures, blocks or index sources. The suite needs
// a name of its own because GoogleTest does not let TEST and TEST_F share one.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override { qorvtest::startRenderEngine(); }
};

} // namespace

TEST_F(RecordingTest, RecordsAreKeptPerKindUploadedAndReleasedThroughTheirOwners)
{
    qorvtest::ScopedDatabase database;
    PTexture* texture = qorvtest::make<PTexture>(database.get(), "albedo");
    ASSERT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8x4, 0), 0);
    auto* block = qorvtest::make<Zaviz::PDataBlock>(database.get(), "vertices");
    auto* indices = qorvtest::make<Zaviz::PRenderIndexSource>(database.get(), "indices");
    ASSERT_NE(indices, nullptr);
    PRecordingRenderInterface device;

    // The first getBoundData for a device creates the record, so these three calls alone bring
    // each kind's count to 1.
    ASSERT_NE(texture->getBoundData(&device), nullptr);
    ASSERT_NE(block->getBoundData(&device), nullptr);
    ASSERT_NE(indices->getBoundData(&device), nullptr);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kTextureRecord), 1u);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kVertexRecord), 1u);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kIndexRecord), 1u);
    PRecordingRenderInterface::DeviceRecord* record = device.FindRecord(texture);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->uploads, 1u) << "created and uploaded at once";
    // A fresh record has every dirty bit set, which is why creation counts as one upload and also
    // as one making of the storage.
    EXPECT_EQ(record->lastDirty, 0xFFFFFFFFu);
    EXPECT_EQ(record->remakes, 1u);

    texture->markDirty(PRenderInterfaceBound::kDirtySampling);
    // The same record must come back with only the flagged part refreshed: uploads goes from 1 to
    // 2, lastDirty holds just the sampling flag, and remakes stays at 1.
    EXPECT_EQ(texture->getBoundData(&device), record);
    EXPECT_EQ(record->uploads, 2u);
    EXPECT_EQ(record->lastDirty, PRenderInterfaceBound::kDirtySampling);
    EXPECT_EQ(record->remakes, 1u) << "only bit 2 makes the storage again";

    // Terminate goes through the owners: they forget their records.
    device.terminate();
    for (auto kind : {PRecordingRenderInterface::kTextureRecord, PRecordingRenderInterface::kVertexRecord,
                      PRecordingRenderInterface::kIndexRecord})
        EXPECT_EQ(device.GetRecordCount(kind), 0u);
    // findBoundData only looks a record up. getBoundData would make a new one here and hide
    // whether the owner had forgotten the old one.
    EXPECT_EQ(texture->findBoundData(&device), nullptr);
    EXPECT_EQ(block->findBoundData(&device), nullptr);
    EXPECT_EQ(indices->getFirstBinding().interfaceId, 0u);
    // One release per object: a second release, from the owner as well as from the device, would
    // show as a count of 2.
    EXPECT_EQ(device.CountCalls("releaseTexture"), 1);
    EXPECT_EQ(device.CountCalls("releaseVertexBuffer"), 1);
    EXPECT_EQ(device.CountCalls("releaseIndexBuffer"), 1);
}

TEST_F(RecordingTest, DestroyingAnOwnerReleasesItsRecordAndAFailedCreateLeavesItUnbound)
{
    qorvtest::ScopedDatabase database;
    PRecordingRenderInterface device;
    PTexture* texture = qorvtest::make<PTexture>(database.get(), "doomed");
    ASSERT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8x4, 0), 0);
    ASSERT_NE(texture->getBoundData(&device), nullptr);
    // The destructor has to reach the device while the device still exists; the log entry checked
    // below carries the texture's name, so it proves which record went.
    delete texture;
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kTextureRecord), 0u);
    EXPECT_EQ(device.GetCalls().back(), "releaseTexture doomed");

    PTexture* unbound = qorvtest::make<PTexture>(database.get(), "unbound");
    EXPECT_EQ(unbound->getBoundData(&device), nullptr) << "no texel format: the device cannot hold it";
    ASSERT_EQ(unbound->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
    device.FailOperation("createTextureData");
    // A failed create must leave neither a half-made record in the device nor a binding in the
    // texture, so both sides are checked.
    EXPECT_EQ(unbound->getBoundData(&device), nullptr);
    EXPECT_EQ(unbound->findBoundData(&device), nullptr);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kTextureRecord), 0u);
    device.FailOperation("");
    EXPECT_NE(unbound->getBoundData(&device), nullptr) << "tried again on the next use";
}

TEST(PRecordingRenderInterface, DrawContracts)
{
    PRecordingRenderInterface device;
    EXPECT_TRUE(device.drawArrays(4, 0, 0));
    EXPECT_TRUE(device.GetDraws().empty()) << "a count of 0 draws nothing";

    ASSERT_TRUE(device.drawArrays(PRenderInterface::kPrimitiveQuads, 0, 8));
    ASSERT_EQ(device.GetDraws().size(), 1u);
    EXPECT_EQ(device.GetDraws()[0].primitive, PRenderInterface::kPrimitiveTriangles);
    // Each quad a, b, c, d becomes the triangles a, b, c and a, c, d. Eight vertices are two
    // quads, hence twelve indices, the second six being the first six plus 4.
    EXPECT_EQ(device.GetDraws()[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));

    const uint8_t bytes[] = {0, 1, 2};
    EXPECT_FALSE(device.drawElements(4, 3, PRenderInterface::kIndexUByte, bytes)) << "8-bit indices fail";
    const uint16_t shorts[] = {7, 3, 5};
    ASSERT_TRUE(device.drawElements(4, 3, PRenderInterface::kIndexUShort, shorts));
    // The range is found by scanning the indices: {7, 3, 5} gives 3 and 7, while the list itself
    // keeps its order.
    EXPECT_EQ(device.GetDraws().back().minimum, 3u);
    EXPECT_EQ(device.GetDraws().back().maximum, 7u);
    EXPECT_EQ(device.GetDraws().back().indices, (std::vector<uint32_t>{7, 3, 5}));
    // The count of 1 also shows that the refused 8-bit draw never got as far as drawRangeElements.
    EXPECT_EQ(device.CountCalls("drawRangeElements"), 1) << "drawElements draws through drawRangeElements";

    EXPECT_FALSE(device.drawArraysInstanced(4, 0, 3, 2)) << "no index list before initialize";
    device.initialize(nullptr);
    // 65535 vertices is the most an instanced array draw accepts; one more is refused even after
    // initialize.
    EXPECT_FALSE(device.drawArraysInstanced(4, 0, 65536, 2));
    EXPECT_TRUE(device.drawArraysInstanced(4, 0, 65535, 2));
    EXPECT_EQ(device.GetDraws().back().instances, 2u);
}

TEST(PRecordingRenderInterface, StateTargetsAndClearValues)
{
    PRecordingRenderInterface device;
    // The expected word holds alpha in the top byte, then red, green and blue. Channels are
    // clamped to 0..1, scaled by 255 and cut off: 0.1 gives 25 (0x19), 0.8 gives 204 (0xCC) and
    // 0.5 gives 127 (0x7F).
    struct ColourCase {
        float red, green, blue, alpha;
        uint32_t word;
    } const colours[] = {
        {1.5f, -0.2f, 0.5f, 1.0f, 0xFFFF007Fu},
        {0.1f, 0.1f, 0.8f, 0.5f, 0x7F1919CCu},
        {0.0f, 1.0f, 0.0f, 0.0f, 0x0000FF00u},
    };
    for (const ColourCase& row : colours) {
        device.setClearColor(row.red, row.green, row.blue, row.alpha);
        EXPECT_EQ(device.GetClearColourWord(), row.word) << row.red << " " << row.green;
    }

    // The index 4 is what gets refused, not the null texture: null is a valid argument for target
    // 0, where it selects the window again.
    EXPECT_EQ(device.setColorTarget(4, nullptr, 0, 0, 0), Zaviz::P_INVALID_ARGUMENT);
    Zaviz::PRenderTargetReference target;
    EXPECT_EQ(device.getColorTarget(4, target), Zaviz::P_INVALID_ARGUMENT);

    // The stencil of both faces, through the base's forwarding.
    device.setStencil(true, 3, 7, 0xFF, 1, 2, 4, 0x0F);
    // One setStencil call must reach both faces with equal values, so the part after the slash
    // repeats the part before it. The masks are logged in decimal: 0xFF as 255, 0x0F as 15.
    EXPECT_EQ(device.GetCalls().back(), "setTwoSidedStencil 1 3 7 255 1 2 4 15 / 3 7 255 1 2 4 15");

    // Culling: the switch, and the flip.
    device.setCullFace(2);
    // The effective face is worked out again after each setter: 2 as set, 1 once the flip swaps
    // the faces, and 0 when culling is off, whatever the other two say.
    EXPECT_EQ(device.GetState().effectiveCullFace, 2u);
    device.setFlipCulling(true);
    EXPECT_EQ(device.GetState().effectiveCullFace, 1u);
    device.setCullingEnabled(false);
    EXPECT_EQ(device.GetState().effectiveCullFace, 0u);

    device.setAlphaTest(true, 5, 1.7f);
    // The reference is clamped before it is scaled to a byte: 1.7 gives 255, -0.5 gives 0, and 0.5
    // gives 127 because 127.5 is cut off.
    EXPECT_EQ(device.GetState().alphaReference, 255u);
    device.setAlphaTest(true, 5, -0.5f);
    EXPECT_EQ(device.GetState().alphaReference, 0u);
    device.setAlphaTest(true, 5, 0.5f);
    EXPECT_EQ(device.GetState().alphaReference, 127u);
    EXPECT_EQ(device.setDepthBounds(true, 0, 1), Zaviz::P_UNSUPPORTED);

    EXPECT_EQ(device.setMarker(nullptr), Zaviz::P_NULL_POINTER);
    EXPECT_EQ(device.endEvent(), Zaviz::P_SYSTEM_ERROR) << "no event open";
    EXPECT_EQ(device.beginEvent("frame"), 0);
    EXPECT_EQ(device.endEvent(), 0);
}

TEST(PRecordingRenderInterface, DynamicBuffersAndDeviceSideStreams)
{
    // Dynamic buffers must behave alike with and without the capability; only the stream calls in
    // the second half depend on it.
    for (uint32_t capabilities : {0u, 1u}) {
        SCOPED_TRACE(capabilities);
        PRecordingRenderInterface device(4, 4, capabilities);
        EXPECT_EQ(device.getFlags(), capabilities);
        ASSERT_EQ(device.allocateDynamicBuffers(1024, 16, 0), 0);
        // This call fills in only what is absent. The vertex buffer stays at 1024 bytes, 16 short
        // indices take 32 bytes, and the 8 long indices added now also take 32.
        EXPECT_EQ(device.allocateDynamicBuffers(2048, 0, 8), 0);
        EXPECT_EQ(device.GetDynamicBufferSize(1, 0), 1024u) << "existing buffers stay";
        EXPECT_EQ(device.GetDynamicBufferSize(1, 1), 32u);
        EXPECT_EQ(device.GetDynamicBufferSize(1, 2), 32u);
        void* vertices = nullptr;
        uint16_t* indices16 = nullptr;
        uint32_t* indices32 = nullptr;
        device.mapDynamicBuffers(0, &vertices, &indices16, &indices32);
        EXPECT_NE(vertices, nullptr);
        EXPECT_NE(indices16, nullptr);
        EXPECT_TRUE(device.IsDynamicSetMapped(0));
        // Only sets 0 and 1 exist. The refused call comes while set 0 is mapped, and set 0 can
        // still be unmapped afterwards.
        EXPECT_EQ(device.unmapDynamicBuffers(2), Zaviz::P_OUT_OF_RANGE);
        EXPECT_EQ(device.unmapDynamicBuffers(0), 0);
        EXPECT_EQ(device.allocateDynamicBuffers(0, 0, 0), 0);
        EXPECT_EQ(device.GetDynamicBufferSize(0, 0), 0u) << "three zeros release everything";

        uint32_t* word = nullptr;
        const bool deviceSide = capabilities & PRenderInterface::kDeviceSideStreams;
        EXPECT_EQ(device.reserveStreamSync(&word), deviceSide ? 0 : Zaviz::P_UNSUPPORTED);
        EXPECT_EQ(word != nullptr, deviceSide);
        // Without device-side streams the handle is 0, and releasing it reports P_UNSUPPORTED and
        // leaves the release counter at 0.
        const uintptr_t handle = device.allocateStreamOutput(256, nullptr);
        EXPECT_EQ(handle != 0, deviceSide);
        EXPECT_EQ(device.releaseStreamOutput(handle), deviceSide ? 0 : Zaviz::P_UNSUPPORTED);
        EXPECT_EQ(device.GetStreamOutputsReleased(), deviceSide ? 1u : 0u);
    }
}

TEST(PRecordingRenderInterface, ShaderContextsCarryTheirArguments)
{
    PRecordingRenderInterface device;
    Zaviz::PShaderContext* context = device.createShaderContext(nullptr, 0xFFFFFFFFu);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->renderInterface, &device);
    EXPECT_EQ(context->passMask, 0xFFFFFFFFu);
    EXPECT_EQ(context->currentPass, 0u);
    EXPECT_TRUE(device.destroyShaderContext(context));
    device.FailOperation("createShaderContext");
    EXPECT_EQ(device.createShaderContext(nullptr, 1), nullptr);
}

TEST_F(RecordingTest, TextureTargetsTakeTheViewportAndTheReadSize)
{
    qorvtest::ScopedDatabase database;
    PTexture* target = qorvtest::make<PTexture>(database.get(), "target");
    ASSERT_EQ(target->initialize2D(16, 8, Zaviz::PTexelFormat::kU8x4, 0), 0);
    target->setRenderTarget(true);
    PRecordingRenderInterface device(4, 4);
    device.setViewport(0, 0, 4, 2);
    ASSERT_EQ(device.setColorTarget(0, target, 0, 0, 0), 0);
    uint32_t width = 0, height = 0, pitch = 0;
    ASSERT_EQ(device.getViewportSize(width, height), 0);
    // Setting a texture as colour target replaces the viewport with the texture's own 16 by 8, so
    // the read pitch becomes 16 * 3 = 48.
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
    ASSERT_EQ(device.getFramebufferReadSize(width, height, pitch), 0);
    EXPECT_EQ(pitch, 48u);
    // The 0xEE filler differs from the cleared pixels, so a last byte of 0 proves that the read
    // filled all 48 * 8 = 384 bytes.
    std::vector<uint8_t> pixels(size_t(pitch) * height, 0xEE);
    EXPECT_EQ(device.readFramebuffer(pixels.data()), 0);
    EXPECT_EQ(pixels.back(), 0);
    // Drawing into a texture swaps the culled faces.
    device.setCullFace(2);
    EXPECT_EQ(device.GetState().effectiveCullFace, 1u);

    {
        // The inner braces matter: the scope copies its targets when it is destroyed, so the
        // target may be filled in after construction, but the copy can be counted only after the
        // block.
        Zaviz::PRenderPassScope pass(&device, Zaviz::PRenderPassScope::kCopyColourTargets, "reflection",
                                     true);
        pass.colourTargets[0] = target;
    }
    EXPECT_EQ(device.CountCalls("copyFramebufferToTexture"), 1) << "the pass end copies its render target";

    ASSERT_EQ(device.setColorTarget(0, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(device.getViewportSize(width, height), 0);
    EXPECT_EQ(width, 4u) << "the window's viewport as last set";
    EXPECT_EQ(height, 2u);
    // Going back to the window undoes the swap without a new setCullFace call, because a change of
    // target also updates the effective face.
    EXPECT_EQ(device.GetState().effectiveCullFace, 2u);
}
