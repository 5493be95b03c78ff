/*
 * Exercises a Direct3D 9 device that logs its calls and carries out clears and copies on real
 * memory. State and draw calls go into the log, where a mark taken earlier selects the later ones,
 * and a successful draw also stores a snapshot of its bindings and of the constants sent since the
 * previous draw. Other tests read surface bytes back to check formats, pitches, viewport and
 * scissor limits. DrawDevice adds a small set of buffers, a declaration and a texture, which a
 * test must bind and use inside a scene before drawing.
 */
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Format.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A device with a 4-vertex stream of positions on stream 0 and six 16-bit indices.
struct DrawDevice : D3D9TestDevice {
    // The base SetUp has to run first because it supplies the device. The sizes matter to the draw
    // tests: 48 bytes at 12 per Float3 position give four vertices, and 12 bytes of 16-bit indices
    // give six, enough for two listed triangles.
    void SetUp() override
    {
        D3D9TestDevice::SetUp();
        ASSERT_EQ(device->CreateVertexBuffer(4 * 12, 0, 0, D3D9Pool::Managed, &vertices), D3D9Result::Ok);
        ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3D9Format::Index16, D3D9Pool::Managed, &indices),
                  D3D9Result::Ok);
        const D3D9VertexElement elements[] = {
            {0, 0, D3D9DeclType::Float3, D3D9DeclMethod::Default, D3D9DeclUsage::Position, 0}, kD3D9DeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D9Result::Ok);
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &texture),
                  D3D9Result::Ok);
    }
    // The resources are released before the base class takes down the device that made them.
    void TearDown() override
    {
        vertices->Release();
        indices->Release();
        declaration->Release();
        texture->Release();
        D3D9TestDevice::TearDown();
    }
    // Binding is left out of SetUp so that a test can also draw with nothing bound. The stride of
    // 12 matches the single Float3 element of the declaration.
    void Bind()
    {
        device->SetStreamSource(0, vertices, 0, 12);
        device->SetIndices(indices);
        device->SetVertexDeclaration(declaration);
    }
    // Each pointer holds the one reference received at creation, given up in TearDown; binding a
    // resource does not hand that reference over.
    D3D9VertexBuffer* vertices = nullptr;
    D3D9IndexBuffer* indices = nullptr;
    D3D9VertexDeclaration* declaration = nullptr;
    D3D9Texture* texture = nullptr;
};

} // namespace

