// The mesh's exports back to drawable data (segment sets of plain or packet
// sources) and its tangent stream.
#include "engine/geometry/extras/PMeshExport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/math/Vector3.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PSegmentSet.h"

namespace Zaviz {

namespace {

// Packet and segment vertex numbers are 16-bit.
constexpr uint32_t kMaxVertices = 65536;
// Marks an edge end or an edge side for which the packet has no vertex or triangle to name.
constexpr uint16_t kNoEntry = 0xFFFF;

// The exports take an optional result pointer, so each exit reports through here instead of
// testing it again.
void store(PResult* out, PResult result)
{
    if (out)
        *out = result;
}

// A mesh stream's elements.
struct StreamView {
    // Points at the stream's own first element, with the layout's offset inside the block already
    // added; the memory stays the block's.
    uint8_t* data = nullptr;
    uint32_t stride = 0;
    uint32_t count = 0;
    const PDataTypeInfo* dataType = nullptr;
    PRenderDataType* renderType = nullptr;
    // Maps a welded vertex to its element in this stream. Vertices that differ in one stream may
    // share an element in another, so each view carries its own map; it may be null only for a
    // mesh without vertices.
    const uint32_t* map = nullptr;

    const uint8_t* element(uint32_t index) const { return data + size_t(index) * stride; }
    // The element of the stream a welded vertex uses.
    const uint8_t* vertexElement(uint32_t vertex) const { return element(map[vertex]); }
};

// Resolves stream to block to layout and gives false at the first link that is absent. A stride
// smaller than the element is refused too, as neighbouring elements would overlap. The view is
// written only after those checks, but the map is tested last, so a false return can leave it
// filled in.
bool viewStream(const PMesh& mesh, uint32_t index, StreamView* view)
{
    PRenderStream* stream = mesh.getStream(index);
    PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    const PDataBlock::Stream* layout = block ? block->getStream(uint32_t(stream->getSubStream())) : nullptr;
    uint8_t* data = block ? static_cast<uint8_t*>(block->getData()) : nullptr;
    if (!layout || !layout->dataType || !data || layout->stride < layout->dataType->elementSize)
        return false;
    view->data = data + layout->offset;
    view->stride = layout->stride;
    view->count = block->getElementCount();
    view->dataType = layout->dataType;
    view->renderType = layout->renderType;
    view->map = mesh.getStreamIndices(index);
    return view->map != nullptr || mesh.getVertexCount() == 0;
}

// Every stream of the mesh, its maps, triangles and segments checked against
// each other: 0, 21 for a missing table, 3 for an index out of range.
PResult viewMesh(const PMesh& mesh, std::vector<StreamView>* views)
{
    // The exports and the tangent generator run this first and afterwards index through maps,
    // corners and segment ranges without testing them again. A new user of StreamView must do the
    // same.
    const uint32_t vertexCount = mesh.getVertexCount();
    views->assign(mesh.getStreamCount(), StreamView());
    for (uint32_t k = 0; k < mesh.getStreamCount(); ++k) {
        StreamView& view = (*views)[k];
        if (!viewStream(mesh, k, &view))
            return P_NOT_INITIALISED;
        for (uint32_t v = 0; v < vertexCount; ++v) {
            if (view.map[v] >= view.count)
                return P_OUT_OF_RANGE;
        }
    }
    const uint32_t* corners = mesh.getTriangleVertices();
    if (mesh.getTriangleCount() > 0 && !corners)
        return P_NOT_INITIALISED;
    // Counted in 64 bits because three times a large triangle count would wrap in 32.
    for (uint64_t c = 0; c < uint64_t(mesh.getTriangleCount()) * 3; ++c) {
        if (corners[c] >= vertexCount)
            return P_OUT_OF_RANGE;
    }
    for (uint32_t s = 0; s < mesh.getSegmentCount(); ++s) {
        const int32_t first = mesh.getSegmentStart(s);
        // The sign is tested before the cast, since a negative start would turn into a huge
        // unsigned number. The 64-bit sum keeps start plus count from wrapping past the test.
        if (first < 0 || uint64_t(first) + mesh.getSegmentTriangleCount(s) > mesh.getTriangleCount())
            return P_OUT_OF_RANGE;
    }
    return P_OK;
}

// The set deleted with its sources and their blocks (the blocks are objects
// of their own).
void deleteSet(PSegmentSet* set)
{
    // The blocks are collected while the set still exists, because they are reached through its
    // sources and streams. Segments without a source yet are skipped, so a set abandoned halfway
    // can be passed in.
    std::vector<PDataBlock*> blocks;
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s) {
        PRenderDataSource* source = set->getSegment(s);
        for (uint32_t j = 0; source && j < source->getStreamCount(); ++j) {
            PRenderStream* stream = source->getStream(j);
            if (stream && stream->getDataBlock())
                blocks.push_back(stream->getDataBlock());
        }
    }
    delete set;
    // Streams may share a block; sorting brings equal pointers together so that unique leaves one
    // of each and none is deleted twice.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    for (PDataBlock* block : blocks)
        delete block;
}

// Segment s of the set: a source "<name>/segment<s>" with one stream of
// each type, each in a block of its own of counts[j] elements.
PRenderDataSource* makeSegmentSource(PDatabase* database, PSegmentSet* set, const char* name,
                                     uint32_t segment, const std::vector<PDataBlock::StreamTypeIndex>& types,
                                     const std::vector<uint32_t>& counts, PResult* code)
{
    PUniqueObjectName sourceName(database, "%s/segment%d", name, int32_t(segment));
    if (!sourceName.getName()) {
        *code = P_OUT_OF_MEMORY;
        return nullptr;
    }
    // The blocks are created along with the source here, but get their real element counts only
    // further down, once the set holds the source.
    PRenderDataSource* source =
        Extra::createRenderDataSource(database, sourceName.getName(), 1, 0, 0, PPrimitiveType::kTriangles,
                                      uint32_t(types.size()), types.data(), code);
    if (!source)
        return nullptr;
    // Kept aside because deleting the source does not delete its blocks, and after that they could
    // no longer be reached through it.
    std::vector<PDataBlock*> blocks;
    for (uint32_t j = 0; j < source->getStreamCount(); ++j)
        blocks.push_back(source->getStream(j)->getDataBlock());
    *code = set->setSegment(segment, source);
    // Until the set has taken the source, a failure must be cleaned up here. Later failures just
    // return null with the code set: the source then hangs on the set, and the caller's deleteSet
    // removes both.
    if (*code != P_OK) {
        delete source;
        for (PDataBlock* block : blocks)
            delete block;
        return nullptr;
    }
    for (uint32_t j = 0; *code == P_OK && j < types.size(); ++j)
        *code = blocks[j]->setStreamTypes(counts[j], getDataTypeInfo(types[j].dataType), types[j].renderType);
    return *code == P_OK ? source : nullptr;
}

// Element `element` of the source's stream j.
uint8_t* streamElement(PRenderDataSource* source, uint32_t j, uint32_t element)
{
    // Stream 0 of the block is the right one whatever j is, since each stream of these sources has
    // a block to itself. The block must already have its element count set, and the element must
    // lie below it.
    PDataBlock* block = source->getStream(j)->getDataBlock();
    const PDataBlock::Stream* layout = block->getStream(0);
    return static_cast<uint8_t*>(block->getData()) + layout->offset + size_t(element) * layout->stride;
}

// Copies tightly packed elements one at a time, as the stride of the target block may be larger
// than the element size.
void fillStream(PRenderDataSource* source, uint32_t j, const uint8_t* bytes, uint32_t count, uint32_t size)
{
    for (uint32_t e = 0; e < count; ++e)
        std::memcpy(streamElement(source, j, e), bytes + size_t(e) * size, size);
}

std::vector<PDataBlock::StreamTypeIndex> meshTypes(const std::vector<StreamView>& views)
{
    // The order of the mesh's streams is kept, so view k and stream k of the new source belong
    // together; the copying loops rely on it.
    std::vector<PDataBlock::StreamTypeIndex> types;
    for (const StreamView& view : views)
        types.push_back({view.dataType->index, view.renderType});
    return types;
}

// One packet's contents on their way into the source's streams.
struct PacketBuilder {
    // Mesh and views are held by reference and must outlive the builder. One builder serves one
    // segment: add is called once per packet, in order, and finish then writes everything
    // gathered.
    const PMesh& mesh;
    const std::vector<StreamView>& views;
    uint32_t alignment;
    bool adjacency;
    // Per mesh stream, then the four index streams.
    std::vector<std::vector<uint8_t>> streamBytes;
    // All packets of the segment append to the same arrays. The entries themselves count from 0
    // again in each packet, so they mean something only together with the packet's place in the
    // lists.
    std::vector<uint16_t> triangleIndices, boundaryIndices, edgeVertices, edgeFaces;
    // One entry per packet in each list: vertices with padding, triangle corners, boundary
    // triangle corners, edge vertices, edge faces. Without adjacency only the first two are handed
    // on.
    std::vector<uint32_t> lists[5];
    // A mesh vertex's number inside the packet being built, -1 outside it. add sets the entries it
    // needs and puts them back to -1 before it returns.
    std::vector<int32_t> number;

