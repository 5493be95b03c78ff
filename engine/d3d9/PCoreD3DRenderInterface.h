// The engine's render interface on the Direct3D 9 device of the window:
// device set-up and the capability probes, the frame (scene begin and end,
// clears, viewport and scissor in the engine's bottom-left coordinates, the
// framebuffer read), texture device records and sampler binding, textures
// as render targets, the refusals of the operations this device does not
// have, and the deferred device bindings sent right before each draw.
#pragma once

#include "engine/d3d9/PCoreD3DBoundData.h"
#include "engine/d3d9/PCoreD3DDeviceBindings.h"
#include "engine/d3d9/PCoreD3DVertexDeclarationCache.h"
#include "engine/render/PRenderInterface.h"
#include "platform/cg/Cg.h"
#include "platform/d3d9/D3D9States.h"
#include "platform/d3d9/D3D9Types.h"
#include <vector>

class D3D9BaseTexture;
class D3D9Device;
class D3D9IndexBuffer;
class D3D9Object;
class D3D9Surface;
class D3D9VertexBuffer;
class D3D9VertexDeclaration;
class D3DXLine;

namespace Zaviz {

class PTexture;
class PCameraNode;
class PCoreD3DCgBinding;
class PCoreD3DPassInputSource;
class PRenderInstance;
class PShaderGroup;
class PShaderInstance;
class PShaderProgramCode;
class PCoreD3DRenderInstanceData;

class PCoreD3DRenderInterface : public PRenderInterface {
public:
    // The device lists of records by kind.
    enum RecordList : uint32_t {
        kTextureList,
        kVertexBufferList,
        kIndexBufferList,
        kRenderInstanceList,
        kListCount
    };
    static constexpr uint32_t kClearColourAtConstruction = 0x80808080u;
    // The instancing index buffer holds the 16-bit indices 0..65535.
    static constexpr uint32_t kInstancingIndexBytes = kInstancedVertexLimit * 2;

    PCoreD3DRenderInterface();
    ~PCoreD3DRenderInterface() override;

    // Takes the device and the window's surfaces from the record, probes the
    // adapter (once per process), sets the starting states, makes the
    // instancing index buffer and the dummy colour target, and binds the
    // window's surfaces.
    void initialize(FWD3DWindowRecord* windowRecord) override;
    // Hands every device record back to its owner, then releases the
    // objects this interface made.
    void terminate() override;

    PResult beginRenderPass(PRenderPassScope& scope) override;

    bool beginScene(uint32_t flags) override;
    bool endScene() override;
    // Bit 0 colour, bit 1 depth, bit 3 stencil; no bit clears nothing.
    bool clear(uint32_t flags) override;
    PResult setTextureMatrix(const Matrix4& matrix) override;
    PResult copyToDataBlock(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override;

    // Scaled from the window's drawable rectangle to the reference size,
    // y flipped against the reference height; the scissor follows.
    PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    // Sets the reference size to the viewport's size first.
    PResult setViewportWithReferenceSize(int32_t x, int32_t y, int32_t width, int32_t height);
    // Switches the scissor test on (it is never switched off again).
    PResult setScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    using PRenderInterface::setClearColor;
    PResult setClearColor(float red, float green, float blue, float alpha) override;
    PResult setClearStencil(uint32_t stencil) override;
    PResult setClearDepth(float depth) override;
    PResult getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow) override;
    PResult getViewportSize(uint32_t& width, uint32_t& height) override;
    // Writes the last frame as packed rows of red, green and blue, bottom
    // row first, within the size getFramebufferReadSize reports.
    PResult readFramebuffer(void* destination) override;

