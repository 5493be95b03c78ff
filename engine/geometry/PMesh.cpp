/*
 * Holds an indexed triangle mesh whose vertices are rows of element numbers, one per stream, and
 * builds such meshes by welding render data. Triangles are kept twice, as positions and as welded
 * vertices, and the position stream's map leads from the second form to the first. A build finds
 * the streams its sources share, welds the values of each stream, welds the corner rows made of
 * those values, and ends one segment per source. Unless only welding is asked for, edges and then
 * incidence follow, in that order because incidence reads the edge table. The setters for
 * triangles, edges and vertices check against a count, so the count has to be set before them.
 */
#include "engine/geometry/PMesh.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/geometry/PIndexConversion.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PRenderInstance.h"

namespace Zaviz {

PMesh::PMesh(PDatabase* database, const char* name) : PObject(database, name)
{
}

// Deletes the streams but does not ask for their data blocks; deleteStreams is the call that takes
// the blocks along. Empty slots need no test, since deleting null does nothing.
PMesh::~PMesh()
{
    for (PRenderStream* stream : m_streams)
        delete stream;
    m_streams.clear();
}

PClassDescriptor* PMesh::classDescriptor()
{
    return PElementSchema::find("ZAVZMESH");
}

const PClassDescriptor* PMesh::getType() const
{
    return classDescriptor();
}

// --- Tables ----------------------------------------------------------------------------------

PResult PMesh::createStreams(uint32_t count)
{
    // The streams the mesh had go first, together with their blocks, so pointers to them are dead
    // after this call even when the creation below fails.
    deleteStreams();
    m_streams.assign(count, nullptr);
    m_streamIndices.assign(count, std::vector<uint32_t>());
    PDatabase* database = getDatabase();
    for (uint32_t i = 0; i < count; ++i) {
        PResult result = P_OK;
        PUniqueObjectName streamName(database, PLiteralName{}, "meshStream");
        PRenderStream* stream =
            streamName.getName() ? createRenderStream(database, streamName.getName(), &result) : nullptr;
        if (!stream) {
            deleteStreams();
            // When no name could be made, nothing was called that sets result, so it still reads
            // P_OK; the failure is then reported as out of memory. The block below is treated the
            // same way.
            return result != P_OK ? result : P_OUT_OF_MEMORY;
        }
        result = setStream(i, stream);
        if (result != P_OK) {
            delete stream;
            deleteStreams();
            return result;
        }
        PUniqueObjectName blockName(database, PLiteralName{}, "meshBlock");
        PDataBlock* block =
            blockName.getName() ? createDataBlock(database, blockName.getName(), &result) : nullptr;
        if (!block) {
            deleteStreams();
            return result != P_OK ? result : P_OUT_OF_MEMORY;
        }
        // The block gets its one stream here, while its data type and element count stay open
        // until weld calls setStreamTypes.
        result = block->setStreamCount(1);
        if (result == P_OK)
            result = stream->setDataBlock(block, 0, nullptr);
        if (result != P_OK) {
            delete block;
            deleteStreams();
            return result;
        }
    }
    return P_OK;
}

void PMesh::deleteStreams()
{
    for (PRenderStream* stream : m_streams) {
        if (!stream)
            continue;
        // The block is fetched while the stream still exists. It is deleted along with the stream,
        // so two streams of one mesh must not share a block.
        PDataBlock* block = stream->getDataBlock();
        delete stream;
        delete block;
    }
    m_streams.clear();
    m_streamIndices.clear();
    // With -1, getPositionCount returns 0 and getVertexPosition fails, rather than looking into
    // the emptied tables.
    m_positionStream = -1;
}

PResult PMesh::setSegmentCount(uint32_t count)
{
    // One entry more than there are segments: segment s covers the triangles from entry s up to,
    // but not including, entry s + 1. Entry 0 stays 0, so the ends 10 and 25 describe segments of
    // 10 and 15 triangles.
    m_segmentEnds.assign(size_t(count) + 1, 0);
    m_segmentCount = count;
    return P_OK;
}

PResult PMesh::setTriangleCount(uint32_t count)
{
    // Both corner tables are reset, not extended, so the old triangles are lost even when the
    // count grows.
    m_triangles.assign(size_t(count) * 3, 0);
    m_triangleVertices.assign(size_t(count) * 3, 0);
    m_triangleCount = count;
    return P_OK;
}

PResult PMesh::setVertexCount(uint32_t count)
{
    // There is one map per stream, so the streams have to be in place first. Every map restarts as
    // zeros, which makes each vertex point to element 0 until setStreamIndex is called.
    if (m_streamIndices.empty())
        return P_NOT_INITIALISED;
    for (std::vector<uint32_t>& map : m_streamIndices)
        map.assign(count, 0);
    m_vertexCount = count;
    return P_OK;
}

PResult PMesh::setEdgeCount(uint32_t count)
{
    // A value of -1 means not set. It remains as the second triangle of a border edge.
    m_edgeVertices.assign(size_t(count) * 2, -1);
    m_edgeTriangles.assign(size_t(count) * 2, -1);
    m_edgeCount = count;
    return P_OK;
}

PResult PMesh::allocateIncidence()
{
    // The extra entry lets the list of position p run from start[p] to start[p + 1] for the last
    // position too. A triangle appears in three lists and an edge in two, which fixes the list
    // sizes in advance; the position stream's block, the triangles and the edge count must
    // therefore be final.
    const size_t positions = size_t(getPositionCount()) + 1;
    m_vertexTriangleStart.assign(positions, 0);
    m_vertexEdgeStart.assign(positions, 0);
    m_vertexTriangles.assign(size_t(m_triangleCount) * 3, 0);
    m_vertexEdges.assign(size_t(m_edgeCount) * 2, 0);
    return P_OK;
}

// --- Accessors ---------------------------------------------------------------------------

PResult PMesh::setStream(uint32_t index, PRenderStream* stream)
{
    if (index >= m_streams.size())
        return P_OUT_OF_RANGE;
    // A stream that was in the slot is replaced, not deleted; that is left to the caller. Null
    // empties the slot.
    m_streams[index] = stream;
    return stream ? stream->setOwner(this) : P_OK;
}

PResult PMesh::setPositionStream(uint32_t index)
{
    if (index >= m_streams.size())
        return P_OUT_OF_RANGE;
    m_positionStream = int32_t(index);
    return P_OK;
}

// Render types are compared by pointer and empty slots are passed over. A failed search returns
// the number of streams, so callers compare the result with that count.
uint32_t PMesh::findStream(const PRenderDataType* renderType, uint32_t start) const
{
    for (uint32_t i = start; i < m_streams.size(); ++i) {
        if (m_streams[i] && m_streams[i]->getRenderType() == renderType)
            return i;
    }
    return uint32_t(m_streams.size());
}

// Counts the elements of the position stream's block, which differs from the vertex count: a
// welded cube with flat normals has 8 positions but 24 vertices. Without a position stream, or
// without a block behind it, the count is 0.
uint32_t PMesh::getPositionCount() const
{
    if (m_positionStream < 0 || uint32_t(m_positionStream) >= m_streams.size() ||
        !m_streams[m_positionStream])
        return 0;
    const PDataBlock* block = m_streams[m_positionStream]->getDataBlock();
    return block ? block->getElementCount() : 0;
}

PResult PMesh::setStreamIndex(uint32_t vertex, uint32_t stream, uint32_t value)
{
    if (stream >= m_streamIndices.size() || vertex >= m_vertexCount)
        return P_OUT_OF_RANGE;
    // Checked apart from the index, because createStreams leaves empty maps while a vertex count
    // from an earlier setVertexCount still stands.
    if (m_streamIndices[stream].size() < m_vertexCount)
        return P_NOT_INITIALISED;
    m_streamIndices[stream][vertex] = value;
    return P_OK;
}

namespace {

// Writes one record of a flat table of threes: index 2 fills entries 6, 7 and 8. The table's size
// is tested as well as the count, since a count can be set while its table is still empty. Where
// size_t has 64 bits, the cast keeps 3 * index from wrapping.
template <class T> PResult setTriple(std::vector<T>& table, uint32_t count, uint32_t index, T a, T b, T c)
{
    if (index >= count)
        return P_OUT_OF_RANGE;
    if (table.size() < size_t(count) * 3)
        return P_NOT_INITIALISED;
    table[3 * size_t(index)] = a;
    table[3 * size_t(index) + 1] = b;
    table[3 * size_t(index) + 2] = c;
    return P_OK;
}

// The same for records of two: index 2 fills entries 4 and 5.
PResult setPair(std::vector<int32_t>& table, uint32_t count, uint32_t index, int32_t a, int32_t b)
{
    if (index >= count)
        return P_OUT_OF_RANGE;
    if (table.size() < size_t(count) * 2)
        return P_NOT_INITIALISED;
    table[2 * size_t(index)] = a;
    table[2 * size_t(index) + 1] = b;
    return P_OK;
}

} // namespace

PResult PMesh::setTriangle(uint32_t triangle, uint32_t a, uint32_t b, uint32_t c)
{
    return setTriple(m_triangles, m_triangleCount, triangle, a, b, c);
}

PResult PMesh::setTriangleVertices(uint32_t triangle, uint32_t a, uint32_t b, uint32_t c)
{
    return setTriple(m_triangleVertices, m_triangleCount, triangle, a, b, c);
}

PResult PMesh::setTriangleEdges(uint32_t triangle, int32_t a, int32_t b, int32_t c)
{
    // setTriangleCount does not size this table, buildEdges does; before that a valid triangle
    // number gets P_NOT_INITIALISED.
    return setTriple(m_triangleEdges, m_triangleCount, triangle, a, b, c);
}

PResult PMesh::setEdgeVertices(uint32_t edge, int32_t a, int32_t b)
{
    return setPair(m_edgeVertices, m_edgeCount, edge, a, b);
}

PResult PMesh::setEdgeTriangles(uint32_t edge, int32_t a, int32_t b)
{
    return setPair(m_edgeTriangles, m_edgeCount, edge, a, b);
}

// The end is exclusive and counted from the first triangle of the mesh, not of the segment, so
// ends have to rise with the segment number. A segment beyond the count is ignored without a
// report.
void PMesh::setSegmentEnd(uint32_t segment, int32_t end)
{
    if (segment < m_segmentCount)
        m_segmentEnds[segment + 1] = end;
}

uint32_t PMesh::getSegmentTriangleCount(uint32_t segment) const
{
    // An end not yet set is 0 and may lie below the one before it. With ends 10 and 0, the second
    // segment counts as empty instead of wrapping to a huge unsigned number.
    if (segment >= m_segmentCount || m_segmentEnds[segment + 1] < m_segmentEnds[segment])
        return 0;
    return uint32_t(m_segmentEnds[segment + 1] - m_segmentEnds[segment]);
}

PResult PMesh::getVertexPosition(uint32_t* position, uint32_t vertex) const
{
    // The position is written only on success, so the result has to be tested before it is read.
    if (vertex >= m_vertexCount)
        return P_OUT_OF_RANGE;
    if (m_positionStream < 0)
        return P_INSUFFICIENT_INFORMATION;
    const std::vector<uint32_t>& map = m_streamIndices[m_positionStream];
    if (map.size() < m_vertexCount)
        return P_NOT_INITIALISED;
    *position = map[vertex];
    return P_OK;
}

// Finds the neighbour across corner edge k, which runs from corner k to corner (k + 1) % 3, by way
// of the edge tables; buildEdges must have run on the present triangles.
PResult PMesh::getAdjacentTriangle(uint32_t* adjacent, uint32_t triangle, uint32_t k) const
{
    if (k > 2 || triangle >= m_triangleCount)
        return P_OUT_OF_RANGE;
    if (m_triangleEdges.size() < size_t(m_triangleCount) * 3)
        return P_NOT_INITIALISED;
    const int32_t edge = m_triangleEdges[3 * size_t(triangle) + k];
    if (edge < 0 || uint32_t(edge) >= m_edgeCount)
        return P_INSUFFICIENT_DATA;
    const int32_t first = m_edgeTriangles[2 * size_t(edge)];
    const int32_t second = m_edgeTriangles[2 * size_t(edge) + 1];
    // The edge's triangle that is not the given one. For an edge holding 4 and 9, asking from 9
    // gives 4. A border edge holds 4 and -1, so asking from 4 gives -1 and the call reports that
    // there is no neighbour.
    const int32_t other = first == int32_t(triangle) ? second : second == int32_t(triangle) ? first : -1;
    if (other < 0)
        return P_INSUFFICIENT_DATA;
    *adjacent = uint32_t(other);
    return P_OK;
}

// --- Segments ------------------------------------------------------------------------------

void PMesh::setSingleSegment()
{
    // The end is the triangle count at this moment, so the call has to be repeated when the count
    // changes.
    setSegmentCount(1);
    setSegmentEnd(0, int32_t(m_triangleCount));
}

// Sorts the triangles by segment with a counting sort that keeps their order within a segment.
// Segment numbers are all checked before the mesh is written, so a failure leaves it unchanged.
// Triangles get new numbers here, which is why buildEdges and buildIncidence belong after this
// call.
PResult PMesh::setTriangleSegments(const uint32_t* segments, uint32_t segmentCount)
{
    if (!segments)
        return P_NULL_POINTER;
    if (segmentCount == 0)
        return P_EMPTY_STRING;
    if (m_triangles.size() < size_t(m_triangleCount) * 3 ||
        m_triangleVertices.size() < size_t(m_triangleCount) * 3)
        return P_NOT_INITIALISED;
    std::vector<uint32_t> counts(segmentCount, 0);
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        if (segments[t] >= segmentCount)
            return P_OUT_OF_RANGE;
        ++counts[segments[t]];
    }
    setSegmentCount(segmentCount);
    // The next free place of each segment. For the segments {1, 0, 1} the counts are {1, 2}, next
    // starts as {0, 1} and the ends are 1 and 3; triangles 0, 1 and 2 then go to places 1, 0 and
    // 2.
    std::vector<uint32_t> next(segmentCount, 0);
    uint32_t total = 0;
    for (uint32_t s = 0; s < segmentCount; ++s) {
        next[s] = total;
        total += counts[s];
        setSegmentEnd(s, int32_t(total));
    }
    // The new order is built in copies, as moving within the tables would overwrite triangles not
    // yet read. Both tables use the same places, so a row stays the same triangle in each.
    std::vector<uint32_t> triangles(m_triangles.size());
    std::vector<uint32_t> vertices(m_triangleVertices.size());
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        const uint32_t place = next[segments[t]]++;
        std::copy_n(&m_triangles[3 * size_t(t)], 3, &triangles[3 * size_t(place)]);
        std::copy_n(&m_triangleVertices[3 * size_t(t)], 3, &vertices[3 * size_t(place)]);
    }
    m_triangles.swap(triangles);
    m_triangleVertices.swap(vertices);
    return P_OK;
}

