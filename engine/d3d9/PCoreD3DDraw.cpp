// Draws of the Direct3D render interface: the primitive translation, quads
// drawn as triangle pairs, index arrays found in the dynamic buffers or
// copied into a buffer for one draw, index sources, non-indexed instancing
// through the 0..65535 index buffer, and the dynamic streaming buffers with
// the look-ups that tell which of them a CPU pointer lies in.
#include <algorithm>
#include <cstring>

#include "engine/core/diagnostics/PPrint.h"
#include "engine/d3d9/PCoreD3DIndexBufferBinding.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DVertexBufferBinding.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"

namespace Zaviz {

namespace {

// Indices of the instancing buffer; a draw may read no further.
constexpr uint32_t kInstancedIndexCount = PRenderInterface::kInstancedVertexLimit;
// One less than the buffer holds, so kInstancedIndexCount - count in drawArraysInstanced is at
// least 1 and cannot wrap. For count 600 the last allowed first is 64936, which ends exactly at
// index 65535.
constexpr uint32_t kInstancedCountLimit = kInstancedIndexCount - 1;

// The half-open range [mapped, mapped + bytes) holds the pointer.
bool inMappedRange(const void* mapped, uint32_t bytes, const void* pointer)
{
    // A null mapped address stands for a buffer that is not mapped, and a null pointer matches
    // nothing, so a caller without CPU data falls through to its other path.
    if (!mapped || !pointer)
        return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    // The lower bound is tested first so that the subtraction cannot wrap, and the distance is
    // compared instead of start + bytes, which could overflow near the top of the address space.
    // With start 0x1000 and 16 bytes, 0x100F is inside and 0x1010 is not; a size of 0 holds
    // nothing.
    return at >= start && at - start < bytes;
}

// An index buffer for one draw, released when it goes.
struct TemporaryIndexBuffer {
    // Covers the early returns between creating the buffer and drawing from it, such as a failed
    // Lock. The pointer is null until a create call fills it, hence the test.
    ~TemporaryIndexBuffer()
    {
        if (buffer)
            buffer->Release();
    }
    D3D9IndexBuffer* buffer = nullptr;
};

} // namespace

// Quads have no device type and end in the default case: drawArrays turns them into triangles
// before it asks here, while the indexed and instanced draws refuse them. On false, type is left
// as it was.
bool PCoreD3DRenderInterface::devicePrimitive(uint32_t primitive, D3D9PrimitiveType& type)
{
    switch (primitive) {
    case PPrimitiveType::kPoints:
    case PPrimitiveType::kPointSprite:
        type = D3D9PrimitiveType::PointList;
        return true;
    case PPrimitiveType::kLines:
        type = D3D9PrimitiveType::LineList;
        return true;
    case PPrimitiveType::kLineStrip:
        type = D3D9PrimitiveType::LineStrip;
        return true;
    case PPrimitiveType::kTriangles:
        type = D3D9PrimitiveType::TriangleList;
        return true;
    case PPrimitiveType::kTriangleStrip:
        type = D3D9PrimitiveType::TriangleStrip;
        return true;
    case PPrimitiveType::kTriangleFan:
        type = D3D9PrimitiveType::TriangleFan;
        return true;
    default:
        return false;
    }
}

// Direct3D counts primitives where the callers count vertices or indices. For a count of 7 a
// triangle list gives 2, with one vertex unused, a strip or fan 5 and a line strip 6. The tests on
// small counts keep the unsigned subtraction from wrapping to a huge number.
uint32_t PCoreD3DRenderInterface::getElementCountForPrimitive(D3D9PrimitiveType type, uint32_t count)
{
    switch (type) {
    case D3D9PrimitiveType::PointList:
        return count;
    case D3D9PrimitiveType::LineList:
        return count / 2;
    case D3D9PrimitiveType::LineStrip:
        return count > 0 ? count - 1 : 0;
    case D3D9PrimitiveType::TriangleList:
        return count / 3;
    case D3D9PrimitiveType::TriangleStrip:
    case D3D9PrimitiveType::TriangleFan:
        return count > 2 ? count - 2 : 0;
    }
    // Reached just for a value outside the types above; the count then goes back unchanged.
    const uint32_t code = static_cast<uint32_t>(type);
    printf("getElementCountForPrimitive: Unknown index type (%d 0x%08x) used\n", static_cast<int32_t>(code),
           code);
    return count;
}

bool PCoreD3DRenderInterface::drawArrays(uint32_t primitive, uint32_t first, uint32_t count)
{
    // Tested before the device, so an empty draw succeeds even without one.
    if (count == 0)
        return true;
    if (!m_device)
        return false;
    D3D9PrimitiveType type = D3D9PrimitiveType::TriangleList;
    if (primitive == PPrimitiveType::kQuads) {
        // Each whole quad of four vertices becomes two triangles; vertices
        // past the last whole quad are not drawn.
        const uint32_t quads = count / 4;
        // A quad takes six 32-bit indices, 24 bytes, so the bound keeps quads * 24 within 32 bits.
        // One to three vertices make no whole quad and fail here, unlike a count of 0.
        if (quads == 0 || quads > 0xFFFFFFFFu / 24)
            return false;
        TemporaryIndexBuffer temporary;
        if (m_device->CreateIndexBuffer(quads * 24, D3D9Usage::WriteOnly, D3D9Format::Index32,
                                        D3D9Pool::Managed, &temporary.buffer) != D3D9Result::Ok)
            return false;
        void* mapped = nullptr;
        if (temporary.buffer->Lock(0, quads * 24, &mapped, 0) != D3D9Result::Ok || !mapped)
            return false;
        uint32_t* indices = static_cast<uint32_t*>(mapped);
        for (uint32_t quad = 0; quad < quads; ++quad) {
            const uint32_t base = quad * 4;
            // Both triangles share the diagonal from the first to the third vertex and keep the
            // quad's winding. The second quad has base 4 and gives 4, 5, 6 and 4, 6, 7.
            const uint32_t pair[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
            std::memcpy(indices + quad * 6, pair, sizeof pair);
        }
        temporary.buffer->Unlock();
        m_bindings.setPendingIndexBuffer(temporary.buffer);
        applyDeviceStates();
        // The indices start at 0 and first goes in as the base vertex. With first 100 and count 10
        // there are two whole quads: indices 0 to 7 read vertices 100 to 107, and four triangles
        // are drawn.
        const bool drawn =
            m_device->DrawIndexedPrimitive(D3D9PrimitiveType::TriangleList, static_cast<int32_t>(first), 0,
                                           quads * 4, 0, quads * 2) == D3D9Result::Ok;
        return drawn;
    }
    if (!devicePrimitive(primitive, type))
        return false;
    applyDeviceStates();
    return m_device->DrawPrimitive(type, first, getElementCountForPrimitive(type, count)) == D3D9Result::Ok;
}

// Finds the smallest and largest index by reading the whole array, then leaves the draw to
// drawRangeElements. A caller that knows the range can go there directly and save the pass over
// the indices.
bool PCoreD3DRenderInterface::drawElements(uint32_t primitive, uint32_t count, uint32_t indexType,
                                           const void* indices)
{
    if (!indices)
        return false;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    if (indexType == kIndexUInt) {
        const uint32_t* values = static_cast<const uint32_t*>(indices);
        // For an empty array std::minmax_element gives the end pointer, which must not be
        // dereferenced, so a count of 0 keeps the range 0 to 0. The indices 5, 2, 9 give 2 to 9.
        if (count > 0) {
            const auto range = std::minmax_element(values, values + count);
            minimum = *range.first;
            maximum = *range.second;
        }
    } else if (indexType == kIndexUShort) {
        const uint16_t* values = static_cast<const uint16_t*>(indices);
        if (count > 0) {
            const auto range = std::minmax_element(values, values + count);
            minimum = *range.first;
            maximum = *range.second;
        }
    } else {
        return false;
    }
    return drawRangeElements(primitive, minimum, maximum, count, indexType, indices);
}

// An address inside a known dynamic buffer names a place in that buffer and is drawn from without
// copying; other memory is copied into a buffer made for this draw. The range is passed on as
// given and is not checked against the indices.
bool PCoreD3DRenderInterface::drawRangeElements(uint32_t primitive, uint32_t minimum, uint32_t maximum,
                                                uint32_t count, uint32_t indexType, const void* indices)
{
    D3D9PrimitiveType type = D3D9PrimitiveType::TriangleList;
    if (!devicePrimitive(primitive, type))
        return false;
    uint32_t size = 0;
    D3D9Format format = D3D9Format::Unknown;
    if (indexType == kIndexUInt) {
        size = 4;
        format = D3D9Format::Index32;
    } else if (indexType == kIndexUShort) {
        size = 2;
        format = D3D9Format::Index16;
    } else {
        return false;
    }
    D3D9IndexBuffer* dynamic = nullptr;
    uint32_t first = 0;
    // The look-up compares addresses and does not read through the pointer, so it also works once
    // the buffer has been unmapped.
    if (findDynamicIndexBuffer(indices, dynamic, first))
        return drawRangeElementsInternal(type, dynamic, minimum, maximum, count, first);
    // The division keeps count * size within 32 bits; with 4-byte indices the largest count is
    // 1073741823.
    if (!indices || !m_device || count == 0 || count > 0xFFFFFFFFu / size)
        return false;
    // Lives in the function's scope so that the buffer outlasts the draw call at the end and is
    // released on return, whether or not the draw works.
    TemporaryIndexBuffer temporary;
    if (m_device->CreateIndexBuffer(count * size, D3D9Usage::WriteOnly, format, D3D9Pool::Managed,
                                    &temporary.buffer) != D3D9Result::Ok)
        return false;
    void* mapped = nullptr;
    if (temporary.buffer->Lock(0, count * size, &mapped, 0) != D3D9Result::Ok || !mapped)
        return false;
    std::memcpy(mapped, indices, static_cast<size_t>(count) * size);
    temporary.buffer->Unlock();
    return drawRangeElementsInternal(type, temporary.buffer, minimum, maximum, count, 0);
}

bool PCoreD3DRenderInterface::drawRangeElementsInternal(D3D9PrimitiveType type, D3D9IndexBuffer* buffer,
                                                        uint32_t minimum, uint32_t maximum, uint32_t count,
                                                        uint32_t first)
{
    if (type == D3D9PrimitiveType::PointList) {
        printString(
            "PCoreD3DRenderInterface::drawRangeElementsInternal: Direct3D does not support indexed point "
            "lists\n");
        return false;
    }
    // Both ends of the range are inclusive, so the vertex count below is maximum - minimum + 1: 2
    // to 9 gives 8. A reversed range would wrap that to a huge count and is refused.
    if (!m_device || !buffer || maximum < minimum)
        return false;
    m_bindings.setPendingIndexBuffer(buffer);
    applyDeviceStates();
    return m_device->DrawIndexedPrimitive(type, 0, minimum, maximum - minimum + 1, first,
                                          getElementCountForPrimitive(type, count)) == D3D9Result::Ok;
}

// Draws from a dynamic buffer when the source's indices lie in one, otherwise from the index
// buffer in the source's record for this interface. The vertex range is settled first, as both
// ways need it.
bool PCoreD3DRenderInterface::drawIndexSource(PRenderIndexSource* source)
{
    if (!source)
        return false;
    D3D9PrimitiveType type = D3D9PrimitiveType::TriangleList;
    if (!devicePrimitive(source->getPrimitive(), type))
        return false;
    uint32_t minimum = source->getMinimumIndex();
    uint32_t maximum = source->getMaximumIndex();
    // Equal ends are taken to mean that no range has been worked out. Indices in CPU memory are
    // scanned for one; without them the head of the stream list, the most recently bound stream
    // still active, gives the widest range, 0 to 23 for 24 vertices. With neither, the range stays
    // as it was.
    if (minimum == maximum) {
        if (source->getIndices()) {
            source->computeIndexRange();
            minimum = source->getMinimumIndex();
            maximum = source->getMaximumIndex();
        } else if (m_activeStreams && m_activeStreams->vertexCount > 0) {
            minimum = 0;
            maximum = m_activeStreams->vertexCount - 1;
        }
    }
    D3D9IndexBuffer* buffer = nullptr;
    uint32_t first = 0;
    uint32_t count = 0;
    // The look-up fails for null indices, so a source without CPU data goes to its record. In a
    // dynamic buffer the source says how many indices are its own; the record carries its own
    // count.
    if (findDynamicIndexBuffer(source->getIndices(), buffer, first)) {
        count = source->getCount();
    } else {
        PCoreD3DIndexBufferBinding* record =
            static_cast<PCoreD3DIndexBufferBinding*>(source->getBoundData(this));
        if (!record || !record->buffer)
            return false;
        buffer = record->buffer;
        first = 0;
        count = record->count;
    }
    return drawRangeElementsInternal(type, buffer, minimum, maximum, count, first);
}

// With 50 instances, geometry streams get IndexedData | 50, so their data repeats for 50
// instances, and instance streams get InstanceData | 1, so they step once per instance. A value of
// 0 puts the frequency back to 1. Streams are reached through the active list, so they must be
// bound before this call.
void PCoreD3DRenderInterface::setInstanceFrequencies(uint32_t instances)
{
    if (!m_device)
        return;
    for (const BoundStream* node = m_activeStreams; node; node = node->next) {
        uint32_t setting = 1;
        if (instances != 0)
            setting = node->instanceData ? (D3D9StreamSource::InstanceData | 1u)
                                         : (D3D9StreamSource::IndexedData | instances);
        m_device->SetStreamSourceFreq(node->stream, setting);
    }
}

// Direct3D 9 instances through stream frequencies, which work with indexed draws, so a plain
// vertex range goes through an index buffer whose entry i is i. The limits, primitive and buffer
// are checked before the test for an empty draw, so a bad call fails even with nothing to draw.
bool PCoreD3DRenderInterface::drawArraysInstanced(uint32_t primitive, uint32_t first, uint32_t count,
                                                  uint32_t instances)
{
    if (count > kInstancedCountLimit) {
        printf(
            "PCoreD3DRenderInterface::drawArraysInstanced: Index count %d exceeds supported index count of "
            "65535\n",
            static_cast<int32_t>(count));
        return false;
    }
    // The draw reads the indices first to first + count - 1 of the buffer.
    if (first > kInstancedIndexCount - count) {
        printf(
            "PCoreD3DRenderInterface::drawArraysInstanced: Indices %u to %u exceed supported index count of "
            "65536\n",
            first, first + count - 1);
        return false;
    }
    D3D9PrimitiveType type = D3D9PrimitiveType::TriangleList;
    if (!devicePrimitive(primitive, type))
        return false;
    if (!m_instancingIndices) {
        printString("PCoreD3DRenderInterface::drawArraysInstanced: No index buffer has been allocated for "
                    "non-indexed instance rendering\n");
        return false;
    }
    if (count == 0 || instances == 0)
        return true;
    if (!m_device)
        return false;
    setInstanceFrequencies(instances);
    m_bindings.setPendingIndexBuffer(m_instancingIndices);
    applyDeviceStates();
    // The indices read are first to first + count - 1, and so are the
    // vertices: the range given to the device says so.
    const bool drawn =
        m_device->DrawIndexedPrimitive(type, 0, first, count, first,
                                       getElementCountForPrimitive(type, count)) == D3D9Result::Ok;
    // The frequencies stay on the device until changed, so they are put back even after a failed
    // draw; otherwise the next ordinary draw would still be instanced.
    setInstanceFrequencies(0);
    return drawn;
}

bool PCoreD3DRenderInterface::drawIndexSourceInstanced(PRenderIndexSource* source, uint32_t instances)
{
    // Zero must not go further: setInstanceFrequencies takes it as the reset, and drawIndexSource
    // would then draw the source once.
    if (instances == 0)
        return source != nullptr;
    setInstanceFrequencies(instances);
    const bool drawn = drawIndexSource(source);
    setInstanceFrequencies(0);
    return drawn;
}

// --- Dynamic streaming buffers ----------------------------------------------------------------

void PCoreD3DRenderInterface::releaseDynamicBuffers()
{
    // Mapped addresses and sizes go together with the buffers. An address left behind would still
    // match in the look-ups and hand a draw a null buffer.
    for (uint32_t set = 0; set < kDynamicSetCount; ++set) {
        if (m_dynamicVertices[set])
            m_dynamicVertices[set]->Release();
        if (m_dynamicIndices16[set])
            m_dynamicIndices16[set]->Release();
        if (m_dynamicIndices32[set])
            m_dynamicIndices32[set]->Release();
        m_dynamicVertices[set] = nullptr;
        m_dynamicIndices16[set] = nullptr;
        m_dynamicIndices32[set] = nullptr;
        for (void*& mapped : m_dynamicMapped[set])
            mapped = nullptr;
    }
    for (uint32_t& size : m_dynamicSizes)
        size = 0;
}

namespace {

// The buffer is missing, or smaller than the size asked for now.
template <typename Buffer> bool needsBuffer(Buffer* buffer, uint32_t bytes)
{
    if (!buffer)
        return true;
    D3D9BufferDesc desc;
    // A buffer larger than needed is kept: after 4096 bytes, a request for 1024 reuses it. One
    // whose description cannot be read is kept too.
    return buffer->GetDesc(desc) == D3D9Result::Ok && desc.size < bytes;
}

// Takes the pointer by reference so that the member itself becomes null and does not go on
// pointing at the released buffer if the next create call fails.
template <typename Buffer> void dropBuffer(Buffer*& buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

} // namespace

// Gives every set buffers of at least the sizes asked for. A size of 0 for one kind leaves that
// kind as it is, while 0 for all three releases everything. On failure the buffers made so far
// stay, and a later call with the same sizes makes those still missing.
PResult PCoreD3DRenderInterface::allocateDynamicBuffers(uint32_t vertexBytes, uint32_t indexCount16,
                                                        uint32_t indexCount32)
{
    // Buffers may be replaced below, so the old addresses must stop matching in the look-ups.
    // Pointers from an earlier mapDynamicBuffers are not recognised after this call.
    for (auto& set : m_dynamicMapped) {
        for (void*& mapped : set)
            mapped = nullptr;
    }
    if (vertexBytes == 0 && indexCount16 == 0 && indexCount32 == 0) {
        releaseDynamicBuffers();
        return P_OK;
    }
    if (indexCount16 > 0xFFFFFFFFu / 2 || indexCount32 > 0xFFFFFFFFu / 4)
        return P_SYSTEM_ERROR;
    // Direct3D 9 wants dynamic buffers in the default pool, and resources of that pool have to be
    // released before the device can be reset; a call with three zeros does that for these.
    const uint32_t dynamicUsage = D3D9Usage::Dynamic | D3D9Usage::WriteOnly;
    if (vertexBytes != 0) {
        // Records the size asked for, which may be less than that of a reused buffer. Locking and
        // the look-ups go by this value.
        m_dynamicSizes[kDynamicVertices] = vertexBytes;
        for (D3D9VertexBuffer*& buffer : m_dynamicVertices) {
            if (!needsBuffer(buffer, vertexBytes))
                continue;
            dropBuffer(buffer);
            if (!m_device || m_device->CreateVertexBuffer(vertexBytes, dynamicUsage, 0, D3D9Pool::Default,
                                                          &buffer) != D3D9Result::Ok)
                return P_SYSTEM_ERROR;
        }
    }
    const uint32_t counts[2] = {indexCount16, indexCount32};
    D3D9IndexBuffer** kinds[2] = {m_dynamicIndices16, m_dynamicIndices32};
    for (uint32_t kind = 0; kind < 2; ++kind) {
        if (counts[kind] == 0)
            continue;
        const uint32_t bytes = counts[kind] * (kind == 0 ? 2u : 4u);
        // Relies on the 32-bit kind directly following the 16-bit one in the kind numbering.
        m_dynamicSizes[kDynamicIndices16 + kind] = bytes;
        for (uint32_t set = 0; set < kDynamicSetCount; ++set) {
            D3D9IndexBuffer*& buffer = kinds[kind][set];
            if (!needsBuffer(buffer, bytes))
                continue;
            dropBuffer(buffer);
            const D3D9Format format = kind == 0 ? D3D9Format::Index16 : D3D9Format::Index32;
            if (!m_device || m_device->CreateIndexBuffer(bytes, dynamicUsage, format, D3D9Pool::Default,
                                                         &buffer) != D3D9Result::Ok)
                return P_SYSTEM_ERROR;
        }
    }
    return P_OK;
}

void PCoreD3DRenderInterface::mapDynamicBuffers(uint32_t set, void** vertices, uint16_t** indices16,
                                                uint32_t** indices32)
{
    // The outputs are cleared first, so a set out of range or a buffer that cannot be locked
    // leaves null there; failure is reported in no other way.
    if (vertices)
        *vertices = nullptr;
    if (indices16)
        *indices16 = nullptr;
    if (indices32)
        *indices32 = nullptr;
    if (set >= kDynamicSetCount)
        return;
    // The order has to follow the kind constants, since kind also indexes m_dynamicSizes and
    // m_dynamicMapped.
    D3D9Buffer* buffers[kDynamicKindCount] = {m_dynamicVertices[set], m_dynamicIndices16[set],
                                              m_dynamicIndices32[set]};
    for (uint32_t kind = 0; kind < kDynamicKindCount; ++kind) {
        void*& mapped = m_dynamicMapped[set][kind];
        mapped = nullptr;
        // A buffer still locked from an earlier call is passed over, so mapping a set twice
        // without unmapping gives null for it the second time.
        if (!buffers[kind] || buffers[kind]->IsLocked())
            continue;
        // Discard lets the driver hand out fresh memory while the device still reads the old.
        // Earlier contents are lost, the address may differ from the last one, and what a draw
        // needs must be written again.
        if (buffers[kind]->Lock(0, m_dynamicSizes[kind], &mapped, D3D9Lock::Discard) != D3D9Result::Ok)
            mapped = nullptr;
    }
    if (vertices)
        *vertices = m_dynamicMapped[set][kDynamicVertices];
    if (indices16)
        *indices16 = static_cast<uint16_t*>(m_dynamicMapped[set][kDynamicIndices16]);
    if (indices32)
        *indices32 = static_cast<uint32_t*>(m_dynamicMapped[set][kDynamicIndices32]);
}

PResult PCoreD3DRenderInterface::unmapDynamicBuffers(uint32_t set)
{
    if (set >= kDynamicSetCount)
        return P_OUT_OF_RANGE;
    D3D9Buffer* buffers[kDynamicKindCount] = {m_dynamicVertices[set], m_dynamicIndices16[set],
                                              m_dynamicIndices32[set]};
    // The addresses in m_dynamicMapped stay after unlocking, because later draws and bindStream
    // calls find the buffer by them. They last until the next map of this set, allocation or
    // release.
    for (D3D9Buffer* buffer : buffers) {
        if (buffer && buffer->IsLocked())
            buffer->Unlock();
    }
    return P_OK;
}

// On a match pointer changes meaning: it goes in as an address and comes out as a byte offset held
// in a pointer type, not to be dereferenced. For a buffer mapped at 0x10000, 0x10040 becomes 64.
// Without a match both arguments are untouched.
bool PCoreD3DRenderInterface::findDynamicVertexBuffer(const void*& pointer, D3D9VertexBuffer*& buffer) const
{
    for (uint32_t set = 0; set < kDynamicSetCount; ++set) {
        const void* mapped = m_dynamicMapped[set][kDynamicVertices];
        if (!inMappedRange(mapped, m_dynamicSizes[kDynamicVertices], pointer))
            continue;
        pointer = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(pointer) -
                                                reinterpret_cast<uintptr_t>(mapped));
        buffer = m_dynamicVertices[set];
        return true;
    }
    return false;
}

// Gives the position in whole indices, as the draw call wants it, not in bytes: 24 bytes into a
// buffer is index 12 with 16-bit indices and index 6 with 32-bit ones.
bool PCoreD3DRenderInterface::findDynamicIndexBuffer(const void* pointer, D3D9IndexBuffer*& buffer,
                                                     uint32_t& first) const
{
    for (uint32_t set = 0; set < kDynamicSetCount; ++set) {
        const void* mapped16 = m_dynamicMapped[set][kDynamicIndices16];
        if (inMappedRange(mapped16, m_dynamicSizes[kDynamicIndices16], pointer)) {
            buffer = m_dynamicIndices16[set];
            first = static_cast<uint32_t>(
                (reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(mapped16)) / 2);
            return true;
        }
        const void* mapped32 = m_dynamicMapped[set][kDynamicIndices32];
        if (inMappedRange(mapped32, m_dynamicSizes[kDynamicIndices32], pointer)) {
            buffer = m_dynamicIndices32[set];
            first = static_cast<uint32_t>(
                (reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(mapped32)) / 4);
            return true;
        }
    }
    return false;
}

// --- Streams bound for the draw ---------------------------------------------------------------

PResult PCoreD3DRenderInterface::bindStream(uint32_t stream, PDataBlock* block, uint32_t stride,
                                            uint32_t offset, bool instanceData)
{
    if (!block)
        return P_NULL_POINTER;
    if (stream >= kBoundStreamCount)
        return P_OUT_OF_RANGE;
    D3D9VertexBuffer* buffer = nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(block->getData());
    const void* pointer = data ? data + offset : nullptr;
    if (pointer && findDynamicVertexBuffer(pointer, buffer)) {
        // The caller's offset went into the look-up, so this is the full distance from the start
        // of the dynamic buffer: a block at byte 256 with an offset of 32 gives 288. In the other
        // branch the offset stays relative to the record's buffer.
        offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    } else {
        PCoreD3DVertexBufferBinding* record =
            static_cast<PCoreD3DVertexBufferBinding*>(block->getBoundData(this));
        if (!record || !record->buffer)
            return P_SYSTEM_ERROR;
        buffer = record->buffer;
    }
    // A stream bound again takes the node it had; there is one node per
    // device stream, so the pool never runs out.
    BoundStream* node = nullptr;
    for (BoundStream* active = m_activeStreams; active; active = active->next) {
        if (active->stream == stream) {
            node = active;
            break;
        }
    }
    if (!node) {
        for (BoundStream& candidate : m_streamNodes) {
            if (!candidate.inUse) {
                node = &candidate;
                break;
            }
        }
        if (!node)
            return P_SYSTEM_ERROR;
    } else {
        // Taken out, to come back at the head as the most recent.
        for (BoundStream** link = &m_activeStreams; *link; link = &(*link)->next) {
            if (*link == node) {
                *link = node->next;
                break;
            }
        }
    }
    node->inUse = true;
    node->stream = stream;
    // When this node heads the list, drawIndexSource uses the count to bound a draw whose index
    // range is unknown.
    node->vertexCount = block->getElementCount();
    node->instanceData = instanceData;
    node->next = m_activeStreams;
    m_activeStreams = node;
    m_bindings.setPendingStream(stream, buffer, offset, stride);
    return P_OK;
}

PResult PCoreD3DRenderInterface::unbindStream(uint32_t stream)
{
    // link points at the pointer that leads to the node, so the head and later nodes are unlinked
    // alike. After a removal link stays put, as it already leads to the next node. A stream that
    // is not bound changes nothing and still gives P_OK.
    for (BoundStream** link = &m_activeStreams; *link;) {
        BoundStream* node = *link;
        if (node->stream != stream) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        node->next = nullptr;
        node->inUse = false;
        m_bindings.setPendingStream(stream, nullptr, 0, 0);
    }
    return P_OK;
}

} // namespace Zaviz
