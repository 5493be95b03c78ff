// The render interface's immediate render-state setters: each goes through
// the process-wide state cache, which sends only what changed and keeps the
// values as the default that passes return to.
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"

namespace Zaviz {

namespace {

// Forwards each render-state call to one shared PCoreD3DDeviceStateCache, fetched through cache()
// on every call. These methods store nothing in the render interface itself, so the queries for
// culling and render-to-texture read back what the cache holds, whichever interface object set it.
// Factors, functions, operations and modes pass through as plain uint32_t values, with no
// translation or range check on the way. The two culling switches report P_OK themselves, while
// the other setters hand back the cache's own result.
PCoreD3DDeviceStateCache& cache()
{
    return PCoreD3DDeviceStateCache::instance();
}

} // namespace

// The answer is P_OK in every case, because nothing from the cache call feeds into it.
PResult PCoreD3DRenderInterface::setCullingEnabled(bool enable)
{
    cache().setCullingEnabled(enable);
    return P_OK;
}

PResult PCoreD3DRenderInterface::setFlipCulling(bool flip)
{
    cache().setFlipCulling(flip);
    return P_OK;
}

bool PCoreD3DRenderInterface::isCullingEnabled() const
{
    return cache().isCullingEnabled();
}
bool PCoreD3DRenderInterface::isCullingFlipped() const
{
    return cache().isCullingFlipped();
}
// bindTextureTarget, unbindTarget and releaseTargetSlots keep the cache informed through
// setRenderToTexture, so the answer follows the target slots and not a separate flag in the
// interface.
bool PCoreD3DRenderInterface::isRenderingToTexture() const
{
    return cache().isRenderingToTexture();
}

PResult PCoreD3DRenderInterface::setBlendState(bool enable, uint32_t sourceFactor, uint32_t destinationFactor)
{
    // One pair of factors serves colour and alpha alike: source 5 and destination 6 arrive as 5,
    // 6, 5, 6, just as if setSeparateBlendState had been called with those four values.
    return cache().setBlend(enable, sourceFactor, destinationFactor, sourceFactor, destinationFactor);
}

PResult PCoreD3DRenderInterface::setSeparateBlendState(bool enable, uint32_t colourSource,
                                                       uint32_t colourDestination, uint32_t alphaSource,
                                                       uint32_t alphaDestination)
{
    return cache().setBlend(enable, colourSource, colourDestination, alphaSource, alphaDestination);
}

PResult PCoreD3DRenderInterface::setBlendColor(float red, float green, float blue, float alpha)
{
    return cache().setBlendColour(red, green, blue, alpha);
}

PResult PCoreD3DRenderInterface::setAlphaTest(bool enable, uint32_t function, float reference)
{
    return cache().setAlphaTest(enable, function, reference);
}

// The second argument is unnamed and dropped, so two calls that differ only in it have the same
// effect.
PResult PCoreD3DRenderInterface::setAlphaToCoverage(bool enable, uint32_t)
{
    return cache().setAlphaToCoverage(enable);
}

PResult PCoreD3DRenderInterface::setBlendEquation(uint32_t colourOperation, uint32_t alphaOperation)
{
    return cache().setBlendEquation(colourOperation, alphaOperation);
}

PResult PCoreD3DRenderInterface::setDepthTest(bool enable, uint32_t function)
{
    return cache().setDepthTest(enable, function);
}

PResult PCoreD3DRenderInterface::setDepthMask(bool enableWrites)
{
    return cache().setDepthWrite(enableWrites);
}

PResult PCoreD3DRenderInterface::setCullFace(uint32_t mode)
{
    return cache().setCullFace(mode);
}

PResult PCoreD3DRenderInterface::setPolygonMode(uint32_t mode)
{
    return cache().setFillMode(mode);
}

PResult PCoreD3DRenderInterface::setPolygonOffset(bool enable, float factor, float units)
{
    // Both values are floats, so exchanging factor and units would still compile; the order has to
    // match setDepthBias.
    return cache().setDepthBias(enable, factor, units);
}

PResult PCoreD3DRenderInterface::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    return cache().setColourWrite(red, green, blue, alpha);
}

PResult PCoreD3DRenderInterface::setPointSize(float size)
{
    return cache().setPointSize(size);
}

PResult PCoreD3DRenderInterface::setPointSprite(bool enable)
{
    return cache().setPointSprites(enable);
}

PResult PCoreD3DRenderInterface::setTwoSidedStencil(
    bool enable, uint32_t frontFunction, uint32_t frontReference, uint32_t frontReadMask, uint32_t frontFail,
    uint32_t frontDepthFail, uint32_t frontPass, uint32_t frontWriteMask, uint32_t backFunction,
    uint32_t backReference, uint32_t backReadMask, uint32_t backFail, uint32_t backDepthFail,
    uint32_t backPass, uint32_t backWriteMask)
{
    // The braces fill StencilFace by position: function, reference, read mask, fail, depth fail,
    // pass, write mask. The seven values share one type, so a swapped pair would compile
    // unnoticed. Keep this order in step with the struct, here and in setStencil.
    const PCoreD3DDeviceStateCache::StencilFace front = {
        frontFunction, frontReference, frontReadMask, frontFail, frontDepthFail, frontPass, frontWriteMask};
    const PCoreD3DDeviceStateCache::StencilFace back = {backFunction,  backReference, backReadMask, backFail,
                                                        backDepthFail, backPass,      backWriteMask};
    return cache().setTwoSidedStencil(enable, front, back);
}

PResult PCoreD3DRenderInterface::setStencil(bool enable, uint32_t function, uint32_t reference,
                                            uint32_t readMask, uint32_t fail, uint32_t depthFail,
                                            uint32_t pass, uint32_t writeMask)
{
    const PCoreD3DDeviceStateCache::StencilFace face = {function,  reference, readMask, fail,
                                                        depthFail, pass,      writeMask};
    // The face values travel along even when enable is false; what to do with them then is left to
    // the cache.
    return cache().setStencil(enable, face);
}

PResult PCoreD3DRenderInterface::setDepthBounds(bool enable, float minimum, float maximum)
{
    return cache().setDepthBounds(enable, minimum, maximum);
}

} // namespace Zaviz