// --- Streams -------------------------------------------------------------------------------

PResult PMesh::addStream(PRenderStream* stream)
{
    // Vertex v uses element v of the new stream, so its data needs an element for every vertex. No
    // vertex has to be split or merged for it.
    std::vector<uint32_t> identity(m_vertexCount);
    for (uint32_t v = 0; v < m_vertexCount; ++v)
        identity[v] = v;
    // Streams and maps grow together, since both are indexed by the same stream number. The slot
    // starts empty and setStream fills it, which also sets the owner.
    m_streams.push_back(nullptr);
    m_streamIndices.push_back(std::move(identity));
    return setStream(uint32_t(m_streams.size() - 1), stream);
}

PResult PMesh::addStreamCopy(PRenderStream* stream)
{
    if (m_positionStream < 0)
        return P_INSUFFICIENT_INFORMATION;
    // The new stream is indexed like the positions, so its data needs one element per position,
    // and vertices at one position share that element.
    std::vector<uint32_t> copy = m_streamIndices[m_positionStream];
    m_streams.push_back(nullptr);
    m_streamIndices.push_back(std::move(copy));
    return setStream(uint32_t(m_streams.size() - 1), stream);
}

// Deletes the stream, but not its data block, and merges the vertices that differed in this stream
// alone. Vertex and stream numbers kept from before are no longer valid. The last stream stays,
// since a vertex without streams would have nothing to tell it apart.
PResult PMesh::removeStream(uint32_t index)
{
    if (index >= m_streams.size())
        return P_OUT_OF_RANGE;
    if (m_streams.size() == 1)
        return P_INSUFFICIENT_DATA;
    PRenderStream* removed = m_streams[index];
    m_streams.erase(m_streams.begin() + index);
    m_streamIndices.erase(m_streamIndices.begin() + index);
    // The position stream may have moved down by one: if it was 2, removing stream 0 makes it 1,
    // removing stream 3 leaves it at 2, and removing stream 2 leaves the mesh without one.
    if (m_positionStream == int32_t(index))
        m_positionStream = -1;
    else if (m_positionStream > int32_t(index))
        --m_positionStream;
    delete removed;

    // The vertices again over the remaining maps: the first vertex of each
    // distinct tuple stays, in order.
    const uint32_t streamCount = uint32_t(m_streams.size());
    std::vector<uint32_t> tuples(size_t(m_vertexCount) * streamCount);
    for (uint32_t v = 0; v < m_vertexCount; ++v) {
        // A map that ends before v contributes element 0, so each row is complete before it is
        // compared.
        for (uint32_t s = 0; s < streamCount; ++s)
            tuples[size_t(v) * streamCount + s] = m_streamIndices[s].size() > v ? m_streamIndices[s][v] : 0;
    }
    PVertexIntAttributeTable table(streamCount);
    std::vector<uint32_t> renumber(m_vertexCount);
    for (uint32_t v = 0; v < m_vertexCount; ++v) {
        // An equal row gets the number it had before and a new row the next free one: the rows
        // (0,1), (0,2), (0,1) are numbered 0, 1, 0.
        renumber[v] = table.addValue(&tuples[size_t(v) * streamCount]);
        if (renumber[v] == PVertexAttributeTable::kNoIndex)
            return P_OUT_OF_MEMORY;
    }
    const uint32_t count = table.getCount();
    std::vector<uint32_t> unique(size_t(count) * streamCount);
    table.copyValues(unique.data());
    for (uint32_t s = 0; s < streamCount; ++s) {
        m_streamIndices[s].assign(count, 0);
        for (uint32_t v = 0; v < count; ++v)
            m_streamIndices[s][v] = unique[size_t(v) * streamCount + s];
    }
    m_vertexCount = count;
    // Only the welded vertices are renumbered. The table of positions holds element numbers of the
    // position stream, and merging vertices does not change those.
    for (uint32_t& vertex : m_triangleVertices)
        vertex = renumber[vertex];
    return P_OK;
}

