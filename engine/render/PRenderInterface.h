// The engine's render interface: the abstract rendering device every draw,
// upload, target change, render-state change and debug draw goes through.
// Each back end implements it; callers hold an interface and never a device.
// Operations returning a PResult give 0 on success and 24 for an operation
// the interface does not support. The header names no device type.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/objects/PBase.h"

struct Matrix4;
struct Vector3;
struct Vector4;
struct FWD3DWindowRecord;

namespace Zaviz {

class PDataBlock;
class PObject;
class PParser;
class PRenderIndexSource;
class PRenderInstance;
class PRenderInterface;
class PShaderGroup;
class PShaderInterface;
class PTexture;

// Base of every device record a render interface makes for a bound object.
class PRenderInterfaceBoundData {
public:
    virtual ~PRenderInterfaceBoundData() = default;
};

// A colour or depth target: a texture (null: the window's surface), the cube
// face (0 otherwise) and the mip level.
struct PRenderTargetReference {
    PTexture* texture = nullptr;
    uint32_t face = 0;
    uint32_t level = 0;
};

// Request to map one whole level and face of a texture. Status and the last
// word travel through unchanged.
struct PTextureLockRequest {
    uint32_t status = 0;
    void* data = nullptr; // out: the mapped texels
    uint32_t pitch = 0;   // out: bytes per row
    uint32_t level = 0;
    uint32_t face = 0;
    uint32_t last = 1;
};

// The same over a rectangle of texels.
struct PTextureSurfaceLockRequest : PTextureLockRequest {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The context of one shader on one interface for a draw; back ends derive
// their own (state caches, bound programs).
class PShaderContext {
public:
    PShaderContext(PRenderInterface* renderInterface, PObject* camera, uint32_t passMask)
        : renderInterface(renderInterface), camera(camera), passMask(passMask)
    {
    }
    virtual ~PShaderContext() = default;

    PRenderInterface* renderInterface;
    // The camera of the traversal being drawn, or the immediate caller's object.
    PObject* camera;
    // A pass takes part when its own mask shares a bit with this; all bits
    // select every pass.
    uint32_t passMask;
    // Kept by the interface's shader while passes are bound.
    uint32_t currentPass = 0;
};

// An off-screen pass, kept on the stack or in an object: opening it calls
// beginRenderPass, closing it endRenderPass; its end closes it only when it
// is open. The scope binds none of its targets: the code inside binds them
// with setColorTarget and setDepthTarget.
class PRenderPassScope {
public:
    // Flag bits: a plain pass; copy every colour target into its texture at
    // the end; passed along with the copy by the background captures.
    static constexpr uint32_t kPlainPass = 1;
    static constexpr uint32_t kCopyColourTargets = 2;
    static constexpr uint32_t kBackgroundCapture = 4;
    static constexpr uint32_t kColourTargetCount = 4;

    // An empty scope (no interface, flags 0, empty name, not open).
    PRenderPassScope() = default;
    PRenderPassScope(PRenderInterface* renderInterface, uint32_t flags, const char* name, bool open);
    PRenderPassScope(PRenderInterface* renderInterface, uint32_t flags, const char* name,
                     PTexture* depthTarget, PTexture* colourTarget0, PTexture* colourTarget1,
                     PTexture* colourTarget2, PTexture* colourTarget3, bool open);
    ~PRenderPassScope();
    PRenderPassScope(const PRenderPassScope&) = delete;
    PRenderPassScope& operator=(const PRenderPassScope&) = delete;

    // Fills the fields without opening; an open scope is closed first, so
    // that no begun pass is left without its end.
    void init(PRenderInterface* renderInterface, uint32_t flags, const char* name, PTexture* depthTarget,
              PTexture* colourTarget0, PTexture* colourTarget1, PTexture* colourTarget2,
              PTexture* colourTarget3);
    // Begins the pass: 1 without an interface, 5 when already open (a pass
    // is never begun twice), else the interface's result.
    PResult open();
    // Ends an open pass: 5 when it is not open, else the interface's result.
    PResult close();
    // Empties the fields; an open scope is closed first.
    void clear();
    bool isOpen() const { return openFlag != 0; }