    PacketBuilder(const PMesh& m, const std::vector<StreamView>& v, uint32_t a, bool adj)
        : mesh(m), views(v), alignment(a), adjacency(adj), streamBytes(v.size()),
          number(m.getVertexCount(), -1)
    {
    }

    // Finds the fewest extra vertices that make the byte size of each mesh stream a multiple of
    // the alignment. With alignment 16, elements of 12 and 8 bytes and 5 vertices the answer is 3:
    // 8 vertices take 96 and 64 bytes. If no count below 128 fits, nothing is added.
    uint32_t padding(uint32_t vertexCount) const
    {
        if (alignment == 0)
            return 0;
        for (uint32_t c = 0; c < 128; ++c) {
            bool aligned = true;
            for (const StreamView& view : views)
                aligned =
                    aligned && (uint64_t(vertexCount) + c) * view.dataType->elementSize % alignment == 0;
            if (aligned)
                return c;
        }
        return 0;
    }

    // Relies on number being filled for all three corners, so it may run only between the
    // numbering of the packet's vertices and the reset at the end of add.
    void addCorners(uint32_t triangle, std::vector<uint16_t>* out) const
    {
        const uint32_t* corners = mesh.getTriangleVertices() + 3 * size_t(triangle);
        for (int c = 0; c < 3; ++c)
            out->push_back(uint16_t(number[corners[c]]));
    }

