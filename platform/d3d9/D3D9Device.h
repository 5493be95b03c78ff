// A Direct3D-9-like device whose resources live in memory. It makes
// surfaces, textures, buffers, declarations and shaders; keeps the render
// and sampler states, bindings (each holding a reference until replaced),
// constants, viewport and scissor; clears, fills, stretches and copies
// pixels; records every call in its recorder (a draw with a snapshot of
// what was bound); and presents the back buffer into a front image. Draws
// are checked, recorded and drawn into render target 0 and the depth
// surface through the software rasteriser (see D3D9DrawRasteriser). Failures of the next Create*,
// Lock or Draw* and a lost device can be injected.
#pragma once

#include "platform/d3d9/D3D9Recorder.h"
#include "platform/d3d9/D3D9States.h"
#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/D3D9SurfaceWrite.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <array>
#include <memory>
#include <vector>

class D3D9BaseTexture;
class D3D9CubeTexture;
class D3D9IndexBuffer;
class D3D9Object;
class D3D9PixelShader;
class D3D9SwapChain;
class D3D9Texture;
class D3D9VertexBuffer;
class D3D9VertexDeclaration;
class D3D9VertexShader;
class D3D9VolumeTexture;

// Receives every presented frame (a real window can show it).
class D3D9PresentSink {
public:
    virtual ~D3D9PresentSink() = default;
    virtual void PresentFrame(const D3D9Surface& frame) = 0;
};

class D3D9Device : public D3D9Unknown {
public:
    static constexpr uint32_t kRenderTargetCount = 4;

    D3D9Device(D3D9Object* direct3D, const D3D9PresentParameters& parameters,
               const D3D9CreationParameters& creation);

    // The Direct3D object that made the device (one reference added).
    D3D9Result GetDirect3D(D3D9Object** direct3D);
    const D3D9PresentParameters& GetPresentParameters() const { return m_parameters; }
    D3D9Result GetCreationParameters(D3D9CreationParameters& parameters) const;
    D3D9Result GetDeviceCaps(D3D9Caps& caps) const;