    PRenderInterface* renderInterface = nullptr;
    uint32_t flags = 0;
    const char* name = ""; // borrowed
    uint8_t openFlag = 0;
    PTexture* colourTargets[kColourTargetCount] = {};
    PTexture* depthTarget = nullptr;
};

// Every live interface has a numeric ID (from 1, never reused) and stands in
// one engine-wide list, newest first, where findRenderInterface finds it.
class PRenderInterface : public PBase {
public:
    // Capability flags: the device processes streamed render instances itself.
    static constexpr uint32_t kDeviceSideStreams = 1;
    // Clear flags.
    static constexpr uint32_t kClearColour = 1;
    static constexpr uint32_t kClearDepth = 2;
    static constexpr uint32_t kClearStencil = 8;
    // Blend factors (engine codes).
    static constexpr uint32_t kBlendSourceAlpha = 6;
    static constexpr uint32_t kBlendOneMinusSourceAlpha = 7;
    // Primitive codes (PPrimitiveType).
    static constexpr uint32_t kPrimitiveTriangles = 4;
    static constexpr uint32_t kPrimitiveQuads = 7;
    // Index types: data-type indices of 32-, 16- and 8-bit unsigned values.
    static constexpr uint32_t kIndexUInt = 4;
    static constexpr uint32_t kIndexUShort = 12;
    static constexpr uint32_t kIndexUByte = 16;
    // Non-indexed instanced draws read the index list 0..65535.
    static constexpr uint32_t kInstancedVertexLimit = 65536;

    PRenderInterface();
    // Unlinks the interface from the engine-wide list; a concrete interface
    // releases its device objects first.
    ~PRenderInterface() override;
    PRenderInterface(const PRenderInterface&) = delete;
    PRenderInterface& operator=(const PRenderInterface&) = delete;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    uint32_t getId() const { return m_id; }
    uint32_t getFlags() const { return m_flags; }

    // --- Passes and device flags ------------------------------------------------
    virtual PResult beginRenderPass(PRenderPassScope& scope);
    // With flag 2 each colour target texture receives what was drawn into it.
    virtual PResult endRenderPass(PRenderPassScope& scope);
    // While off no face is culled, whatever setCullFace asked.
    virtual PResult setCullingEnabled(bool enable);
    // While set, setCullFace swaps front and back.
    virtual PResult setFlipCulling(bool flip);
    virtual bool queryDeviceFlag();
    virtual bool queryDeviceFlagFor(PObject* object);
    virtual void setEngineDeviceFlag(bool) {}
    // Releases every device record through its owner, then every other
    // device object; the interface can then be destroyed.
    virtual void terminate() {}

    // --- Device records of bound objects ------------------------------------------
    // A create operation makes the record, links it into the interface's list
    // of its kind and uploads it at once with all dirty bits; null when the
    // interface keeps nothing for the object. Upload: dirty bit 2 asks for new
    // storage, other bits for the contents. Release frees, unlinks, deletes.
    virtual PRenderInterfaceBoundData* createRenderInstanceData(PRenderInstance* instance);
    virtual PRenderInterfaceBoundData* createIndexBufferBinding(PRenderIndexSource* source);
    virtual PRenderInterfaceBoundData* createVertexBufferBinding(PDataBlock* block);
    // Null also when the device cannot hold the texel format.
    virtual PRenderInterfaceBoundData* createTextureData(PTexture* texture);
    virtual PRenderInterfaceBoundData*
    uploadRenderInstanceData(PRenderInstance* instance, PRenderInterfaceBoundData* data, uint32_t dirty);
    virtual PRenderInterfaceBoundData* uploadIndexBuffer(PRenderIndexSource* source,
                                                         PRenderInterfaceBoundData* data, uint32_t dirty);
    virtual PRenderInterfaceBoundData* uploadVertexBuffer(PDataBlock* block, PRenderInterfaceBoundData* data,
                                                          uint32_t dirty);
    virtual PRenderInterfaceBoundData* uploadTexture(PTexture* texture, PRenderInterfaceBoundData* data,
                                                     uint32_t dirty);
    virtual void releaseTexture(PRenderInterfaceBoundData*) {}
    virtual void releaseVertexBuffer(PRenderInterfaceBoundData*) {}
    virtual void releaseIndexBuffer(PRenderInterfaceBoundData*) {}
    virtual void releaseRenderInstanceData(PRenderInterfaceBoundData*) {}

