/*
 * Draws the fade as one quad given directly in clip space, so no camera or transform is set here.
 * Depth is cleared before the draw, and blending is switched on just for a tint that is not fully
 * opaque.
 */
#include "app/screens/CFadeRendererZaviz.h"

#include <algorithm>

#include "app/application/KdApplicationZaviz.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/PRenderInterface.h"

void CFadeRendererZaviz::DrawFade(const float colour[4], float alpha)
{
    Zaviz::PRenderInterface* renderInterface = m_renderInterface;
    if (!renderInterface) {
        KdApplicationZaviz* application = KdApplicationZaviz::GetInstance();
        // Looked up again at each draw and not stored, so an interface the application gains later
        // is picked up.
        renderInterface = application ? application->getRenderInterface() : nullptr;
    }
    if (!renderInterface || !colour)
        return;
    // The corners of the screen in clip space.
    static const Vector4 kCorners[4] = {
        Vector4::constructXYZW(-1.0f, -1.0f, 0.0f, 1.0f),
        Vector4::constructXYZW(1.0f, -1.0f, 0.0f, 1.0f),
        Vector4::constructXYZW(1.0f, 1.0f, 0.0f, 1.0f),
        Vector4::constructXYZW(-1.0f, 1.0f, 0.0f, 1.0f),
    };
    // The clamp also decides the blend below: an alpha of 1.2 becomes 1.0 and is drawn unblended.
    // The fourth colour value is not read.
    const Vector4 tint =
        Vector4::constructXYZW(colour[0], colour[1], colour[2], std::clamp(alpha, 0.0f, 1.0f));
    // Per-vertex colours: every back end draws them (a single colour needs a
    // program constant that not every device reads).
    const Vector4 tints[4] = {tint, tint, tint, tint};
    using Zaviz::PRenderInterface;
    renderInterface->clear(PRenderInterface::kClearDepth);
    const bool blend = tint.w < 1.0f;
    // At alpha 0.25 the result is a quarter tint and three quarters of the frame behind it.
    if (blend)
        renderInterface->setBlendState(true, PRenderInterface::kBlendSourceAlpha,
                                       PRenderInterface::kBlendOneMinusSourceAlpha);
    renderInterface->debugDrawColored(PRenderInterface::kPrimitiveQuads, kCorners, tints, nullptr, 4,
                                      nullptr);
    if (blend)
        renderInterface->setBlendState(false, PRenderInterface::kBlendSourceAlpha,
                                       PRenderInterface::kBlendOneMinusSourceAlpha);
}
