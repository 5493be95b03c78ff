// Welding a render data source in place: whole vertex records (the vertex's
// element of every stream) go through a byte attribute table, the blocks
// keep the distinct records, and the indices are renumbered.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"

namespace Zaviz {

namespace {

// One stream as the weld reads it: its block's layout and data.
struct StreamView {
    // The weld borrows these pointers from the source and its blocks. The layout and data hold
    // good only until the block is laid out again, so the copy-back fetches both afresh.
    PDataBlock* block;
    const PDataBlock::Stream* layout;
    const uint8_t* data;
};

// The indices after renumbering, primitives made degenerate dropped.
std::vector<uint32_t> keepPrimitives(uint32_t primitive, const std::vector<uint32_t>& indices)
{
    // Point lists come out sorted with duplicates gone, so their drawing order may change.
    // Separate lines and triangles are tested whole. In strips, loops and fans only an index equal
    // to the one just kept is dropped, so 4 4 7 4 becomes 4 7 4. Any primitive not named here
    // keeps its list as it is.
    std::vector<uint32_t> kept;
    kept.reserve(indices.size());
    switch (primitive) {
    case PPrimitiveType::kPoints:
    case PPrimitiveType::kPointSprite:
        kept = indices;
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        break;
    case PPrimitiveType::kLines:
        // A trailing index without a partner forms no line and is left out; the triangle case does
        // the same with one or two left over.
        for (size_t i = 0; i + 1 < indices.size(); i += 2) {
            if (indices[i] != indices[i + 1])
                kept.insert(kept.end(), {indices[i], indices[i + 1]});
        }
        break;
    case PPrimitiveType::kLineLoop:
    case PPrimitiveType::kLineStrip:
    case PPrimitiveType::kTriangleFan:
        for (uint32_t index : indices) {
            if (kept.empty() || kept.back() != index)
                kept.push_back(index);
        }
        break;
    case PPrimitiveType::kTriangles:
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            const uint32_t a = indices[i];
            const uint32_t b = indices[i + 1];
            const uint32_t c = indices[i + 2];
            if (a != b && b != c && a != c)
                kept.insert(kept.end(), {a, b, c});
        }
        break;
    default:
        kept = indices;
        break;
    }
    return kept;
}

bool isIndexFormat(uint32_t format)
{
    return format == PRenderIndexSource::kFormatUInt || format == PRenderIndexSource::kFormatUShort ||
           format == PRenderIndexSource::kFormatUByte;
}

} // namespace

