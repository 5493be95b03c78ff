// The engine's render interface: the operations a frame draws through. Each
// back end implements them; callers hold an interface and never a device.
// Only the operations in use so far are declared. Operations returning a
// PResult give 0 on success and 24 for an operation the interface does not
// support.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/objects/PBase.h"

struct Matrix4;
struct Vector4;
struct FWD3DWindowRecord;

namespace Zaviz {

class PRenderInterfaceBoundData;
class PTexture;

// Every live interface has a numeric ID (never 0) and stands in one
// engine-wide list, where findRenderInterface finds it.
class PRenderInterface : public PBase {
public:
    // clear flags
    static constexpr uint32_t kClearColour = 1;
    static constexpr uint32_t kClearDepth = 2;
    static constexpr uint32_t kClearStencil = 8;
    // blend factors (engine codes)
    static constexpr uint32_t kBlendSourceAlpha = 6;
    static constexpr uint32_t kBlendOneMinusSourceAlpha = 7;
    // primitive codes
    static constexpr uint32_t kPrimitiveTriangles = 4;
    static constexpr uint32_t kPrimitiveQuads = 7;

    PRenderInterface();
    ~PRenderInterface() override;
    PRenderInterface(const PRenderInterface&) = delete;
    PRenderInterface& operator=(const PRenderInterface&) = delete;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    uint32_t getId() const { return m_id; }

    // Release operations of the device records of render-bound objects, one
    // per kind; the back end frees what it made.
    virtual void releaseVertexBuffer(PRenderInterfaceBoundData*) {}
    virtual void releaseIndexBuffer(PRenderInterfaceBoundData*) {}
    virtual void releaseTexture(PRenderInterfaceBoundData*) {}
    virtual void releaseRenderInstanceData(PRenderInterfaceBoundData*) {}

    // Releases every device object the interface holds; it can then be destroyed.
    virtual void terminate() {}
    // Begins a frame, clearing first (clear) when the flags are not 0.
    virtual bool beginScene(uint32_t flags);
    virtual bool endScene() { return true; }
    // Clears the current targets with the stored clear values.
    virtual bool clear(uint32_t flags) = 0;
    // Binds the interface to the window's device and its colour and depth
    // surfaces, and sets the clear colour to (0.1, 0.1, 0.8, 0.5).
    virtual void initialize(FWD3DWindowRecord* windowRecord) = 0;

    // Viewport in pixels, y counted from the bottom edge of the target.
    virtual PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Stored for clear; each channel 0 to 1.
    virtual PResult setClearColor(float red, float green, float blue, float alpha) = 0;
    virtual PResult setDepthMask(bool enableWrites) = 0;
    // Switches alpha blending with one factor pair.
    virtual PResult setBlendState(bool enable, uint32_t sourceFactor, uint32_t destinationFactor) = 0;

    // Size of the image readFramebuffer writes; bytes per row = width x 3.
    virtual PResult getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow) = 0;
    // Writes the current image as rows of red, green and blue bytes, the
    // bottom row first (9 on device failure).
    virtual PResult readFramebuffer(void* destination) = 0;

    // Draws a debug primitive from per-vertex positions and colours; count is
    // of indices when an index list is given, else of vertices. The matrix, when
    // given, transforms the positions.
    virtual PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                     const uint32_t* indices, uint32_t count, const Matrix4* transform) = 0;
    // The same with two texture coordinates a vertex and a texture (null:
    // untextured). 1 when positions are null.
    virtual PResult debugDrawColoredTextured(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                             const float* textureCoordinates, PTexture* texture,
                                             const uint32_t* indices, uint32_t count) = 0;

private:
    friend PRenderInterface* findRenderInterface(uint32_t id);
    uint32_t m_id;
    PRenderInterface* m_nextInterface = nullptr;
};

// The live render interface with that ID, or null (also for 0).
PRenderInterface* findRenderInterface(uint32_t id);

}  // namespace Zaviz
