// A render interface for tests and headless runs: it records every call in
// order, keeps the device records it makes in one list per kind (each with a
// CPU copy of the object's data and the dirty bits of its uploads), keeps
// every draw with the render state it was made under, and a small software
// colour and depth buffer, so that clears, debug draws (rasterised into the
// buffer) and framebuffer reads can be checked without a device. Clears and
// draws while a render-target texture is colour target 0 go into that
// texture's record (level 0 of its face, 8-bit texels of three or four
// channels), upside down as a device draws into a texture, and a draw that
// samples a render-target texture reads its record. Its
// capability word is a constructor argument, so that both the host and the
// device-side stream paths of the render lists can be driven.
#pragma once

#include "engine/core/math/Matrix4.h"
#include "engine/render/PRenderInterface.h"

#include <string>
#include <vector>

namespace qorv::raster {
struct Target;
struct Texture;
} // namespace qorv::raster

namespace Zaviz {

class PRenderInstance;
class PRenderInterfaceBound;
struct PSoftwareDraw;
struct PSoftwareDrawState;

class PRecordingRenderInterface : public PRenderInterface {
public:
    enum RecordKind : uint32_t {
        kTextureRecord,
        kVertexRecord,
        kIndexRecord,
        kInstanceRecord,
        kRecordKindCount
    };

    // A device record: the owner, what its uploads asked for and the owner's
    // data as the last upload copied it.
    struct DeviceRecord : PRenderInterfaceBoundData {
        RecordKind kind = kTextureRecord;
        PRenderInterfaceBound* owner = nullptr;
        uint32_t uploads = 0;
        // Uploads that made the storage again (dirty bit 2).
        uint32_t remakes = 0;
        uint32_t lastDirty = 0;
        // Vertex bytes, index bytes in their format, or texel bytes of every
        // level and face in order.
        std::vector<uint8_t> bytes;
        // The stream count of a vertex record, the index type of an index
        // record, the texel format of a texture.
        uint32_t format = 0;
        // Set while the CPU holds the record mapped.
        bool locked = false;
    };

    struct RenderState {
        bool blend = false;
        uint32_t blendSource = 0;
        uint32_t blendDestination = 0;
        bool depthTest = false;
        uint32_t depthFunction = 0;
        bool depthWrites = true;
        // The cull mode asked for, and the one in force after the switch and
        // the flips.
        uint32_t cullFace = 0;
        uint32_t effectiveCullFace = 0;
        bool colourMask[4] = {true, true, true, true};
        bool alphaTest = false;
        uint32_t alphaFunction = 0;
        uint32_t alphaReference = 0;
        bool stencil = false;
        uint32_t stencilFront[7] = {};
        uint32_t stencilBack[7] = {};
        uint32_t polygonMode = 2;
        float pointSize = 1.0f;
    };

    struct Draw {
        uint32_t primitive = 0;
        uint32_t first = 0;
        uint32_t count = 0;
        // Indices as drawn, widened to 32 bits (empty for non-indexed draws).
        std::vector<uint32_t> indices;
        uint32_t minimum = 0;
        uint32_t maximum = 0;
        uint32_t instances = 1;
        RenderState state;
        PTexture* texture = nullptr;
        PTexture* colourTarget = nullptr;
        int32_t viewport[4] = {};
        int32_t scissor[4] = {};
    };

    // The colour buffer has the given size until a window record or a
    // viewport gives another.
    explicit PRecordingRenderInterface(uint32_t width = 4, uint32_t height = 4, uint32_t capabilities = 0);
    ~PRecordingRenderInterface() override;

    PResult beginRenderPass(PRenderPassScope& scope) override;
    PResult endRenderPass(PRenderPassScope& scope) override;
    PResult setCullingEnabled(bool enable) override;
    PResult setFlipCulling(bool flip) override;
    void terminate() override;

