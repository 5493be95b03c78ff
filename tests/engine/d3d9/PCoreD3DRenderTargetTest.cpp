// Render targets on the Direct3D interface: binding and unbinding colour and
// depth textures with the displaced surfaces restored and their references
// balanced, the dummy colour target, the multisample resolve at the end of
// a pass, copies of the framebuffer into textures, and the viewport trace.
#include "engine/render/data/PTexelFormat.h"
#include "platform/d3d9/D3D9Surface.h"
#include "tests/engine/d3d9/D3DTextureFixture.h"

namespace {

using Zaviz::PTexelFormat;
using Zaviz::PTexture;

// Fixture that asks the device itself what is bound, so the tests can set the render interface's
// own answers beside the real device state.
class CoreD3DTargets : public D3DTextureWindow {
protected:
    // Gives the surface in a colour slot for comparison, or null when the device refuses the
    // query, which is how an empty slot shows up in the tests below.
    D3D9Surface* ColourTarget(uint32_t index)
    {
        D3D9Surface* surface = nullptr;
        if (device->GetRenderTarget(index, &surface) != D3D9Result::Ok)
            return nullptr;
        // GetRenderTarget adds a reference to the surface it returns. It is dropped at once so
        // that the counts compared in the tests stay undisturbed; the caller gets a borrowed
        // pointer and must not release it.
        surface->Release();
        return surface;
    }

    // Works as ColourTarget() does: the pointer is borrowed, and null stands for no depth surface
    // bound.
    D3D9Surface* DepthTarget()
    {
        D3D9Surface* surface = nullptr;
        if (device->GetDepthStencilSurface(&surface) != D3D9Result::Ok)
            return nullptr;
        surface->Release();
        return surface;
    }

