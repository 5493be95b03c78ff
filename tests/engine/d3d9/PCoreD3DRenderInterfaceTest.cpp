/*
 * Runs the Direct3D 9 render interface against a device opened by the window fixture and checks
 * what reaches that device: render states, surfaces, viewports, scissors, clears and pixels. A
 * typical test calls Open, passes the window record to initialize, and then compares the
 * interface's answers with values read back from the device. Where a call must not touch the
 * device, the test marks the position in the device call log and requires that nothing follows it.
 * Viewport tests depend on call order, since the first viewport set after initialize fixes the
 * reference size for later ones. Other tests cover failed creation, a missing device, the debug
 * runtime setting and the release of resources in terminate.
 */
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/core/math/Matrix4.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "tests/engine/d3d9/D3DTestWindow.h"

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Zaviz::PCoreD3DRenderInterface;
using Zaviz::PRenderInterface;
using Zaviz::PResult;

// Adds nothing to the window fixture except the suite name; Open, record, device and Log() are
// inherited.
class CoreD3DInterface : public D3DTestWindow {};

// Asks the device instead of the interface, so a check fails if the interface remembers a state
// without sending it.
uint32_t RenderState(D3D9Device* device, D3D9RenderState state)
{
    uint32_t value = 0;
    device->GetRenderState(state, value);
    return value;
}

TEST_F(CoreD3DInterface, InitializeBindsTheWindowSurfacesAndSetsTheStartingStates)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    // Read before initialize, so this is the value the constructor leaves; initialize then
    // replaces it.
    EXPECT_EQ(renderInterface.getClearColour(), 0x80808080u);
    renderInterface.initialize(&record);
    EXPECT_EQ(renderInterface.getDevice(), device);
    // (0.1, 0.1, 0.8, 0.5) truncated to bytes.
    EXPECT_EQ(renderInterface.getClearColour(), 0x7F1919CCu);
    EXPECT_EQ(renderInterface.getClearDepth(), 1.0f);
    EXPECT_EQ(renderInterface.getClearStencil(), 0u);
    EXPECT_EQ(RenderState(device, D3D9RenderState::CullMode), static_cast<uint32_t>(D3D9Cull::None));
    EXPECT_EQ(RenderState(device, D3D9RenderState::Lighting), 0u);
    EXPECT_NE(renderInterface.getCgContext(), nullptr);
    D3D9Surface* surface = nullptr;
    // The getter adds a reference to the surface it returns, so each of these two look-ups is
    // paired with a Release.
    ASSERT_EQ(device->GetRenderTarget(0, &surface), D3D9Result::Ok);
    EXPECT_EQ(surface, record.colourSurface);
    surface->Release();
    ASSERT_EQ(device->GetDepthStencilSurface(&surface), D3D9Result::Ok);
    EXPECT_EQ(surface, record.depthSurface);
    surface->Release();
    // initialize also publishes the device and both window surfaces through static getters, where
    // code without a render interface at hand can reach them.
    EXPECT_EQ(Zaviz::PCoreD3DCapabilities::getPublishedDevice(), device);
    EXPECT_EQ(Zaviz::PCoreD3DCapabilities::getPublishedWindowColourSurface(), record.colourSurface);
    EXPECT_EQ(Zaviz::PCoreD3DCapabilities::getPublishedWindowDepthSurface(), record.depthSurface);
    // A memoryless 1 x 1 colour target for passes that draw depth only.
    D3D9Surface* dummy = renderInterface.getDummyColourSurface();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->GetWidth(), 1u);
    EXPECT_EQ(dummy->GetHeight(), 1u);
    EXPECT_EQ(dummy->GetFormat(), D3D9Format::NullTarget);
    EXPECT_FALSE(renderInterface.isDebugRuntime());
    // Before any viewport is set the window's is the whole target: its size
    // is reported and the frame reads back whole.
    uint32_t width = 0, height = 0, bytesPerRow = 0;
    EXPECT_EQ(renderInterface.getViewportSize(width, height), Zaviz::P_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(renderInterface.getFramebufferReadSize(width, height, bytesPerRow), Zaviz::P_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
}

TEST_F(CoreD3DInterface, TheInstancingIndexBufferHoldsEverySixteenBitIndexInOrder)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    D3D9IndexBuffer* indices = renderInterface.getInstancingIndexBuffer();
    ASSERT_NE(indices, nullptr);
    D3D9BufferDesc desc;
    ASSERT_EQ(indices->GetDesc(desc), D3D9Result::Ok);
    // 65536 indices of two bytes each make 131072 bytes.
    EXPECT_EQ(desc.size, 131072u);
    EXPECT_EQ(desc.format, D3D9Format::Index16);
    EXPECT_EQ(desc.pool, D3D9Pool::Managed);
    EXPECT_EQ(desc.usage, D3D9Usage::WriteOnly);
    const uint8_t* bytes = indices->GetData();
    for (uint32_t i = 0; i < 65536; ++i) {
        uint16_t value = 0;
        // Copied out bytewise, because the data is a byte pointer and reading it through a
        // uint16_t pointer would break the aliasing rules.
        std::memcpy(&value, bytes + i * 2, 2);
        // Fatal, so a wrong fill stops at its first bad index and does not report up to 65536
        // failures.
        ASSERT_EQ(value, i);
    }
}