    // The triangles [first, first + count) of the mesh: 0, or 3 for a packet
    // of too many vertices.
    PResult add(uint32_t first, uint32_t count)
    {
        // Works in stages that depend on each other: collect edges and boundary triangles, gather
        // and number the vertices of both, copy vertex data, write indices, reset the numbering,
        // then record the packet's sizes.
        const uint32_t end = first + count;
        auto inPacket = [&](uint32_t t) { return t >= first && t < end; };
        std::vector<uint32_t> boundary;
        std::unordered_map<uint32_t, uint32_t> boundaryNumber;
        std::vector<int32_t> edges;
        if (adjacency) {
            const int32_t* triangleEdges = mesh.getTriangleEdges();
            for (uint32_t t = first; t < end; ++t) {
                for (uint32_t k = 0; k < 3; ++k) {
                    const int32_t edge = triangleEdges[3 * size_t(t) + k];
                    // Negative or too large edge numbers are skipped, so the edge tables are later
                    // read only within the mesh's edge count.
                    if (edge >= 0 && uint32_t(edge) < mesh.getEdgeCount())
                        edges.push_back(edge);
                    uint32_t neighbour = 0;
                    // A neighbour outside the packet becomes a boundary triangle. emplace succeeds
                    // only the first time, so one that touches the packet along two edges is
                    // listed once. The test is against the whole mesh, so neighbours from another
                    // segment count as well.
                    if (mesh.getAdjacentTriangle(&neighbour, t, k) == P_OK &&
                        neighbour < mesh.getTriangleCount() && !inPacket(neighbour) &&
                        boundaryNumber.emplace(neighbour, uint32_t(boundary.size())).second)
                        boundary.push_back(neighbour);
                }
            }
            // An edge between two triangles of the packet was met once from each of them; it must
            // be written once.
            std::sort(edges.begin(), edges.end());
            edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        }
        // Boundary triangles bring their vertices into the packet too, so with adjacency a packet
        // can hold more vertices than its own triangles use.
        std::vector<uint32_t> vertices;
        const uint32_t* corners = mesh.getTriangleVertices();
        for (uint32_t t = first; t < end; ++t)
            vertices.insert(vertices.end(), corners + 3 * size_t(t), corners + 3 * size_t(t) + 3);
        for (uint32_t t : boundary)
            vertices.insert(vertices.end(), corners + 3 * size_t(t), corners + 3 * size_t(t) + 3);
        // Sorted and without duplicates, a vertex's place in this vector is its packet number, in
        // rising mesh order.
        std::sort(vertices.begin(), vertices.end());
        vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
        // The limit is tested with the padding included and before anything is numbered or
        // appended, so a refused packet leaves the builder as it was.
        const uint32_t pad = padding(uint32_t(vertices.size()));
        if (vertices.size() + pad > kMaxVertices)
            return P_OUT_OF_RANGE;
        for (size_t i = 0; i < vertices.size(); ++i)
            number[vertices[i]] = int32_t(i);

        for (size_t k = 0; k < views.size(); ++k) {
            const uint32_t size = views[k].dataType->elementSize;
            // Each stream is read through its own map, so data shared between welded vertices is
            // written out once per vertex and all streams end up with equal element counts.
            for (uint32_t v : vertices)
                streamBytes[k].insert(streamBytes[k].end(), views[k].vertexElement(v),
                                      views[k].vertexElement(v) + size);
            // Padding repeats the last vertex, which gives the extra elements valid contents; no
            // index refers to them.
            for (uint32_t c = 0; c < pad; ++c)
                streamBytes[k].insert(streamBytes[k].end(), views[k].vertexElement(vertices.back()),
                                      views[k].vertexElement(vertices.back()) + size);
        }
        for (uint32_t t = first; t < end; ++t)
            addCorners(t, &triangleIndices);
        // The edge arrays hold earlier packets' entries too; these marks let the lists below
        // record only what this packet added.
        const size_t edgeVerticesBefore = edgeVertices.size();
        const size_t edgeFacesBefore = edgeFaces.size();
        if (adjacency) {
            // Edge ends are elements of the position stream, not welded vertices. Several vertices
            // may share a position, and the first match, the one with the lowest number, stands
            // for them all.
            const uint32_t* positions = mesh.getStreamIndices(uint32_t(mesh.getPositionStream()));
            for (int32_t edge : edges) {
                for (int end2 = 0; end2 < 2; ++end2) {
                    const int32_t position = mesh.getEdgeVertices()[2 * size_t(edge) + end2];
                    auto match = std::find_if(vertices.begin(), vertices.end(),
                                              [&](uint32_t v) { return int64_t(positions[v]) == position; });
                    if (match == vertices.end()) {
                        Extra::printMessage("PMesh::createTriangleSegmentSet: Unable to find matching vertex "
                                            "for edge vertex %d\n",
                                            end2);
                        edgeVertices.push_back(kNoEntry);
                    } else {
                        edgeVertices.push_back(uint16_t(match - vertices.begin()));
                    }
                }
                // Faces are numbered with the packet's own triangles first and the boundary
                // triangles after them. In a packet of 100 triangles, own triangle first + 7 is 7
                // and the third boundary triangle is 102. A negative triangle means the edge has
                // nothing on that side.
                for (int side = 0; side < 2; ++side) {
                    const int32_t triangle = mesh.getEdgeTriangles()[2 * size_t(edge) + side];
                    const auto found = boundaryNumber.find(uint32_t(triangle));
                    if (triangle < 0)
                        edgeFaces.push_back(kNoEntry);
                    else if (inPacket(uint32_t(triangle)))
                        edgeFaces.push_back(uint16_t(uint32_t(triangle) - first));
                    else if (found != boundaryNumber.end())
                        edgeFaces.push_back(uint16_t(count + found->second));
                    else
                        Extra::printMessage("PMesh::createTriangleSegmentSet: Error when adding vertex to "
                                            "packet.\n");
                }
            }
            // Written in the order of the boundary vector, which is the order the face numbers
            // above count in.
            for (uint32_t t : boundary)
                addCorners(t, &boundaryIndices);
        }
        // Resets only the entries this packet used, so the cost follows the packet's size and not
        // the mesh's.
        for (uint32_t v : vertices)
            number[v] = -1;
        // The corner lists count indices, not triangles: 10 triangles with 4 boundary triangles
        // give 30 and 12.
        lists[0].push_back(uint32_t(vertices.size()) + pad);
        lists[1].push_back(count * 3);
        lists[2].push_back(uint32_t(boundary.size()) * 3);
        lists[3].push_back(uint32_t(edgeVertices.size() - edgeVerticesBefore));
        lists[4].push_back(uint32_t(edgeFaces.size() - edgeFacesBefore));
        return P_OK;
    }