    // Resources. Each is made with one reference for the caller; formats and
    // usages the adapter refuses fail with NotAvailable.
    D3D9Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             D3D9Format format, D3D9Pool pool, D3D9Texture** texture);
    D3D9Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3D9Format format,
                                 D3D9Pool pool, D3D9CubeTexture** texture);
    D3D9Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                   uint32_t usage, D3D9Format format, D3D9Pool pool,
                                   D3D9VolumeTexture** texture);
    D3D9Result CreateRenderTarget(uint32_t width, uint32_t height, D3D9Format format,
                                  D3D9MultisampleType samples, uint32_t quality, bool lockable,
                                  D3D9Surface** surface);
    // The window's form: multisampled means four samples.
    D3D9Result CreateRenderTarget(uint32_t width, uint32_t height, D3D9Format format, bool multisample,
                                  bool lockable, D3D9Surface** surface);
    D3D9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, D3D9Format format,
                                         D3D9MultisampleType samples, uint32_t quality, bool discard,
                                         D3D9Surface** surface);
    D3D9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, D3D9Format format, bool multisample,
                                         bool discard, D3D9Surface** surface);
    D3D9Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3D9Format format, D3D9Pool pool,
                                           D3D9Surface** surface);
    D3D9Result CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, D3D9Pool pool,
                                  D3D9VertexBuffer** buffer);
    D3D9Result CreateIndexBuffer(uint32_t size, uint32_t usage, D3D9Format format, D3D9Pool pool,
                                 D3D9IndexBuffer** buffer);
    // The elements end with kD3D9DeclEnd.
    D3D9Result CreateVertexDeclaration(const D3D9VertexElement* elements,
                                       D3D9VertexDeclaration** declaration);
    // The code must be a blob of the shader compiler of the matching kind.
    D3D9Result CreateVertexShader(const uint32_t* code, D3D9VertexShader** shader);
    D3D9Result CreatePixelShader(const uint32_t* code, D3D9PixelShader** shader);

    // Each Get answers the object with one reference added for the caller.
    D3D9Result GetBackBuffer(uint32_t index, D3D9Surface** surface);
    D3D9Result GetSwapChain(uint32_t index, D3D9SwapChain** swapChain);
    D3D9Result GetRenderTarget(uint32_t index, D3D9Surface** surface);
    // Setting target 0 also sets the viewport to the whole target.
    D3D9Result SetRenderTarget(uint32_t index, D3D9Surface* surface);
    D3D9Result GetDepthStencilSurface(D3D9Surface** surface);
    D3D9Result SetDepthStencilSurface(D3D9Surface* surface);

    D3D9Result SetViewport(const D3D9Viewport& viewport);
    D3D9Result GetViewport(D3D9Viewport& viewport) const;
    D3D9Result SetScissorRect(const D3D9Rect& rect);
    D3D9Result GetScissorRect(D3D9Rect& rect) const;

    D3D9Result SetRenderState(D3D9RenderState state, uint32_t value);
    D3D9Result GetRenderState(D3D9RenderState state, uint32_t& value) const;
    D3D9Result SetSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t value);
    D3D9Result GetSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t& value) const;
    D3D9Result SetTexture(uint32_t sampler, D3D9BaseTexture* texture);
    D3D9Result GetTexture(uint32_t sampler, D3D9BaseTexture** texture);
    D3D9Result SetStreamSource(uint32_t stream, D3D9VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    D3D9Result GetStreamSource(uint32_t stream, D3D9VertexBuffer** buffer, uint32_t& offset,
                               uint32_t& stride);
    D3D9Result SetStreamSourceFreq(uint32_t stream, uint32_t setting);
    D3D9Result GetStreamSourceFreq(uint32_t stream, uint32_t& setting) const;
    D3D9Result SetIndices(D3D9IndexBuffer* indices);
    D3D9Result GetIndices(D3D9IndexBuffer** indices);
    D3D9Result SetVertexDeclaration(D3D9VertexDeclaration* declaration);
    D3D9Result GetVertexDeclaration(D3D9VertexDeclaration** declaration);
    D3D9Result SetVertexShader(D3D9VertexShader* shader);
    D3D9Result GetVertexShader(D3D9VertexShader** shader);
    D3D9Result SetPixelShader(D3D9PixelShader* shader);
    D3D9Result GetPixelShader(D3D9PixelShader** shader);
    // count registers of four floats from start (256 registers each).
    D3D9Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count);
    D3D9Result GetVertexShaderConstantF(uint32_t start, float* values, uint32_t count) const;
    D3D9Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count);
    D3D9Result GetPixelShaderConstantF(uint32_t start, float* values, uint32_t count) const;

    D3D9Result BeginScene();
    D3D9Result EndScene();
    // Draws must come between BeginScene and EndScene, with a declaration
    // set and every stream it reads bound and large enough.
    D3D9Result DrawPrimitive(D3D9PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    D3D9Result DrawIndexedPrimitive(D3D9PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                    uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);

    // Clears the viewport (cut by the rectangles when given, and by the
    // scissor rectangle while the scissor test is on) of the colour targets,
    // the depth or the stencil, as the flags say.
    D3D9Result Clear(uint32_t rectCount, const D3D9Rect* rects, uint32_t flags, uint32_t argb, float z,
                     uint32_t stencil);
    // Fills a rectangle of a colour surface (the whole surface when null).
    D3D9Result ColorFill(D3D9Surface* surface, const D3D9Rect* rect, uint32_t argb);
    // Copies a rectangle of one surface into a rectangle of another, scaling
    // with the filter (null rectangles mean the whole surface). At equal
    // sizes every filter copies the pixels exactly.
    D3D9Result StretchRect(const D3D9Surface* source, const D3D9Rect* sourceRect, D3D9Surface* destination,
                           const D3D9Rect* destinationRect, D3D9Filter filter);
    // Copies a render target into a system-memory surface of its size and format.
    D3D9Result GetRenderTargetData(D3D9Surface* renderTarget, D3D9Surface* destination);
    // Copies a rectangle of a system-memory surface into a default-pool
    // surface of the same format, at the point (null: the same place).
    D3D9Result UpdateSurface(D3D9Surface* source, const D3D9Rect* sourceRect, D3D9Surface* destination,
                             const D3D9Point* destinationPoint);

    // Copies back buffer 0 into the front image; DeviceLost once the loss
    // was injected (nothing is copied then).
    D3D9Result Present();
    // Ok, DeviceLost, or DeviceNotReset once a lost device may be reset.
    D3D9Result TestCooperativeLevel() const;
    // Makes the back buffers again for the parameters; the device works again.
    D3D9Result Reset(const D3D9PresentParameters& parameters);

    // Settings and observations of the stand-in.
    void InjectDeviceLost() { m_lost = true; }
    void SetPresentSink(D3D9PresentSink* sink) { m_sink = sink; }
    uint32_t GetPresentCount() const { return m_presentCount; }
    const D3D9Surface* GetFrontBuffer() const { return m_front; }
    D3D9Recorder& GetRecorder() { return *m_recorder; }
    const D3D9Recorder& GetRecorder() const { return *m_recorder; }
    // The next call of the kind fails.
    void FailNext(D3D9Fault fault) { m_recorder->FailNext(fault); }
    bool IsInScene() const { return m_inScene; }

protected:
    ~D3D9Device() override;

private:
    void MakeBackBuffers();
    void ReleaseBackBuffers();
    void ResetStates();
    // Records the call and takes a pending Create failure.
    bool CreateFails(const char* name, std::vector<uint64_t> args);
    D3D9Result CheckFormat(uint32_t usage, D3D9ResourceType type, D3D9Format format) const;
    D3D9Result CheckDraw(uint32_t vertexEnd, bool indexed, uint32_t indexEnd);
    void RecordDraw(const char* name, std::vector<uint64_t> args, D3D9DrawRecord draw);
    D3D9Result SetConstants(const char* name, std::vector<std::array<float, 4>>& registers,
                            std::vector<D3D9ConstantWrite>& pending, uint32_t start, const float* values,
                            uint32_t count);

    std::shared_ptr<D3D9Recorder> m_recorder;
    D3D9PresentParameters m_parameters;
    D3D9CreationParameters m_creation;
    D3D9Object* m_direct3D;
    std::vector<D3D9Surface*> m_backBuffers;
    D3D9Surface* m_front = nullptr;
    D3D9Surface* m_renderTargets[kRenderTargetCount] = {};
    D3D9Surface* m_depthStencil = nullptr;
    D3D9PresentSink* m_sink = nullptr;
    uint32_t m_presentCount = 0;
    bool m_lost = false;
    bool m_inScene = false;

    std::array<uint32_t, kD3D9RenderStateLimit> m_renderStates = {};
    std::array<std::array<uint32_t, kD3D9SamplerStateLimit>, kD3D9SamplerCount> m_samplerStates = {};
    std::array<D3D9BaseTexture*, kD3D9SamplerCount> m_textures = {};
    std::array<D3D9StreamBinding, kD3D9StreamCount> m_streams = {};
    D3D9IndexBuffer* m_indices = nullptr;
    D3D9VertexDeclaration* m_declaration = nullptr;
    D3D9VertexShader* m_vertexShader = nullptr;
    D3D9PixelShader* m_pixelShader = nullptr;
    std::vector<std::array<float, 4>> m_vertexConstants;
    std::vector<std::array<float, 4>> m_pixelConstants;
    std::vector<D3D9ConstantWrite> m_pendingVertexConstants;
    std::vector<D3D9ConstantWrite> m_pendingPixelConstants;
    D3D9Viewport m_viewport;
    D3D9Rect m_scissor;
    // Clears, fills and copies remembered so that repeating one is skipped,
    // and the buffers they use, kept between calls.
    D3D9WriteMemory m_writes;
    std::vector<D3D9Rect> m_fillRects;
    std::vector<uint32_t> m_writeKey;
    std::vector<uint8_t> m_rowScratch;
};
