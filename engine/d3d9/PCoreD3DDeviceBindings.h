// The device bindings a draw asks for (stream sources, sampler textures,
// index buffer, vertex declaration, shaders, shader constants) kept as
// pending values and sent to the device in one step right before the draw.
// A binding whose pending value equals what was last sent is not sent again.
#pragma once

#include <cstdint>

class D3D9BaseTexture;
class D3D9Device;
class D3D9IndexBuffer;
class D3D9PixelShader;
class D3D9VertexBuffer;
class D3D9VertexDeclaration;
class D3D9VertexShader;

namespace Zaviz {

class PCoreD3DDeviceBindings {
public:
    static constexpr uint32_t kStreamCount = 16;
    static constexpr uint32_t kSamplerCount = 16;
    static constexpr uint32_t kRegisterCount = 256;

    struct StreamEntry {
        D3D9VertexBuffer* currentBuffer = nullptr;
        uint32_t currentOffset = 0;
        uint32_t currentStride = 0;
        D3D9VertexBuffer* pendingBuffer = nullptr;
        uint32_t pendingOffset = 0;
        uint32_t pendingStride = 0;
    };

    struct SamplerEntry {
        D3D9BaseTexture* current = nullptr;
        D3D9BaseTexture* pending = nullptr;
    };

    template <typename T> struct Pair {
        T* current = nullptr;
        T* pending = nullptr;
    };

    // Registers of four floats with one dirty bit each. Nothing in the back
    // end writes them yet (parameter uploads go to the device at once), so
    // applying finds them clean.
    struct ConstantShadow {
        float registers[kRegisterCount][4] = {};
        uint32_t dirtyBits[kRegisterCount / 32] = {};
        bool dirty = false;

        // Copies count registers from start and marks them dirty; registers
        // past the last one are dropped.
        void write(uint32_t start, const float* values, uint32_t count);
    };

    // Out-of-range streams and samplers are ignored.
    void setPendingStream(uint32_t stream, D3D9VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    // A null texture unbinds the sampler.
    void setPendingTexture(uint32_t sampler, D3D9BaseTexture* texture);
    void setPendingIndexBuffer(D3D9IndexBuffer* buffer) { m_indexBuffer.pending = buffer; }
    void setPendingVertexDeclaration(D3D9VertexDeclaration* declaration)
    {
        m_declaration.pending = declaration;
    }
    void setPendingVertexShader(D3D9VertexShader* shader) { m_vertexShader.pending = shader; }
    void setPendingPixelShader(D3D9PixelShader* shader) { m_pixelShader.pending = shader; }

    // Sends every pending change: streams (lowest first), samplers, the
    // declaration, the index buffer, the vertex shader, the pixel shader,
    // then each run of dirty vertex and pixel constants with one call.
    void apply(D3D9Device* device);

    uint32_t getStreamDirtyMask() const { return m_streamDirty; }
    uint32_t getTextureDirtyMask() const { return m_textureDirty; }
    const StreamEntry& getStream(uint32_t stream) const { return m_streams[stream]; }
    const SamplerEntry& getSampler(uint32_t sampler) const { return m_samplers[sampler]; }
    D3D9IndexBuffer* getCurrentIndexBuffer() const { return m_indexBuffer.current; }
    D3D9VertexDeclaration* getCurrentVertexDeclaration() const { return m_declaration.current; }
    ConstantShadow& getVertexConstants() { return m_vertexConstants; }
    ConstantShadow& getPixelConstants() { return m_pixelConstants; }

private:
    uint32_t m_streamDirty = 0;
    uint32_t m_textureDirty = 0;
    StreamEntry m_streams[kStreamCount];
    SamplerEntry m_samplers[kSamplerCount];
    Pair<D3D9IndexBuffer> m_indexBuffer;
    Pair<D3D9VertexDeclaration> m_declaration;
    Pair<D3D9VertexShader> m_vertexShader;
    Pair<D3D9PixelShader> m_pixelShader;
    ConstantShadow m_vertexConstants;
    ConstantShadow m_pixelConstants;
};

} // namespace Zaviz