    // --- Debug draws and profiler markers (PCoreD3DDebugDraw.cpp) ------------------------
    static constexpr uint32_t kDebugLinePointLimit = 1000;
    static constexpr uint32_t kMarkerColour = 0xFF0000;
    PResult debugDraw(uint32_t primitive, const Vector4* positions, const Vector4& colour,
                      const uint32_t* indices, uint32_t count, const Matrix4* transform,
                      uint32_t vertexCount = 0) override;
    PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                             const uint32_t* indices, uint32_t count, const Matrix4* transform,
                             uint32_t vertexCount = 0) override;
    PResult debugDrawColoredTextured(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                     const float* textureCoordinates, PTexture* texture,
                                     const uint32_t* indices, uint32_t count,
                                     uint32_t vertexCount = 0) override;
    PResult debugDrawLines2D(const float* points, uint32_t count, const Vector4& colour, uint32_t, uint32_t,
                             uint32_t) override;
    // Draws the texture over the rectangle and still answers 24.
    PResult debugDrawTexture(PTexture* texture, float left, float top, float right, float bottom) override;
    // Draws with the built-in debug programs: the colour constant when a
    // colour is given, else the vertices' colours. 0 or 5.
    PResult debugDrawInternal(uint32_t primitive, const D3D9VertexElement* elements,
                              D3D9IndexBuffer* indexBuffer, uint32_t vertexCount, uint32_t count,
                              const Vector4* colour, const Matrix4* transform);
    PResult setMarker(const char* text) override;
    PResult beginEvent(const char* text) override;
    PResult endEvent() override;

    // --- Shaders, shader contexts and per-draw uploads (PCoreD3DShaderDraw.cpp) ------------
    // The group's "D3DSHADER", made and attached on first use, brought up
    // to date with the group.
    PShaderInterface* getShader(PShaderGroup* group) override;
    // There is one context per process: null while it is in use.
    PShaderContext* createShaderContext(PObject* camera, uint32_t passMask) override;
    bool destroyShaderContext(PShaderContext* context) override;
    PRenderInterfaceBoundData* createRenderInstanceData(PRenderInstance* instance) override;
    PRenderInterfaceBoundData* uploadRenderInstanceData(PRenderInstance* instance,
                                                        PRenderInterfaceBoundData* data,
                                                        uint32_t dirty) override;
    // Binds the instance's streams for the pass with its declaration.
    bool bindInstanceStreams(PCoreD3DCgBinding* binding, PRenderInstance* instance, uint32_t pass,
                             const std::vector<int32_t>& streamMap);
    bool unbindInstanceStreams(PRenderInstance* instance, const std::vector<int32_t>& streamMap);
    bool unbindParameterTextures(PCoreD3DCgBinding* binding, const PShaderProgramCode* code,
                                 const std::vector<int32_t>& parameterMap);
    // Sends each code parameter's value by its semantic; false when a Cg or
    // device error is pending after a parameter.
    bool uploadShaderInstance(PCoreD3DCgBinding* binding, const PShaderProgramCode* code,
                              PShaderInstance* instance, const std::vector<int32_t>& parameterMap,
                              const PCameraNode* camera);
    bool uploadRenderInstance(PCoreD3DCgBinding* binding, const PShaderProgramCode* code,
                              PRenderInstance* instance, const std::vector<int32_t>& parameterMap,
                              const PCameraNode* camera);
    // A projection made for the device: clip depth remapped from -1..1 to
    // 0..1 and, while drawing into a texture, y negated.
    Matrix4 toDeviceProjection(const Matrix4& projection) const;
    // The built-in programs made by initialize (null when missing).
    D3D9PixelShader* getNullPixelShader();
    PShaderProgramCode* getDebugVertexCode() const { return m_debugVertexCode; }
    PShaderProgramCode* getDebugColourVertexCode() const { return m_debugColourVertexCode; }
    PShaderProgramCode* getDefaultTexturedVertexCode() const { return m_group2VertexCode; }
    PShaderProgramCode* getDefaultTexturedPixelCode() const { return m_group2PixelCode; }
    PShaderProgramCode* getDefaultPrelitPixelCode() const { return m_group1PixelCode; }
    bool isShaderContextInUse() const;

