// Draws the debug text's vertex batches. The constructor makes the renderer
// the one global renderer; the null renderer draws nothing.
#pragma once

#include <cstdint>

class FWDebugFontRenderer {
public:
    FWDebugFontRenderer();
    virtual ~FWDebugFontRenderer();
    FWDebugFontRenderer(const FWDebugFontRenderer&) = delete;
    FWDebugFontRenderer& operator=(const FWDebugFontRenderer&) = delete;

    virtual void Initialise() = 0;
    virtual void Release() = 0;
    virtual void SetColour(float red, float green, float blue, float alpha) = 0;
    // positions: 4 floats a vertex (x, y in -1..1, z 0, w 1); texture
    // coordinates: 2 floats; colours: 4 floats; two triangles per character.
    virtual void DrawBatch(const float* positions, const float* textureCoordinates, const float* colours,
                           int32_t vertexCount) = 0;
    virtual void End() = 0;

    // The renderer made last (null when none is alive).
    static FWDebugFontRenderer* GetCurrent();
};

class FWNullDebugFontRenderer : public FWDebugFontRenderer {
public:
    void Initialise() override {}
    void Release() override {}
    void SetColour(float, float, float, float) override {}
    void DrawBatch(const float*, const float*, const float*, int32_t) override {}
    void End() override {}
};