    // --- Frame ----------------------------------------------------------------------
    // Begins a frame, clearing first (clear) when the flags are not 0.
    virtual bool beginScene(uint32_t flags);
    virtual bool endScene() { return true; }
    // Clears the current targets with the stored clear values.
    virtual bool clear(uint32_t flags) = 0;
    // Binds the interface to the window's device and its colour and depth
    // surfaces, sets the clear colour to (0.1, 0.1, 0.8, 0.5) and makes the
    // index list of non-indexed instanced draws.
    virtual void initialize(FWD3DWindowRecord* windowRecord) = 0;
    // The group's shader on this interface, made on first use.
    virtual PShaderInterface* getShader(PShaderGroup* group);
    // Binds the texture to sampler stage 0; null unbinds it.
    virtual void bindTexture(PTexture* texture);
    virtual PResult setTextureMatrix(const Matrix4& matrix);
    virtual PResult reservedTextureOperationA(uint32_t, uint32_t);
    virtual PResult reservedTextureOperationB(uint32_t, uint32_t);

    // --- Mapping data for the CPU (each lock paired with its unlock) ------------------
    virtual void* lockDataBlock(PDataBlock* block);
    virtual void* lockIndexSource(PRenderIndexSource* source);
    // The whole of one level and face, through lockTextureSurface; status,
    // data and pitch are copied back into the request.
    virtual void* lockTextureLevel(PTexture* texture, PTextureLockRequest& request, uint8_t flags);
    // Level 0, face 0.
    virtual void* lockTexture(PTexture* texture);
    virtual void unlockDataBlock(PDataBlock* block);
    virtual void unlockIndexSource(PRenderIndexSource* source);
    virtual PResult unlockTextureLevel(PTexture* texture, PTextureLockRequest& request, uint8_t flags);
    virtual PResult unlockTexture(PTexture* texture, uint8_t flags);
    // Null without mapping when the rectangle does not lie inside the level.
    virtual void* lockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request, uint8_t flags);
    virtual void unlockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request, uint8_t flags);

