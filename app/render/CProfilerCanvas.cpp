/*
 * Passes the profiler's drawing requests on to the engine's render interface, which is held by
 * reference and must outlive the canvas.
 */
#include "app/render/CProfilerCanvas.h"

#include "engine/render/PRenderInterface.h"

void CProfilerCanvas::ClearDepth()
{
    m_renderInterface.clear(Zaviz::PRenderInterface::kClearDepth);
}

void CProfilerCanvas::SetBlending(bool enable)
{
    // Ordinary transparency: a source alpha of 0.25 gives a quarter of the new colour and three
    // quarters of what is there.
    m_renderInterface.setBlendState(enable, Zaviz::PRenderInterface::kBlendSourceAlpha,
                                    Zaviz::PRenderInterface::kBlendOneMinusSourceAlpha);
}

void CProfilerCanvas::DrawColouredQuads(const Vector4* positions, const Vector4* colours,
                                        uint32_t vertexCount, const Matrix4& placement)
{
    m_renderInterface.debugDrawColored(Zaviz::PRenderInterface::kPrimitiveQuads, positions, colours, nullptr,
                                       vertexCount, &placement);
}
