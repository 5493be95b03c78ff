// The render interface the program draws through until the device back end
// exists: it works on the window's memory-backed device, so clears land in
// the window's off-screen colour surface, presentation shows them, and the
// framebuffer read gives what the device holds. Debug draws (the debug text
// among them) are rasterised into that surface; other draws are counted.
#pragma once

#include "engine/render/PRenderInterface.h"

class D3D9Surface;
namespace Zaviz {
struct PSoftwareDraw;
}

class PWindowRenderInterface : public Zaviz::PRenderInterface {
public:
    void terminate() override;
    bool beginScene(uint32_t clearFlags) override;
    bool clear(uint32_t clearFlags) override;
    void initialize(FWD3DWindowRecord* windowRecord) override;
    Zaviz::PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    Zaviz::PResult setClearColor(float red, float green, float blue, float alpha) override;
    Zaviz::PResult setDepthMask(bool enableWrites) override;
    Zaviz::PResult setBlendState(bool, uint32_t, uint32_t) override { return 0; }
    Zaviz::PResult getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow) override;
    Zaviz::PResult readFramebuffer(void* destination) override;
    Zaviz::PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                    const uint32_t* indices, uint32_t count, const Matrix4* transform,
                                    uint32_t vertexCount = 0) override;
    Zaviz::PResult debugDrawColoredTextured(uint32_t primitive, const Vector4* positions,
                                            const Vector4* colours, const float* textureCoordinates,
                                            Zaviz::PTexture* texture, const uint32_t* indices, uint32_t count,
                                            uint32_t vertexCount = 0) override;

    uint32_t GetDrawCount() const { return m_drawCount; }

private:
    // The current colour target (one reference added), or null.
    D3D9Surface* AcquireTarget() const;
    // Rasterises a debug draw into the current colour target, blended by
    // source alpha so that the font's empty texels leave the frame alone.
    void DrawDebug(const Zaviz::PSoftwareDraw& draw);
    // The viewport clipped to the target, in rows from the top.
    bool ReadArea(const D3D9Surface& target, int32_t& left, int32_t& top, int32_t& width,
                  int32_t& height) const;

    FWD3DWindowRecord* m_record = nullptr;
    uint32_t m_clearColour = 0xFF1A1ACC; // (0.1, 0.1, 0.8)
    int32_t m_viewport[4] = {};
    uint32_t m_drawCount = 0;
    bool m_depthWrites = true;
};