    // --- Deferred bindings --------------------------------------------------------------
    PCoreD3DDeviceBindings& getDeviceBindings() { return m_bindings; }
    void setPendingPixelShader(D3D9PixelShader* shader) { m_bindings.setPendingPixelShader(shader); }
    // Sends the pending bindings to the device (right before a draw).
    void applyDeviceStates() { m_bindings.apply(m_device); }

    // --- Device records -------------------------------------------------------------------
    void linkRecord(RecordList list, PCoreD3DBoundData* record) { m_records[list].linkFront(record); }
    void unlinkRecord(RecordList list, PCoreD3DBoundData* record) { m_records[list].unlink(record); }
    const PCoreD3DBoundList& getRecords(RecordList list) const { return m_records[list]; }

    // --- What set-up found and made -------------------------------------------------------
    D3D9Device* getDevice() const { return m_device; }
    const D3D9Caps& getDeviceCaps() const { return m_caps; }
    bool isDebugRuntime() const { return m_debugRuntime; }
    bool isNullFormatAvailable() const { return m_nullFormatAvailable; }
    bool isDepthBoundsAvailable() const { return m_depthBoundsAvailable; }
    CGcontext getCgContext() const { return m_cgContext; }
    D3D9IndexBuffer* getInstancingIndexBuffer() const { return m_instancingIndices; }
    D3D9Surface* getDummyColourSurface() const { return m_dummyColourSurface; }
    uint32_t getClearColour() const { return m_clearColour; }
    float getClearDepth() const { return m_clearDepth; }
    uint32_t getClearStencil() const { return m_clearStencil; }

    // --- Render states through the process-wide state cache (PCoreD3DRenderStates.cpp) ----
    // Stored only: the next application of culling uses them.
    PResult setCullingEnabled(bool enable) override;
    PResult setFlipCulling(bool flip) override;
    bool isCullingEnabled() const;
    bool isCullingFlipped() const;
    bool isRenderingToTexture() const;
    PResult setBlendState(bool enable, uint32_t sourceFactor, uint32_t destinationFactor) override;
    PResult setSeparateBlendState(bool enable, uint32_t colourSource, uint32_t colourDestination,
                                  uint32_t alphaSource, uint32_t alphaDestination) override;
    PResult setBlendColor(float red, float green, float blue, float alpha) override;
    PResult setAlphaTest(bool enable, uint32_t function, float reference) override;
    PResult setAlphaToCoverage(bool enable, uint32_t unused) override;
    PResult setBlendEquation(uint32_t colourOperation, uint32_t alphaOperation) override;
    PResult setDepthTest(bool enable, uint32_t function) override;
    PResult setDepthMask(bool enableWrites) override;
    PResult setCullFace(uint32_t mode) override;
    PResult setPolygonMode(uint32_t mode) override;
    PResult setPolygonOffset(bool enable, float factor, float units) override;
    PResult setColorMask(bool red, bool green, bool blue, bool alpha) override;
    PResult setPointSize(float size) override;
    PResult setPointSprite(bool enable) override;
    PResult setTwoSidedStencil(bool enable, uint32_t frontFunction, uint32_t frontReference,
                               uint32_t frontReadMask, uint32_t frontFail, uint32_t frontDepthFail,
                               uint32_t frontPass, uint32_t frontWriteMask, uint32_t backFunction,
                               uint32_t backReference, uint32_t backReadMask, uint32_t backFail,
                               uint32_t backDepthFail, uint32_t backPass, uint32_t backWriteMask) override;
    PResult setStencil(bool enable, uint32_t function, uint32_t reference, uint32_t readMask, uint32_t fail,
                       uint32_t depthFail, uint32_t pass, uint32_t writeMask) override;
    PResult setDepthBounds(bool enable, float minimum, float maximum) override;

    // --- Textures: device records, uploads, locks, samplers (PCoreD3DTexture.cpp) ---------
    class PCoreD3DTextureRTTData;
    static constexpr uint32_t kSamplerStateCount = 11;