TEST_F(DrawDevice, TheLogAnswersCallsSinceAMarkAndTheLastValueOfAState)
{
    // Set before the mark on purpose: the last-state lookup searches the whole log, so it still
    // finds this value of 1, while CallsSince(mark) leaves it out.
    device->SetRenderState(D3D9RenderState::CullMode, static_cast<uint32_t>(D3D9Cull::None));
    const size_t mark = Log().Mark();
    device->SetRenderState(D3D9RenderState::ZFunc, static_cast<uint32_t>(D3D9Cmp::Greater));
    device->SetRenderState(D3D9RenderState::ZFunc, static_cast<uint32_t>(D3D9Cmp::Always));
    device->SetSamplerState(2, D3D9SamplerState::MinFilter, static_cast<uint32_t>(D3D9Filter::Linear));

    // Two ZFunc calls and one sampler call follow the mark. Both ZFunc calls are counted, but the
    // lookup returns the later one, Always, which is 8.
    EXPECT_EQ(Log().CallsSince(mark).size(), 3u);
    EXPECT_EQ(Log().CountSince(mark, "SetRenderState"), 2u);
    uint32_t value = 0;
    ASSERT_TRUE(Log().GetLastRenderState(D3D9RenderState::ZFunc, value));
    EXPECT_EQ(value, 8u);
    ASSERT_TRUE(Log().GetLastRenderState(D3D9RenderState::CullMode, value));
    EXPECT_EQ(value, 1u);
    // The log only knows what was sent, so a state that was never set gives false instead of a
    // default. Sampler lookups likewise depend on the sampler index.
    EXPECT_FALSE(Log().GetLastRenderState(D3D9RenderState::StencilEnable, value));
    ASSERT_TRUE(Log().GetLastSamplerState(2, D3D9SamplerState::MinFilter, value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(Log().GetLastSamplerState(1, D3D9SamplerState::MinFilter, value));
    ASSERT_EQ(device->GetRenderState(D3D9RenderState::ZFunc, value), D3D9Result::Ok);
    EXPECT_EQ(value, 8u);
    // The device, unlike the log, also answers for states that no call has set.
    ASSERT_EQ(device->GetRenderState(D3D9RenderState::ColorWriteEnable, value), D3D9Result::Ok);
    EXPECT_EQ(value, 0xFu) << "the documented default";
    // Pixel samplers are numbered 0 to 15, so 16 is the first index past them.
    EXPECT_EQ(device->SetSamplerState(16, D3D9SamplerState::MinFilter, 1), D3D9Result::InvalidCall);
}

TEST_F(D3D9TestDevice, TheLogKeepsTheLatestCallsAndMarksStayValidAcrossDrops)
{
    Log().SetLogLimit(8);
    const size_t mark = Log().Mark();
    for (uint32_t i = 0; i < 20; ++i)
        device->SetRenderState(D3D9RenderState::AlphaRef, i);
    // Only an upper bound is checked, so the log is free to drop old calls in batches.
    EXPECT_LE(Log().GetCalls().size(), 8u);
    // A mark counts calls ever logged, not entries still held, so it advances by 20 although at
    // most 8 remain. This keeps old marks meaningful after drops.
    EXPECT_EQ(Log().Mark(), mark + 20);
    uint32_t value = 0;
    ASSERT_TRUE(Log().GetLastRenderState(D3D9RenderState::AlphaRef, value));
    EXPECT_EQ(value, 19u);
    // Three calls back from the end are the ones that sent 17, 18 and 19. The value sits in
    // args[1], after the state in args[0].
    const size_t late = Log().Mark() - 3;
    const auto calls = Log().CallsSince(late);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]->args[1], 17u);
    EXPECT_EQ(Log().CallsSince(mark).size(), Log().GetCalls().size()) << "dropped calls are gone";
    // Clearing removes the entries but does not restart the numbering, so a mark taken earlier
    // cannot select wrong calls later.
    Log().ClearLog();
    EXPECT_EQ(Log().Mark(), mark + 20);
    EXPECT_TRUE(Log().CallsSince(mark).empty());
}

TEST_F(DrawDevice, ADrawRecordsTheBindingsAndTheConstantsSentSinceTheLastDraw)
{
    Bind();
    device->SetTexture(1, texture);
    // The flag and the count 3 share one word, and the snapshot must keep that word unsplit.
    device->SetStreamSourceFreq(0, D3D9StreamSource::IndexedData | 3);
    const float first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers of four floats each: register 10 receives 1 to 4 and register 11 receives 5 to
    // 8.
    device->SetVertexShaderConstantF(10, first, 2);
    const float colour[4] = {0.5f, 0.25f, 0, 1};
    device->SetPixelShaderConstantF(0, colour, 1);
    ASSERT_EQ(device->BeginScene(), D3D9Result::Ok);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3D9PrimitiveType::TriangleList, 0, 0, 4, 0, 2), D3D9Result::Ok);
    const float second[4] = {9, 9, 9, 9};
    // Rewriting register 11 between the draws tests two things: the first snapshot must keep its
    // old value, and the second must list this register alone.
    device->SetVertexShaderConstantF(11, second, 1);
    ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2), D3D9Result::Ok);
    ASSERT_EQ(device->EndScene(), D3D9Result::Ok);

    const auto draws = Log().CallsSince(0, "DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    const D3D9DrawRecord& indexed = *draws[0]->draw;
    EXPECT_TRUE(indexed.indexed);
    EXPECT_EQ(indexed.primitiveCount, 2u);
    EXPECT_EQ(indexed.streams[0].buffer, vertices);
    EXPECT_EQ(indexed.streams[0].stride, 12u);
    EXPECT_EQ(indexed.streams[0].frequency, D3D9StreamSource::IndexedData | 3);
    EXPECT_EQ(indexed.indices, indices);
    EXPECT_EQ(indexed.declaration, declaration);
    EXPECT_EQ(indexed.textures[1], texture);
    EXPECT_EQ(indexed.textures[0], nullptr);
    // No render target was set, so the snapshot must show the default one, the back buffer.
    // GetBackBuffer adds a reference, hence the Release below.
    D3D9Surface* back = nullptr;
    device->GetBackBuffer(0, &back);
    EXPECT_EQ(indexed.renderTargets[0], back);
    EXPECT_EQ(indexed.viewport.width, 8u);
    back->Release();
    // Constants are stored one entry per register, not per call: the single call for two registers
    // gives two entries. Entry 1 is register 11, whose last component is 8, not the 9 sent after
    // this draw.
    ASSERT_EQ(indexed.vertexConstants.size(), 2u);
    EXPECT_EQ(indexed.vertexConstants[1].reg, 11u);
    EXPECT_EQ(indexed.vertexConstants[1].value[3], 8.0f);
    ASSERT_EQ(indexed.pixelConstants.size(), 1u);
    EXPECT_EQ(indexed.pixelConstants[0].value[1], 0.25f);

    const D3D9Call* strip = Log().FindLast("DrawPrimitive");
    ASSERT_NE(strip, nullptr);
    // Register 10 is missing here because it was not sent again after the first draw, and the
    // pixel constants are empty for the same reason. Anyone needing the full state at a draw must
    // combine earlier snapshots or ask the device.
    ASSERT_EQ(strip->draw->vertexConstants.size(), 1u);
    EXPECT_EQ(strip->draw->vertexConstants[0].reg, 11u);
    EXPECT_TRUE(strip->draw->pixelConstants.empty());
    // The device keeps the full register contents, so register 10 still starts with 1 while
    // register 11 now starts with 9.
    float read[8] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(10, read, 2), D3D9Result::Ok);
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[4], 9.0f);
    // Two registers from 255 would reach 256, past the last of the 256 registers, so the whole
    // call is refused.
    EXPECT_EQ(device->SetVertexShaderConstantF(255, first, 2), D3D9Result::InvalidCall);
}