    // Makes the segment's source from the packets.
    PResult finish(PDatabase* database, PSegmentSet* set, const char* name, uint32_t segment)
    {
        // Index streams are appended after the mesh's streams, so index stream i sits at
        // views.size() + i in the types, the counts and the source alike.
        std::vector<PDataBlock::StreamTypeIndex> types = meshTypes(views);
        const uint32_t ushort = getDataTypeIndex("ushort");
        const char* indexTypes[4] = {"TriangleVertexIndex", "BoundaryTriangleVertexIndex", "EdgeVertexIndex",
                                     "EdgeFaceIndex"};
        const std::vector<uint16_t>* indexStreams[4] = {&triangleIndices, &boundaryIndices, &edgeVertices,
                                                        &edgeFaces};
        const uint32_t indexStreamCount = adjacency ? 4 : 1;
        std::vector<uint32_t> counts;
        // Derived from the gathered bytes, so the count covers all packets of the segment with
        // their padding.
        for (size_t k = 0; k < views.size(); ++k)
            counts.push_back(uint32_t(streamBytes[k].size() / views[k].dataType->elementSize));
        for (uint32_t i = 0; i < indexStreamCount; ++i) {
            types.push_back({ushort, PRenderDataType::find(indexTypes[i])});
            counts.push_back(uint32_t(indexStreams[i]->size()));
        }
        PResult code = P_OK;
        PRenderDataSource* source = makeSegmentSource(database, set, name, segment, types, counts, &code);
        if (!source)
            return code;
        const uint32_t meshStreams = uint32_t(views.size());
        for (uint32_t k = 0; k < meshStreams; ++k)
            fillStream(source, k, streamBytes[k].data(), counts[k], views[k].dataType->elementSize);
        for (uint32_t i = 0; i < indexStreamCount; ++i)
            fillStream(source, meshStreams + i, reinterpret_cast<const uint8_t*>(indexStreams[i]->data()),
                       counts[meshStreams + i], 2);
        // A segment without triangles still gets its source, with empty streams and no packets.
        const uint32_t packetCount = uint32_t(lists[0].size());
        if (packetCount == 0)
            return P_OK;
        const uint32_t listCount = adjacency ? 5 : 2;
        code = source->allocatePackets(packetCount, listCount);
        for (uint32_t l = 0; code == P_OK && l < listCount; ++l)
            code = source->setPacketList(l, lists[l].data());
        // Ties each stream to the list holding its per-packet counts: the mesh streams share list
        // 0, the vertex counts, and index stream i uses list i + 1. The order of the lists and of
        // indexTypes must therefore change together.
        for (uint32_t k = 0; code == P_OK && k < meshStreams; ++k)
            code = source->setPacketSource(k, 0);
        for (uint32_t i = 0; code == P_OK && i < indexStreamCount; ++i)
            code = source->setPacketSource(meshStreams + i, int32_t(i + 1));
        return code;
    }
};

} // namespace

