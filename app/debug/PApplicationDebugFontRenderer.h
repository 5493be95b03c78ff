// The engine's debug font renderer: draws the debug text's batches as
// triangles through the render interface's debug draw.
#pragma once

#include "app/debug/FWDebugFontRenderer.h"

namespace Zaviz {
class PRenderInterface;
}

class PApplicationDebugFontRenderer : public FWDebugFontRenderer {
public:
    void Initialise() override {}
    void Release() override {}
    void SetColour(float, float, float, float) override {}
    void DrawBatch(const Vector4* positions, const float* textureCoordinates, const Vector4* colours,
                   int32_t vertexCount) override;
    void End() override {}

    // Takes the render interface and sets the text area to the view size.
    void CreateResources(Zaviz::PRenderInterface* renderInterface, uint32_t width, uint32_t height);
    void ReleaseResources();

    bool IsEnabled() const { return m_enabled; }
    // Also the target of the boot setting "DebugText".
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    Zaviz::PRenderInterface* m_renderInterface = nullptr;
    bool m_enabled = false;
};
