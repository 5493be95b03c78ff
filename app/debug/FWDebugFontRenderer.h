// Draws the debug text's vertex batches. The constructor makes the renderer
// the one global renderer; the null renderer draws nothing.
#pragma once

#include <cstdint>

struct Vector4;

class FWDebugFontRenderer {
public:
    FWDebugFontRenderer();
    virtual ~FWDebugFontRenderer();
    FWDebugFontRenderer(const FWDebugFontRenderer&) = delete;
    FWDebugFontRenderer& operator=(const FWDebugFontRenderer&) = delete;

    virtual void Initialise() = 0;
    virtual void Release() = 0;
    virtual void SetColour(float red, float green, float blue, float alpha) = 0;
    // positions: x, y in -1..1, z 0, w 1; texture coordinates: 2 floats a
    // vertex; two triangles per character.
    virtual void DrawBatch(const Vector4* positions, const float* textureCoordinates, const Vector4* colours,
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
    void DrawBatch(const Vector4*, const float*, const Vector4*, int32_t) override {}
    void End() override {}
};