// Gives each segment a source holding just the vertices its triangles use, plus a 16-bit index
// source. The mesh is only read. On failure the half-built set is deleted and null returned, with
// the reason in result if one was passed.
PSegmentSet* PMesh::createSegmentSet(PDatabase* database, const char* name, PResult* result) const
{
    if (!database || !name) {
        store(result, P_NULL_POINTER);
        return nullptr;
    }
    std::vector<StreamView> views;
    PResult code = viewMesh(*this, &views);
    if (code == P_OK && views.empty())
        code = P_INSUFFICIENT_INFORMATION;
    PSegmentSet* set = code == P_OK ? createAndAddObject<PSegmentSet>(database, name, &code) : nullptr;
    if (!set) {
        store(result, code);
        return nullptr;
    }
    code = set->setSegmentCount(m_segmentCount);
    const std::vector<PDataBlock::StreamTypeIndex> types = meshTypes(views);
    std::vector<int32_t> number(m_vertexCount, -1);
    for (uint32_t s = 0; code == P_OK && s < m_segmentCount; ++s) {
        const uint32_t first = uint32_t(getSegmentStart(s));
        const uint32_t count = getSegmentTriangleCount(s);
        const uint32_t* corners = m_triangleVertices.data() + 3 * size_t(first);
        // Numbers start afresh in each segment: 0 first marks a used vertex, then the pass over
        // all vertices replaces the mark with its place in used. If a segment uses vertices 4, 9
        // and 12, they become 0, 1 and 2. A vertex used by two segments is copied into both.
        std::fill(number.begin(), number.end(), -1);
        for (size_t c = 0; c < size_t(count) * 3; ++c)
            number[corners[c]] = 0;
        std::vector<uint32_t> used;
        for (uint32_t v = 0; v < m_vertexCount; ++v) {
            if (number[v] == 0) {
                number[v] = int32_t(used.size());
                used.push_back(v);
            }
        }
        // Corners are written as 16-bit numbers.
        if (used.size() > kMaxVertices) {
            code = P_OUT_OF_RANGE;
            break;
        }
        const std::vector<uint32_t> counts(views.size(), uint32_t(used.size()));
        PRenderDataSource* source = makeSegmentSource(database, set, name, s, types, counts, &code);
        if (!source)
            break;
        for (uint32_t k = 0; k < views.size(); ++k) {
            for (uint32_t e = 0; e < used.size(); ++e)
                std::memcpy(streamElement(source, k, e), views[k].vertexElement(used[e]),
                            views[k].dataType->elementSize);
        }
        // An empty segment keeps its source but gets no index source.
        if (count == 0)
            continue;
        PUniqueObjectName indexName(database, PLiteralName{}, "meshIndexSource");
        PRenderIndexSource* indices =
            indexName.getName() ? createAndAddObject<PRenderIndexSource>(database, indexName.getName(), &code)
                                : nullptr;
        // The code can still read OK here when no name could be made, so it is set by hand;
        // otherwise the loop's failure would pass for success.
        if (!indices) {
            if (code == P_OK)
                code = P_OUT_OF_MEMORY;
            break;
        }
        code = indices->allocateIndices(getDataTypeInfo(PRenderIndexSource::kFormatUShort), count * 3,
                                        PPrimitiveType::kTriangles);
        uint16_t* out = code == P_OK ? static_cast<uint16_t*>(indices->getIndices()) : nullptr;
        // The index source is not attached to anything yet, so deleteSet would not reach it and it
        // has to be deleted here.
        if (!out) {
            delete indices;
            if (code == P_OK)
                code = P_OUT_OF_MEMORY;
            break;
        }
        for (size_t c = 0; c < size_t(count) * 3; ++c)
            out[c] = uint16_t(number[corners[c]]);
        // Needs the finished indices, so it follows the loop that writes them.
        indices->computeIndexRange();
        source->setIndexSource(indices);
    }
    if (code != P_OK) {
        deleteSet(set);
        store(result, code);
        return nullptr;
    }
    store(result, P_OK);
    return set;
}