PResult makeRenderDataSourceUnique(PRenderDataSource* source)
{
    // Every check down to the index scan comes before the first write, so a source refused by them
    // is left as it was.
    if (!source)
        return P_NULL_POINTER;
    PRenderIndexSource* indexSource = source->getIndexSource();
    if (source->getPacketCount() > 0 || source->getPacketListCount() > 0 || !indexSource ||
        !indexSource->getIndices() || indexSource->getCount() == 0)
        return P_INVALID_ARGUMENT;
    // Checked before anything changes: a width the renumbering cannot write
    // would leave the blocks welded under the old indices.
    if (!isIndexFormat(indexSource->getFormatIndex()))
        return P_INVALID_ARGUMENT;

    const uint32_t streamCount = source->getStreamCount();
    if (streamCount == 0)
        return P_OK;
    std::vector<StreamView> streams;
    uint32_t vertexCount = 0;
    uint32_t recordSize = 0;
    for (uint32_t s = 0; s < streamCount; ++s) {
        PRenderStream* stream = source->getStream(s);
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        const PDataBlock::Stream* layout = block && stream->getSubStream() >= 0
                                               ? block->getStream(uint32_t(stream->getSubStream()))
                                               : nullptr;
        const uint8_t* data = block ? static_cast<const uint8_t*>(block->getData()) : nullptr;
        if (!layout || !layout->dataType || !data)
            return P_OK;
        const uint32_t count = block->getElementCount();
        if (count == 0 || (s > 0 && count != vertexCount))
            return P_OK;
        // The first stream sets the count the others must match, since a vertex is welded as one
        // record across all of them.
        vertexCount = count;
        // Each block is laid out again as a block of this one stream: a
        // block that holds other streams, or serves another stream of the
        // source, would lose them.
        if (block->getStreamCount() != 1)
            return P_INVALID_ARGUMENT;
        for (const StreamView& other : streams) {
            if (other.block == block)
                return P_INVALID_ARGUMENT;
        }
        // The last element needs only its own bytes, not a full stride: 10 elements of 12 bytes at
        // stride 24 and offset 0 end at 24 * 9 + 12 = 228. The sum is taken in 64 bits so that a
        // large count cannot wrap past the size test.
        if (block->checkLayout() != P_OK ||
            uint64_t(layout->stride) * (count - 1) + layout->offset + layout->dataType->elementSize >
                block->getSize())
            return P_INVALID_ARGUMENT;
        streams.push_back(StreamView{block, layout, data});
        recordSize += layout->dataType->elementSize;
    }

    // Indices read at 32 bits, checked against the vertices before any
    // table is indexed with them.
    const uint32_t indexCount = indexSource->getCount();
    // A private copy is needed because the index storage is allocated again, perhaps at another
    // width, before the new indices are written.
    std::vector<uint32_t> indices(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i) {
        indices[i] = indexSource->getIndex(i);
        if (indices[i] >= vertexCount)
            return P_INVALID_ARGUMENT;
    }

    // Elements are packed without their stride gaps, so padding bytes never keep two vertices
    // apart. The table stores pointers into this buffer, which must therefore neither grow nor go
    // away while the table is in use.
    std::vector<uint8_t> records(size_t(vertexCount) * recordSize);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        uint8_t* record = records.data() + size_t(v) * recordSize;
        for (const StreamView& stream : streams) {
            const uint32_t size = stream.layout->dataType->elementSize;
            std::memcpy(record, stream.data + stream.layout->offset + size_t(v) * stream.layout->stride,
                        size);
            record += size;
        }
    }
    // One-byte components with recordSize of them make the whole record the table's value, so a
    // single differing bit in any stream keeps two vertices separate.
    PVertexAttributeTable table(recordSize, 1);
    std::vector<uint32_t> remap(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        // Indices follow first appearance: records A B A C give remap 0 1 0 2 and three distinct
        // values.
        remap[v] = table.addValue(records.data() + size_t(v) * recordSize);
        if (remap[v] == PVertexAttributeTable::kNoIndex)
            return P_OUT_OF_MEMORY;
    }
    const uint32_t distinct = table.getCount();

    // With no duplicates remap is the identity and the blocks stay untouched. The indices are
    // still rewritten below, to drop degenerate primitives and narrow the width.
    if (distinct < vertexCount) {
        std::vector<uint8_t> unique(size_t(distinct) * recordSize);
        table.copyValues(unique.data());
        // Byte offset of the current stream's element within a packed record; it must advance in
        // the same stream order in which the records were built.
        uint32_t part = 0;
        for (uint32_t s = 0; s < streamCount; ++s) {
            PDataBlock* block = streams[s].block;
            // Both types are read out before setStreamTypes, as the old layout entry may not
            // outlast the new one.
            const PDataTypeInfo* dataType = streams[s].layout->dataType;
            PRenderDataType* renderType = streams[s].layout->renderType;
            const PResult result = block->setStreamTypes(distinct, dataType, renderType);
            if (result != P_OK)
                return result;
            PRenderStream* stream = source->getStream(s);
            // The block now has its one stream at 0, so a render stream that named another
            // sub-stream is pointed there.
            if (stream->getSubStream() != 0)
                stream->setDataBlock(block, 0, nullptr);
            uint8_t* data = static_cast<uint8_t*>(block->getData());
            const PDataBlock::Stream* layout = block->getStream(0);
            for (uint32_t d = 0; d < distinct; ++d)
                std::memcpy(data + layout->offset + size_t(d) * layout->stride,
                            unique.data() + size_t(d) * recordSize + part, dataType->elementSize);
            part += dataType->elementSize;
        }
    }

    // Safe to look up because each index was checked against vertexCount, which is also the size
    // of remap.
    for (uint32_t& index : indices)
        index = remap[index];
    const uint32_t primitive = indexSource->getPrimitive();
    const std::vector<uint32_t> kept = keepPrimitives(primitive, indices);
    // The count itself must fit the width: 255 vertices use bytes with 254 as the highest index,
    // while 256 go to 16 bits. The top value of the two narrow widths is thus never written as an
    // index.
    const uint32_t format = distinct < 256     ? PRenderIndexSource::kFormatUByte
                            : distinct < 65536 ? PRenderIndexSource::kFormatUShort
                                               : PRenderIndexSource::kFormatUInt;
    const PResult result =
        indexSource->allocateIndices(getDataTypeInfo(format), uint32_t(kept.size()), primitive);
    if (result != P_OK)
        return result;
    void* out = indexSource->getIndices();
    // Null storage is accepted when every primitive was dropped, since nothing is then written.
    if (!out && !kept.empty())
        return P_OUT_OF_MEMORY;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (format == PRenderIndexSource::kFormatUByte)
            static_cast<uint8_t*>(out)[i] = uint8_t(kept[i]);
        else if (format == PRenderIndexSource::kFormatUShort)
            static_cast<uint16_t*>(out)[i] = uint16_t(kept[i]);
        else
            static_cast<uint32_t*>(out)[i] = kept[i];
    }
    if (!kept.empty())
        indexSource->computeIndexRange();
    return P_OK;
}

} // namespace Zaviz