// Derives the position form of the triangles from the vertex form. It is needed after a change to
// the triangle vertices or to the position map, before buildEdges and buildIncidence, which work
// from positions.
PResult PMesh::updateTrianglePositions()
{
    if (m_triangleCount == 0 || m_triangles.empty() || m_triangleVertices.empty())
        return P_INSUFFICIENT_DATA;
    if (m_positionStream < 0 || m_streamIndices.empty())
        return P_NOT_INITIALISED;
    const std::vector<uint32_t>& map = m_streamIndices[m_positionStream];
    // Without a complete position map the positions are left as they are, and that counts as
    // success.
    if (map.size() < m_vertexCount)
        return P_OK;
    for (size_t i = 0; i < m_triangleVertices.size(); ++i)
        m_triangles[i] = map[m_triangleVertices[i]];
    return P_OK;
}

// --- Topology ------------------------------------------------------------------------------

PResult PMesh::buildEdges()
{
    // Edges join positions, not welded vertices, so a seam where only normals or texture
    // coordinates differ does not part two neighbouring triangles.
    if (m_triangleCount == 0 || m_triangles.size() < size_t(m_triangleCount) * 3)
        return P_INSUFFICIENT_INFORMATION;
    // Edges go to 16 buckets by (a + b) mod 16 and are numbered bucket by
    // bucket in order of appearance; each bucket grows with what it holds.
    // A directed pair finds its entry through one map instead of a scan.
    struct Entry {
        // The end points keep the direction in which the first triangle walks the edge; second is
        // -1 until a neighbour turns up.
        uint32_t a, b;
        int32_t first, second;
    };
    constexpr uint32_t kBuckets = 16;
    std::vector<Entry> buckets[kBuckets];
    // The key is the directed pair with a in the upper 32 bits. The place alone is enough as the
    // value, because the bucket comes from a + b, which is the same in both directions.
    std::unordered_map<uint64_t, uint32_t> entryOf;
    entryOf.reserve(size_t(m_triangleCount) * 3);
    // Per corner edge: its bucket and its place there.
    std::vector<uint32_t> cornerBucket(size_t(m_triangleCount) * 3);
    std::vector<uint32_t> cornerPlace(size_t(m_triangleCount) * 3);
    bool manifold = true;
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t a = m_triangles[3 * size_t(t) + k];
            const uint32_t b = m_triangles[3 * size_t(t) + (k + 1) % 3];
            const uint32_t bucket = (a + b) % kBuckets;
            // Neighbours of equal winding walk their common edge in opposite directions. Triangle
            // (0,1,2) stores the edge 1 to 2; triangle (2,1,3) walks 2 to 1, looks for the reverse
            // and finds that entry.
            const auto reverse = entryOf.find((uint64_t(b) << 32) | a);
            uint32_t place;
            if (reverse != entryOf.end()) {
                place = reverse->second;
                Entry& entry = buckets[bucket][place];
                // The edge already has two triangles, so this is a third one.
                if (entry.second >= 0)
                    manifold = false;
                entry.second = int32_t(t);
            } else {
                // The same direction seen twice means a duplicate triangle or a neighbour wound
                // the other way.
                if (entryOf.count((uint64_t(a) << 32) | b))
                    manifold = false;
                place = uint32_t(buckets[bucket].size());
                buckets[bucket].push_back(Entry{a, b, int32_t(t), -1});
                entryOf.emplace((uint64_t(a) << 32) | b, place);
            }
            cornerBucket[3 * size_t(t) + k] = bucket;
            cornerPlace[3 * size_t(t) + k] = place;
        }
    }
    // Up to here only local tables were filled, so a refused mesh keeps the edges it had.
    if (!manifold)
        return P_SYSTEM_ERROR;
    // Edge numbers are known only once all buckets are complete, which is why the corners noted
    // bucket and place. If the first buckets hold 3, 0 and 2 edges, they start at 0, 3 and 3, and
    // place 1 of the third bucket is edge 4.
    uint32_t bucketStart[kBuckets];
    uint32_t total = 0;
    for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
        bucketStart[bucket] = total;
        total += uint32_t(buckets[bucket].size());
    }
    setEdgeCount(total);
    m_triangleEdges.assign(size_t(m_triangleCount) * 3, -1);
    for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
        for (uint32_t place = 0; place < buckets[bucket].size(); ++place) {
            const Entry& entry = buckets[bucket][place];
            const uint32_t edge = bucketStart[bucket] + place;
            // setEdgeCount has just sized both tables for all edges, so these setters cannot fail.
            setEdgeVertices(edge, int32_t(entry.a), int32_t(entry.b));
            setEdgeTriangles(edge, entry.first, entry.second);
        }
    }
    for (size_t corner = 0; corner < m_triangleEdges.size(); ++corner)
        m_triangleEdges[corner] = int32_t(bucketStart[cornerBucket[corner]] + cornerPlace[corner]);
    return P_OK;
}