    PRenderInterfaceBoundData* createRenderInstanceData(PRenderInstance* instance) override;
    PRenderInterfaceBoundData* uploadRenderInstanceData(PRenderInstance* instance,
                                                        PRenderInterfaceBoundData* data,
                                                        uint32_t dirty) override;
    PRenderInterfaceBoundData* createIndexBufferBinding(PRenderIndexSource* source) override;
    PRenderInterfaceBoundData* createVertexBufferBinding(PDataBlock* block) override;
    PRenderInterfaceBoundData* createTextureData(PTexture* texture) override;
    PRenderInterfaceBoundData* uploadIndexBuffer(PRenderIndexSource* source, PRenderInterfaceBoundData* data,
                                                 uint32_t dirty) override;
    PRenderInterfaceBoundData* uploadVertexBuffer(PDataBlock* block, PRenderInterfaceBoundData* data,
                                                  uint32_t dirty) override;
    PRenderInterfaceBoundData* uploadTexture(PTexture* texture, PRenderInterfaceBoundData* data,
                                             uint32_t dirty) override;
    void releaseTexture(PRenderInterfaceBoundData* data) override;
    void releaseVertexBuffer(PRenderInterfaceBoundData* data) override;
    void releaseIndexBuffer(PRenderInterfaceBoundData* data) override;
    void releaseRenderInstanceData(PRenderInterfaceBoundData* data) override;

    bool beginScene(uint32_t clearFlags) override;
    bool endScene() override;
    bool clear(uint32_t clearFlags) override;
    void initialize(FWD3DWindowRecord* windowRecord) override;
    PShaderInterface* getShader(PShaderGroup* group) override;
    void bindTexture(PTexture* texture) override;
    PResult setTextureMatrix(const Matrix4& matrix) override;
    PResult reservedTextureOperationA(uint32_t, uint32_t) override;
    PResult reservedTextureOperationB(uint32_t, uint32_t) override;

    void* lockDataBlock(PDataBlock* block) override;
    void* lockIndexSource(PRenderIndexSource* source) override;
    void unlockDataBlock(PDataBlock* block) override;
    void unlockIndexSource(PRenderIndexSource* source) override;
    void* lockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request, uint8_t flags) override;
    void unlockTextureSurface(PTexture* texture, PTextureSurfaceLockRequest& request, uint8_t flags) override;