TEST_F(DrawDevice, DrawsThatWouldReadOutsideTheirBindingsFail)
{
    struct Case {
        const char* label;
        bool bind;
        bool scene;
        D3D9PrimitiveType type;
        bool indexed;
        uint32_t start;
        uint32_t count;
        D3D9Result expected;
    };
    // The limits are four vertices and six indices. A strip of 2 triangles needs 2 + 2 = 4
    // vertices and fits, while a list needs 2 * 3 = 6 and does not. For the indexed rows, start 3
    // needs 3 + 6 = 9 indices and fails, while start 0 needs exactly 6.
    const Case cases[] = {
        {"fits", true, true, D3D9PrimitiveType::TriangleStrip, false, 0, 2, D3D9Result::Ok},
        {"outside a scene", true, false, D3D9PrimitiveType::TriangleStrip, false, 0, 2,
         D3D9Result::InvalidCall},
        {"nothing bound", false, true, D3D9PrimitiveType::TriangleStrip, false, 0, 2,
         D3D9Result::InvalidCall},
        {"past the vertices", true, true, D3D9PrimitiveType::TriangleList, false, 0, 2,
         D3D9Result::InvalidCall},
        {"past the indices", true, true, D3D9PrimitiveType::TriangleList, true, 3, 2,
         D3D9Result::InvalidCall},
        {"indices fit", true, true, D3D9PrimitiveType::TriangleList, true, 0, 2, D3D9Result::Ok},
    };
    for (const Case& c : cases) {
        if (c.bind)
            Bind();
        if (c.scene)
            device->BeginScene();
        const D3D9Result result = c.indexed ? device->DrawIndexedPrimitive(c.type, 0, 0, 4, c.start, c.count)
                                            : device->DrawPrimitive(c.type, c.start, c.count);
        EXPECT_EQ(result, c.expected) << c.label;
        if (c.scene)
            device->EndScene();
        // Everything is unbound after each case, since bindings outlive a scene and would
        // otherwise make the "nothing bound" case succeed.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
    }
    // Ending a scene that is not open is an error, which also confirms that the loop left none
    // open.
    EXPECT_EQ(device->EndScene(), D3D9Result::InvalidCall);
}

