#include "app/debug/PApplicationDebugFontRenderer.h"

#include "app/debug/FWDebugText.h"
#include "engine/render/PRenderInterface.h"

void PApplicationDebugFontRenderer::DrawBatch(const Vector4* positions, const float* textureCoordinates,
                                              const Vector4* colours, int32_t vertexCount)
{
    if (!m_enabled || !m_renderInterface || vertexCount <= 0)
        return;
    // The glyph texture is made once engine textures exist; until then the
    // quads are drawn untextured.
    m_renderInterface->debugDrawColoredTextured(Zaviz::PRenderInterface::kPrimitiveTriangles, positions, colours,
                                                textureCoordinates, nullptr, nullptr,
                                                static_cast<uint32_t>(vertexCount));
}

void PApplicationDebugFontRenderer::CreateResources(Zaviz::PRenderInterface* renderInterface, uint32_t width,
                                                    uint32_t height)
{
    m_renderInterface = renderInterface;
    FWDebugText::SetArea(static_cast<int32_t>(width), static_cast<int32_t>(height));
    m_enabled = renderInterface != nullptr;
}

void PApplicationDebugFontRenderer::ReleaseResources()
{
    m_renderInterface = nullptr;
    m_enabled = false;
}