    // Null when the device has no format for the texel format.
    PRenderInterfaceBoundData* createTextureData(PTexture* texture) override;
    // Dirty bit 2 makes the device objects again; the texels are copied
    // row by row with the lock's pitch. Answers the record, also on failure.
    PRenderInterfaceBoundData* uploadTexture(PTexture* texture, PRenderInterfaceBoundData* data,
                                             uint32_t dirty) override;
    void releaseTexture(PRenderInterfaceBoundData* data) override;
    // The rectangle must lie inside the level asked for.
    void* lockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request, uint8_t flags) override;
    void unlockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request, uint8_t flags) override;
    // The texture goes to the sampler at the next applyDeviceStates; its
    // sampler states are sent at once, those the device has already not
    // again. Null unbinds the sampler.
    void setTexture(PTexture* texture, uint32_t sampler);
    void bindTexture(PTexture* texture) override;
    // The device multisample type for an engine msaa type (0, 2, 4, 6, 8,
    // 16), None when the adapter refuses it for the format.
    D3D9MultisampleType chooseMultisampleType(uint32_t msaaType, D3D9Format format) const;
    // The value last sent for a sampler state (1-11), from the shadow.
    uint32_t getSamplerStateShadow(uint32_t sampler, D3D9SamplerState state) const;

    // --- Render targets and framebuffer copies (PCoreD3DRenderTarget.cpp) -----------------
    static constexpr uint32_t kTargetSlotCount = 5;
    static constexpr uint32_t kDepthSlot = 4;
    struct PRenderTargetSlot {
        PTexture* texture = nullptr;
        uint32_t face = 0;
        uint32_t level = 0;
        // The device surface this slot displaced (one reference held).
        D3D9Surface* saved = nullptr;
    };

    PResult endRenderPass(PRenderPassScope& scope) override;
    PResult setColorTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level,
                           uint32_t unused) override;
    PResult getColorTarget(uint32_t index, PRenderTargetReference& target) override;
    PResult setDepthTarget(PTexture* texture, uint32_t face, uint32_t level, uint32_t unused) override;
    PResult getDepthTarget(PRenderTargetReference& target) override;
    // Slots 0-3 colour, 4 depth; a null texture unbinds the slot and, once
    // no texture target is left, restores the window's surfaces and viewport.
    PResult bindRenderTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level);
    // The current colour target into level 0 (the face of a cube map).
    PResult copyFramebufferToTexture(PTexture* texture, uint32_t face) override;
    const PRenderTargetSlot& getRenderTargetSlot(uint32_t index) const
    {
        return m_targets[index % kTargetSlotCount];
    }
    uint32_t getRenderToTextureMask() const { return m_renderToTextureMask; }
    // Viewport and scissor changes are traced to the log while on (off at start).
    void setTraceViewports(bool on) { m_traceViewports = on; }

    // --- Vertex and index buffers, vertex declarations, draws, dynamic buffers -------------
    class PCoreD3DVertexBufferBinding;
    class PCoreD3DIndexBufferBinding;
    // The dynamic streaming buffers: two sets of a vertex, a 16-bit and a
    // 32-bit index buffer.
    enum DynamicKind : uint32_t { kDynamicVertices, kDynamicIndices16, kDynamicIndices32, kDynamicKindCount };
    static constexpr uint32_t kDynamicSetCount = 2;
    static constexpr uint32_t kBoundStreamCount = 16;

    PRenderInterfaceBoundData* createVertexBufferBinding(PDataBlock* block) override;
    PRenderInterfaceBoundData* uploadVertexBuffer(PDataBlock* block, PRenderInterfaceBoundData* data,
                                                  uint32_t dirty) override;
    void releaseVertexBuffer(PRenderInterfaceBoundData* data) override;
    PRenderInterfaceBoundData* createIndexBufferBinding(PRenderIndexSource* source) override;
    PRenderInterfaceBoundData* uploadIndexBuffer(PRenderIndexSource* source, PRenderInterfaceBoundData* data,
                                                 uint32_t dirty) override;
    void releaseIndexBuffer(PRenderInterfaceBoundData* data) override;
    void releaseRenderInstanceData(PRenderInterfaceBoundData* data) override;
    // Maps the data block's vertex buffer whole.
    void* lockDataBlock(PDataBlock* block) override;
    void unlockDataBlock(PDataBlock* block) override;
    // Maps the index buffer over the source's capacity, growing it first.
    // 8-bit sources are written through a staging copy in their own width,
    // widened into the 16-bit buffer at unlock.
    void* lockIndexSource(PRenderIndexSource* source) override;
    void unlockIndexSource(PRenderIndexSource* source) override;

    // The record of a render instance: one vertex declaration per pass of
    // its shader, built from what the source tells of every pass's inputs.
    // Null when out of memory; owner is what the record is handed back to.
    PCoreD3DRenderInstanceData* createRenderInstancePasses(PRenderInterfaceBound* owner,
                                                           PCoreD3DPassInputSource& source);
    PCoreD3DRenderInstanceData* uploadRenderInstancePasses(PCoreD3DRenderInstanceData* record,
                                                           PCoreD3DPassInputSource& source);
    PCoreD3DVertexDeclarationCache& getVertexDeclarationCache() { return m_declarations; }

    bool drawArrays(uint32_t primitive, uint32_t first, uint32_t count) override;
    bool drawElements(uint32_t primitive, uint32_t count, uint32_t indexType, const void* indices) override;
    bool drawIndexSource(PRenderIndexSource* source) override;
    bool drawRangeElements(uint32_t primitive, uint32_t minimum, uint32_t maximum, uint32_t count,
                           uint32_t indexType, const void* indices) override;
    // Fails above 65,535 vertices and when first + count runs past the
    // instancing index buffer.
    bool drawArraysInstanced(uint32_t primitive, uint32_t first, uint32_t count, uint32_t instances) override;
    bool drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instances) override;
    // Draws count indices of the buffer from first; indexed point lists are refused.
    bool drawRangeElementsInternal(D3D9PrimitiveType type, D3D9IndexBuffer* buffer, uint32_t minimum,
                                   uint32_t maximum, uint32_t count, uint32_t first);
    // The device primitive of an engine primitive code; false for one the
    // device cannot draw (line loops, quads, quad strips).
    static bool devicePrimitive(uint32_t primitive, D3D9PrimitiveType& type);
    // Primitives drawn by n indices or vertices.
    static uint32_t getElementCountForPrimitive(D3D9PrimitiveType type, uint32_t count);

    PResult allocateDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16,
                                   uint32_t indexCount32) override;
    void mapDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16,
                           uint32_t** indices32) override;
    PResult unmapDynamicBuffers(uint32_t set) override;
    // True when the pointer lies in a mapped vertex buffer: it becomes the
    // byte offset in that buffer.
    bool findDynamicVertexBuffer(const void*& pointer, D3D9VertexBuffer*& buffer) const;
    bool findDynamicIndexBuffer(const void* pointer, D3D9IndexBuffer*& buffer, uint32_t& first) const;
    uint32_t getDynamicBufferSize(DynamicKind kind) const { return m_dynamicSizes[kind]; }

    // Binds the data block's data from offset to a device stream: from the
    // dynamic vertex buffer that holds it, else from the block's vertex
    // buffer (9 when it has none; 3 for a stream past the last).
    PResult bindStream(uint32_t stream, PDataBlock* block, uint32_t stride, uint32_t offset,
                       bool instanceData);
    PResult unbindStream(uint32_t stream);
    // The streams bound for the current draw, the most recent first.
    struct BoundStream {
        BoundStream* next = nullptr;
        uint32_t stream = 0;
        uint32_t vertexCount = 0;
        bool instanceData = false;
        bool inUse = false;
    };
    const BoundStream* getBoundStreams() const { return m_activeStreams; }