    // Returns a copy, so a viewport kept by a test does not change with later calls.
    D3D9Viewport Viewport()
    {
        D3D9Viewport viewport;
        device->GetViewport(viewport);
        return viewport;
    }
};

TEST_F(CoreD3DTargets, AColourTargetIsBoundAndTheWindowComesBackWithItsViewport)
{
    Start();
    // The window viewport: the first one's size becomes the reference size;
    // half of it starts half way up.
    renderInterface->setViewport(0, 0, 8, 4);
    // The interface counts y from the bottom, the device from the top: in a height of 4, y 0 and
    // height 2 give a device y of 4 - 0 - 2 = 2. That is the value expected further down, once the
    // window returns.
    renderInterface->setViewport(0, 0, 4, 2);
    // Both counts are taken before the switch, so that an unbalanced bind and restore shows as a
    // difference afterwards.
    const uint32_t windowReferences = record.colourSurface->GetReferenceCount();

    PTexture* texture = MakeTarget(4, 2, PTexelFormat::kU8x4);
    D3D9Surface* level0 = Record(texture)->texture->GetLevel(0);
    const uint32_t levelReferences = level0->GetReferenceCount();
    // The 3 passed here is handed back as the reference's level, while the surface bound on the
    // device is the one of level 0.
    ASSERT_EQ(renderInterface->setColorTarget(0, texture, 0, 3, 0), Zaviz::P_OK);
    EXPECT_EQ(ColourTarget(0), level0);
    EXPECT_EQ(Viewport().width, 4u);
    EXPECT_EQ(Viewport().height, 2u);
    EXPECT_EQ(renderInterface->getRenderToTextureMask(), 1u);
    EXPECT_TRUE(renderInterface->isRenderingToTexture());
    uint32_t width = 0, height = 0, pitch = 0;
    renderInterface->getFramebufferReadSize(width, height, pitch);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    Zaviz::PRenderTargetReference reference;
    ASSERT_EQ(renderInterface->getColorTarget(0, reference), Zaviz::P_OK);
    EXPECT_EQ(reference.texture, texture);
    EXPECT_EQ(reference.level, 3u);
    // Inside a texture the viewport is the texture's, flipped in its height.
    renderInterface->setViewport(0, 0, 4, 1);
    // The flip now uses the texture's height: 2 - 0 - 1 = 1. With the window's height of 4 it
    // would be 3.
    EXPECT_EQ(Viewport().y, 1u);

    // A null texture unbinds the slot. The viewport that returns is the window's last one, 4x2,
    // and not the 4x1 set while the texture was bound.
    ASSERT_EQ(renderInterface->setColorTarget(0, nullptr, 0, 0, 0), Zaviz::P_OK);
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
    EXPECT_FALSE(renderInterface->isRenderingToTexture());
    const D3D9Viewport window = Viewport();
    EXPECT_EQ(window.x, 0u);
    EXPECT_EQ(window.y, 2u);
    EXPECT_EQ(window.width, 4u);
    EXPECT_EQ(window.height, 2u);
    // The reference size is the window colour surface's again.
    renderInterface->setViewport(0, 0, 8, 1);
    // 4 - 0 - 1 = 3; had the texture's height of 2 stayed in force, this would be 1.
    EXPECT_EQ(Viewport().y, 3u);
    EXPECT_EQ(record.colourSurface->GetReferenceCount(), windowReferences);
    EXPECT_EQ(level0->GetReferenceCount(), levelReferences);

    // Slots 1-3 put back what they had (nothing); an index past 3 is refused.
    ASSERT_EQ(renderInterface->setColorTarget(2, texture, 0, 0, 0), Zaviz::P_OK);
    EXPECT_EQ(ColourTarget(2), level0);
    // Slot 2 held nothing before, so its restore binds null, and slot 0 keeps the window surface
    // throughout.
    renderInterface->setColorTarget(2, nullptr, 0, 0, 0);
    EXPECT_EQ(ColourTarget(2), nullptr);
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
    EXPECT_EQ(renderInterface->setColorTarget(4, texture, 0, 0, 0), Zaviz::P_INVALID_ARGUMENT);
    EXPECT_EQ(renderInterface->getColorTarget(4, reference), Zaviz::P_INVALID_ARGUMENT);
    // Covers both the slot 2 round trip and the refused call, which must not keep a reference to
    // the texture.
    EXPECT_EQ(level0->GetReferenceCount(), levelReferences);
}

TEST_F(CoreD3DTargets, DepthTargetsAndTheDummyColourSurface)
{
    Start();
    // In the ordinary runtime the dummy exists from the start and stays the same surface to the
    // end of the test. The debug runtime test below shows the other arrangement.
    D3D9Surface* dummy = renderInterface->getDummyColourSurface();
    ASSERT_NE(dummy, nullptr);
    const uint32_t colourReferences = record.colourSurface->GetReferenceCount();
    const uint32_t depthReferences = record.depthSurface->GetReferenceCount();

    // A depth texture: its depth surface, the colour target left alone.
    PTexture* depth = MakeTarget(8, 4, PTexelFormat::kDepth24);
    ASSERT_EQ(renderInterface->setDepthTarget(depth, 0, 0, 0), Zaviz::P_OK);
    EXPECT_EQ(DepthTarget(), Record(depth)->renderSurface);
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
    // 16 is bit 4, the one after the four colour slots 0 to 3.
    EXPECT_EQ(renderInterface->getRenderToTextureMask(), 16u);
    Zaviz::PRenderTargetReference reference;
    renderInterface->getDepthTarget(reference);
    EXPECT_EQ(reference.texture, depth);
    renderInterface->setDepthTarget(nullptr, 0, 0, 0);
    EXPECT_EQ(DepthTarget(), record.depthSurface);
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
    EXPECT_EQ(record.colourSurface->GetReferenceCount(), colourReferences);
    EXPECT_EQ(record.depthSurface->GetReferenceCount(), depthReferences);

    // A colour-format texture in the depth slot draws into the dummy.
    PTexture* colour = MakeTarget(8, 4, PTexelFormat::kU8x4);
    renderInterface->setDepthTarget(colour, 0, 0, 0);
    EXPECT_EQ(ColourTarget(0), dummy);
    // A colour format offers no depth surface, so the depth slot is left empty. The dummy in slot
    // 0 keeps the drawing away from the window's colour surface.
    EXPECT_EQ(DepthTarget(), nullptr);
    renderInterface->setDepthTarget(nullptr, 0, 0, 0);
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
    EXPECT_EQ(DepthTarget(), record.depthSurface);

    // With a colour texture in slot 0 the dummy stays out.
    PTexture* other = MakeTarget(8, 4, PTexelFormat::kU8x4);
    renderInterface->setColorTarget(0, other, 0, 0, 0);
    // Colour goes in before depth here, so slot 0 is already taken by a texture when the
    // colour-format depth target arrives.
    renderInterface->setDepthTarget(colour, 0, 0, 0);
    EXPECT_EQ(ColourTarget(0), Record(other)->texture->GetLevel(0));
    renderInterface->setDepthTarget(nullptr, 0, 0, 0);
    // Giving up the depth target must leave the colour target bound; the window returns only when
    // slot 0 is emptied too.
    EXPECT_TRUE(renderInterface->isRenderingToTexture());
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
    EXPECT_EQ(DepthTarget(), record.depthSurface);
    EXPECT_EQ(record.colourSurface->GetReferenceCount(), colourReferences);
    EXPECT_EQ(record.depthSurface->GetReferenceCount(), depthReferences);
    EXPECT_EQ(renderInterface->getDummyColourSurface(), dummy);
}

TEST_F(CoreD3DTargets, UnderTheDebugRuntimeTheDummyCoversTheDepthTargetAndGoesWithIt)
{
    // Has to be written before Start(), so that the value is already there when the interface
    // comes up.
    D3D9SetRegistryDword(D3D9RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime",
                         1);
    Start();
    ASSERT_TRUE(renderInterface->isDebugRuntime());
    EXPECT_EQ(renderInterface->getDummyColourSurface(), nullptr);
    const uint32_t colourReferences = record.colourSurface->GetReferenceCount();
    // Two sizes, 4x2 and then 8x4, show that the dummy is made anew for the depth target: one kept
    // from the first round would still be 4 wide.
    for (uint32_t size : {4u, 8u}) {
        SCOPED_TRACE(size);
        PTexture* colour = MakeTarget(size, size / 2, PTexelFormat::kU8x4);
        renderInterface->setDepthTarget(colour, 0, 0, 0);
        D3D9Surface* dummy = renderInterface->getDummyColourSurface();
        ASSERT_NE(dummy, nullptr);
        EXPECT_EQ(dummy->GetWidth(), size);
        EXPECT_EQ(ColourTarget(0), dummy);
        renderInterface->setDepthTarget(nullptr, 0, 0, 0);
        // The dummy goes as soon as the depth target is unbound, so its pointer must be fetched
        // again in each round and not used past this point.
        EXPECT_EQ(renderInterface->getDummyColourSurface(), nullptr);
        EXPECT_EQ(ColourTarget(0), record.colourSurface);
    }
    EXPECT_EQ(record.colourSurface->GetReferenceCount(), colourReferences);
}

TEST_F(CoreD3DTargets, ATextureWithoutARecordStillSwitchesToItsSize)
{
    Start();
    PTexture* unheld = MakeTarget(2, 2, 1);
    // Calls logged before the mark, such as those made by Start(), are not counted.
    const size_t mark = Log().Mark();
    ASSERT_EQ(renderInterface->setColorTarget(0, unheld, 0, 0, 0), Zaviz::P_OK);
    EXPECT_EQ(Log().CountSince(mark, "SetRenderTarget"), 0u);
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
    // The interface still takes the texture's size and reports rendering to a texture, although
    // the device keeps the window surface bound.
    EXPECT_EQ(Viewport().width, 2u);
    EXPECT_TRUE(renderInterface->isRenderingToTexture());
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    EXPECT_FALSE(renderInterface->isRenderingToTexture());
    EXPECT_EQ(ColourTarget(0), record.colourSurface);
}

TEST_F(CoreD3DTargets, APassResolvesItsMultisampledTargetsWhenAskedTo)
{
    // Four samples are offered before the target below asks for 4, so that it gets a separate
    // multisampled render surface.
    direct3D->SetMultisampleTypes({D3D9MultisampleType::Four});
    Start();
    PTexture* texture = MakeTarget(4, 2, PTexelFormat::kU8x4, 4);
    RTTData* data = Record(texture);
    ASSERT_NE(data->renderSurface, nullptr);
    renderInterface->setColorTarget(0, texture, 0, 0, 0);
    EXPECT_EQ(ColourTarget(0), data->renderSurface);
    // The fill reaches only the multisampled surface. Level 0 of the texture stays 0 until a
    // resolve copies the colour over.
    ASSERT_EQ(device->ColorFill(data->renderSurface, nullptr, 0xFF123456u), D3D9Result::Ok);
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    const D3D9Surface* level0 = data->texture->GetLevel(0);
    // The round without the flag must come first: once a resolve has run, level 0 holds the colour
    // and could no longer show that nothing was copied.
    for (uint32_t flags : {0u, Zaviz::PRenderPassScope::kCopyColourTargets}) {
        SCOPED_TRACE(flags);
        Zaviz::PRenderPassScope scope(renderInterface.get(), flags, "pass", true);
        // The texture is unbound by now and is named in slot 1 of the scope, so the resolve has to
        // go by the scope's list and not by what the device has bound.
        scope.colourTargets[1] = texture;
        EXPECT_EQ(renderInterface->endRenderPass(scope), Zaviz::P_OK);
        EXPECT_EQ(level0->GetPixel(3, 1), flags ? 0xFF123456u : 0u);
    }
}

TEST_F(CoreD3DTargets, TheFramebufferIsCopiedIntoATextureOrTheFailureIsReported)
{
    Start();
    record.colourSurface->SetPixel(1, 0, 0xFF010203u);
    // Pixel (7, 3) is the last one of the 8x4 surface, so a copy that stops short of the full
    // extent is noticed.
    record.colourSurface->SetPixel(7, 3, 0xFF0A0B0Cu);

    // The window's surface has no alpha; the texture has.
    PTexture* target = MakeTarget(8, 4, PTexelFormat::kU8x4);
    EXPECT_EQ(renderInterface->copyFramebufferToTexture(target, 0), Zaviz::P_OK);
    const D3D9Surface* level0 = Record(target)->texture->GetLevel(0);
    EXPECT_EQ(level0->GetPixel(1, 0), 0xFF010203u);
    EXPECT_EQ(level0->GetPixel(7, 3), 0xFF0A0B0Cu);
    // No record: nothing to do.
    EXPECT_EQ(renderInterface->copyFramebufferToTexture(MakeTarget(8, 4, 1), 0), Zaviz::P_OK);

    // From a texture target of the same format, through a staging surface.
    renderInterface->setColorTarget(0, target, 0, 0, 0);
    // The target bound above already holds the window's pixels from the first copy, so this second
    // copy must show the same value at (7, 3).
    PTexture* copy = MakeTarget(8, 4, PTexelFormat::kU8x4);
    size_t mark = Log().Mark();
    EXPECT_EQ(renderInterface->copyFramebufferToTexture(copy, 0), Zaviz::P_OK);
    EXPECT_EQ(Log().CountSince(mark, "UpdateSurface"), 1u);
    EXPECT_EQ(Record(copy)->texture->GetLevel(0)->GetPixel(7, 3), 0xFF0A0B0Cu);
    // A texture of another size cannot take it, nor can a failing staging surface.
    EXPECT_EQ(renderInterface->copyFramebufferToTexture(MakeTarget(4, 4, PTexelFormat::kU8x4), 0),
              Zaviz::P_SYSTEM_ERROR);
    // The copy texture exists already and took the same copy a moment ago, so the failure falls on
    // the staging surface and not on the texture.
    device->FailNext(D3D9Fault::Create);
    EXPECT_EQ(renderInterface->copyFramebufferToTexture(copy, 0), Zaviz::P_SYSTEM_ERROR);
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
}

TEST_F(CoreD3DTargets, ViewportAndScissorAreTracedOnlyWhenAskedFor)
{
    Start();
    D3DMessageLog messages;
    // Sets the reference height to 4 as well, on which the traced y below depends.
    renderInterface->setViewport(0, 0, 8, 4);
    EXPECT_TRUE(messages.messages.empty());
    renderInterface->setTraceViewports(true);
    renderInterface->setViewport(0, 0, 8, 2);
    // The trace gives the device's values: y is 4 - 0 - 2 = 2, not the 0 passed in.
    EXPECT_EQ(messages.Count("setViewport w:8 h:2 x:0 y:2\n"), 1u);
    EXPECT_EQ(messages.Count("setScissor w:8 h:2 x:0 y:2\n"), 1u);
}

TEST_F(CoreD3DTargets, TerminateGivesBackTheSurfacesTheSlotsHeld)
{
    Start();
    const uint32_t colourReferences = record.colourSurface->GetReferenceCount();
    const uint32_t depthReferences = record.depthSurface->GetReferenceCount();
    // Both slots are left bound on purpose, so that terminate() has to give up the displaced
    // window surfaces itself.
    renderInterface->setColorTarget(0, MakeTarget(8, 4, PTexelFormat::kU8x4), 0, 0, 0);
    renderInterface->setDepthTarget(MakeTarget(8, 4, PTexelFormat::kDepth24), 0, 0, 0);
    renderInterface->terminate();
    EXPECT_FALSE(renderInterface->isRenderingToTexture());
    // The device itself still holds the texture surfaces it was given.
    device->SetRenderTarget(0, record.colourSurface);
    // Binding the window surfaces again restores the device's own references to them, which the
    // counts taken at the start included.
    device->SetDepthStencilSurface(record.depthSurface);
    EXPECT_EQ(record.colourSurface->GetReferenceCount(), colourReferences);
    EXPECT_EQ(record.depthSurface->GetReferenceCount(), depthReferences);
}

} // namespace