    bool drawArrays(uint32_t primitive, uint32_t first, uint32_t count) override;
    bool drawElements(uint32_t primitive, uint32_t count, uint32_t indexType, const void* indices) override;
    bool drawIndexSource(PRenderIndexSource* source) override;
    bool drawRangeElements(uint32_t primitive, uint32_t minimum, uint32_t maximum, uint32_t count,
                           uint32_t indexType, const void* indices) override;
    bool drawArraysInstanced(uint32_t primitive, uint32_t first, uint32_t count, uint32_t instances) override;
    bool drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instances) override;

    PShaderContext* createShaderContext(PObject* camera, uint32_t passMask) override;
    bool destroyShaderContext(PShaderContext* context) override;

    PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    PResult setScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    using PRenderInterface::setClearColor;
    PResult setClearColor(float red, float green, float blue, float alpha) override;
    PResult setClearStencil(uint32_t stencil) override;
    PResult setClearDepth(float depth) override;
    PResult setColorTarget(uint32_t index, PTexture* texture, uint32_t face, uint32_t level,
                           uint32_t unused) override;
    PResult getColorTarget(uint32_t index, PRenderTargetReference& target) override;
    PResult setDepthTarget(PTexture* texture, uint32_t face, uint32_t level, uint32_t unused) override;
    PResult getDepthTarget(PRenderTargetReference& target) override;
    PResult copyFramebufferToTexture(PTexture* texture, uint32_t face) override;
    PResult getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow) override;
    PResult getViewportSize(uint32_t& width, uint32_t& height) override;
    PResult readFramebuffer(void* destination) override;

    PResult allocateDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16,
                                   uint32_t indexCount32) override;
    void mapDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16,
                           uint32_t** indices32) override;
    PResult unmapDynamicBuffers(uint32_t set) override;

    PResult reserveStreamSync(uint32_t** word) override;
    uintptr_t allocateStreamOutput(uint32_t size, PRenderIndexSource* source) override;
    PResult releaseStreamOutput(uintptr_t handle) override;
    PResult submitStreamOutput(uintptr_t handle) override;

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
    PResult setDepthBounds(bool enable, float minimum, float maximum) override;

    PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                             const uint32_t* indices, uint32_t count, const Matrix4* transform,
                             uint32_t vertexCount = 0) override;
    PResult debugDrawColoredTextured(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                     const float* textureCoordinates, PTexture* texture,
                                     const uint32_t* indices, uint32_t count,
                                     uint32_t vertexCount = 0) override;
    PResult debugDraw(uint32_t primitive, const Vector4* positions, const Vector4& colour,
                      const uint32_t* indices, uint32_t count, const Matrix4* transform,
                      uint32_t vertexCount = 0) override;
    PResult debugDrawTexture(PTexture* texture, float left, float top, float right, float bottom) override;
    PResult setMarker(const char* text) override;
    PResult beginEvent(const char* text) override;
    PResult endEvent() override;
    PResult beginDrawBatch() override;
    PResult endDrawBatch() override;
    void debugAction() override;

    // The render instance whose streams the ordinary draws read, and the
    // context it is drawn in (the camera's view-projection and the owner
    // node's world matrix place its positions); null ends it. This
    // interface's shaders set it while an instance is bound, so that the
    // draws of a scene are rasterised into the colour buffer.
    void SetDrawInstance(PShaderContext* context, PRenderInstance* instance);
    PRenderInstance* GetDrawInstance() const { return m_drawInstance; }

    // --- What a test reads --------------------------------------------------------
    // Every call, one line each: the operation's name and its arguments
    // (objects by name).
    const std::vector<std::string>& GetCalls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // Adds a line to the calls (the interface's shaders record theirs).
    void RecordCall(const std::string& line) { Log(line); }
    // Number of recorded calls whose line starts with name.
    int32_t CountCalls(const char* name) const;
    // Makes the next operations of this name fail (false, null, or result 9).
    void FailOperation(const char* name) { m_failing = name; }
    // Colour buffer pixel (red, green, blue bytes), y from the top row.
    const uint8_t* GetPixel(uint32_t x, uint32_t y) const;

    void SetCapabilities(uint32_t flags) { m_flags = flags; }
    uint32_t GetRecordCount(RecordKind kind) const { return uint32_t(m_records[kind].size()); }
    // The owner's record on this interface, or null.
    DeviceRecord* FindRecord(const PRenderInterfaceBound* owner) const;
    const std::vector<Draw>& GetDraws() const { return m_draws; }
    void ClearDraws() { m_draws.clear(); }
    const RenderState& GetState() const { return m_state; }
    // The clear colour packed as alpha, red, green, blue from the top byte.
    uint32_t GetClearColourWord() const { return m_clearColourWord; }
    uint32_t GetClearStencil() const { return m_clearStencil; }
    float GetClearDepth() const { return m_clearDepth; }
    // Bytes of each kind of dynamic buffer of a set: vertex, 16-bit, 32-bit.
    uint32_t GetDynamicBufferSize(uint32_t set, uint32_t kind) const;
    bool IsDynamicSetMapped(uint32_t set) const { return set < 2 && m_dynamic[set].mapped; }
    uint32_t GetStreamOutputsReleased() const { return m_streamOutputsReleased; }
    uint32_t GetStreamOutputsSubmitted() const { return m_streamOutputsSubmitted; }
    uint32_t GetOpenEvents() const { return m_openEvents; }