// Like createSegmentSet, but each segment is cut into packets of at most maximumTriangles, with
// the indices stored as streams of the source. Adjacency adds the boundary triangles and edge
// streams, which take part in the 65536 vertex limit of a packet.
PSegmentSet* PMesh::createTriangleSegmentSet(PDatabase* database, const char* name, uint32_t maximumTriangles,
                                             uint32_t alignment, bool adjacency, PResult* result) const
{
    if (!database || !name) {
        store(result, P_NULL_POINTER);
        return nullptr;
    }
    std::vector<StreamView> views;
    PResult code = viewMesh(*this, &views);
    if (code == P_OK && maximumTriangles == 0)
        code = P_INVALID_ARGUMENT;
    if (code == P_OK && views.empty())
        code = P_INSUFFICIENT_INFORMATION;
    // The packet builder reads the edge tables without testing their size, so they must be
    // complete here: three edges per triangle, and two vertices and two triangles per edge.
    if (code == P_OK && adjacency &&
        (m_positionStream < 0 || m_triangleEdges.size() < size_t(m_triangleCount) * 3 ||
         m_edgeVertices.size() < size_t(m_edgeCount) * 2 || m_edgeTriangles.size() < size_t(m_edgeCount) * 2))
        code = P_NOT_INITIALISED;
    PSegmentSet* set = code == P_OK ? createAndAddObject<PSegmentSet>(database, name, &code) : nullptr;
    if (!set) {
        store(result, code);
        return nullptr;
    }
    code = set->setSegmentCount(m_segmentCount);
    for (uint32_t s = 0; code == P_OK && s < m_segmentCount; ++s) {
        // A new builder per segment, since its arrays and lists gather the packets of one source.
        PacketBuilder packets(*this, views, alignment, adjacency);
        const uint32_t first = uint32_t(getSegmentStart(s));
        const uint32_t end = first + getSegmentTriangleCount(s);
        // Packets take the triangles in mesh order and the last gets the rest: 250 triangles with
        // a maximum of 100 give 100, 100 and 50.
        for (uint32_t taken = first; code == P_OK && taken < end;) {
            const uint32_t count = std::min(maximumTriangles, end - taken);
            code = packets.add(taken, count);
            taken += count;
        }
        if (code == P_OK)
            code = packets.finish(database, set, name, s);
    }
    if (code != P_OK) {
        deleteSet(set);
        store(result, code);
        return nullptr;
    }
    store(result, P_OK);
    return set;
}