TEST_F(CoreD3DInterface, AnIndexBufferThatCannotBeMadeOrFilledLeavesNone)
{
    Open();
    // Set after Open and before initialize, so that the window's own resources are not hit. The
    // fault is used up by the first creation in initialize, which is the instancing index buffer.
    device->FailNext(D3D9Fault::Create);
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    EXPECT_EQ(renderInterface.getInstancingIndexBuffer(), nullptr);
    // The failure hit the index buffer only: the dummy target was made after it.
    EXPECT_NE(renderInterface.getDummyColourSurface(), nullptr);
}

TEST_F(CoreD3DInterface, TheDebugRuntimeIsAnnouncedOnceAndMakesNoDummyTarget)
{
    // Created before initialize so that it catches the announcement made there.
    D3DMessageLog log;
    const std::string message =
        "PCoreD3DRenderInterface::initialize: Running debug runtime in non-debug build\n";
    // Has to be in place before initialize, which is where the setting takes effect.
    D3D9SetRegistryDword(D3D9RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime",
                         1);
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    EXPECT_TRUE(renderInterface.isDebugRuntime());
    EXPECT_EQ(renderInterface.getDummyColourSurface(), nullptr);
    EXPECT_EQ(log.Count(message), 1u);

    // A value of 0 is the release runtime.
    D3D9SetRegistryDword(D3D9RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime",
                         0);
    // A second interface on the same window shows that the setting is read again at each
    // initialize. The message count staying at 1 below shows that the release runtime announces
    // nothing.
    PCoreD3DRenderInterface release;
    release.initialize(&record);
    EXPECT_FALSE(release.isDebugRuntime());
    EXPECT_NE(release.getDummyColourSurface(), nullptr);
    EXPECT_EQ(log.Count(message), 1u);
}

TEST_F(CoreD3DInterface, WithoutADeviceInitializeMakesNothing)
{
    D3DMessageLog log;
    PCoreD3DRenderInterface renderInterface;
    // Open is deliberately not called. A null record and a record without a device must be handled
    // alike: each logs the message once, which gives the count of 2.
    renderInterface.initialize(nullptr);
    FWD3DWindowRecord empty;
    renderInterface.initialize(&empty);
    EXPECT_EQ(renderInterface.getDevice(), nullptr);
    EXPECT_EQ(renderInterface.getInstancingIndexBuffer(), nullptr);
    // Frame calls answer false when there is no device, so a caller may make them after a failed
    // initialize.
    EXPECT_FALSE(renderInterface.beginScene(3));
    EXPECT_FALSE(renderInterface.clear(1));
    EXPECT_EQ(log.Count("PCoreD3DRenderInterface::initialize: no device\n"), 2u);
}