PResult PMesh::buildIncidence()
{
    // Makes the lists of triangles and edges around each position in three passes: count, sum up,
    // fill. Without edges the edge lists are simply empty.
    const uint32_t positions = getPositionCount();
    PResult result = allocateIncidence();
    if (result != P_OK)
        return result;
    // Positions are counted from the triangles themselves, so a table past
    // the position count never indexes out of it.
    for (uint32_t position : m_triangles) {
        if (position >= positions)
            return P_OUT_OF_RANGE;
    }
    std::vector<int32_t> fill(positions, 0);
    // Counting one entry higher lets the sum below turn counts into starts in place: counts of 2,
    // 1 and 3 are stored as 0, 2, 1, 3 and become 0, 2, 3, 6.
    for (uint32_t position : m_triangles)
        ++m_vertexTriangleStart[position + 1];
    for (uint32_t p = 0; p < positions; ++p)
        m_vertexTriangleStart[p + 1] += m_vertexTriangleStart[p];
    for (uint32_t t = 0; t < m_triangleCount; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t position = m_triangles[3 * size_t(t) + k];
            // fill holds how many entries the position has received, so the start table itself
            // stays unchanged. Triangles are visited in order, which leaves every list ascending.
            m_vertexTriangles[size_t(m_vertexTriangleStart[position] + fill[position]++)] = int32_t(t);
        }
    }
    // The edges reuse fill, which has to restart at zero or their entries would land behind the
    // proper places.
    std::fill(fill.begin(), fill.end(), 0);
    // Edge ends are used as indices without a test. They are in range when buildEdges took them
    // from the triangles checked above; an edge with an end still at -1 must not get here.
    for (uint32_t e = 0; e < m_edgeCount; ++e) {
        for (uint32_t k = 0; k < 2; ++k)
            ++m_vertexEdgeStart[size_t(m_edgeVertices[2 * size_t(e) + k]) + 1];
    }
    for (uint32_t p = 0; p < positions; ++p)
        m_vertexEdgeStart[p + 1] += m_vertexEdgeStart[p];
    for (uint32_t e = 0; e < m_edgeCount; ++e) {
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t position = uint32_t(m_edgeVertices[2 * size_t(e) + k]);
            m_vertexEdges[size_t(m_vertexEdgeStart[position] + fill[position]++)] = int32_t(e);
        }
    }
    return P_OK;
}

