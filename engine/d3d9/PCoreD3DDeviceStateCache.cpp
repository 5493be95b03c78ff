/*
 * Filters render state changes on their way to the Direct3D device: a value goes through a send
 * helper, which compares it with the copy in m_sent and calls SetRenderState only on a difference
 * or while m_forcing is set. The immediate setters translate engine codes first and mostly record
 * the result in m_default as well, while pass blocks arrive already holding device values.
 * changePass ties the two together by falling back to m_default for groups the next pass leaves
 * out. The scheme holds only while these states are changed through this cache, because a direct
 * device call would leave m_sent out of step.
 */
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "engine/d3d9/PCoreD3DCapabilities.h"
#include "platform/d3d9/D3D9Device.h"

namespace Zaviz {

namespace {

using RS = D3D9RenderState;

// Held as plain integers so that they compare directly with the cached cull modes and can be
// passed to SetRenderState.
constexpr uint32_t kCullNone = static_cast<uint32_t>(D3D9Cull::None);
constexpr uint32_t kCullCW = static_cast<uint32_t>(D3D9Cull::CW);
constexpr uint32_t kCullCCW = static_cast<uint32_t>(D3D9Cull::CCW);

// Applying it twice gives the first mode back, which applyCulling relies on when both of its flips
// are active. A mode that is neither CW nor CCW, such as None, has no winding to swap and passes
// through.
uint32_t swapWinding(uint32_t mode)
{
    if (mode == kCullCW)
        return kCullCCW;
    if (mode == kCullCCW)
        return kCullCW;
    return mode;
}

// Fills only the function and operation slots; the reference and masks need no translation and are
// sent straight from the face. The chain stops at the first code without a device value, leaving
// later slots unwritten, so the caller must not read slots after false.
bool translateFace(const PCoreD3DDeviceStateCache::StencilFace& face,
                   uint32_t (&slots)[PCoreD3DPassState::kStencilSlotCount])
{
    return PCoreD3DPassState::deviceCompareFunction(face.function,
                                                    slots[PCoreD3DPassState::kStencilFunction]) &&
           PCoreD3DPassState::deviceStencilOperation(face.fail, slots[PCoreD3DPassState::kStencilFail]) &&
           PCoreD3DPassState::deviceStencilOperation(face.depthFail,
                                                     slots[PCoreD3DPassState::kStencilDepthFail]) &&
           PCoreD3DPassState::deviceStencilOperation(face.pass, slots[PCoreD3DPassState::kStencilPass]);
}

} // namespace

PCoreD3DDeviceStateCache& PCoreD3DDeviceStateCache::instance()
{
    // Built on the first call, and the language makes that construction thread-safe. The setters
    // take no lock, so callers have to keep them from running at the same time.
    static PCoreD3DDeviceStateCache cache;
    return cache;
}

// Changes only the bookkeeping and sends nothing. m_sentCull has to return to CCW along with the
// blocks, since it is what applyCulling compares against. m_device is left for attach to set.
void PCoreD3DDeviceStateCache::reset()
{
    m_sent = PCoreD3DPassState();
    m_default = PCoreD3DPassState();
    m_sentCull = kCullCCW;
    m_renderToTexture = false;
    m_cullingEnabled = true;
    m_flipCulling = false;
    m_forcing = false;
}

void PCoreD3DDeviceStateCache::attach(D3D9Device* device)
{
    reset();
    m_device = device;
    // With a null device the cache is still reset, and later setters go on updating it without
    // sending. The calls below go to the device directly because send would find the values equal
    // to the fresh cache and drop them.
    if (!device)
        return;
    // A device made without an automatic depth surface starts with the
    // depth test off, and every device with a white blend factor; the cache
    // starts from depth test on and a zero factor.
    device->SetRenderState(RS::ZEnable, m_sent.depthTestEnable ? 1u : 0u);
    device->SetRenderState(RS::BlendFactor, m_sent.blendFactor);
}

void PCoreD3DDeviceStateCache::detach(D3D9Device* device)
{
    // A late detach of an earlier device must not cut off the one attached after it. The cached
    // values stay as they are, since the next attach resets them.
    if (device == m_device)
        m_device = nullptr;
}

// The cached argument is a reference to the field that remembers this state, so the caller must
// pair each state with its own field. A mismatch would suppress calls that are needed.
void PCoreD3DDeviceStateCache::send(D3D9RenderState state, uint32_t& cached, uint32_t value)
{
    if (value == cached && !m_forcing)
        return;
    // Updated even when no device is attached, so getSent still reports what was asked for.
    cached = value;
    if (m_device)
        m_device->SetRenderState(state, value);
}

void PCoreD3DDeviceStateCache::sendFlag(D3D9RenderState state, bool& cached, bool value)
{
    if (value == cached && !m_forcing)
        return;
    cached = value;
    if (m_device)
        m_device->SetRenderState(state, value ? 1u : 0u);
}

void PCoreD3DDeviceStateCache::sendFloat(D3D9RenderState state, float& cached, float value)
{
    // SetRenderState takes an integer, and Direct3D 9 expects float states as their raw bits: 1.0f
    // goes out as 0x3F800000, not as 1. Comparing bits also makes 0.0f and -0.0f count as
    // different values.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits == std::bit_cast<uint32_t>(cached) && !m_forcing)
        return;
    cached = value;
    if (m_device)
        m_device->SetRenderState(state, bits);
}

// Apart from sendFloat because the device gets a converted byte while the cache keeps the float.
// The comparison is on the float, so two references that convert to the same byte still cost a
// call each.
void PCoreD3DDeviceStateCache::sendAlphaReference(float reference)
{
    if (std::bit_cast<uint32_t>(reference) == std::bit_cast<uint32_t>(m_sent.alphaReference) && !m_forcing)
        return;
    m_sent.alphaReference = reference;
    if (m_device)
        m_device->SetRenderState(RS::AlphaRef, PCoreD3DPassState::alphaReferenceByte(reference));
}

void PCoreD3DDeviceStateCache::sendBlendFactors(uint32_t source, uint32_t destination, uint32_t alphaSource,
                                                uint32_t alphaDestination)
{
    // Works out the separate switch from the factors instead of taking it from the caller. Source
    // 5 and destination 6 with alpha factors 5 and 6 give false; alpha factors 2 and 6 give true.
    const bool separate = source != alphaSource || destination != alphaDestination;
    sendFlag(RS::SeparateAlphaBlendEnable, m_sent.separateAlphaBlend, separate);
    send(RS::SrcBlend, m_sent.sourceBlend, source);
    send(RS::DestBlend, m_sent.destinationBlend, destination);
    // The device ignores the alpha factors while the switch is off, so they are neither sent nor
    // cached. Their cached values keep matching the device until a later separate blend needs
    // them.
    if (!separate)
        return;
    send(RS::SrcBlendAlpha, m_sent.sourceAlphaBlend, alphaSource);
    send(RS::DestBlendAlpha, m_sent.destinationAlphaBlend, alphaDestination);
}

void PCoreD3DDeviceStateCache::sendStencilFace(const uint32_t (&face)[PCoreD3DPassState::kStencilSlotCount],
                                               bool back)
{
    // Bound by reference so that the sends below update the chosen face's slots in m_sent. The
    // back face uses the Ccw states, which Direct3D reads only in two-sided mode.
    uint32_t(&sent)[PCoreD3DPassState::kStencilSlotCount] = back ? m_sent.backStencil : m_sent.frontStencil;
    using P = PCoreD3DPassState;
    send(back ? RS::CcwStencilFail : RS::StencilFail, sent[P::kStencilFail], face[P::kStencilFail]);
    send(back ? RS::CcwStencilZFail : RS::StencilZFail, sent[P::kStencilDepthFail],
         face[P::kStencilDepthFail]);
    send(back ? RS::CcwStencilPass : RS::StencilPass, sent[P::kStencilPass], face[P::kStencilPass]);
    send(back ? RS::CcwStencilFunc : RS::StencilFunc, sent[P::kStencilFunction], face[P::kStencilFunction]);
}

// --- Culling ----------------------------------------------------------------------------------

void PCoreD3DDeviceStateCache::setRenderToTexture(bool renderToTexture)
{
    m_renderToTexture = renderToTexture;
    applyCulling();
}

void PCoreD3DDeviceStateCache::applyCulling()
{
    // Starts from the requested mode in m_sent.cullMode, which this method never overwrites, so
    // the flips don't build up over repeated calls. A requested CCW becomes CW when rendering to a
    // texture, and CCW again if m_flipCulling is set too. With culling disabled the mode is None
    // and both swaps leave it so.
    uint32_t mode = m_cullingEnabled ? m_sent.cullMode : kCullNone;
    if (m_renderToTexture)
        mode = swapWinding(mode);
    if (m_flipCulling)
        mode = swapWinding(mode);
    // Compared with m_sentCull, the mode the device really has, and not with the requested one.
    send(RS::CullMode, m_sentCull, mode);
}

// --- Immediate setters ------------------------------------------------------------------------

PResult PCoreD3DDeviceStateCache::setBlend(bool enable, uint32_t colourSource, uint32_t colourDestination,
                                           uint32_t alphaSource, uint32_t alphaDestination)
{
    uint32_t source = 0, destination = 0, sourceAlpha = 0, destinationAlpha = 0;
    // All four codes are translated before anything is sent, so a bad one leaves the device, the
    // cache and the defaults untouched. This applies even when blending is being turned off.
    if (!PCoreD3DPassState::deviceBlendFactor(colourSource, source) ||
        !PCoreD3DPassState::deviceBlendFactor(colourDestination, destination) ||
        !PCoreD3DPassState::deviceBlendFactor(alphaSource, sourceAlpha) ||
        !PCoreD3DPassState::deviceBlendFactor(alphaDestination, destinationAlpha))
        return P_INVALID_ARGUMENT;
    sendFlag(RS::AlphaBlendEnable, m_sent.blendEnable, enable);
    m_default.blendEnable = enable;
    // With blending off the factors have no effect, so the cache and the defaults both keep the
    // earlier ones.
    if (!enable)
        return P_OK;
    sendBlendFactors(source, destination, sourceAlpha, destinationAlpha);
    m_default.sourceBlend = source;
    m_default.destinationBlend = destination;
    m_default.sourceAlphaBlend = sourceAlpha;
    m_default.destinationAlphaBlend = destinationAlpha;
    // Kept to match the factors; applyPassState doesn't read it, as sendBlendFactors works the
    // switch out again.
    m_default.separateAlphaBlend = source != sourceAlpha || destination != destinationAlpha;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setBlendColour(float red, float green, float blue, float alpha)
{
    const uint32_t colour = PCoreD3DPassState::packColour(red, green, blue, alpha);
    send(RS::BlendFactor, m_sent.blendFactor, colour);
    m_default.blendFactor = colour;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setAlphaTest(bool enable, uint32_t function, float reference)
{
    uint32_t deviceFunction = 0;
    if (!PCoreD3DPassState::deviceCompareFunction(function, deviceFunction))
        return P_INVALID_ARGUMENT;
    sendFlag(RS::AlphaTestEnable, m_sent.alphaTestEnable, enable);
    m_default.alphaTestEnable = enable;
    if (enable) {
        sendAlphaReference(reference);
        send(RS::AlphaFunc, m_sent.alphaFunction, deviceFunction);
        m_default.alphaFunction = deviceFunction;
    }
    // The reference becomes the default even with the test off, whereas the function keeps its
    // earlier default. applyPassState uses neither until the test is enabled.
    m_default.alphaReference = reference;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setAlphaToCoverage(bool enable)
{
    if (!PCoreD3DCapabilities::isAlphaToCoverageAvailable())
        return P_OK;
    // Written out instead of using sendFlag because the on value is kAlphaToCoverageOn and not 1.
    // The comparison and the m_forcing rule are the same as in the helpers.
    if (enable != m_sent.alphaToCoverageEnable || m_forcing) {
        m_sent.alphaToCoverageEnable = enable;
        if (m_device)
            m_device->SetRenderState(RS::AdaptiveTessY, enable ? kAlphaToCoverageOn : 0u);
    }
    m_default.alphaToCoverageEnable = enable;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setBlendEquation(uint32_t colourOperation, uint32_t alphaOperation)
{
    uint32_t colour = 0, alpha = 0;
    if (!PCoreD3DPassState::deviceBlendOperation(colourOperation, colour) ||
        !PCoreD3DPassState::deviceBlendOperation(alphaOperation, alpha))
        return P_INVALID_ARGUMENT;
    send(RS::BlendOp, m_sent.blendOperation, colour);
    send(RS::BlendOpAlpha, m_sent.alphaBlendOperation, alpha);
    m_default.blendOperation = colour;
    m_default.alphaBlendOperation = alpha;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setDepthTest(bool enable, uint32_t function)
{
    uint32_t deviceFunction = 0;
    if (!PCoreD3DPassState::deviceCompareFunction(function, deviceFunction))
        return P_INVALID_ARGUMENT;
    sendFlag(RS::ZEnable, m_sent.depthTestEnable, enable);
    // The function is skipped while the test is off, so m_sent.depthFunction stays what the device
    // last received and the next enable compares correctly.
    if (enable) {
        send(RS::ZFunc, m_sent.depthFunction, deviceFunction);
        m_default.depthFunction = deviceFunction;
    }
    m_default.depthTestEnable = enable;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setDepthWrite(bool enable)
{
    sendFlag(RS::ZWriteEnable, m_sent.depthWriteEnable, enable);
    m_default.depthWriteEnable = enable;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setCullFace(uint32_t cull)
{
    uint32_t mode = 0;
    if (!PCoreD3DPassState::deviceCullMode(cull, mode))
        return P_INVALID_ARGUMENT;
    // Stored directly, without send, because the requested mode may not be the one the device
    // gets. With culling disabled, a request for CW is remembered here while the device stays at
    // None.
    m_sent.cullMode = mode;
    m_default.cullMode = mode;
    applyCulling();
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setFillMode(uint32_t fill)
{
    uint32_t mode = 0;
    if (!PCoreD3DPassState::deviceFillMode(fill, mode))
        return P_INVALID_ARGUMENT;
    send(RS::FillMode, m_sent.fillMode, mode);
    m_default.fillMode = mode;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setDepthBias(bool enable, float slopeScaled, float constant)
{
    // Direct3D 9 has no switch for depth bias, so turning it off means sending zero for both
    // values.
    if (!enable) {
        slopeScaled = 0.0f;
        constant = 0.0f;
    }
    sendFloat(RS::SlopeScaleDepthBias, m_sent.slopeScaledDepthBias, slopeScaled);
    sendFloat(RS::DepthBias, m_sent.depthBias, constant);
    // The default takes the values also when the device had them already:
    // a pass may have sent them, and reverting must give back these.
    m_default.slopeScaledDepthBias = slopeScaled;
    m_default.depthBias = constant;
    m_default.depthBiasEnable = enable;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setColourWrite(bool red, bool green, bool blue, bool alpha)
{
    // One bit per channel in the layout of the device's write mask: red and alpha alone give 1 | 8
    // = 9, all four give 15.
    const uint32_t mask = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
    send(RS::ColorWriteEnable, m_sent.colourWriteMask, mask);
    m_default.colourWriteMask = mask;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setPointSize(float size)
{
    sendFloat(RS::PointSize, m_sent.pointSize, size);
    m_default.pointSize = size;
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setPointSprites(bool enable)
{
    // The cached field is an integer and not a bool, so this uses send with 1 or 0 instead of
    // sendFlag.
    send(RS::PointSpriteEnable, m_sent.pointSprites, enable ? 1u : 0u);
    return P_OK;
}

// Enabling goes through setCullFace, so the requested and the default cull mode change as well.
// Disabling leaves the cull mode alone, and a caller that wants culling again has to set it.
PResult PCoreD3DDeviceStateCache::setTwoSidedStencil(bool enable, const StencilFace& front,
                                                     const StencilFace& back)
{
    uint32_t frontSlots[PCoreD3DPassState::kStencilSlotCount];
    uint32_t backSlots[PCoreD3DPassState::kStencilSlotCount];
    if (!translateFace(front, frontSlots) || !translateFace(back, backSlots))
        return P_INVALID_ARGUMENT;
    // Both faces are drawn for the back face's stencil to apply.
    if (enable)
        setCullFace(0);
    sendFlag(RS::TwoSidedStencilMode, m_sent.twoSidedStencil, enable);
    sendFlag(RS::StencilEnable, m_sent.stencilEnable, enable);
    // Sent even when the stencil is being disabled, unlike the blend factors or the depth
    // function, so the faces and references in the cache always follow the last call.
    sendStencilReferences(front);
    sendStencilFace(frontSlots, false);
    sendStencilFace(backSlots, true);
    // stencilMode has no device state of its own. applyPassState reads it to decide whether a
    // stencil block sends its faces and references or just turns the stencil off.
    m_default.stencilMode = enable ? PCoreD3DPassState::kStencilTwoSided : PCoreD3DPassState::kStencilNone;
    m_default.stencilEnable = enable;
    m_default.twoSidedStencil = enable;
    keepStencilDefaults(front, frontSlots);
    std::copy(std::begin(backSlots), std::end(backSlots), m_default.backStencil);
    return P_OK;
}

PResult PCoreD3DDeviceStateCache::setStencil(bool enable, const StencilFace& face)
{
    uint32_t slots[PCoreD3DPassState::kStencilSlotCount];
    if (!translateFace(face, slots))
        return P_INVALID_ARGUMENT;
    // The two-sided switch may still be on from an earlier setTwoSidedStencil or pass. Left on,
    // counter-clockwise triangles would use the back face's old operations instead of this face.
    sendFlag(RS::TwoSidedStencilMode, m_sent.twoSidedStencil, false);
    sendFlag(RS::StencilEnable, m_sent.stencilEnable, enable);
    sendStencilReferences(face);
    sendStencilFace(slots, false);
    m_default.stencilMode = enable ? PCoreD3DPassState::kStencilOneSided : PCoreD3DPassState::kStencilNone;
    m_default.stencilEnable = enable;
    m_default.twoSidedStencil = false;
    keepStencilDefaults(face, slots);
    return P_OK;
}

void PCoreD3DDeviceStateCache::sendStencilReferences(const StencilFace& face)
{
    send(RS::StencilRef, m_sent.stencilReference, face.reference);
    send(RS::StencilMask, m_sent.stencilReadMask, face.readMask);
    send(RS::StencilWriteMask, m_sent.stencilWriteMask, face.writeMask);
}

// Shared by both stencil setters and therefore limited to the front face; setTwoSidedStencil
// copies the back slots itself.
void PCoreD3DDeviceStateCache::keepStencilDefaults(
    const StencilFace& front, const uint32_t (&slots)[PCoreD3DPassState::kStencilSlotCount])
{
    m_default.stencilReference = front.reference;
    m_default.stencilReadMask = front.readMask;
    m_default.stencilWriteMask = front.writeMask;
    std::copy(std::begin(slots), std::end(slots), m_default.frontStencil);
}

PResult PCoreD3DDeviceStateCache::setDepthBounds(bool enable, float minimum, float maximum)
{
    // Checked before the cache is touched, so an unsupported call leaves no trace in m_sent.
    if (!PCoreD3DCapabilities::isDepthBoundsAvailable())
        return P_UNSUPPORTED;
    if (enable != m_sent.depthBoundsEnable || m_forcing) {
        m_sent.depthBoundsEnable = enable;
        if (m_device)
            m_device->SetRenderState(RS::AdaptiveTessX, enable ? kDepthBoundsOn : 0u);
    }
    // The limits are sent whether or not the test is enabled, as raw float bits like the other
    // float states. Depth bounds belong to no pass group, so changePass does not alter them.
    sendFloat(RS::AdaptiveTessZ, m_sent.depthBoundsMinimum, minimum);
    sendFloat(RS::AdaptiveTessW, m_sent.depthBoundsMaximum, maximum);
    return P_OK;
}

void PCoreD3DDeviceStateCache::setScissorTest(bool enable)
{
    // No default is recorded and no pass group covers the scissor test, so it keeps this value
    // across pass changes.
    sendFlag(RS::ScissorTestEnable, m_sent.scissorTestEnable, enable);
}

void PCoreD3DDeviceStateCache::setNormalizeNormals(bool enable)
{
    sendFlag(RS::NormalizeNormals, m_sent.normalizeNormals, enable);
}

// --- Pass blocks ------------------------------------------------------------------------------

void PCoreD3DDeviceStateCache::applyPassState(const PCoreD3DPassState& block, uint32_t mask)
{
    // The block's values are device values already and are sent without translation or checks.
    // Where a group has an enable flag that is off, its other values are mostly skipped and the
    // cache keeps the ones the device last received.
    if (mask & kBlend) {
        sendFlag(RS::AlphaBlendEnable, m_sent.blendEnable, block.blendEnable);
        if (block.blendEnable)
            sendBlendFactors(block.sourceBlend, block.destinationBlend, block.sourceAlphaBlend,
                             block.destinationAlphaBlend);
    }
    if (mask & kBlendColour)
        send(RS::BlendFactor, m_sent.blendFactor, block.blendFactor);
    if (mask & kBlendOperations) {
        send(RS::BlendOp, m_sent.blendOperation, block.blendOperation);
        send(RS::BlendOpAlpha, m_sent.alphaBlendOperation, block.alphaBlendOperation);
    }
    if (mask & kAlphaTest) {
        sendFlag(RS::AlphaTestEnable, m_sent.alphaTestEnable, block.alphaTestEnable);
        if (block.alphaTestEnable) {
            sendAlphaReference(block.alphaReference);
            send(RS::AlphaFunc, m_sent.alphaFunction, block.alphaFunction);
        }
    }
    if (mask & kDepthTest) {
        sendFlag(RS::ZEnable, m_sent.depthTestEnable, block.depthTestEnable);
        if (block.depthTestEnable)
            send(RS::ZFunc, m_sent.depthFunction, block.depthFunction);
    }
    if (mask & kDepthWrite)
        sendFlag(RS::ZWriteEnable, m_sent.depthWriteEnable, block.depthWriteEnable);
    if (mask & kCull) {
        // Culling is worked out again even if the requested mode is unchanged, because
        // setCullingEnabled and setFlipCulling only store their flags and rely on a later call
        // like this one to take effect.
        m_sent.cullMode = block.cullMode;
        applyCulling();
    }
    if (mask & kStencil) {
        // Turning the stencil off needs only the two switches; the operations, reference and masks
        // stay on the device and in the cache for the next block that uses them.
        if (block.stencilMode == PCoreD3DPassState::kStencilNone) {
            sendFlag(RS::TwoSidedStencilMode, m_sent.twoSidedStencil, false);
            sendFlag(RS::StencilEnable, m_sent.stencilEnable, false);
        } else {
            sendFlag(RS::TwoSidedStencilMode, m_sent.twoSidedStencil, block.twoSidedStencil);
            sendFlag(RS::StencilEnable, m_sent.stencilEnable, block.stencilEnable);
            sendStencilFace(block.backStencil, true);
            sendStencilFace(block.frontStencil, false);
            send(RS::StencilRef, m_sent.stencilReference, block.stencilReference);
            send(RS::StencilMask, m_sent.stencilReadMask, block.stencilReadMask);
            send(RS::StencilWriteMask, m_sent.stencilWriteMask, block.stencilWriteMask);
        }
    }
    if (mask & kDepthBias) {
        // A block with bias disabled may still hold nonzero values, so zeros are sent in their
        // place, as setDepthBias does.
        sendFloat(RS::SlopeScaleDepthBias, m_sent.slopeScaledDepthBias,
                  block.depthBiasEnable ? block.slopeScaledDepthBias : 0.0f);
        sendFloat(RS::DepthBias, m_sent.depthBias, block.depthBiasEnable ? block.depthBias : 0.0f);
    }
    if (mask & kColourWrite)
        send(RS::ColorWriteEnable, m_sent.colourWriteMask, block.colourWriteMask);
    if (mask & kNormalize)
        sendFlag(RS::NormalizeNormals, m_sent.normalizeNormals, block.normalizeNormals);
    // A size of 0 (or less) means the pass leaves the point size alone.
    if ((mask & kPointSize) && block.pointSize > 0.0f)
        sendFloat(RS::PointSize, m_sent.pointSize, block.pointSize);
    if (mask & kPointSprites)
        send(RS::PointSpriteEnable, m_sent.pointSprites, block.pointSprites != 0 ? 1u : 0u);
    if (mask & kFill)
        send(RS::FillMode, m_sent.fillMode, block.fillMode);
}

// The cache does not remember which groups a pass set, so the caller must supply the previous
// mask. With previousMask 0x11 (blend and cull) and nextMask 0x1 (blend), only cull, 0x10, returns
// to the default. Blend goes straight to the next pass's values, which avoids sending a default
// that would be replaced at once.
void PCoreD3DDeviceStateCache::changePass(uint32_t previousMask, const PCoreD3DPassState& next,
                                          uint32_t nextMask)
{
    applyDefaultState(previousMask & ~nextMask);
    applyPassState(next, nextMask);
}

void PCoreD3DDeviceStateCache::forceAllStates()
{
    // What the cache holds goes to the device as it stands, then the
    // defaults through the cache as usual.
    const PCoreD3DPassState held = m_sent;
    // The held values match the cache, so without this flag the helpers would drop them as already
    // sent. Working from a copy keeps the block steady while applyPassState writes to m_sent.
    m_forcing = true;
    applyPassState(held, kAllStates);
    // Cleared before the defaults go out, so that the second round sends only what differs from
    // the first and later setters filter as usual.
    m_forcing = false;
    applyDefaultState(kAllStates);
}

} // namespace Zaviz