    // --- Draws (streams are bound by the shader beforehand) ---------------------------
    // A count of 0 draws nothing and is true; quads become two triangles each.
    virtual bool drawArrays(uint32_t primitive, uint32_t first, uint32_t count);
    // Index type 4 or 12 only; draws through drawRangeElements.
    virtual bool drawElements(uint32_t primitive, uint32_t count, uint32_t indexType, const void* indices);
    // The whole source with its own primitive and index range.
    virtual bool drawIndexSource(PRenderIndexSource* source);
    virtual bool drawRangeElements(uint32_t primitive, uint32_t minimum, uint32_t maximum, uint32_t count,
                                   uint32_t indexType, const void* indices);
    // Fails for 65,536 vertices or more.
    virtual bool drawArraysInstanced(uint32_t primitive, uint32_t first, uint32_t count, uint32_t instances);
    virtual bool drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instances);
    virtual bool reservedDrawQuery(uint32_t, uint32_t) { return true; }

    // --- Shader contexts -------------------------------------------------------------
    // Null only when out of memory.
    virtual PShaderContext* createShaderContext(PObject* camera, uint32_t passMask);
    virtual bool destroyShaderContext(PShaderContext* context);

    // --- Viewport, clear values and targets ---------------------------------------------
    // Viewport in pixels, y counted from the bottom edge of the target; the
    // scissor rectangle follows it.
    virtual PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual PResult setScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    PResult setClearColor(const Vector3& colour, float alpha);
    PResult setClearColor(const Vector4& colour);
    // Stored for clear; each channel 0 to 1.
    virtual PResult setClearColor(float red, float green, float blue, float alpha) = 0;
    virtual PResult setClearStencil(uint32_t stencil);
    virtual PResult setClearDepth(float depth);
    // 5 for an index above 3. Binding a texture sets the viewport to it;
    // unbinding the last texture target returns to the window's surfaces.
    virtual PResult setColorTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level,
                                   uint32_t unused);
    virtual PResult getColorTarget(uint32_t index, PRenderTargetReference& target);
    virtual PResult setDepthTarget(PTexture* texture, uint32_t face, uint32_t level, uint32_t unused);
    virtual PResult getDepthTarget(PRenderTargetReference& target);
    virtual PResult copyFramebufferToTexture(PTexture* texture, uint32_t face);
    virtual PResult copyToDataBlock(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    // Size of the image readFramebuffer writes; bytes per row = width x 3.
    virtual PResult getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow) = 0;
    virtual PResult getViewportSize(uint32_t& width, uint32_t& height);
    // Writes the current image as rows of red, green and blue bytes, the
    // bottom row first (9 on device failure).
    virtual PResult readFramebuffer(void* destination) = 0;

    // --- Dynamic streaming buffers: two sets of a vertex, a 16-bit and a 32-bit
    // index buffer --------------------------------------------------------------------
    // Makes the missing buffers of both sets; all three zero releases them.
    virtual PResult allocateDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16,
                                           uint32_t indexCount32);
    // Every output null for a set above 1.
    virtual void mapDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16, uint32_t** indices32);
    // 3 for a set above 1.
    virtual PResult unmapDynamicBuffers(uint32_t set);
    virtual PResult reservedBufferOperationA(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                             uint32_t, uint32_t, uint32_t);
    virtual PResult reservedBufferOperationB(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                             uint32_t);

    // --- Device-side stream processing (capability bit 0) ---------------------------------
    virtual PResult reserveStreamSync(uint32_t** word);
    // 0: no output.
    virtual uintptr_t allocateStreamOutput(uint32_t size, PRenderIndexSource* source);
    virtual PResult releaseStreamOutput(uintptr_t handle);
    virtual PResult submitStreamOutput(uintptr_t handle);
    virtual void* getStreamOutputBase();
    virtual PResult dispatchPacketKernels(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t, uint32_t);
    virtual PResult reservedStreamQuery(uint32_t, uint32_t);

    // --- Render states (engine codes; 5 for one the device lacks) --------------------------
    // Switches alpha blending with one factor pair.
    virtual PResult setBlendState(bool enable, uint32_t sourceFactor, uint32_t destinationFactor) = 0;
    virtual PResult setSeparateBlendState(bool enable, uint32_t colourSource, uint32_t colourDestination,
                                          uint32_t alphaSource, uint32_t alphaDestination);
    virtual PResult setBlendColor(float red, float green, float blue, float alpha);
    // The reference is 0 to 1.
    virtual PResult setAlphaTest(bool enable, uint32_t function, float reference);
    virtual PResult setAlphaToCoverage(bool enable, uint32_t unused);
    virtual PResult setBlendEquation(uint32_t colourOperation, uint32_t alphaOperation);
    virtual PResult setDepthTest(bool enable, uint32_t function);
    virtual PResult setDepthMask(bool enableWrites) = 0;
    // 0 none, 1 front, 2 back.
    virtual PResult setCullFace(uint32_t mode);
    // 0 points, 1 lines, 2 fill.
    virtual PResult setPolygonMode(uint32_t mode);
    virtual PResult setPolygonOffset(bool enable, float factor, float units);
    virtual PResult setColorMask(bool red, bool green, bool blue, bool alpha);
    virtual PResult setPointSize(float size);
    virtual PResult setPointSprite(bool enable);
    virtual PResult setTwoSidedStencil(bool enable, uint32_t frontFunction, uint32_t frontReference,
                                       uint32_t frontReadMask, uint32_t frontFail, uint32_t frontDepthFail,
                                       uint32_t frontPass, uint32_t frontWriteMask, uint32_t backFunction,
                                       uint32_t backReference, uint32_t backReadMask, uint32_t backFail,
                                       uint32_t backDepthFail, uint32_t backPass, uint32_t backWriteMask);
    // The same state for both faces, through setTwoSidedStencil.
    virtual PResult setStencil(bool enable, uint32_t function, uint32_t reference, uint32_t readMask,
                               uint32_t fail, uint32_t depthFail, uint32_t pass, uint32_t writeMask);
    virtual PResult setDepthBounds(bool enable, float minimum, float maximum);

    // --- Debug drawing and markers ---------------------------------------------------------
    // Draws a debug primitive from per-vertex positions and colours; count is
    // of indices when an index list is given, else of vertices. vertexCount
    // is how many vertices the arrays hold (0: count); an index list may
    // name fewer or more vertices than it has indices, and a draw with an
    // index at or past vertexCount, or one that reads more vertices than
    // the arrays hold, gives 5 and draws nothing. The matrix, when given,
    // transforms the positions. 1 when positions are null.
    virtual PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                     const uint32_t* indices, uint32_t count, const Matrix4* transform,
                                     uint32_t vertexCount = 0) = 0;
    // The same with two texture coordinates a vertex and a texture (null:
    // untextured). 1 when positions are null.
    virtual PResult debugDrawColoredTextured(uint32_t primitive, const Vector4* positions,
                                             const Vector4* colours, const float* textureCoordinates,
                                             PTexture* texture, const uint32_t* indices, uint32_t count,
                                             uint32_t vertexCount = 0) = 0;
    // One colour for every vertex; a colour whose alpha is not 1 is drawn
    // blended without depth writes.
    virtual PResult debugDraw(uint32_t primitive, const Vector4* positions, const Vector4& colour,
                              const uint32_t* indices, uint32_t count, const Matrix4* transform,
                              uint32_t vertexCount = 0);
    // How many vertices of its arrays a debug draw may read into *vertices:
    // with an index list the arrays' vertexCount (count when that is 0),
    // else count; 5 when an index reaches past the arrays or an unindexed
    // draw reads more vertices than they hold.
    static PResult checkDebugDrawVertices(const uint32_t* indices, uint32_t count, uint32_t vertexCount,
                                          uint32_t* vertices);
    virtual PResult debugDrawLines2D(const float* points, uint32_t count, const Vector4& colour, uint32_t,
                                     uint32_t, uint32_t);
    // Left, top, right, bottom as fractions of the screen.
    virtual PResult debugDrawTexture(PTexture* texture, float left, float top, float right, float bottom);
    // 1 for no text.
    virtual PResult setMarker(const char* text);
    virtual PResult beginEvent(const char* text);
    virtual PResult endEvent();

    // --- Hooks ----------------------------------------------------------------------------
    virtual void reservedHookA() {}
    virtual void reservedHookB() {}
    // Around every render-list drawing and immediate all-pass draw.
    virtual PResult beginDrawBatch();
    virtual PResult endDrawBatch();
    virtual void debugAction() {}

    // RENDERTARGET: "texture" as a link, "face" and "mip" when not 0.
    static PResult saveRenderTarget(const PRenderTargetReference& target, PParser* writer);
    // 6 unless the reader stands on RENDERTARGET or without "texture"; the
    // texture link is requested for the owner; "mip" keeps the level when
    // missing. The reader is stepped past the element.
    static PResult loadRenderTarget(PRenderTargetReference& target, PParser* reader, PObject* owner);
    static PClassDescriptor* renderTargetClass();

protected:
    // Capability word (bit 0: device-side stream processing).
    uint32_t m_flags = 0;

private:
    friend PRenderInterface* findRenderInterface(uint32_t id);
    PRenderInterface* m_nextInterface = nullptr;
    uint32_t m_id;
};

// The live render interface with that ID, or null (also for 0).
PRenderInterface* findRenderInterface(uint32_t id);

} // namespace Zaviz