TEST_F(CoreD3DInterface, RefusingOperationsAnswerUnsupportedWithoutTouchingTheDevice)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    // Calls go through the base class, as engine code holding only a PRenderInterface would make
    // them, so overrides are chosen by virtual dispatch.
    PRenderInterface& base = renderInterface;
    uint32_t* word = nullptr;
    const struct {
        const char* label;
        std::function<PResult()> call;
    } cases[] = {
        {"texture operation A", [&] { return base.reservedTextureOperationA(1, 2); }},
        {"texture operation B", [&] { return base.reservedTextureOperationB(1, 2); }},
        {"buffer operation A", [&] { return base.reservedBufferOperationA(1, 2, 3, 4, 5, 6, 7, 8, 9); }},
        {"buffer operation B", [&] { return base.reservedBufferOperationB(1, 2, 3, 4, 5, 6, 7); }},
        {"stream sync", [&] { return base.reserveStreamSync(&word); }},
        {"release stream output", [&] { return base.releaseStreamOutput(1); }},
        {"submit stream output", [&] { return base.submitStreamOutput(1); }},
        {"stream query", [&] { return base.reservedStreamQuery(1, 2); }},
        {"begin draw batch", [&] { return base.beginDrawBatch(); }},
        {"end draw batch", [&] { return base.endDrawBatch(); }},
        {"copy to a data block", [&] { return base.copyToDataBlock(1, 2, 3, 4, 5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh mark for each case, so a stray device call is reported under the label of the
        // operation that made it.
        const size_t mark = Log().Mark();
        EXPECT_EQ(c.call(), Zaviz::P_UNSUPPORTED);
        EXPECT_TRUE(Log().CallsSince(mark).empty());
    }
    // The operations with a plain default answer.
    const size_t mark = Log().Mark();
    // These answers are not uniform: false, 0, null, P_OK or true, depending on the operation. A
    // caller cannot use one test to find out whether an operation is supported.
    EXPECT_FALSE(base.queryDeviceFlag());
    EXPECT_FALSE(base.queryDeviceFlagFor(nullptr));
    EXPECT_EQ(base.allocateStreamOutput(16, nullptr), 0u);
    EXPECT_EQ(base.getStreamOutputBase(), nullptr);
    EXPECT_EQ(base.dispatchPacketKernels(1, 2, 3, 4, 5, 6, 7, 8), Zaviz::P_OK);
    EXPECT_TRUE(base.reservedDrawQuery(1, 2));
    // The culling setters only store their flag: the getters show the new value, while the log
    // check at the end shows that no device state was sent.
    EXPECT_EQ(base.setCullingEnabled(false), Zaviz::P_OK);
    EXPECT_FALSE(renderInterface.isCullingEnabled());
    EXPECT_EQ(base.setFlipCulling(true), Zaviz::P_OK);
    EXPECT_TRUE(renderInterface.isCullingFlipped());
    EXPECT_TRUE(Log().CallsSince(mark).empty());
}

TEST_F(CoreD3DInterface, TheTextureMatrixAndDataBlockCopiesSayTheyAreUnsupported)
{
    D3DMessageLog log;
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    // Taken after initialize, which makes device calls of its own.
    const size_t mark = Log().Mark();
    const std::string matrixMessage = "PCoreD3DRenderInterface::setTextureMatrix: Unsupported\n";
    Matrix4 matrix;
    // The answer is what was printed: the message's length.
    EXPECT_EQ(renderInterface.setTextureMatrix(matrix), static_cast<PResult>(matrixMessage.size()));
    // Repeated to show that the message is printed on every call and not just the first.
    EXPECT_EQ(renderInterface.setTextureMatrix(matrix), static_cast<PResult>(matrixMessage.size()));
    EXPECT_EQ(log.Count(matrixMessage), 2u);
    EXPECT_EQ(renderInterface.copyToDataBlock(0, 0, 0, 0, 0), Zaviz::P_UNSUPPORTED);
    // Unlike the matrix message, this text is expected without a newline at its end.
    EXPECT_EQ(log.Count("PCoreD3DRenderInterface::copyToDataBlock: Not supported on Direct3D"), 1u);
    EXPECT_TRUE(Log().CallsSince(mark).empty());
}

TEST_F(CoreD3DInterface, ViewportsAreScaledToTheReferenceSizeAndFlipped)
{
    // A drawable rectangle of half the reference size doubles every viewport.
    Open(kWidth / 2, kHeight / 2);
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    // Fixes the reference size at 4 x 2 for this interface, so the cases below are measured
    // against it and not against their own sizes.
    ASSERT_EQ(renderInterface.setViewport(0, 0, 4, 2), Zaviz::P_OK);
    // Callers count y from the bottom and the device counts from the top, so the device's y is
    // height - y - viewport height. With a height of 2, the bottom-left case gives 2 - 0 - 1 = 1
    // and the top-right case 2 - 1 - 1 = 0. Scissors are stored as edges with right and bottom
    // exclusive, so the bottom-left one runs from row 1 to 2.
    const struct {
        const char* label;
        int32_t x, y, width, height;
        uint32_t deviceX, deviceY, deviceWidth, deviceHeight;
        D3D9Rect scissor;
    } cases[] = {
        // The first viewport's size is the reference size: 4 x 2 over 4 x 2.
        {"the whole reference", 0, 0, 4, 2, 0, 0, 4, 2, {0, 0, 4, 2}},
        {"the bottom-left quarter", 0, 0, 2, 1, 0, 1, 2, 1, {0, 1, 2, 2}},
        {"the top-right quarter", 2, 1, 2, 1, 2, 0, 2, 1, {2, 0, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(renderInterface.setViewport(c.x, c.y, c.width, c.height), Zaviz::P_OK);
        D3D9Viewport viewport;
        device->GetViewport(viewport);
        EXPECT_EQ(viewport.x, c.deviceX);
        EXPECT_EQ(viewport.y, c.deviceY);
        EXPECT_EQ(viewport.width, c.deviceWidth);
        EXPECT_EQ(viewport.height, c.deviceHeight);
        D3D9Rect scissor;
        device->GetScissorRect(scissor);
        EXPECT_EQ(scissor.left, c.scissor.left);
        EXPECT_EQ(scissor.top, c.scissor.top);
        EXPECT_EQ(scissor.right, c.scissor.right);
        EXPECT_EQ(scissor.bottom, c.scissor.bottom);
        // The rectangle has no effect unless the scissor test is on, so setting a viewport has to
        // enable it too.
        EXPECT_EQ(RenderState(device, D3D9RenderState::ScissorTestEnable), 1u);
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t pitch = 0;
        ASSERT_EQ(renderInterface.getFramebufferReadSize(width, height, pitch), Zaviz::P_OK);
        EXPECT_EQ(width, c.deviceWidth);
        EXPECT_EQ(height, c.deviceHeight);
        // Three bytes per pixel with no padding at the end of a row.
        EXPECT_EQ(pitch, width * 3);
    }
}

TEST_F(CoreD3DInterface, AViewportOfHalfTheWindowStartsHalfWayUp)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    // The first call makes 8 x 4 the reference. If the 4 x 2 viewport came first, it would become
    // the reference itself and would no longer be half of anything.
    renderInterface.setViewport(0, 0, 8, 4);
    renderInterface.setViewport(0, 0, 4, 2);
    D3D9Viewport viewport;
    device->GetViewport(viewport);
    // Measured from the top: 4 - 0 - 2 = 2.
    EXPECT_EQ(viewport.y, 2u);
    EXPECT_EQ(viewport.height, 2u);
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_EQ(renderInterface.getViewportSize(width, height), Zaviz::P_OK);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
}

TEST_F(CoreD3DInterface, ClearsSendTheFlagsTheyWereGiven)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    renderInterface.setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    renderInterface.setClearDepth(0.5f);
    renderInterface.setClearStencil(3);
    // The interface's flag bits are translated, not passed through: 1 is colour, 2 depth and 8
    // stencil, so 11 is all three. Bit 4 has no device counterpart. On its own it sends no call,
    // yet clear still answers true.
    const struct {
        uint32_t flags;
        size_t calls;
        uint64_t deviceFlags;
    } cases[] = {
        {1, 1, D3D9Clear::Target},
        {2, 1, D3D9Clear::ZBuffer},
        {8, 1, D3D9Clear::Stencil},
        {11, 1, D3D9Clear::Target | D3D9Clear::ZBuffer | D3D9Clear::Stencil},
        {4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const size_t mark = Log().Mark();
        EXPECT_TRUE(renderInterface.clear(c.flags));
        const std::vector<const D3D9Call*> calls = Log().CallsSince(mark, "Clear");
        ASSERT_EQ(calls.size(), c.calls);
        if (c.calls == 0)
            continue;
        ASSERT_EQ(calls[0]->args.size(), 5u);
        // A rectangle count of 0 tells the device to clear the whole target.
        EXPECT_EQ(calls[0]->args[0], 0u);
        EXPECT_EQ(calls[0]->args[1], c.deviceFlags);
        // Colour and stencil values go along with each call whatever its flags are; the flags
        // alone decide which of them the device applies.
        EXPECT_EQ(calls[0]->args[2], 0xFFFF0000u);
        EXPECT_EQ(calls[0]->args[4], 3u);
    }
    // The corner farthest from the origin, which shows that the clear covered the entire surface.
    EXPECT_EQ(record.colourSurface->GetPixel(7, 3), 0xFFFF0000u);
}

TEST_F(CoreD3DInterface, AFrameClearsBeginsAndEndsTheScene)
{
    Open();
    // Starts out non-zero so that the reset made by beginScene can be seen.
    record.presented = 1;
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    ASSERT_TRUE(renderInterface.beginScene(1));
    EXPECT_TRUE(device->IsInScene());
    EXPECT_EQ(record.presented, 0);
    // beginScene takes the same flags as clear, so 1 fills the target with the starting clear
    // colour before anything is drawn.
    EXPECT_EQ(record.colourSurface->GetPixel(0, 0), 0x7F1919CCu);
    EXPECT_TRUE(renderInterface.endScene());
    EXPECT_FALSE(device->IsInScene());
    // The scene is already closed, so a second endScene has to answer false.
    EXPECT_FALSE(renderInterface.endScene());
}

TEST_F(CoreD3DInterface, TheFramebufferIsReadAsRedGreenBlueRowsFromTheBottom)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    renderInterface.setViewport(0, 0, 8, 4);
    // Puts the position into red, as y * 16 + x, and keeps green at 2 and blue at 3. Each pixel
    // has its own red value, and swapped channels would show at once. The pixel at x 7, y 3 gets
    // red 55.
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            record.colourSurface->SetPixel(x, y, 0xFF000000u | (y * 16 + x) << 16 | 0x0200 | 0x03);
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    ASSERT_EQ(renderInterface.getFramebufferReadSize(width, height, pitch), Zaviz::P_OK);
    ASSERT_EQ(pitch * height, 8u * 3 * 4);
    // The 16 extra bytes filled with 0xEE act as a guard: a write beyond the reported size changes
    // them.
    std::vector<uint8_t> pixels(pitch * height + 16, 0xEE);
    ASSERT_EQ(renderInterface.readFramebuffer(pixels.data()), Zaviz::P_OK);
    // The first row written is the surface's last; bytes are R, G, B.
    EXPECT_EQ(pixels[0], 3 * 16 + 0);
    EXPECT_EQ(pixels[1], 2);
    EXPECT_EQ(pixels[2], 3);
    EXPECT_EQ(pixels[3], 3 * 16 + 1);
    // The second row written is surface row 2, so its red starts at 32.
    EXPECT_EQ(pixels[pitch], 2 * 16);
    // The last row written is surface row 0; its eighth pixel has red 0 * 16 + 7 = 7.
    EXPECT_EQ(pixels[3 * pitch + 7 * 3], 7);
    // Nothing past the reported size is written.
    for (size_t i = pitch * height; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], 0xEE) << i;

    // A smaller reported size bounds the copy.
    renderInterface.setViewport(0, 0, 2, 1);
    ASSERT_EQ(renderInterface.getFramebufferReadSize(width, height, pitch), Zaviz::P_OK);
    // Two pixels of three bytes in one row. The viewport sits at the bottom left, so these are x 0
    // and 1 of surface row 3, with red 48 and 49.
    ASSERT_EQ(pitch * height, 6u);
    std::vector<uint8_t> small(pitch * height + 8, 0xEE);
    ASSERT_EQ(renderInterface.readFramebuffer(small.data()), Zaviz::P_OK);
    EXPECT_EQ(small[0], 3 * 16);
    EXPECT_EQ(small[3], 3 * 16 + 1);
    for (size_t i = 6; i < small.size(); ++i)
        EXPECT_EQ(small[i], 0xEE) << i;
    EXPECT_EQ(renderInterface.readFramebuffer(nullptr), Zaviz::P_SYSTEM_ERROR);
}

TEST_F(CoreD3DInterface, BlendAndDepthWritesReachTheDevice)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    EXPECT_EQ(renderInterface.setBlendState(true, PRenderInterface::kBlendSourceAlpha,
                                            PRenderInterface::kBlendOneMinusSourceAlpha),
              Zaviz::P_OK);
    EXPECT_EQ(RenderState(device, D3D9RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(RenderState(device, D3D9RenderState::SrcBlend), static_cast<uint32_t>(D3D9Blend::SrcAlpha));
    EXPECT_EQ(RenderState(device, D3D9RenderState::DestBlend), static_cast<uint32_t>(D3D9Blend::InvSrcAlpha));
    // A constant-colour factor has no device form: nothing is sent.
    const size_t mark = Log().Mark();
    // The refusal comes before any state is sent, so a bad factor cannot leave blending enabled
    // with only half of its settings changed.
    EXPECT_EQ(renderInterface.setBlendState(true, 10, 0), Zaviz::P_INVALID_ARGUMENT);
    EXPECT_TRUE(Log().CallsSince(mark).empty());
    // Turning blending off is accepted with both factors at 0, so a caller needs no meaningful
    // factors for it.
    EXPECT_EQ(renderInterface.setBlendState(false, 0, 0), Zaviz::P_OK);
    EXPECT_EQ(RenderState(device, D3D9RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(renderInterface.setDepthMask(false), Zaviz::P_OK);
    EXPECT_EQ(RenderState(device, D3D9RenderState::ZWriteEnable), 0u);
}

} // namespace

namespace {

TEST_F(CoreD3DInterface, TerminateEmptiesEveryRecordListAndReleasesWhatItMade)
{
    Open();
    PCoreD3DRenderInterface renderInterface;
    renderInterface.initialize(&record);
    using List = PCoreD3DRenderInterface::RecordList;
    // Records are made with new because the lists take them over: the test frees only the one it
    // unlinks and leaves the linked ones to terminate.
    auto* first = new Zaviz::PCoreD3DBoundData(nullptr);
    auto* middle = new Zaviz::PCoreD3DBoundData(nullptr);
    auto* last = new Zaviz::PCoreD3DBoundData(nullptr);
    // Linking inserts at the front, so adding last, middle, first produces the order first,
    // middle, last.
    renderInterface.linkRecord(List::kTextureList, last);
    renderInterface.linkRecord(List::kTextureList, middle);
    renderInterface.linkRecord(List::kTextureList, first);
    renderInterface.linkRecord(List::kIndexBufferList, new Zaviz::PCoreD3DBoundData(nullptr));
    // Taking one out of the middle keeps the others linked.
    renderInterface.unlinkRecord(List::kTextureList, middle);
    EXPECT_EQ(renderInterface.getRecords(List::kTextureList).front(), first);
    // Both directions are checked, since unlinking has to repair the next pointer of one neighbour
    // and the previous pointer of the other.
    EXPECT_EQ(first->next, last);
    EXPECT_EQ(last->previous, first);
    // An unlinked record belongs to the caller again; terminate can no longer reach it.
    delete middle;

    D3D9IndexBuffer* indices = renderInterface.getInstancingIndexBuffer();
    ASSERT_NE(indices, nullptr);
    // The extra reference keeps the buffer alive through terminate, so that its count can be read
    // afterwards. A final Release that returns 0 proves the interface gave up its own reference.
    indices->AddRef();
    renderInterface.terminate();
    for (uint32_t list = 0; list < PCoreD3DRenderInterface::kListCount; ++list)
        EXPECT_TRUE(renderInterface.getRecords(static_cast<List>(list)).empty());
    // Only the reference taken here is left.
    EXPECT_EQ(indices->Release(), 0u);
    EXPECT_EQ(renderInterface.getInstancingIndexBuffer(), nullptr);
    EXPECT_EQ(renderInterface.getDummyColourSurface(), nullptr);
    EXPECT_EQ(renderInterface.getDevice(), nullptr);
    // A second terminate finds nothing to do.
    renderInterface.terminate();
}

} // namespace

// Where the reference size differs from the drawable rectangle, viewports
// are scaled; the scissor that setViewport sets covers the viewport the
// device received, whichever way the scale goes.
class CoreD3DScaledScissor : public CoreD3DInterface {};

// Compares the scissor with the viewport read back from the device, not with figures worked out
// here. The test therefore holds for either direction of scaling without repeating the scaling
// formula.
TEST_F(CoreD3DScaledScissor, TheScissorCoversTheScaledViewport)
{
    // One ratio of drawable to reference size, with the viewports to try under it.
    struct Scale {
        const char* label;
        int32_t drawableWidth, drawableHeight;
        int32_t referenceWidth, referenceHeight;
        std::vector<std::array<int32_t, 4>> viewports;
    };
    // Viewports that stay inside the target once scaled.
    const Scale scales[] = {
        {"a drawable half the reference",
         kWidth / 2,
         kHeight / 2,
         kWidth,
         kHeight,
         {{0, 0, 2, 1}, {2, 1, 2, 1}, {2, 0, 2, 1}, {0, 1, 4, 1}}},
        {"a drawable twice the reference",
         kWidth,
         kHeight,
         kWidth / 2,
         kHeight / 2,
         {{0, 0, 4, 2}, {2, 0, 2, 2}, {0, 0, 2, 2}}},
    };
    Open();
    for (const Scale& s : scales) {
        SCOPED_TRACE(s.label);
        // The drawable size is changed in the record before initialize, so that the new interface
        // starts out with it.
        record.viewportWidth = s.drawableWidth;
        record.viewportHeight = s.drawableHeight;
        // A new interface for each scale, so no reference size or viewport carries over from the
        // previous one.
        PCoreD3DRenderInterface renderInterface;
        renderInterface.initialize(&record);
        // The whole reference may not fit the target once scaled: only the
        // reference size it sets matters here.
        renderInterface.setViewportWithReferenceSize(0, 0, s.referenceWidth, s.referenceHeight);
        for (const auto& v : s.viewports) {
            SCOPED_TRACE(testing::Message() << v[0] << "," << v[1] << " " << v[2] << "x" << v[3]);
            ASSERT_EQ(renderInterface.setViewport(v[0], v[1], v[2], v[3]), Zaviz::P_OK);
            D3D9Viewport viewport;
            device->GetViewport(viewport);
            D3D9Rect scissor;
            device->GetScissorRect(scissor);
            EXPECT_EQ(scissor.left, int32_t(viewport.x));
            EXPECT_EQ(scissor.top, int32_t(viewport.y));
            // The scissor stores edges and the viewport an origin and a size, so right is x +
            // width; x 2 with width 4 gives 6. The casts bring the unsigned viewport fields to the
            // scissor's signed type.
            EXPECT_EQ(scissor.right, int32_t(viewport.x + viewport.width));
            EXPECT_EQ(scissor.bottom, int32_t(viewport.y + viewport.height));
        }
    }
}