// --- Tangents --------------------------------------------------------------------------------

namespace {

bool isFloatStream(const StreamView& view, uint32_t components)
{
    // Extra components are accepted, as readers take only the leading ones.
    return view.dataType->componentType == getDataTypeIndex("float") &&
           view.dataType->componentCount >= components;
}

// The element must hold at least three floats, which callers test with isFloatStream. Copying the
// bytes avoids asking for float alignment in the stream.
Vector3 readVector3(const uint8_t* element)
{
    float values[3];
    std::memcpy(values, element, sizeof values);
    return Vector3::constructXYZ(values[0], values[1], values[2]);
}

// The vector scaled to length 1; false (nothing written) for a zero or
// non-finite length.
bool normalise(const Vector3& v, Vector3* out)
{
    // Written as a negated comparison so that a NaN length fails as well as zero.
    const float length = std::sqrt(lengthSqrVector3(v));
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    *out = Vector3::scale(v, 1.0f / length);
    return true;
}

// A unit vector at right angles to the normal (to z without one).
Vector3 perpendicular(const Vector3& normal)
{
    // normalise leaves n alone when it fails, so a zero normal falls back to z.
    Vector3 n = Vector3::unitZ();
    normalise(normal, &n);
    // The axis must not run nearly along the normal, or little would be left after taking out the
    // part along it. A normal of (0, 0, 1) keeps the x axis and gives (1, 0, 0); a normal of (1,
    // 0, 0) switches to y and gives (0, 1, 0).
    const Vector3 axis = std::fabs(n.x) < 0.9f ? Vector3::unitX() : Vector3::unitY();
    Vector3 out = Vector3::unitX();
    normalise(Vector3::sub(axis, Vector3::scale(n, dotVector3(axis, n))), &out);
    return out;
}

} // namespace