// --- Cloning -------------------------------------------------------------------------------

PResult PMesh::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PMesh* mesh = static_cast<PMesh*>(clone);
    mesh->setTriangleCount(m_triangleCount);
    mesh->m_triangles = m_triangles;
    mesh->m_triangleVertices = m_triangleVertices;
    // The clone's own streams are deleted before their slots are overwritten, as nothing else here
    // would still reach them.
    for (PRenderStream* stream : mesh->m_streams)
        delete stream;
    // All slots start as null, so if a copy fails midway the clone holds only finished streams and
    // its destructor can run. A slot empty in the source stays empty, which keeps the stream
    // numbers equal to those of the copied maps.
    mesh->m_streams.assign(m_streams.size(), nullptr);
    for (uint32_t i = 0; i < m_streams.size(); ++i) {
        if (!m_streams[i])
            continue;
        PObject* copy = m_streams[i]->cloneWithHandler(mesh->getDatabase(), handler, &result);
        if (!copy)
            return result != P_OK ? result : P_OUT_OF_MEMORY;
        result = mesh->setStream(i, static_cast<PRenderStream*>(copy));
        if (result != P_OK)
            return result;
    }
    // The remaining tables are plain numbers and are copied by value, so later changes to one mesh
    // do not reach the other.
    mesh->m_positionStream = m_positionStream;
    mesh->m_segmentEnds = m_segmentEnds;
    mesh->m_segmentCount = m_segmentCount;
    mesh->m_vertexCount = m_vertexCount;
    mesh->m_streamIndices = m_streamIndices;
    mesh->m_edgeCount = m_edgeCount;
    mesh->m_edgeVertices = m_edgeVertices;
    mesh->m_edgeTriangles = m_edgeTriangles;
    mesh->m_triangleEdges = m_triangleEdges;
    mesh->m_vertexTriangles = m_vertexTriangles;
    mesh->m_vertexTriangleStart = m_vertexTriangleStart;
    mesh->m_vertexEdges = m_vertexEdges;
    mesh->m_vertexEdgeStart = m_vertexEdgeStart;
    return P_OK;
}

// --- Builders ------------------------------------------------------------------------------