private:
    void releaseDynamicBuffers();
    // Sets the frequency of every bound stream for an instanced draw (0:
    // back to 1).
    void setInstanceFrequencies(uint32_t instances);

    PCoreD3DVertexDeclarationCache m_declarations;
    uint32_t m_dynamicSizes[kDynamicKindCount] = {};
    D3D9VertexBuffer* m_dynamicVertices[kDynamicSetCount] = {};
    D3D9IndexBuffer* m_dynamicIndices16[kDynamicSetCount] = {};
    D3D9IndexBuffer* m_dynamicIndices32[kDynamicSetCount] = {};
    void* m_dynamicMapped[kDynamicSetCount][kDynamicKindCount] = {};
    BoundStream m_streamNodes[kBoundStreamCount];
    BoundStream* m_activeStreams = nullptr;

private:
    void buildDefaultGroupShaders();
    // Drops this interface's device programs from the built-in and default codes and every shader's passes.
    void releaseShaderBindings();
    void createBuiltinPrograms();
    PResult debugDrawVertices(uint32_t primitive, const void* vertices, uint32_t stride, uint32_t count,
                              const uint32_t* indices, const D3D9VertexElement* elements,
                              const Vector4* colour, const Matrix4* transform);

    PShaderProgramCode* m_nullPixelCode = nullptr;
    PShaderProgramCode* m_group2VertexCode = nullptr;
    PShaderProgramCode* m_group2PixelCode = nullptr;
    PShaderProgramCode* m_debugVertexCode = nullptr;
    PShaderProgramCode* m_debugColourVertexCode = nullptr;
    PShaderProgramCode* m_group1PixelCode = nullptr;
    int32_t m_debugColourIndex = -1;
    int32_t m_debugTransformIndex = -1;
    int32_t m_debugColourTransformIndex = -1;
    D3D9VertexDeclaration* m_textureDebugDeclaration = nullptr;
    D3DXLine* m_debugLine = nullptr;

    void probeDevice();
    void makeInstancingIndices();
    void releaseRecords();

    // --- Textures and render targets ------------------------------------------------------
    void bindTextureTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level);
    void unbindTarget(uint32_t index);
    // Makes the dummy colour target when there is none (under the debug
    // runtime: when it is smaller than width x height).
    void prepareDummyColourSurface(uint32_t width, uint32_t height);
    void releaseTargetSlots();
    void sendSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t value);

    PCoreD3DDeviceBindings m_bindings;
    // Bit i while target slot i (0-3 colour, 4 depth) has a texture bound.
    uint32_t m_renderToTextureMask = 0;
    D3D9Surface* m_dummyColourSurface = nullptr;
    bool m_debugRuntime = false;
    bool m_nullFormatAvailable = false;
    bool m_depthBoundsAvailable = false;
    CGcontext m_cgContext = nullptr;
    // The last viewport set outside render-to-texture, in device pixels.
    int32_t m_windowViewport[4] = {};
    // The size viewports are given in, by which the window's drawable
    // rectangle is scaled.
    uint32_t m_referenceWidth = 0;
    uint32_t m_referenceHeight = 0;
    uint32_t m_clearColour = kClearColourAtConstruction;
    float m_clearDepth = 1.0f;
    uint32_t m_clearStencil = 0;
    FWD3DWindowRecord* m_windowRecord = nullptr;
    D3D9Device* m_device = nullptr;
    D3D9Object* m_direct3D = nullptr;
    D3D9IndexBuffer* m_instancingIndices = nullptr;
    D3D9Caps m_caps;
    PCoreD3DBoundList m_records[kListCount];

    // --- Textures and render targets ------------------------------------------------------
    uint32_t m_samplerStates[PCoreD3DDeviceBindings::kSamplerCount][kSamplerStateCount] = {};
    PRenderTargetSlot m_targets[kTargetSlotCount];
    bool m_traceViewports = false;
};

} // namespace Zaviz
