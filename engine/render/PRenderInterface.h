// The engine's abstract rendering device: every clear, draw, render-state
// change and framebuffer read goes through one object of a concrete
// subclass. Operations returning PResult give 0 on success and 24 for an
// operation the interface does not support.
#pragma once

#include "engine/core/diagnostics/PResult.h"

#include <cstdint>

struct FWD3DWindowRecord;

namespace Zaviz {

class PTexture;

class PRenderInterface {
public:
    // Clear flags of clear and beginScene.
    static constexpr uint32_t kClearColour = 1;
    static constexpr uint32_t kClearDepth = 2;
    static constexpr uint32_t kClearStencil = 8;

    PRenderInterface() = default;
    virtual ~PRenderInterface() = default;
    PRenderInterface(const PRenderInterface&) = delete;
    PRenderInterface& operator=(const PRenderInterface&) = delete;

    // Releases every device object the interface holds.
    virtual void terminate() {}

    // Begins a frame, clearing first when the flags are not 0.
    virtual bool beginScene(uint32_t clearFlags)
    {
        return clearFlags == 0 || clear(clearFlags);
    }
    virtual bool endScene() { return true; }
    // Clears the current targets with the stored clear values.
    virtual bool clear(uint32_t clearFlags) = 0;
    // Binds the interface to the window's device and surfaces.
    virtual void initialize(FWD3DWindowRecord* windowRecord) = 0;

    // Viewport in pixels, y counted from the bottom edge.
    virtual PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Stored for clear (each 0 to 1).
    virtual PResult setClearColor(float red, float green, float blue, float alpha) = 0;
    virtual PResult setDepthMask(bool enableWrites) = 0;

    // Size of the image readFramebuffer writes: bytes per row = width x 3.
    virtual PResult getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow) = 0;
    // Writes the current image: rows of red, green, blue bytes, the bottom row first.
    virtual PResult readFramebuffer(void* destination) = 0;

    // Debug draw with per-vertex colours and texture coordinates (1 for no
    // positions). indices may be null; count is of vertices then.
    virtual PResult debugDrawColoredTextured(int32_t primitive, const float* positions, const float* colours,
                                             const float* textureCoordinates, PTexture* texture,
                                             const void* indices, int32_t count, int32_t unused) = 0;
};

}  // namespace Zaviz