namespace {

// One source stream as the build reads it.
struct SourceStream {
    const PDataBlock::Stream* layout;
    // The block's offset is already added, so element e begins at data + e * stride.
    const uint8_t* data;
    uint32_t elementCount;
};

// The stream's elements when they all lie inside its block; data null
// otherwise.
SourceStream readable(const PRenderStream* stream)
{
    SourceStream view{nullptr, nullptr, 0};
    const PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    if (!block || stream->getSubStream() < 0 || uint32_t(stream->getSubStream()) >= block->getStreamCount())
        return view;
    const PDataBlock::Stream* layout = block->getStream(uint32_t(stream->getSubStream()));
    const uint8_t* data = static_cast<const uint8_t*>(const_cast<PDataBlock*>(block)->getData());
    const uint32_t count = block->getElementCount();
    if (!layout || !layout->dataType || !data || count == 0)
        return view;
    // The last element needs its own size, not a whole stride. With stride 32, offset 24, element
    // size 8 and 3 elements the end is 64 + 24 + 8 = 96, so a block of 96 bytes is enough. The sum
    // is made in 64 bits, as the product could wrap in 32.
    const uint64_t end =
        uint64_t(layout->stride) * (count - 1) + layout->offset + layout->dataType->elementSize;
    if (end > block->getSize())
        return view;
    view.layout = layout;
    view.data = data + layout->offset;
    view.elementCount = count;
    return view;
}

// A welding table for values of the data type: 32-bit components for float,
// uint and int, 16-bit for the short kinds, bytes otherwise.
std::unique_ptr<PVertexAttributeTable> makeTable(const PDataTypeInfo* type)
{
    const PDataTypeInfo* scalar = getDataTypeInfo(type->componentType);
    const char* base = scalar ? scalar->name : "";
    // True when the components fill the element without padding, as with three 4-byte components
    // in 12 bytes. Other elements cannot be read as a plain row of components and go to the byte
    // table.
    const bool packed = uint32_t(type->componentSize) * type->componentCount == type->elementSize;
    if (packed && type->componentSize == 4 &&
        (!std::strcmp(base, "float") || !std::strcmp(base, "uint") || !std::strcmp(base, "int")))
        return std::make_unique<PVertexIntAttributeTable>(type->componentCount);
    if (packed && type->componentSize == 2 &&
        (!std::strcmp(base, "short") || !std::strcmp(base, "ushort") || !std::strcmp(base, "shortun")))
        return std::make_unique<PVertexTypeAttributeTable<unsigned short>>(type->componentCount);
    return std::make_unique<PVertexAttributeTable>(type->elementSize, 1);
}

// The source's triangles as a 32-bit list, read without changing it: 7 for
// another index width or no index source, 5 for a primitive that does not
// read as triangles.
PResult readTriangles(const PRenderDataSource* source, std::vector<uint32_t>* triangles)
{
    const PRenderIndexSource* indices = source->getIndexSource();
    if (!indices)
        return P_INSUFFICIENT_INFORMATION;
    const uint32_t format = indices->getFormatIndex();
    if (format != PRenderIndexSource::kFormatUInt && format != PRenderIndexSource::kFormatUShort &&
        format != PRenderIndexSource::kFormatUByte)
        return P_INSUFFICIENT_INFORMATION;
    // No indices is not an error: the source contributes an empty list and, in weld, an empty
    // segment.
    if (!indices->getIndices() || indices->getCount() == 0) {
        triangles->clear();
        return P_OK;
    }
    const bool restart = indices->getPrimitiveRestart();
    // The conversion runs twice, first to count and then to store, so the accumulator is made at
    // exactly the size needed. The first run has already accepted the pair of primitives, so the
    // second result is not tested.
    PIndexCounter counter(restart, indices->getRestartIndex());
    if (!counter.convert(indices, PPrimitiveType::kTriangles))
        return P_INVALID_ARGUMENT;
    PIndexAccumulator accumulator(restart, indices->getRestartIndex(), counter.getEmittedCount());
    accumulator.convert(indices, PPrimitiveType::kTriangles);
    *triangles = accumulator.getIndices();
    // Drops an unfinished triangle at the end, 8 indices becoming 6, so weld can divide the size
    // by 3.
    triangles->resize(triangles->size() - triangles->size() % 3);
    return P_OK;
}

// The build over one or more sources (one segment each) and the streams
// common to all of them.
class MeshBuild {
public:
    MeshBuild(PDatabase* database, PRenderDataType* positionType, uint32_t flags)
        : m_database(database), m_positionType(positionType), m_flags(flags)
    {
    }

    // The result pointer is written without a test, so it must not be null; the two public
    // builders put a local one in its place.
    PMesh* build(PRenderDataSource* const* sources, uint32_t sourceCount, const char* name, PResult* result);

private:
    PResult findCommonStreams(PRenderDataSource* const* sources, uint32_t sourceCount);
    PResult weld(PMesh* mesh, PRenderDataSource* const* sources, uint32_t sourceCount);