private:
    struct DynamicSet {
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices16;
        std::vector<uint32_t> indices32;
        bool mapped = false;
    };

    void Log(const std::string& line) { m_calls.push_back(line); }
    bool Failing(const char* name) const { return m_failing == name; }
    void ReleaseRecords();
    PRenderInterfaceBoundData* CreateRecord(RecordKind kind, PRenderInterfaceBound* owner,
                                            const char* operation);
    // Unlinks and deletes a record of the kind; false when it is not one.
    bool DeleteRecord(RecordKind kind, PRenderInterfaceBoundData* data, const char* operation);
    void CopyVertexData(PDataBlock* block, DeviceRecord& record);
    void CopyIndexData(PRenderIndexSource* source, DeviceRecord& record);
    void CopyTextureData(PTexture* texture, DeviceRecord& record);
    bool DrawIndexSource(PRenderIndexSource* source, uint32_t instances);
    bool DrawIndexed(uint32_t primitive, uint32_t minimum, uint32_t maximum, uint32_t count,
                     uint32_t indexType, const void* indices, uint32_t instances);
    // Adds a draw with the current state.
    Draw& AddDraw(uint32_t primitive, uint32_t first, uint32_t count, uint32_t instances);
    void UpdateCulling();
    // Size of the image readFramebuffer writes.
    void ReadSize(uint32_t& width, uint32_t& height) const;
    bool AnyTextureTarget() const;
    // Rasterises a debug draw into the current target. Debug draws blend by
    // source alpha, so that transparent texels (the debug font's empty ones)
    // leave the frame alone.
    void DrawDebug(const PSoftwareDraw& draw, bool depthWrites);
    // Draws into the window's colour buffer, or into colour target 0's
    // texture with its rows from the picture's bottom (the projection turned
    // upside down, as a device does into a texture; the cull mode follows,
    // see UpdateCulling). A render-target texture it samples is read from
    // its record; one that is the target itself is not sampled.
    void Rasterise(PSoftwareDraw draw, PSoftwareDrawState state);
    // Colour target 0's texture as the rasteriser draws into it (its
    // record made on first use), with the texture targets' own depth buffer
    // while a depth target is bound; false for another level or texel format.
    bool TextureTarget(qorv::raster::Target& target);
    // A render-target texture's record as the rasteriser samples it (level
    // 0 of face 0); false without a record or for another texel format.
    bool TargetSurface(PTexture* texture, qorv::raster::Texture& surface) const;
    // Rasterises an ordinary draw from the bound instance's streams under
    // the current render state; nothing without an instance or positions.
    void RasteriseDraw(const Draw& draw);

    std::vector<std::string> m_calls;
    std::string m_failing;
    std::vector<uint8_t> m_colour;    // rows top first, 3 bytes a pixel
    std::vector<float> m_depth;       // one value a pixel of m_colour
    std::vector<float> m_targetDepth; // one value a texel of colour target 0's texture
    uint32_t m_width;
    uint32_t m_height;
    uint8_t m_clearColour[3] = {};
    uint32_t m_clearColourWord = 0x80808080u;
    uint32_t m_clearStencil = 0;
    float m_clearDepth = 1.0f;

    std::vector<DeviceRecord*> m_records[kRecordKindCount];
    std::vector<Draw> m_draws;
    RenderState m_state;
    bool m_cullingEnabled = true;
    bool m_flipCulling = false;
    bool m_initialized = false;
    PTexture* m_boundTexture = nullptr;
    PRenderTargetReference m_colourTargets[4];
    PRenderTargetReference m_depthTarget;
    int32_t m_viewport[4] = {};
    int32_t m_windowViewport[4] = {};
    int32_t m_scissor[4] = {};
    DynamicSet m_dynamic[2];
    uint32_t m_streamWord = 0;
    uintptr_t m_nextStreamOutput = 1;
    uint32_t m_streamOutputsReleased = 0;
    uint32_t m_streamOutputsSubmitted = 0;
    uint32_t m_openEvents = 0;
    PRenderInstance* m_drawInstance = nullptr;
    // Object space to clip space for the bound instance.
    Matrix4 m_drawTransform = Matrix4::constructIdentity();
};

} // namespace Zaviz