TEST_F(DrawDevice, InjectedFailuresHitTheNextCallOfTheirKindOnce)
{
    Bind();
    // A fault is armed for one kind of call and used up by the first such call, so the identical
    // second creation succeeds.
    device->FailNext(D3D9Fault::Create);
    D3D9Texture* made = nullptr;
    EXPECT_TRUE(D3D9Failed(device->CreateTexture(4, 4, 1, 0, D3D9Format::A8, D3D9Pool::Managed, &made)));
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3D9Format::A8, D3D9Pool::Managed, &made), D3D9Result::Ok);
    made->Release();

    // The fault is armed on the device but strikes a buffer's Lock, so resources consult the
    // device that made them.
    device->FailNext(D3D9Fault::Lock);
    void* data = nullptr;
    EXPECT_TRUE(D3D9Failed(vertices->Lock(0, 0, &data, 0)));
    // The failed Lock must not count as held; the retry then locks normally and is the only one
    // needing an Unlock.
    EXPECT_FALSE(vertices->IsLocked());
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D9Result::Ok);
    vertices->Unlock();

    // With the scene open and the buffers bound, the armed fault is the only reason left for the
    // draw to fail.
    device->BeginScene();
    device->FailNext(D3D9Fault::Draw);
    EXPECT_TRUE(D3D9Failed(device->DrawPrimitive(D3D9PrimitiveType::PointList, 0, 1)));
    // The failed draw is still logged, so FindLast returns a call and only its draw pointer is
    // null. Code that walks the log must check that pointer first.
    EXPECT_EQ(Log().FindLast("DrawPrimitive")->draw, nullptr) << "a failed draw records no snapshot";
    EXPECT_EQ(device->DrawPrimitive(D3D9PrimitiveType::PointList, 0, 1), D3D9Result::Ok);
    device->EndScene();
}

TEST_F(D3D9TestDevice, ClearFillsTheViewportOfTheTargetsAndTheDepthToTheByte)
{
    D3D9Surface* target = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(8, 4, D3D9Format::A8R8G8B8, D3D9MultisampleType::None, 0, true, &target),
        D3D9Result::Ok);
    D3D9Surface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 4, D3D9Format::D24S8, D3D9MultisampleType::None, 0, true,
                                                &depth),
              D3D9Result::Ok);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D9Result::Ok);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D9Result::Ok);
    ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::Target | D3D9Clear::ZBuffer | D3D9Clear::Stencil,
                            0xFF102030, 1.0f, 0x5A),
              D3D9Result::Ok);
    // (7, 3) is the last pixel of the 8 x 4 target, so reaching it shows that the clear covered
    // the full width and height.
    EXPECT_EQ(target->GetPixel(7, 3), 0xFF102030u);
    uint32_t word;
    std::memcpy(&word, depth->GetBits() + 3 * depth->GetPitch() + 7 * 4, 4);
    // D24S8 keeps depth in the upper 24 bits and stencil in the low byte: depth 1.0 becomes
    // 0xFFFFFF, followed by stencil 0x5A.
    EXPECT_EQ(word, 0xFFFFFF5Au);

    // A smaller viewport, then the scissor, limit what the next clears touch.
    ASSERT_EQ(device->SetViewport({2, 1, 4, 2, 0.0f, 1.0f}), D3D9Result::Ok);
    ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::Target, 0xFF00FF00, 0.0f, 0), D3D9Result::Ok);
    // The viewport starts at (2, 1) and is 4 x 2, so it covers x 2 to 5 and y 1 to 2. The first
    // two checks are its opposite corners, the next two lie just outside its left and right edges.
    EXPECT_EQ(target->GetPixel(2, 1), 0xFF00FF00u);
    EXPECT_EQ(target->GetPixel(5, 2), 0xFF00FF00u);
    EXPECT_EQ(target->GetPixel(1, 1), 0xFF102030u);
    EXPECT_EQ(target->GetPixel(6, 2), 0xFF102030u);
    // The rectangle is given as left, top, right, bottom. Together with the viewport it leaves x 4
    // to 5 and y 1 to 2, so x = 3 below is inside the viewport but outside the scissor.
    device->SetScissorRect({4, 0, 8, 4});
    device->SetRenderState(D3D9RenderState::ScissorTestEnable, 1);
    ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::ZBuffer, 0, 0.5f, 0), D3D9Result::Ok);
    std::memcpy(&word, depth->GetBits() + 1 * depth->GetPitch() + 3 * 4, 4);
    EXPECT_EQ(word, 0xFFFFFF5Au) << "left of the scissor";
    std::memcpy(&word, depth->GetBits() + 1 * depth->GetPitch() + 4 * 4, 4);
    // Half of 0xFFFFFF is 8388607.5, which rounds up to 0x800000. The low byte stays 0x5A because
    // the Stencil flag was not passed.
    EXPECT_EQ(word, 0x8000005Au) << "depth 0.5, stencil kept";

    // Setting target 0 resets the viewport to the whole target.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D9Result::Ok);
    D3D9Viewport viewport;
    device->GetViewport(viewport);
    EXPECT_EQ(viewport.width, 8u);

    // With the memoryless NULL format as the colour target only the depth is cleared.
    D3D9Surface* dummy = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(1, 1, D3D9Format::NullTarget, D3D9MultisampleType::None, 0, false, &dummy),
        D3D9Result::Ok);
    ASSERT_EQ(device->SetRenderTarget(0, dummy), D3D9Result::Ok);
    // The scissor starts at x = 4 and would not overlap the 1 x 1 viewport at all, so leaving it
    // on would make the next clear touch nothing.
    device->SetRenderState(D3D9RenderState::ScissorTestEnable, 0);
    ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::Target | D3D9Clear::ZBuffer, 0xFFFFFFFF, 0.0f, 0),
              D3D9Result::Ok);
    // Stencil is masked out because only depth is cleared here. Pixel 0 falls to depth 0, while
    // its neighbour keeps the 1.0 of the first clear although the depth surface is wider than the
    // colour target.
    std::memcpy(&word, depth->GetBits(), 4);
    EXPECT_EQ(word & 0xFFFFFF00u, 0u) << "the viewport is the 1 x 1 target's";
    std::memcpy(&word, depth->GetBits() + 4, 4);
    EXPECT_EQ(word & 0xFFFFFF00u, 0xFFFFFF00u);
    dummy->Release();

    device->SetDepthStencilSurface(nullptr);
    // Asking to clear depth with no depth surface bound is refused rather than ignored.
    EXPECT_EQ(device->Clear(0, nullptr, D3D9Clear::ZBuffer, 0, 1.0f, 0), D3D9Result::InvalidCall);
    target->Release();
    depth->Release();
}