// Adds a stream with one unit float3 per welded vertex to the mesh. Triangle directions are summed
// per position, so vertices split at the same position, by differing st for example, get the same
// sum. The mesh is touched only by the last step, and a failure before it leaves the mesh as it
// was.
PResult generateTangentStreams(PMesh* mesh)
{
    if (!mesh)
        return P_NULL_POINTER;
    std::vector<StreamView> views;
    PResult code = viewMesh(*mesh, &views);
    if (code != P_OK)
        return code;
    const int32_t positionIndex = mesh->getPositionStream();
    const uint32_t stIndex = mesh->findStream(PRenderDataType::st(), 0);
    // A stream index at or beyond the view count is treated as not found. Of st only the first
    // component is read, so one float is enough.
    if (positionIndex < 0 || uint32_t(positionIndex) >= views.size() || stIndex >= views.size() ||
        !isFloatStream(views[positionIndex], 3) || !isFloatStream(views[stIndex], 1))
        return P_INSUFFICIENT_INFORMATION;
    const StreamView& positions = views[positionIndex];
    const StreamView& st = views[stIndex];
    // Two index tables are used side by side: triangles names position elements directly, while
    // corners names welded vertices and goes through a stream's map.
    const uint32_t* triangles = mesh->getTriangles();
    const uint32_t* corners = mesh->getTriangleVertices();
    const size_t cornerCount = size_t(mesh->getTriangleCount()) * 3;
    // viewMesh checked the welded corners but not this table, which indexes positions and both sum
    // arrays below.
    for (size_t c = 0; c < cornerCount; ++c) {
        if (!triangles || triangles[c] >= positions.count)
            return P_OUT_OF_RANGE;
    }
    // A normal per welded vertex from the mesh's normals when it has float
    // ones, else the face normals summed at each position.
    uint32_t normalIndex = mesh->findStream(PRenderDataType::normal(), 0);
    if (normalIndex >= views.size())
        normalIndex = mesh->findStream(PRenderDataType::find("SkinnableNormal"), 0);
    const bool hasNormals = normalIndex < views.size() && isFloatStream(views[normalIndex], 3);

    // Both arrays are indexed by position element, not by welded vertex.
    std::vector<Vector3> sums(positions.count, Vector3::constructXYZ(0, 0, 0));
    std::vector<Vector3> faceNormals(positions.count, Vector3::constructXYZ(0, 0, 0));
    for (size_t t = 0; t < cornerCount; t += 3) {
        const Vector3 p0 = readVector3(positions.element(triangles[t]));
        const Vector3 p1 = readVector3(positions.element(triangles[t + 1]));
        const Vector3 p2 = readVector3(positions.element(triangles[t + 2]));
        float s[3];
        for (int c = 0; c < 3; ++c)
            std::memcpy(&s[c], st.vertexElement(corners[t + c]), sizeof(float));
        // Read only where normalise set it; zero keeps the compiler from
        // seeing a path that reads it unset.
        Vector3 tangent = Vector3::constructXYZ(0, 0, 0);
        // normalise gives each triangle's direction the same weight whatever its size. When all
        // three s values are equal, both scale factors are 0, the vector has no length and the
        // triangle adds nothing to the sums.
        const bool grows = normalise(Vector3::sub(Vector3::scale(Vector3::sub(p2, p1), s[0] - s[1]),
                                                  Vector3::scale(Vector3::sub(p0, p1), s[2] - s[1])),
                                     &tangent);
        // Left at its full length, so larger triangles weigh more in the summed normal.
        const Vector3 faceNormal = crossVector3(Vector3::sub(p1, p0), Vector3::sub(p2, p0));
        for (int c = 0; c < 3; ++c) {
            if (grows)
                sums[triangles[t + c]] = Vector3::add(sums[triangles[t + c]], tangent);
            faceNormals[triangles[t + c]] = Vector3::add(faceNormals[triangles[t + c]], faceNormal);
        }
    }

    PDatabase* database = mesh->getDatabase();
    PRenderDataType* skinnable = PRenderDataType::find("SkinnableVertex");
    // The tangent follows the kind of the position stream. The null test keeps a position stream
    // without a render type from matching a lookup that found nothing.
    PRenderDataType* tangentType = PRenderDataType::find(
        positions.renderType && positions.renderType == skinnable ? "SkinnableTangent" : "Tangent");
    PUniqueObjectName blockName(database, PLiteralName{}, "tangentBlock");
    PDataBlock* block = blockName.getName() ? createDataBlock(database, blockName.getName(), &code) : nullptr;
    // Without a name the code is still OK, so running out of memory is reported in its place.
    if (!block)
        return code != P_OK ? code : P_OUT_OF_MEMORY;
    // Sized by welded vertices, not positions, because the loop below writes one tangent per
    // vertex, in vertex order.
    code = block->setStreamTypes(mesh->getVertexCount(), getDataTypeInfo(getDataTypeIndex("float3")),
                                 tangentType);
    PRenderStream* stream = nullptr;
    if (code == P_OK) {
        PUniqueObjectName streamName(database, PLiteralName{}, "tangentStream");
        stream = streamName.getName() ? createRenderStream(database, streamName.getName(), &code) : nullptr;
        if (!stream && code == P_OK)
            code = P_OUT_OF_MEMORY;
    }
    if (stream)
        code = stream->setDataBlock(block, 0, nullptr);
    // Allocation is judged by the data pointer as well; a mesh without vertices may have none.
    if (code == P_OK && mesh->getVertexCount() > 0 && !block->getData())
        code = P_OUT_OF_MEMORY;
    if (code == P_OK) {
        const uint32_t* positionMap = positions.map;
        const PDataBlock::Stream* layout = block->getStream(0);
        auto* out = static_cast<uint8_t*>(block->getData());
        for (uint32_t v = 0; v < mesh->getVertexCount(); ++v) {
            Vector3 tangent;
            // The sum can be zero if no triangle contributed or the directions cancelled out. The
            // vertex then gets some unit vector at right angles to its own normal, or to the
            // summed face normal if its own is absent or zero, so a unit vector is written in
            // either case.
            if (!normalise(sums[positionMap[v]], &tangent)) {
                Vector3 normal = faceNormals[positionMap[v]];
                if (hasNormals) {
                    const Vector3 own = readVector3(views[normalIndex].vertexElement(v));
                    if (lengthSqrVector3(own) > 0.0f)
                        normal = own;
                }
                tangent = perpendicular(normal);
            }
            const float values[3] = {tangent.x, tangent.y, tangent.z};
            std::memcpy(out + layout->offset + size_t(v) * layout->stride, values, sizeof values);
        }
        // Comes last, so the mesh receives a stream whose contents are complete.
        code = mesh->addStream(stream);
    }
    // Nothing else deletes the two objects on this path. The stream goes first as it refers to the
    // block; it may still be null, and deleting null does nothing.
    if (code != P_OK) {
        delete stream;
        delete block;
    }
    return code;
}

} // namespace Zaviz
