// The engine's debug font renderer: draws the debug text's batches as
// textured triangles through the render interface's debug draw, with the
// font image in its own texture.
#pragma once

#include "app/debug/FWDebugFontRenderer.h"

namespace Zaviz {
class PRenderInterface;
class PTexture;
} // namespace Zaviz

class PApplicationDebugFontRenderer : public FWDebugFontRenderer {
public:
    void Initialise() override {}
    void Release() override {}
    void SetColour(float, float, float, float) override {}
    void DrawBatch(const Vector4* positions, const float* textureCoordinates, const Vector4* colours,
                   int32_t vertexCount) override;
    void End() override {}

    // Makes the database "DebugFontTexture" with the 128 x 128 texture
    // "consoleTexture" holding the font image (each byte in all four
    // channels), takes the render interface and sets the text area and the
    // debug text screen size to the view size. Without the texture the text
    // is drawn untextured.
    void CreateResources(Zaviz::PRenderInterface* renderInterface, uint32_t width, uint32_t height);
    // Releases the database and its texture.
    void ReleaseResources();

    Zaviz::PTexture* GetTexture() const { return m_texture; }

    bool IsEnabled() const { return m_enabled; }
    // Also the target of the boot setting "DebugText".
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    Zaviz::PRenderInterface* m_renderInterface = nullptr;
    Zaviz::PTexture* m_texture = nullptr;
    uint32_t m_databaseId = 0;
    bool m_enabled = false;
};