    PDatabase* m_database;
    PRenderDataType* m_positionType;
    uint32_t m_flags;
    // streamOf[j][k]: the stream of source j behind mesh stream k.
    std::vector<std::vector<uint32_t>> m_streamOf;
    // Counts among the mesh's streams; m_streamOf leads from it to the stream number in a source.
    uint32_t m_positionStream = 0;
};

// The first source leads: each of its readable streams becomes a mesh stream, in the same order,
// if every other source has a readable match of the same render type and data type. It fails when
// the position stream is not among them.
PResult MeshBuild::findCommonStreams(PRenderDataSource* const* sources, uint32_t sourceCount)
{
    m_streamOf.assign(sourceCount, std::vector<uint32_t>());
    const PRenderDataSource* first = sources[0];
    for (uint32_t i = 0; i < first->getStreamCount(); ++i) {
        const PRenderStream* stream = first->getStream(i);
        const SourceStream view = readable(stream);
        if (!view.data)
            continue;
        PRenderDataType* renderType = view.layout->renderType;
        bool common = true;
        // Filled with i, which is already right for source 0; the loop replaces the entries of the
        // other sources.
        std::vector<uint32_t> matches(sourceCount, i);
        for (uint32_t j = 1; j < sourceCount && common; ++j) {
            const uint32_t match = sources[j]->findStream(renderType, 0);
            const SourceStream other = match < sources[j]->getStreamCount()
                                           ? readable(sources[j]->getStream(match))
                                           : SourceStream{};
            // The data types must agree because the values of all sources go into one table and
            // one block per stream.
            common = other.data && other.layout->dataType == view.layout->dataType;
            matches[j] = match;
        }
        if (!common)
            continue;
        for (uint32_t j = 0; j < sourceCount; ++j)
            m_streamOf[j].push_back(matches[j]);
    }
    const uint32_t count = uint32_t(m_streamOf[0].size());
    // The stream count serves as not found until the loop meets the position type.
    m_positionStream = count;
    for (uint32_t k = 0; k < count; ++k) {
        if (readable(first->getStream(m_streamOf[0][k])).layout->renderType == m_positionType) {
            m_positionStream = k;
            break;
        }
    }
    return m_positionStream < count ? P_OK : P_INSUFFICIENT_INFORMATION;
}

// Tests the arguments and the common streams before the object is made, so unsuitable sources
// leave nothing in the database. After that a step runs only while the result is P_OK, so the
// first failure is the one reported.
PMesh* MeshBuild::build(PRenderDataSource* const* sources, uint32_t sourceCount, const char* name,
                        PResult* result)
{
    if (!m_database || !name || !m_positionType || sourceCount == 0) {
        *result = P_NULL_POINTER;
        return nullptr;
    }
    for (uint32_t j = 0; j < sourceCount; ++j) {
        if (!sources[j]) {
            *result = P_NULL_POINTER;
            return nullptr;
        }
        if (sources[j]->findStream(m_positionType, 0) >= sources[j]->getStreamCount() ||
            !sources[j]->getIndexSource()) {
            *result = P_INSUFFICIENT_INFORMATION;
            return nullptr;
        }
    }
    *result = findCommonStreams(sources, sourceCount);
    if (*result != P_OK)
        return nullptr;
    PMesh* mesh = createAndAddObject<PMesh>(m_database, name, result);
    if (!mesh)
        return nullptr;
    *result = mesh->createStreams(uint32_t(m_streamOf[0].size()));
    // Has to come before weld, because setSegmentEnd ignores segments beyond the count.
    if (*result == P_OK)
        *result = mesh->setSegmentCount(sourceCount);
    if (*result == P_OK)
        *result = weld(mesh, sources, sourceCount);
    // buildEdges refuses a mesh without triangles and one with three triangles on an edge, so with
    // kMeshWeldOnly such sources still give a mesh, but one without edges and incidence.
    if (*result == P_OK && !(m_flags & kMeshWeldOnly)) {
        *result = mesh->buildEdges();
        if (*result == P_OK)
            *result = mesh->buildIncidence();
    }
    if (*result != P_OK) {
        // Called first because it deletes the blocks too, which the destructor does not do.
        mesh->deleteStreams();
        delete mesh;
        return nullptr;
    }
    return mesh;
}

// Welds twice: first equal values within each stream, then equal corners, a corner being the row
// of its value numbers. The vertices are finally renumbered so that those at one position follow
// each other.
PResult MeshBuild::weld(PMesh* mesh, PRenderDataSource* const* sources, uint32_t sourceCount)
{
    const uint32_t streamCount = uint32_t(m_streamOf[0].size());
    // The triangles first: every index is checked against every stream's
    // elements before a welding table is indexed with it.
    std::vector<std::vector<uint32_t>> lists(sourceCount);
    for (uint32_t j = 0; j < sourceCount; ++j) {
        const PResult result = readTriangles(sources[j], &lists[j]);
        if (result != P_OK)
            return result;
        for (uint32_t k = 0; k < streamCount; ++k) {
            const uint32_t elements = readable(sources[j]->getStream(m_streamOf[j][k])).elementCount;
            for (uint32_t index : lists[j]) {
                if (index >= elements)
                    return P_INVALID_ARGUMENT;
            }
        }
    }

    // A table per stream over the elements of every source in turn; the
    // distinct values become the mesh stream's block.
    std::vector<std::vector<uint32_t>> remap(streamCount);
    // Where the elements of source j begin in remap[k]. If the first source has 100 elements and
    // the second 50, base[1][k] is 100 and index 7 of the second source is looked up at
    // remap[k][107].
    std::vector<std::vector<uint32_t>> base(sourceCount, std::vector<uint32_t>(streamCount, 0));
    for (uint32_t k = 0; k < streamCount; ++k) {
        const SourceStream first = readable(sources[0]->getStream(m_streamOf[0][k]));
        const PDataTypeInfo* type = first.layout->dataType;
        std::unique_ptr<PVertexAttributeTable> table = makeTable(type);
        for (uint32_t j = 0; j < sourceCount; ++j) {
            const SourceStream view = readable(sources[j]->getStream(m_streamOf[j][k]));
            base[j][k] = uint32_t(remap[k].size());
            // All elements are entered, whether a triangle uses them or not, so the mesh can hold
            // positions that no triangle touches. Equal values from different sources become one,
            // which joins the sources where they meet.
            for (uint32_t e = 0; e < view.elementCount; ++e) {
                const uint32_t index = table->addValue(view.data + size_t(e) * view.layout->stride);
                if (index == PVertexAttributeTable::kNoIndex)
                    return P_OUT_OF_MEMORY;
                remap[k].push_back(index);
            }
        }
        PDataBlock* block = mesh->getStream(k)->getDataBlock();
        // Comes before getData and getStream below, as it sets the element count and layout that
        // the copy relies on.
        PResult result = block->setStreamTypes(table->getCount(), type, first.layout->renderType);
        if (result != P_OK)
            return result;
        if (table->getCount() > 0) {
            std::vector<uint8_t> values(size_t(table->getCount()) * table->getValueSize());
            table->copyValues(values.data());
            uint8_t* out = static_cast<uint8_t*>(block->getData());
            const PDataBlock::Stream* layout = block->getStream(0);
            // Values are copied one at a time, because the table's values follow each other at
            // getValueSize while the block has its own offset and stride.
            for (uint32_t d = 0; d < table->getCount(); ++d)
                std::memcpy(out + layout->offset + size_t(d) * layout->stride,
                            values.data() + size_t(d) * table->getValueSize(), type->elementSize);
        }
    }
    // From here getPositionCount gives the number of distinct positions, which the grouping below
    // depends on.
    mesh->setPositionStream(m_positionStream);

    // Corner tuples, source by source; each source ends a segment.
    uint32_t triangleCount = 0;
    for (const std::vector<uint32_t>& list : lists)
        triangleCount += uint32_t(list.size() / 3);
    std::vector<uint32_t> tuples(size_t(triangleCount) * 3 * streamCount);
    size_t corner = 0;
    uint32_t trianglesSoFar = 0;
    for (uint32_t j = 0; j < sourceCount; ++j) {
        for (uint32_t index : lists[j]) {
            for (uint32_t k = 0; k < streamCount; ++k)
                tuples[corner * streamCount + k] = remap[k][base[j][k] + index];
            ++corner;
        }
        trianglesSoFar += uint32_t(lists[j].size() / 3);
        // The running total is the segment's exclusive end. A source without triangles repeats the
        // previous end and so gets an empty segment.
        mesh->setSegmentEnd(j, int32_t(trianglesSoFar));
    }
    mesh->setTriangleCount(triangleCount);

    PVertexIntAttributeTable corners(streamCount);
    std::vector<uint32_t> welded(size_t(triangleCount) * 3);
    // Corners become one vertex only if they agree in every stream; two corners at one position
    // with different normals stay two vertices.
    for (size_t c = 0; c < welded.size(); ++c) {
        welded[c] = corners.addValue(&tuples[c * streamCount]);
        if (welded[c] == PVertexAttributeTable::kNoIndex)
            return P_OUT_OF_MEMORY;
    }
    const uint32_t vertexCount = corners.getCount();
    std::vector<uint32_t> distinct(size_t(vertexCount) * streamCount);
    corners.copyValues(distinct.data());

    // Welded vertices grouped by position, stably: positions in order of
    // first appearance, the vertices of one position in order of theirs.
    const uint32_t positionCount = mesh->getPositionCount();
    // A counting sort by position. If vertices 0, 1 and 2 lie at positions 0, 1 and 0, the starts
    // become 0, 2 and 3, and the vertices get the new numbers 0, 2 and 1.
    std::vector<uint32_t> start(size_t(positionCount) + 1, 0);
    for (uint32_t v = 0; v < vertexCount; ++v)
        ++start[distinct[size_t(v) * streamCount + m_positionStream] + 1];
    for (uint32_t p = 0; p < positionCount; ++p)
        start[p + 1] += start[p];
    std::vector<uint32_t> newIndex(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        newIndex[v] = start[distinct[size_t(v) * streamCount + m_positionStream]]++;
    // Has to precede setStreamIndex, which refuses vertices beyond the count.
    PResult result = mesh->setVertexCount(vertexCount);
    if (result != P_OK)
        return result;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        for (uint32_t k = 0; k < streamCount; ++k)
            mesh->setStreamIndex(newIndex[v], k, distinct[size_t(v) * streamCount + k]);
    }
    // A corner goes through two numberings: welded gives the vertex in order of appearance,
    // newIndex its place after the grouping.
    for (uint32_t t = 0; t < triangleCount; ++t)
        mesh->setTriangleVertices(t, newIndex[welded[3 * size_t(t)]], newIndex[welded[3 * size_t(t) + 1]],
                                  newIndex[welded[3 * size_t(t) + 2]]);
    // updateTrianglePositions reports an error for an empty mesh, while here no triangles is a
    // valid outcome.
    if (triangleCount == 0)
        return P_OK;
    return mesh->updateTrianglePositions();
}

} // namespace

