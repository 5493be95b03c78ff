/*
 * Passes batches of coloured, textured triangles to the render interface's debug draw and owns the
 * database that holds their font texture. DrawBatch drops its input until CreateResources has
 * supplied an interface and enabled the renderer. ReleaseResources goes back to that state, and
 * CreateResources calls it first, so it can be called again, for example for a new view size.
 */
#include "app/debug/PApplicationDebugFontRenderer.h"

#include "app/debug/FWDebugText.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/PApplicationRenderHooks.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdLog.h"

#include <cstring>

void PApplicationDebugFontRenderer::DrawBatch(const Vector4* positions, const float* textureCoordinates,
                                              const Vector4* colours, int32_t vertexCount)
{
    if (!m_enabled || !m_renderInterface || vertexCount <= 0)
        return;
    m_renderInterface->debugDrawColoredTextured(Zaviz::PRenderInterface::kPrimitiveTriangles, positions,
                                                colours, textureCoordinates, m_texture, nullptr,
                                                static_cast<uint32_t>(vertexCount));
}

void PApplicationDebugFontRenderer::CreateResources(Zaviz::PRenderInterface* renderInterface, uint32_t width,
                                                    uint32_t height)
{
    // Frees this object's own database first, so that it does not still hold the fixed name
    // requested below.
    ReleaseResources();
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id = Zaviz::PDatabase::createDatabase("DebugFontTexture", "", &result);
    Zaviz::PDatabase* database = result == Zaviz::P_OK ? Zaviz::PDatabase::lookupDatabase(id) : nullptr;
    if (database) {
        m_databaseId = id;
        database->setLoaded();
        Zaviz::PTexture* texture = Zaviz::createTexture(database, "consoleTexture", &result);
        const uint32_t size = Zaviz::kDebugFontImageSize;
        if (texture) {
            texture->setAutomipmap(false);
            if (texture->initialize2D(size, size, Zaviz::PTexelFormat::kU8x4, 0) == Zaviz::P_OK) {
                uint8_t* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
                const uint8_t* image = Zaviz::getDebugFontImage();
                // Font byte i fills the four channels of texel i, so byte 10 goes to offsets 40 to
                // 43. A null image pointer ends the loop before the first write.
                for (uint32_t i = 0; texels && i < size * size; ++i)
                    std::memset(texels + i * 4, image[i], 4);
                // When an earlier step fails, m_texture keeps the null set by ReleaseResources,
                // while m_databaseId still lets the database be freed.
                m_texture = texels ? texture : nullptr;
            }
        }
    } else if (result != Zaviz::P_OK) {
        // The name is taken (another renderer's database) or memory is short.
        KdLog::Printf("PApplicationDebugFontRenderer::CreateResources: no font texture (error %d)\n",
                      static_cast<int>(result));
    }
    m_renderInterface = renderInterface;
    FWDebugText::SetArea(static_cast<int32_t>(width), static_cast<int32_t>(height));
    Zaviz::setDebugTextScreenSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // Depends on the interface alone, so a missing texture does not switch the text off; an
    // earlier SetEnabled choice is replaced.
    m_enabled = renderInterface != nullptr;
}

void PApplicationDebugFontRenderer::ReleaseResources()
{
    // Zero means no database is held, so a repeated call destroys nothing twice.
    if (m_databaseId != 0)
        Zaviz::PDatabase::destroyDatabase(m_databaseId);
    m_databaseId = 0;
    m_texture = nullptr;
    m_renderInterface = nullptr;
    m_enabled = false;
}
