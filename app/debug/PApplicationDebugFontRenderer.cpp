#include "app/debug/PApplicationDebugFontRenderer.h"

#include "app/debug/FWDebugText.h"
#include "engine/render/PRenderInterface.h"

namespace {
// Primitive code of triangle lists.
constexpr int32_t kTriangles = 4;
}

void PApplicationDebugFontRenderer::DrawBatch(const float* positions, const float* textureCoordinates,
                                              const float* colours, int32_t vertexCount)
{
    if (!m_enabled || !m_renderInterface || vertexCount <= 0)
        return;
    // The glyph texture is made once engine textures exist; until then the
    // quads are drawn untextured.
    m_renderInterface->debugDrawColoredTextured(kTriangles, positions, colours, textureCoordinates, nullptr,
                                                nullptr, vertexCount, 0);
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