// Builds from one source, which becomes the only segment. A null source is reported by build as
// P_NULL_POINTER.
PMesh* buildMeshFromRenderSource(PRenderDataSource* source, PDatabase* database, const char* name,
                                 PRenderDataType* positionType, PResult* result, uint32_t flags)
{
    PResult local = P_OK;
    if (!result)
        result = &local;
    MeshBuild build(database, positionType, flags);
    return build.build(&source, 1, name, result);
}

// Makes one segment per source of the instance, in the instance's order. The instance is tested
// here, before build, because its sources are read first.
PMesh* buildMeshFromModifierOutput(PRenderStreamInstance* instance, PDatabase* database, const char* name,
                                   PRenderDataType* positionType, PResult* result, uint32_t flags)
{
    PResult local = P_OK;
    if (!result)
        result = &local;
    if (!instance || instance->getSourceCount() == 0) {
        *result = P_NULL_POINTER;
        return nullptr;
    }
    std::vector<PRenderDataSource*> sources(instance->getSourceCount());
    for (uint32_t j = 0; j < sources.size(); ++j)
        sources[j] = instance->getSource(j);
    MeshBuild build(database, positionType, flags);
    return build.build(sources.data(), uint32_t(sources.size()), name, result);
}

// --- Utility -------------------------------------------------------------------------------

PResult PUtilityMesh::initialise()
{
    // Gives the class descriptor the function that creates a mesh in a pool and the size of one;
    // shutdown takes the binding back.
    return PElementSchema::bindClass(PMesh::classDescriptor(), PObject::createInPool<PMesh>,
                                     uint32_t(sizeof(PMesh)));
}

PResult PUtilityMesh::shutdown()
{
    PElementSchema::unbindClass(PMesh::classDescriptor());
    return P_OK;
}

PUtilityMesh* PUtilityMesh::instance()
{
    // Made on the first call; the language guarantees that this happens once even when several
    // threads arrive together.
    static PUtilityMesh utility;
    return &utility;
}

} // namespace Zaviz