TEST_F(D3D9TestDevice, ColourClearsAreWrittenInTheTargetsFormat)
{
    struct Case {
        D3D9Format format;
        uint32_t argb;
        uint64_t expected; // the pixel's bytes, little-endian
    };
    // Pure red fills the top five bits of R5G6B5, giving 0xF800, and alpha 0x80 shortens to 8 in
    // A4R4G4B4. R32F stores red as the float 1.0, 0x3F800000. In the 16-bit float format red is
    // lowest and alpha highest, so opaque blue puts the half-float 1.0, 0x3C00, in the upper two
    // of four fields.
    const Case cases[] = {
        {D3D9Format::R5G6B5, 0xFFFF0000, 0xF800},
        {D3D9Format::A4R4G4B4, 0x80FFFFFF, 0x8FFF},
        {D3D9Format::R32F, 0xFFFF0000, 0x3F800000},
        {D3D9Format::A16B16G16R16F, 0xFF0000FF, 0x3C003C0000000000ull},
    };
    for (const Case& c : cases) {
        D3D9Surface* target = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(2, 2, c.format, D3D9MultisampleType::None, 0, true, &target),
                  D3D9Result::Ok);
        device->SetRenderTarget(0, target);
        ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::Target, c.argb, 1.0f, 0), D3D9Result::Ok);
        // Zeroed first because the copy fills only 2, 4 or 8 bytes depending on the format, and
        // all eight are compared.
        uint64_t pixel = 0;
        // The offset of one row plus one pixel reads (1, 1), so a wrong pitch or pixel size would
        // show up.
        std::memcpy(&pixel, target->GetBits() + target->GetPitch() + D3D9BytesPerPixel(c.format),
                    D3D9BytesPerPixel(c.format));
        EXPECT_EQ(pixel, c.expected) << static_cast<uint32_t>(c.format);
        target->Release();
    }
}

