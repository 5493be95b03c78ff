// The render states last sent to the Direct3D device, one set per process:
// every state goes through here and reaches the device only when it
// differs from what was sent before. The immediate setters of the render
// interface also write the default state block, the values a pass returns
// the states it does not set to. Culling is worked out from the requested
// mode and three switches, because rendering into a texture flips the
// image vertically and with it the winding of every triangle.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/d3d9/PCoreD3DPassState.h"
#include "platform/d3d9/D3D9States.h"

class D3D9Device;

namespace Zaviz {

class PCoreD3DDeviceStateCache {
public:
    // State groups of a pass's dirty mask.
    static constexpr uint32_t kBlend = 0x1;
    static constexpr uint32_t kAlphaTest = 0x2;
    static constexpr uint32_t kDepthTest = 0x4;
    static constexpr uint32_t kDepthWrite = 0x8;
    static constexpr uint32_t kCull = 0x10;
    static constexpr uint32_t kFill = 0x20;
    static constexpr uint32_t kDepthBias = 0x40;
    static constexpr uint32_t kColourWrite = 0x80;
    static constexpr uint32_t kStencil = 0x100;
    static constexpr uint32_t kPointSize = 0x200;
    static constexpr uint32_t kPointSprites = 0x400;
    static constexpr uint32_t kNormalize = 0x800;
    static constexpr uint32_t kBlendColour = 0x2000;
    static constexpr uint32_t kBlendOperations = 0x8000;
    static constexpr uint32_t kAllStates = 0xFFFF;

    // The vendor switches ride on the adaptive tessellation states.
    static constexpr uint32_t kAlphaToCoverageOn = 0x434F5441u; // 'ATOC'
    static constexpr uint32_t kDepthBoundsOn = 0x4244564Eu;     // 'NVDB'

    static PCoreD3DDeviceStateCache& instance();

    // A new device starts at Direct3D's own defaults: the cache and the
    // default block go back to theirs, and the states whose device default
    // depends on how the device was made are sent so that the two agree.
    void attach(D3D9Device* device);
    // Only the device attached last is let go of.
    void detach(D3D9Device* device);
    D3D9Device* getDevice() const { return m_device; }

    // The values last sent; the cull mode in it is the requested one.
    const PCoreD3DPassState& getSent() const { return m_sent; }
    PCoreD3DPassState& getDefaultState() { return m_default; }
    uint32_t getSentCullMode() const { return m_sentCull; }
    bool isRenderingToTexture() const { return m_renderToTexture; }
    bool isCullingEnabled() const { return m_cullingEnabled; }
    bool isCullingFlipped() const { return m_flipCulling; }

    // --- Culling -------------------------------------------------------------------------
    // Both flags are only stored; the next application of culling uses them.
    void setCullingEnabled(bool enable) { m_cullingEnabled = enable; }
    void setFlipCulling(bool flip) { m_flipCulling = flip; }
    // Stores the flag and applies culling.
    void setRenderToTexture(bool renderToTexture);
    void applyCulling();

    // --- Immediate setters (engine codes; 5 for a code without a device value) -------------
    PResult setBlend(bool enable, uint32_t colourSource, uint32_t colourDestination, uint32_t alphaSource,
                     uint32_t alphaDestination);
    PResult setBlendColour(float red, float green, float blue, float alpha);
    PResult setAlphaTest(bool enable, uint32_t function, float reference);
    // Nothing happens on a device without the alpha-to-coverage switch.
    PResult setAlphaToCoverage(bool enable);
    PResult setBlendEquation(uint32_t colourOperation, uint32_t alphaOperation);
    PResult setDepthTest(bool enable, uint32_t function);
    PResult setDepthWrite(bool enable);
    PResult setCullFace(uint32_t cull);
    PResult setFillMode(uint32_t fill);
    PResult setDepthBias(bool enable, float slopeScaled, float constant);
    PResult setColourWrite(bool red, bool green, bool blue, bool alpha);
    PResult setPointSize(float size);
    PResult setPointSprites(bool enable);
    // Faces are function, reference, read mask, fail, depth-fail, pass and
    // write mask; Direct3D has one reference and one pair of masks, so the
    // back face's are not used.
    struct StencilFace {
        uint32_t function;
        uint32_t reference;
        uint32_t readMask;
        uint32_t fail;
        uint32_t depthFail;
        uint32_t pass;
        uint32_t writeMask;
    };
    PResult setTwoSidedStencil(bool enable, const StencilFace& front, const StencilFace& back);
    PResult setStencil(bool enable, const StencilFace& face);
    // 24 on a device without the depth bounds switch.
    PResult setDepthBounds(bool enable, float minimum, float maximum);
    void setScissorTest(bool enable);
    void setNormalizeNormals(bool enable);

    // --- Pass blocks ---------------------------------------------------------------------
    // Sends the block's states of the groups in mask, in a fixed order.
    void applyPassState(const PCoreD3DPassState& block, uint32_t mask);
    void applyDefaultState(uint32_t mask) { applyPassState(m_default, mask); }
    // Returns the groups the previous pass set and the next one does not to
    // the default block, then sends the next pass's states.
    void changePass(uint32_t previousMask, const PCoreD3DPassState& next, uint32_t nextMask);
    // Sends every state to the device whatever it was last sent (for a
    // device whose states are not known), then the default block.
    void forceAllStates();

private:
    PCoreD3DDeviceStateCache() = default;
    void reset();
    // Sends the value when it differs from the cached one (or while forcing).
    void send(D3D9RenderState state, uint32_t& cached, uint32_t value);
    void sendFlag(D3D9RenderState state, bool& cached, bool value);
    // Float states compare as bit patterns, so that a NaN is not sent again and again.
    void sendFloat(D3D9RenderState state, float& cached, float value);
    void sendAlphaReference(float reference);
    void sendBlendFactors(uint32_t source, uint32_t destination, uint32_t alphaSource,
                          uint32_t alphaDestination);
    void sendStencilFace(const uint32_t (&face)[PCoreD3DPassState::kStencilSlotCount], bool back);
    void sendStencilReferences(const StencilFace& face);
    void keepStencilDefaults(const StencilFace& front,
                             const uint32_t (&slots)[PCoreD3DPassState::kStencilSlotCount]);

    D3D9Device* m_device = nullptr;
    PCoreD3DPassState m_sent;
    PCoreD3DPassState m_default;
    uint32_t m_sentCull = 3; // CCW, Direct3D's default
    bool m_renderToTexture = false;
    bool m_cullingEnabled = true;
    bool m_flipCulling = false;
    bool m_forcing = false;
};

} // namespace Zaviz
