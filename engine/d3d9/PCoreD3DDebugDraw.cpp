// Development overlays drawn from plain arrays with the built-in programs:
// each draw makes a temporary vertex buffer (and index buffer and
// declaration), draws, and puts back the render states it changed. Also the
// profiler markers and events.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math/Matrix4.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderProgram.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Perf.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "platform/d3d9/D3DXLine.h"

namespace Zaviz {

namespace {

constexpr uint32_t kBlendFactorSourceAlpha = PRenderInterface::kBlendSourceAlpha;
constexpr uint32_t kBlendFactorInverseSourceAlpha = PRenderInterface::kBlendOneMinusSourceAlpha;

// Every element reads from stream 0, since these draws interleave their data in one buffer; the
// value-initialised struct leaves any field not set here at zero.
D3D9VertexElement element(uint16_t offset, D3D9DeclType type, D3D9DeclUsage usage, uint8_t usageIndex = 0)
{
    D3D9VertexElement e = {};
    e.stream = 0;
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    e.usageIndex = usageIndex;
    return e;
}

// A temporary device buffer holding the bytes; null when none can be made.
D3D9VertexBuffer* makeVertexBuffer(D3D9Device* device, const void* bytes, uint32_t size)
{
    // The caller owns the one reference returned and must release it after the draw. A size of
    // zero is refused before the device is asked, so an empty draw ends here with null.
    D3D9VertexBuffer* buffer = nullptr;
    if (!device || size == 0 ||
        device->CreateVertexBuffer(size, D3D9Usage::WriteOnly, 0, D3D9Pool::Managed, &buffer) !=
            D3D9Result::Ok ||
        !buffer)
        return nullptr;
    void* data = nullptr;
    // Offset 0 with size 0 locks the entire buffer, so the copy below may fill all of it. When the
    // lock fails the new buffer is released here, because the caller gets only null and could not
    // free it.
    if (buffer->Lock(0, 0, &data, 0) != D3D9Result::Ok || !data) {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(data, bytes, size);
    buffer->Unlock();
    return buffer;
}

// The indices in a temporary 32-bit index buffer and the vertex count they
// reach; 9 when the buffer cannot be made.
PResult makeIndexBuffer(D3D9Device* device, const uint32_t* indices, uint32_t count, D3D9IndexBuffer** buffer,
                        uint32_t* vertexCount)
{
    *buffer = nullptr;
    if (device->CreateIndexBuffer(count * 4, D3D9Usage::WriteOnly, D3D9Format::Index32, D3D9Pool::Managed,
                                  buffer) != D3D9Result::Ok ||
        !*buffer)
        return P_SYSTEM_ERROR;
    // The copy goes straight into device memory, so the caller's index array need not outlive this
    // call.
    void* data = nullptr;
    // Clearing the out pointer after the release keeps a caller from releasing the same buffer
    // again. The vertex count is written only on success.
    if ((*buffer)->Lock(0, 0, &data, 0) != D3D9Result::Ok || !data) {
        (*buffer)->Release();
        *buffer = nullptr;
        return P_SYSTEM_ERROR;
    }
    std::memcpy(data, indices, size_t(count) * 4);
    (*buffer)->Unlock();
    // Indices 0, 1, 2, 0, 2, 5 give a largest index of 5 and so a vertex count of 6, although
    // vertices 3 and 4 are not referenced. The buffer must hold everything from vertex 0 up to the
    // largest index.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = std::max(largest, indices[i]);
    *vertexCount = largest + 1;
    return P_OK;
}

// Each byte becomes one 16-bit unit, with no decoding of multi-byte text. The cast to unsigned
// char stops sign extension where char is signed: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
std::u16string widen(const char* text)
{
    std::u16string wide;
    for (const char* c = text; *c; ++c)
        wide.push_back(char16_t(static_cast<unsigned char>(*c)));
    return wide;
}

// Clamping comes first because converting an out-of-range float to uint8_t is undefined. The
// fraction is cut off, not rounded: 0.5 gives 127.5 and then 127, while 2.0 gives 255.
uint8_t channel(float value)
{
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

} // namespace

// Shared path of debugDraw and debugDrawColored: it uploads the arrays to temporary buffers, binds
// the vertices to stream 0, leaves programs and the draw call to debugDrawInternal, then unbinds
// and frees. A non-null colour means one constant colour for the draw; null means the vertices
// carry their own. With indices, count is the number of indices, otherwise the number of vertices.
PResult PCoreD3DRenderInterface::debugDrawVertices(uint32_t primitive, const void* vertices, uint32_t stride,
                                                   uint32_t count, const uint32_t* indices,
                                                   const D3D9VertexElement* elements, const Vector4* colour,
                                                   const Matrix4* transform)
{
    if (!m_device)
        return P_SYSTEM_ERROR;
    // The device has no quads: unindexed quads (the profiler's bars) are
    // drawn as two triangles each, the vertices past the last whole quad
    // left out.
    std::vector<uint32_t> quadIndices;
    if (primitive == PPrimitiveType::kQuads && !indices) {
        // With count 10 the bases are 0 and 4, giving 12 indices; the second quad adds 4, 5, 6, 4,
        // 6, 7. Vertices 8 and 9 form no whole quad and are dropped. Both triangles of a quad
        // share the diagonal from its first to its third corner.
        for (uint32_t base = 0; base + 4 <= count; base += 4)
            quadIndices.insert(quadIndices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        // Fewer than four vertices make no quad, which counts as a successful draw of nothing.
        if (quadIndices.empty())
            return P_OK;
        // From here the draw is an ordinary indexed triangle list. quadIndices is declared outside
        // this block because indices now points into it and is read below.
        primitive = PPrimitiveType::kTriangles;
        indices = quadIndices.data();
        count = uint32_t(quadIndices.size());
    }
    D3D9IndexBuffer* indexBuffer = nullptr;
    // Without indices all count vertices are uploaded. With them makeIndexBuffer replaces this by
    // the largest index plus one, so for the ten-vertex quad case only 8 vertices are copied.
    uint32_t vertexCount = count;
    if (indices && makeIndexBuffer(m_device, indices, count, &indexBuffer, &vertexCount) != P_OK)
        return P_SYSTEM_ERROR;
    D3D9VertexBuffer* buffer = makeVertexBuffer(m_device, vertices, vertexCount * stride);
    if (!buffer) {
        // debugDrawInternal normally releases the index buffer, but it is not reached on this
        // path, so it has to be freed here.
        if (indexBuffer)
            indexBuffer->Release();
        return P_SYSTEM_ERROR;
    }
    m_bindings.setPendingStream(0, buffer, 0, stride);
    // Ownership of the index buffer passes to debugDrawInternal, which releases it on its error
    // path as well. The vertex buffer stays owned here.
    const PResult result =
        debugDrawInternal(primitive, elements, indexBuffer, vertexCount, count, colour, transform);
    // The bindings hold plain pointers without a reference, so the stream is cleared and the
    // change sent before the release. Otherwise a later buffer at the same address could compare
    // equal to the stale current entry and never be sent to the device.
    m_bindings.setPendingStream(0, nullptr, 0, 0);
    m_bindings.apply(m_device);
    buffer->Release();
    return result;
}

// Draws positions in a single colour, which reaches the vertex program as a constant and not as
// vertex data. The pass state is copied before the draw and put back after it, whatever result the
// draw gives.
PResult PCoreD3DRenderInterface::debugDraw(uint32_t primitive, const Vector4* positions,
                                           const Vector4& colour, const uint32_t* indices, uint32_t count,
                                           const Matrix4* transform, uint32_t vertexCount)
{
    if (!positions)
        return P_NULL_POINTER;
    const D3D9VertexElement elements[] = {element(0, D3D9DeclType::Float4, D3D9DeclUsage::Position),
                                          kD3D9DeclEnd};
    // Vertices past the positions given are never read: the vertex buffer
    // takes the vertices up to the largest index, which stays below the
    // arrays' vertex count.
    uint32_t held = 0;
    if (checkDebugDrawVertices(indices, count, vertexCount, &held) != P_OK)
        return P_INVALID_ARGUMENT;
    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    // Any alpha other than exactly 1 counts as translucent. Such a draw blends over what is there
    // and leaves the depth buffer unwritten, so it does not hide things drawn behind it later.
    const bool blend = colour.w != 1.0f;
    // This must be a copy taken before the setters run, since it is what the blend and depth-write
    // states are restored from.
    const PCoreD3DPassState saved = cache.getSent();
    // The setters below also write the default block that passes return
    // to: it is put back with the states sent.
    const PCoreD3DPassState savedDefault = cache.getDefaultState();
    if (blend) {
        cache.setDepthWrite(false);
        cache.setBlend(true, kBlendFactorSourceAlpha, kBlendFactorInverseSourceAlpha, kBlendFactorSourceAlpha,
                       kBlendFactorInverseSourceAlpha);
    }
    // The stride of 16 is the four floats of one position, matching the single Float4 element
    // above.
    const PResult result =
        debugDrawVertices(primitive, positions, 16, count, indices, elements, &colour, transform);
    if (blend)
        cache.applyPassState(saved, PCoreD3DDeviceStateCache::kBlend | PCoreD3DDeviceStateCache::kDepthWrite);
    cache.getDefaultState() = savedDefault;
    return result;
}

// Draws with one colour per vertex. Positions and colours come as separate arrays and are
// interleaved first, because the declaration reads both from stream 0.
PResult PCoreD3DRenderInterface::debugDrawColored(uint32_t primitive, const Vector4* positions,
                                                  const Vector4* colours, const uint32_t* indices,
                                                  uint32_t count, const Matrix4* transform,
                                                  uint32_t vertexCount)
{
    if (!positions || !colours)
        return P_NULL_POINTER;
    // The number of vertices to read from both arrays; nothing past it is touched when
    // interleaving.
    uint32_t held = 0;
    if (checkDebugDrawVertices(indices, count, vertexCount, &held) != P_OK)
        return P_INVALID_ARGUMENT;
    std::unique_ptr<Vector4[]> vertices(new (std::nothrow) Vector4[size_t(held) * 2]);
    if (!vertices)
        return P_OUT_OF_MEMORY;
    // Vertex i takes two consecutive Vector4 slots, position then colour. Vertex 3 fills slots 6
    // and 7, which start at byte 96, that is 3 times the stride of 32 passed below.
    for (uint32_t i = 0; i < held; ++i) {
        vertices[2 * i] = positions[i];
        vertices[2 * i + 1] = colours[i];
    }
    const D3D9VertexElement elements[] = {element(0, D3D9DeclType::Float4, D3D9DeclUsage::Position),
                                          element(16, D3D9DeclType::Float4, D3D9DeclUsage::Color),
                                          kD3D9DeclEnd};
    // The null colour makes debugDrawInternal pick the program that reads colours from the
    // vertices. The interleaved array is copied into a device buffer during the call, so it can be
    // freed on return.
    return debugDrawVertices(primitive, vertices.get(), 32, count, indices, elements, nullptr, transform);
}

// Sets declaration, programs and constants, then issues the draw. Stream 0 must already be pending
// with a matching stride, and the caller must send the bindings afterwards, because the
// declaration and index buffer are only cleared as pending here. Takes over the index buffer and
// releases it on every path.
PResult PCoreD3DRenderInterface::debugDrawInternal(uint32_t primitive, const D3D9VertexElement* elements,
                                                   D3D9IndexBuffer* indexBuffer, uint32_t vertexCount,
                                                   uint32_t count, const Vector4* colour,
                                                   const Matrix4* transform)
{
    D3D9PrimitiveType type;
    if (!devicePrimitive(primitive, type)) {
        printf("PCoreD3DRenderInterface::debugDrawInternal: Unsupported primitive type %d\n", int(primitive));
        if (indexBuffer)
            indexBuffer->Release();
        return P_INVALID_ARGUMENT;
    }
    D3D9VertexDeclaration* declaration = nullptr;
    m_device->CreateVertexDeclaration(elements, &declaration);
    m_bindings.setPendingVertexDeclaration(declaration);
    // Both kinds of draw share one pixel program; only the vertex program depends on where the
    // colour comes from.
    PShaderProgramCode* vertexCode = colour ? m_debugVertexCode : m_debugColourVertexCode;
    auto* vertex =
        dynamic_cast<PCoreD3DCgVertexBinding*>(PCoreD3DShader::findOrCreateBinding(this, vertexCode));
    auto* pixel =
        dynamic_cast<PCoreD3DCgPixelBinding*>(PCoreD3DShader::findOrCreateBinding(this, m_group1PixelCode));
    // A code without a Cg binding of the expected kind leaves null as the pending shader, so no
    // program of an earlier draw stays selected.
    m_bindings.setPendingVertexShader(vertex ? vertex->getShader() : nullptr);
    m_bindings.setPendingPixelShader(pixel ? pixel->getShader() : nullptr);
    // A missing transform is sent as identity, so the constant does not keep the matrix of an
    // earlier draw.
    const Matrix4 matrix = transform ? *transform : Matrix4::constructIdentity();
    if (vertex && colour) {
        // A negative index means there is no such parameter to set. It has to be tested before the
        // cast, which would turn -1 into a huge unsigned index.
        if (m_debugColourIndex >= 0)
            vertex->setVector(uint32_t(m_debugColourIndex), this, *colour);
        if (m_debugTransformIndex >= 0)
            vertex->setMatrix(uint32_t(m_debugTransformIndex), this, matrix);
    } else if (vertex && m_debugColourTransformIndex >= 0) {
        vertex->setMatrix(uint32_t(m_debugColourTransformIndex), this, matrix);
    }
    // The device counts primitives, not vertices or indices: a triangle list with 12 indices is 4
    // primitives.
    const uint32_t primitives = getElementCountForPrimitive(type, count);
    if (indexBuffer) {
        m_bindings.setPendingIndexBuffer(indexBuffer);
        // Bindings are only pending until this call, so it has to come after all the settings
        // above and directly before the draw.
        applyDeviceStates();
        // The zeros are base vertex, lowest index and first index. vertexCount gives the range of
        // vertices the indices may reach, and primitives says how much is drawn.
        m_device->DrawIndexedPrimitive(type, 0, 0, vertexCount, 0, primitives);
        m_bindings.setPendingIndexBuffer(nullptr);
        indexBuffer->Release();
    } else {
        applyDeviceStates();
        m_device->DrawPrimitive(type, 0, primitives);
    }
    m_bindings.setPendingVertexDeclaration(nullptr);
    if (declaration)
        declaration->Release();
    return P_OK;
}

// Does its own upload and draw instead of using debugDrawVertices, as it needs a third vertex
// element, a texture and the programs of default shader group 3. It takes no transform, sets no
// constants and does not split quads into triangles.
PResult PCoreD3DRenderInterface::debugDrawColoredTextured(uint32_t primitive, const Vector4* positions,
                                                          const Vector4* colours,
                                                          const float* textureCoordinates, PTexture* texture,
                                                          const uint32_t* indices, uint32_t count,
                                                          uint32_t vertexCount)
{
    if (!positions || !colours || !textureCoordinates)
        return P_NULL_POINTER;
    if (!m_device)
        return P_SYSTEM_ERROR;
    uint32_t held = 0;
    if (checkDebugDrawVertices(indices, count, vertexCount, &held) != P_OK)
        return P_INVALID_ARGUMENT;
    // The primitive type is checked before anything is allocated, so this return has nothing to
    // free.
    D3D9PrimitiveType type;
    if (!devicePrimitive(primitive, type)) {
        printf("PCoreD3DRenderInterface::debugDrawColoredTextured: Unsupported primitive type %d\n",
               int(primitive));
        return P_INVALID_ARGUMENT;
    }
    struct Vertex {
        float position[4];
        float colour[4];
        float uv[2];
    };
    // Ties the struct to the declaration below: offsets 0, 16 and 32 plus two floats make 40
    // bytes, with no padding. The same size serves as the stream's stride.
    static_assert(sizeof(Vertex) == 40);
    std::unique_ptr<Vertex[]> vertices(new (std::nothrow) Vertex[held ? held : 1]);
    if (!vertices)
        return P_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < held; ++i) {
        const Vector4& p = positions[i];
        const Vector4& c = colours[i];
        vertices[i] = Vertex{{p.x, p.y, p.z, p.w}, {c.x, c.y, c.z, c.w}, {0, 0}};
        // Texture coordinates are packed as pairs of floats, so vertex 3 reads entries 6 and 7.
        vertices[i].uv[0] = textureCoordinates[2 * i];
        vertices[i].uv[1] = textureCoordinates[2 * i + 1];
    }
    D3D9IndexBuffer* indexBuffer = nullptr;
    // The index buffer comes first because it settles how many of the interleaved vertices have to
    // be uploaded.
    uint32_t bufferVertices = count;
    if (indices && makeIndexBuffer(m_device, indices, count, &indexBuffer, &bufferVertices) != P_OK)
        return P_SYSTEM_ERROR;
    D3D9VertexBuffer* buffer =
        makeVertexBuffer(m_device, vertices.get(), bufferVertices * uint32_t(sizeof(Vertex)));
    if (!buffer) {
        if (indexBuffer)
            indexBuffer->Release();
        return P_SYSTEM_ERROR;
    }
    // No path returns early after this point, so the states changed below are restored by the end
    // of the function.
    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    const PCoreD3DPassState saved = cache.getSent();
    // The setters below also write the default block that passes return
    // to: it is put back with the states sent.
    const PCoreD3DPassState savedDefault = cache.getDefaultState();
    // With the depth test off, the overlay shows on top of whatever the scene has already drawn.
    cache.setDepthTest(false, 1);
    cache.setCullFace(0);

    const D3D9VertexElement elements[] = {element(0, D3D9DeclType::Float4, D3D9DeclUsage::Position),
                                          element(16, D3D9DeclType::Float4, D3D9DeclUsage::Color),
                                          element(32, D3D9DeclType::Float2, D3D9DeclUsage::TexCoord),
                                          kD3D9DeclEnd};
    D3D9VertexDeclaration* declaration = nullptr;
    m_device->CreateVertexDeclaration(elements, &declaration);
    m_bindings.setPendingVertexDeclaration(declaration);
    // A missing group, pass or program gives a null code here instead of being dereferenced.
    const PShaderGroup* group = PShaderGroup::getDefaultShaderGroup(3);
    const PShaderGroupPass* pass = group ? group->getPass(0) : nullptr;
    PShaderProgramCode* vertexCode = pass && pass->vertexProgram ? pass->vertexProgram->getCode(0) : nullptr;
    PShaderProgramCode* pixelCode =
        pass && pass->fragmentProgram ? pass->fragmentProgram->getCode(0) : nullptr;
    auto* vertex =
        dynamic_cast<PCoreD3DCgVertexBinding*>(PCoreD3DShader::findOrCreateBinding(this, vertexCode));
    auto* pixel = dynamic_cast<PCoreD3DCgPixelBinding*>(PCoreD3DShader::findOrCreateBinding(this, pixelCode));
    m_bindings.setPendingVertexShader(vertex ? vertex->getShader() : nullptr);
    m_bindings.setPendingPixelShader(pixel ? pixel->getShader() : nullptr);
    setTexture(texture, 0);
    m_bindings.setPendingStream(0, buffer, 0, uint32_t(sizeof(Vertex)));
    const uint32_t primitives = getElementCountForPrimitive(type, count);
    if (indexBuffer) {
        m_bindings.setPendingIndexBuffer(indexBuffer);
        applyDeviceStates();
        m_device->DrawIndexedPrimitive(type, 0, 0, bufferVertices, 0, primitives);
        m_bindings.setPendingIndexBuffer(nullptr);
        indexBuffer->Release();
    } else {
        applyDeviceStates();
        m_device->DrawPrimitive(type, 0, primitives);
    }
    // Texture, stream and declaration are cleared and sent to the device before the releases
    // below, so the bindings do not go on comparing against freed objects.
    setTexture(nullptr, 0);
    m_bindings.setPendingStream(0, nullptr, 0, 0);
    m_bindings.setPendingVertexDeclaration(nullptr);
    applyDeviceStates();
    if (declaration)
        declaration->Release();
    buffer->Release();
    // Only the two groups of states changed above are put back on the device; the default block is
    // then restored as a whole.
    cache.applyPassState(saved, PCoreD3DDeviceStateCache::kCull | PCoreD3DDeviceStateCache::kDepthTest);
    cache.getDefaultState() = savedDefault;
    return P_OK;
}

// Draws a texture over a rectangle given in fractions of the target, using a four-vertex strip and
// the group 2 programs.
PResult PCoreD3DRenderInterface::debugDrawTexture(PTexture* texture, float left, float top, float right,
                                                  float bottom)
{
    if (!m_device)
        return P_UNSUPPORTED;
    // Maps the range 0 to 1 onto clip space from -1 to 1: a left of 0.25 becomes -0.5, and a right
    // of 1 stays 1.
    const float l = 2 * left - 1, t = 2 * top - 1, r = 2 * right - 1, b = 2 * bottom - 1;
    // Each row is x, y, z, w, u, v. The order left-top, left-bottom, right-top, right-bottom is
    // what a strip needs for its two triangles to cover the rectangle.
    const float vertices[4][6] = {
        {l, t, 1, 1, 0, 0}, {l, b, 1, 1, 0, 1}, {r, t, 1, 1, 1, 0}, {r, b, 1, 1, 1, 1}};
    D3D9VertexBuffer* buffer = makeVertexBuffer(m_device, vertices, sizeof(vertices));
    if (!buffer)
        return P_UNSUPPORTED;
    // Made on first use and kept in the member, unlike the declarations of the other draws, so it
    // is not released at the end.
    if (!m_textureDebugDeclaration) {
        const D3D9VertexElement elements[] = {element(0, D3D9DeclType::Float4, D3D9DeclUsage::Position),
                                              element(16, D3D9DeclType::Float2, D3D9DeclUsage::TexCoord),
                                              kD3D9DeclEnd};
        m_device->CreateVertexDeclaration(elements, &m_textureDebugDeclaration);
    }
    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    const PCoreD3DPassState saved = cache.getSent();
    // The setters below also write the default block that passes return
    // to: it is put back with the states sent.
    const PCoreD3DPassState savedDefault = cache.getDefaultState();
    cache.setDepthTest(false, 1);
    cache.setCullFace(0);
    auto* vertex =
        dynamic_cast<PCoreD3DCgVertexBinding*>(PCoreD3DShader::findOrCreateBinding(this, m_group2VertexCode));
    auto* pixel =
        dynamic_cast<PCoreD3DCgPixelBinding*>(PCoreD3DShader::findOrCreateBinding(this, m_group2PixelCode));
    m_bindings.setPendingVertexShader(vertex ? vertex->getShader() : nullptr);
    m_bindings.setPendingPixelShader(pixel ? pixel->getShader() : nullptr);
    m_bindings.setPendingVertexDeclaration(m_textureDebugDeclaration);
    setTexture(texture, 0);
    // The stride of 24 is six floats: four of position and two of texture coordinates.
    m_bindings.setPendingStream(0, buffer, 0, 24);
    applyDeviceStates();
    m_device->DrawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2);
    setTexture(nullptr, 0);
    m_bindings.setPendingVertexDeclaration(nullptr);
    m_bindings.setPendingStream(0, nullptr, 0, 0);
    // Sends the cleared texture, stream and declaration before the temporary buffer is released.
    applyDeviceStates();
    buffer->Release();
    cache.applyPassState(saved, PCoreD3DDeviceStateCache::kCull | PCoreD3DDeviceStateCache::kDepthTest);
    cache.getDefaultState() = savedDefault;
    return P_UNSUPPORTED;
}

// Draws a connected line strip through the points with the D3DX line helper, which does not go
// through m_bindings here. A null device or null points draw nothing and still report success.
PResult PCoreD3DRenderInterface::debugDrawLines2D(const float* points, uint32_t count, const Vector4& colour,
                                                  uint32_t, uint32_t, uint32_t)
{
    if (!m_device || !points)
        return P_OK;
    // The line object is created on first use and kept. After a failure the pointer is reset to
    // null, so the next call tries again.
    if (!m_debugLine && D3DXCreateLine(m_device, &m_debugLine) != D3D9Result::Ok)
        m_debugLine = nullptr;
    if (!m_debugLine)
        return P_OK;
    // Packs alpha, red, green, blue from the high byte down: red 1, green 0.5, blue 0, alpha 1
    // gives 0xFFFF7F00.
    const uint32_t argb = uint32_t(channel(colour.w)) << 24 | uint32_t(channel(colour.x)) << 16 |
                          uint32_t(channel(colour.y)) << 8 | channel(colour.z);
    // Points past the limit are dropped; the clamp also keeps the loop inside the fixed array.
    count = std::min(count, kDebugLinePointLimit);
    // One static array serves every call, so two threads must not draw lines at the same time.
    static D3DXVector2 s_points[kDebugLinePointLimit];
    for (uint32_t i = 0; i < count; ++i) {
        // Each point takes four floats in the input, of which only the first two are used: point 2
        // reads entries 8 and 9.
        s_points[i].x = points[4 * i];
        s_points[i].y = points[4 * i + 1];
    }
    m_debugLine->Begin();
    m_debugLine->Draw(s_points, count, argb);
    m_debugLine->End();
    return P_OK;
}

PResult PCoreD3DRenderInterface::setMarker(const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    // The wide string is a local that has to live until the call has read it, hence the named
    // variable.
    const std::u16string wide = widen(text);
    D3DPERF_SetMarker(kMarkerColour, wide.c_str());
    return P_OK;
}

// Opens a nested profiler range that a later endEvent closes, so calls must be paired. The runtime
// reports a nesting level, and a negative one is turned into an error.
PResult PCoreD3DRenderInterface::beginEvent(const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    const std::u16string wide = widen(text);
    return D3DPERF_BeginEvent(kMarkerColour, wide.c_str()) < 0 ? P_SYSTEM_ERROR : P_OK;
}

PResult PCoreD3DRenderInterface::endEvent()
{
    return D3DPERF_EndEvent() < 0 ? P_SYSTEM_ERROR : P_OK;
}

} // namespace Zaviz