TEST_F(D3D9TestDevice, ReadBackAndUploadCopyRowsByTheirPitches)
{
    // Padding makes a row longer than its 4 * 4 = 16 bytes of pixels, so a copy that ignored the
    // pitch would misplace every row after the first.
    Log().SetRowPadding(4);
    D3D9Surface* target = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(4, 3, D3D9Format::X8R8G8B8, D3D9MultisampleType::None, 0, false, &target),
        D3D9Result::Ok);
    // Each pixel encodes its own position, y in the second byte and x in the lowest, so a
    // misplaced pixel reveals where it came from. Row 2, column 3 must read 0xFF000203.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            target->SetPixel(x, y, 0xFF000000u | y << 8 | x);
    D3D9Surface* system = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 3, D3D9Format::X8R8G8B8, D3D9Pool::SystemMem, &system),
              D3D9Result::Ok);
    ASSERT_EQ(device->GetRenderTargetData(target, system), D3D9Result::Ok);
    D3D9LockedRect locked;
    ASSERT_EQ(system->LockRect(locked, nullptr, D3D9Lock::ReadOnly | D3D9Lock::NoDirtyUpdate),
              D3D9Result::Ok);
    uint32_t value;
    std::memcpy(&value, static_cast<uint8_t*>(locked.bits) + 2 * locked.pitch + 3 * 4, 4);
    EXPECT_EQ(value, 0xFF000203u);
    // The lock ends before the surface serves as the source of UpdateSurface.
    system->UnlockRect();

    D3D9Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 3, 1, D3D9Usage::RenderTarget, D3D9Format::X8R8G8B8, D3D9Pool::Default,
                                    &texture),
              D3D9Result::Ok);
    // Right and bottom are exclusive, so this is the 2 x 2 block from (1, 1) to (2, 2). Moved to
    // the origin, its corners land on (0, 0) and (1, 1), and (2, 0) beyond it stays 0.
    const D3D9Rect part = {1, 1, 3, 3};
    const D3D9Point at = {0, 0};
    ASSERT_EQ(device->UpdateSurface(system, &part, texture->GetLevel(0), &at), D3D9Result::Ok);
    EXPECT_EQ(texture->GetLevel(0)->GetPixel(0, 0), 0xFF000101u);
    EXPECT_EQ(texture->GetLevel(0)->GetPixel(1, 1), 0xFF000202u);
    EXPECT_EQ(texture->GetLevel(0)->GetPixel(2, 0), 0u);

    // Wrong pools and sizes are refused.
    EXPECT_EQ(device->GetRenderTargetData(target, texture->GetLevel(0)), D3D9Result::InvalidCall);
    // The upload only runs from system memory to the default pool, so swapping the two surfaces is
    // refused.
    EXPECT_EQ(device->UpdateSurface(texture->GetLevel(0), nullptr, system, nullptr), D3D9Result::InvalidCall);
    target->Release();
    system->Release();
    texture->Release();
}

TEST_F(D3D9TestDevice, StretchRectCopiesExactlyAtEqualSizesAndResolvesMultisampledTargets)
{
    D3D9Surface* samples = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(3, 2, D3D9Format::A8R8G8B8, D3D9MultisampleType::Four, 0, false, &samples),
        D3D9Result::Ok);
    // Every pixel gets a different colour, from x in the red byte and y in the blue one, and alpha
    // 0x80 shows whether alpha is copied too.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            samples->SetPixel(x, y, 0x80000000u | (x * 40) << 16 | (y * 90));
    D3D9Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(3, 2, 1, D3D9Usage::RenderTarget, D3D9Format::A8R8G8B8, D3D9Pool::Default,
                                    &texture),
              D3D9Result::Ok);
    // At equal sizes even Linear must reproduce each pixel exactly, without blending in
    // neighbours.
    for (D3D9Filter filter : {D3D9Filter::None, D3D9Filter::Point, D3D9Filter::Linear}) {
        // Wiping the destination keeps the result of the previous filter from making a copy that
        // did nothing look correct.
        device->ColorFill(texture->GetLevel(0), nullptr, 0);
        ASSERT_EQ(device->StretchRect(samples, nullptr, texture->GetLevel(0), nullptr, filter),
                  D3D9Result::Ok);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(texture->GetLevel(0)->GetPixel(x, y), samples->GetPixel(x, y))
                    << static_cast<int>(filter) << " at " << x << "," << y;
    }
    // Resolving works in one direction only: the same pair of surfaces swapped is refused.
    EXPECT_EQ(device->StretchRect(texture->GetLevel(0), nullptr, samples, nullptr, D3D9Filter::None),
              D3D9Result::InvalidCall)
        << "into a multisampled surface";
    samples->Release();
    texture->Release();
}
