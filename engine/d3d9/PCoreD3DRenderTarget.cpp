// Textures as render targets on the Direct3D interface: five slots (colour
// 0-3, depth 4) that save the device surfaces they displace and put them
// back when unbound, the memoryless dummy colour target of depth-only
// passes, the multisample resolve at the end of a pass, and copies of the
// current colour target into a texture.
#include "engine/d3d9/PCoreD3DTextureRTTData.h"

#include "engine/d3d9/PCoreD3DCapabilities.h"
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/render/data/PTexture.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/FWD3DWindowRecord.h"

namespace Zaviz {

namespace {

using RTTData = PCoreD3DRenderInterface::PCoreD3DTextureRTTData;

// Swaps textures in and out of the device's target slots and copies rendered pixels into textures.
// The colour and depth setters meet in bindRenderTarget, which calls bindTextureTarget for a
// texture and unbindTarget for null, then records the request in m_targets. Both helpers keep
// m_renderToTextureMask, the state cache's flag, the viewport and the reference size in step. A
// slot's saved pointer owns a COM reference, which must be released exactly once, normally after
// the surface is back on the device. A multisampled colour texture is drawn through its separate
// render surface, so its own texels are filled only when endRenderPass runs with the copy flag.
template <typename T> void releaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// A failed query gives Unknown, which differs from a real target format, so
// copyFramebufferToTexture then takes the device copy and not the staged one.
D3D9Format destinationFormat(const D3D9Surface* surface)
{
    D3D9SurfaceDesc desc;
    return surface->GetDesc(desc) == D3D9Result::Ok ? desc.format : D3D9Format::Unknown;
}

// Keeps a viewport side from being empty: 0 and -5 both become 1, while 640 stays 640.
uint32_t atLeastOne(int32_t value)
{
    return value <= 0 ? 1u : static_cast<uint32_t>(value);
}

} // namespace

PResult PCoreD3DRenderInterface::setColorTarget(uint32_t index, PTexture* texture, uint32_t face,
                                                uint32_t level, uint32_t)
{
    // Index 4 is the depth slot, which bindRenderTarget would accept, so the tighter limit here
    // keeps colour calls away from it.
    if (index > 3)
        return P_INVALID_ARGUMENT;
    return bindRenderTarget(index, texture, face, level);
}

// Reports the last request recorded by bindRenderTarget, not what the device has bound. On a bad
// index the target argument is left untouched.
PResult PCoreD3DRenderInterface::getColorTarget(uint32_t index, PRenderTargetReference& target)
{
    if (index > 3)
        return P_INVALID_ARGUMENT;
    target.texture = m_targets[index].texture;
    target.face = m_targets[index].face;
    target.level = m_targets[index].level;
    return P_OK;
}

PResult PCoreD3DRenderInterface::setDepthTarget(PTexture* texture, uint32_t face, uint32_t level, uint32_t)
{
    return bindRenderTarget(kDepthSlot, texture, face, level);
}

PResult PCoreD3DRenderInterface::getDepthTarget(PRenderTargetReference& target)
{
    target.texture = m_targets[kDepthSlot].texture;
    target.face = m_targets[kDepthSlot].face;
    target.level = m_targets[kDepthSlot].level;
    return P_OK;
}

PResult PCoreD3DRenderInterface::bindRenderTarget(uint32_t index, PTexture* texture, uint32_t face,
                                                  uint32_t level)
{
    if (index >= kTargetSlotCount)
        return P_INVALID_ARGUMENT;
    if (texture)
        bindTextureTarget(index, texture, face, level);
    else
        unbindTarget(index);
    // Recorded whether or not the device calls took effect. The saved surface is not touched here;
    // it belongs to the two helpers.
    PRenderTargetSlot& slot = m_targets[index];
    slot.texture = texture;
    slot.face = face;
    slot.level = level;
    return P_OK;
}

// Without the debug runtime, a single 1x1 surface is made once and reused for every depth size.
// With it, a 512x512 dummy still serves a 256x256 depth target, but a 1024x512 one makes 512 <
// 1024 true and the dummy is replaced.
void PCoreD3DRenderInterface::prepareDummyColourSurface(uint32_t width, uint32_t height)
{
    if (m_debugRuntime) {
        // The debug runtime checks that the colour target covers the depth
        // target, so the dummy grows to the largest depth target bound.
        bool tooSmall = false;
        D3D9SurfaceDesc desc;
        if (m_dummyColourSurface && m_dummyColourSurface->GetDesc(desc) == D3D9Result::Ok)
            tooSmall = desc.width < width || desc.height < height;
        if (m_dummyColourSurface && !tooSmall)
            return;
        // Slot 0 may have saved the dummy itself, with a reference of its own. That reference has
        // to go too, or the old surface would outlive its replacement.
        if (m_targets[0].saved && m_targets[0].saved == m_dummyColourSurface)
            releaseAndClear(m_targets[0].saved);
        releaseAndClear(m_dummyColourSurface);
    } else if (m_dummyColourSurface) {
        return;
    } else {
        width = height = 1;
    }
    const D3D9Format format = m_nullFormatAvailable ? D3D9Format::NullTarget : D3D9Format::A8R8G8B8;
    // On failure the pointer is null, and bindTextureTarget then leaves colour target 0 as it is.
    if (m_device->CreateRenderTarget(width, height, format, D3D9MultisampleType::None, 0, false,
                                     &m_dummyColourSurface) != D3D9Result::Ok)
        m_dummyColourSurface = nullptr;
}

void PCoreD3DRenderInterface::bindTextureTarget(uint32_t index, PTexture* texture, uint32_t face,
                                                uint32_t level)
{
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    RTTData* record = m_device ? static_cast<RTTData*>(texture->getBoundData(this)) : nullptr;
    if (record) {
        // The record's renderSurface has two roles, told apart by the texel format: the
        // depth-stencil surface of a depth texture, or the multisampled surface of a colour
        // texture.
        const bool depthFormat = PCoreD3DCapabilities::isDepthTexelFormat(texture->getTexelFormat());
        D3D9Surface* depthStencil = depthFormat ? record->renderSurface : nullptr;
        D3D9Surface* multisampled = depthFormat ? nullptr : record->renderSurface;
        // A 2D target is always its top level.
        D3D9Surface* target = nullptr;
        // Cube textures use both face and level. A face of 6 or more yields no target, so the
        // device's surfaces stay as they were, though the viewport, mask and reference size below
        // still change. The surface obtained here carries a reference, given back by the Release
        // at the end of the block.
        if (record->texture)
            record->texture->GetSurfaceLevel(0, &target);
        else if (record->cubeTexture && face < 6)
            record->cubeTexture->GetCubeMapSurface(static_cast<D3D9CubeFace>(face), level, &target);
        if (target) {
            PRenderTargetSlot& colour = m_targets[0];
            if (index == kDepthSlot) {
                PRenderTargetSlot& depth = m_targets[kDepthSlot];
                // Saved only while the slot is empty, so binding a second depth texture without
                // unbinding the first keeps the surface from before both.
                if (!colour.saved && m_device->GetRenderTarget(0, &colour.saved) != D3D9Result::Ok)
                    colour.saved = nullptr;
                if (!depth.saved && m_device->GetDepthStencilSurface(&depth.saved) != D3D9Result::Ok) {
                    // Every saved surface holds a reference of its own.
                    depth.saved = m_windowRecord ? m_windowRecord->depthSurface : nullptr;
                    if (depth.saved)
                        depth.saved->AddRef();
                }
                m_device->SetDepthStencilSurface(depthStencil);
                prepareDummyColourSurface(width, height);
                if (!colour.texture && m_dummyColourSurface && !depthStencil) {
                    if (!colour.saved && m_device->GetRenderTarget(0, &colour.saved) != D3D9Result::Ok)
                        colour.saved = nullptr;
                    m_device->SetRenderTarget(0, m_dummyColourSurface);
                }
            } else {
                if (index == 0 && colour.saved && colour.saved == m_dummyColourSurface) {
                    releaseAndClear(colour.saved);
                    if (m_debugRuntime)
                        releaseAndClear(m_dummyColourSurface);
                }
                // Only slot 0 saves what it displaces; slots 1 to 3 have nothing to restore and
                // are simply switched off in unbindTarget.
                if (index == 0 && !colour.saved &&
                    m_device->GetRenderTarget(0, &colour.saved) != D3D9Result::Ok)
                    colour.saved = nullptr;
                m_device->SetRenderTarget(index, multisampled ? multisampled : target);
            }
            target->Release();
        }
    }
    // Must follow SetRenderTarget, because Direct3D 9 resets the viewport to the full target
    // whenever target 0 changes.
    if (m_device) {
        D3D9Viewport viewport;
        viewport.width = width;
        viewport.height = height;
        m_device->SetViewport(viewport);
    }
    // One bit per slot: colour 0 with depth gives 1 + 16 = 17, and unbinding the colour leaves 16,
    // which still counts as rendering to texture.
    m_renderToTextureMask |= 1u << index;
    PCoreD3DDeviceStateCache::instance().setRenderToTexture(true);
    m_referenceWidth = width;
    m_referenceHeight = height;
}

// The slot's bit is cleared first, so a zero mask further down means that the last texture target
// has just gone. Only then do the reference size and the window's viewport come back.
void PCoreD3DRenderInterface::unbindTarget(uint32_t index)
{
    m_renderToTextureMask &= ~(1u << index);
    PCoreD3DDeviceStateCache::instance().setRenderToTexture(m_renderToTextureMask != 0);
    PRenderTargetSlot& slot = m_targets[index];
    if (m_device) {
        if (index == kDepthSlot) {
            // A slot that saved nothing gives the window its depth back.
            m_device->SetDepthStencilSurface(
                slot.saved ? slot.saved : (m_windowRecord ? m_windowRecord->depthSurface : nullptr));
            PRenderTargetSlot& colour = m_targets[0];
            // With no colour texture bound, the depth bind may have put the dummy in target 0, so
            // the saved colour surface returns along with the depth. If a colour texture is bound,
            // the saved surface stays for that slot's own unbind.
            if (!colour.texture && colour.saved && m_dummyColourSurface) {
                m_device->SetRenderTarget(0, colour.saved);
                if (m_debugRuntime)
                    releaseAndClear(m_dummyColourSurface);
                releaseAndClear(colour.saved);
            }
        } else {
            D3D9Surface* surface = slot.saved;
            // Direct3D 9 does not accept null for target 0, hence the window's surface as
            // fallback. For the other indices null turns the target off.
            if (index == 0 && !surface && m_windowRecord)
                surface = m_windowRecord->colourSurface;
            m_device->SetRenderTarget(index, surface);
        }
    }
    // Has to read the size before the saved surface is released below. For example, leaving a
    // 1024x1024 texture for a saved 1280x720 surface sets the reference size back to 1280x720.
    if (m_renderToTextureMask == 0 && slot.saved) {
        D3D9SurfaceDesc desc;
        if (slot.saved->GetDesc(desc) == D3D9Result::Ok) {
            m_referenceWidth = desc.width;
            m_referenceHeight = desc.height;
        }
    }
    releaseAndClear(slot.saved);
    if (m_renderToTextureMask == 0 && m_device) {
        D3D9Viewport viewport;
        // The stored order is x, y, width, height. Negative origins become 0, since a plain cast
        // would turn -10 into 4294967286; the width is not shortened to match.
        viewport.x = m_windowViewport[0] < 0 ? 0u : uint32_t(m_windowViewport[0]);
        viewport.y = m_windowViewport[1] < 0 ? 0u : uint32_t(m_windowViewport[1]);
        viewport.width = atLeastOne(m_windowViewport[2]);
        viewport.height = atLeastOne(m_windowViewport[3]);
        m_device->SetViewport(viewport);
    }
}

// Drops the slots without any device call: bindings, viewport and dummy surface stay as they are.
// Each saved reference is released before its slot is overwritten, as the pointer would otherwise
// be lost.
void PCoreD3DRenderInterface::releaseTargetSlots()
{
    for (PRenderTargetSlot& slot : m_targets) {
        releaseAndClear(slot.saved);
        slot = PRenderTargetSlot();
    }
    m_renderToTextureMask = 0;
    PCoreD3DDeviceStateCache::instance().setRenderToTexture(false);
}

PResult PCoreD3DRenderInterface::endRenderPass(PRenderPassScope& scope)
{
    if (!(scope.flags & PRenderPassScope::kCopyColourTargets) || !m_device)
        return P_OK;
    for (PTexture* texture : scope.colourTargets) {
        // Only a record that exists already: a pass does not make one.
        const PRenderInterfaceBound::Binding* binding = texture ? texture->findBoundData(this) : nullptr;
        const RTTData* record = binding ? static_cast<const RTTData*>(binding->data) : nullptr;
        // Only 2D colour textures with a separate render surface need the resolve. Empty entries,
        // cube textures and depth formats are passed over.
        if (!record || !record->renderSurface || !record->texture ||
            PCoreD3DCapabilities::isDepthTexelFormat(texture->getTexelFormat()))
            continue;
        D3D9Surface* destination = nullptr;
        if (record->texture->GetSurfaceLevel(0, &destination) != D3D9Result::Ok)
            continue;
        // Null rectangles mean the whole surface on both sides; StretchRect merges the samples on
        // the way from a multisampled source.
        m_device->StretchRect(record->renderSurface, nullptr, destination, nullptr, D3D9Filter::None);
        destination->Release();
    }
    return P_OK;
}

// Having no texture, device, record or current target counts as nothing to do and gives P_OK. Once
// a target is found, a missing destination or a failed copy gives P_SYSTEM_ERROR.
PResult PCoreD3DRenderInterface::copyFramebufferToTexture(PTexture* texture, uint32_t face)
{
    RTTData* record = texture && m_device ? static_cast<RTTData*>(texture->getBoundData(this)) : nullptr;
    if (!record)
        return P_OK;
    D3D9Surface* renderTarget = nullptr;
    if (m_device->GetRenderTarget(0, &renderTarget) != D3D9Result::Ok || !renderTarget)
        return P_OK;
    D3D9Surface* destination = nullptr;
    if (record->cubeTexture) {
        // The face test comes first, so an invalid face never reaches the call; the null
        // destination then becomes an error below.
        if (face >= 6 || record->cubeTexture->GetCubeMapSurface(static_cast<D3D9CubeFace>(face), 0,
                                                                &destination) != D3D9Result::Ok)
            destination = nullptr;
    } else if (record->texture && record->texture->GetSurfaceLevel(0, &destination) != D3D9Result::Ok) {
        destination = nullptr;
    }
    PResult result = P_OK;
    D3D9SurfaceDesc desc;
    D3D9Surface* system = nullptr;
    // Picks one of three outcomes: an error without a usable surface, a device copy for
    // multisampled or differing formats, or a staged copy through system memory.
    // GetRenderTargetData cannot read a multisampled target and needs matching formats, which is
    // why those cases are split off first. The staged chain stops at its first failing step.
    if (!destination || renderTarget->GetDesc(desc) != D3D9Result::Ok) {
        result = P_SYSTEM_ERROR;
    } else if (desc.multiSampleType != D3D9MultisampleType::None ||
               desc.format != destinationFormat(destination)) {
        // A staged copy keeps the format, so the window's colour surface
        // (no alpha) reaches a texture with alpha by a device copy instead.
        if (m_device->StretchRect(renderTarget, nullptr, destination, nullptr, D3D9Filter::None) !=
            D3D9Result::Ok)
            result = P_SYSTEM_ERROR;
    } else if (m_device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                     D3D9Pool::SystemMem, &system) != D3D9Result::Ok ||
               m_device->GetRenderTargetData(renderTarget, system) != D3D9Result::Ok ||
               m_device->UpdateSurface(system, nullptr, destination, nullptr) != D3D9Result::Ok) {
        // A copy that did not arrive is not reported as done.
        result = P_SYSTEM_ERROR;
    }
    // The system surface is still null unless the staged path created it, which releaseAndClear
    // accepts. Every path past the target lookup ends here, so the references are returned on
    // failure as well.
    releaseAndClear(system);
    releaseAndClear(destination);
    renderTarget->Release();
    return result;
}

} // namespace Zaviz
