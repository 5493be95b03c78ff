// Run-time meshes (element ZAVZMESH): the geometry of a drawable with its
// vertices welded (equal bits in every stream make one vertex), the distinct
// attribute values in render streams of the mesh's own, the triangles both
// as welded vertices and as positions, and optionally segments (runs of
// triangles), an edge table and per-position incidence lists. Picking and
// the exports read them; they are built once and then only read.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/attributes/PUtility.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PRenderDataSource;
class PRenderDataType;
class PRenderStream;
class PRenderStreamInstance;
class PSegmentSet;

class PMesh : public PObject {
public:
    PMesh(PDatabase* database, const char* name);
    // Deletes the stream objects (their blocks stay objects of the database)
    // and frees every table.
    ~PMesh() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // --- Table set-up: 0, 3 index out of range, 13 out of memory, 21 a table
    // missing ---------------------------------------------------------------
    // n streams "meshStream", each linked to a block "meshBlock" of one
    // stream record.
    PResult createStreams(uint32_t count);
    // Deletes every stream with its data block (a failed build).
    void deleteStreams();
    PResult setSegmentCount(uint32_t count);
    PResult setTriangleCount(uint32_t count);
    PResult setVertexCount(uint32_t count);
    PResult setEdgeCount(uint32_t count);
    PResult allocateIncidence();

    // --- Accessors -------------------------------------------------------------
    uint32_t getStreamCount() const { return uint32_t(m_streams.size()); }
    PRenderStream* getStream(uint32_t index) const
    {
        return index < m_streams.size() ? m_streams[index] : nullptr;
    }
    const uint32_t* getStreamIndices(uint32_t index) const
    {
        return index < m_streamIndices.size() && !m_streamIndices[index].empty()
                   ? m_streamIndices[index].data()
                   : nullptr;
    }
    // 3 past the end; the mesh becomes the stream's owner.
    PResult setStream(uint32_t index, PRenderStream* stream);
    int32_t getPositionStream() const { return m_positionStream; }
    PResult setPositionStream(uint32_t index);
    // The first stream at or after start of the render type; the stream
    // count when none.
    uint32_t findStream(const PRenderDataType* renderType, uint32_t start) const;
    // The element count of the position stream's block (0 without one).
    uint32_t getPositionCount() const;
    uint32_t getVertexCount() const { return m_vertexCount; }
    uint32_t getTriangleCount() const { return m_triangleCount; }
    uint32_t getSegmentCount() const { return m_segmentCount; }
    uint32_t getEdgeCount() const { return m_edgeCount; }
    PResult setStreamIndex(uint32_t vertex, uint32_t stream, uint32_t value);
    PResult setTriangle(uint32_t triangle, uint32_t a, uint32_t b, uint32_t c);
    PResult setTriangleVertices(uint32_t triangle, uint32_t a, uint32_t b, uint32_t c);
    PResult setTriangleEdges(uint32_t triangle, int32_t a, int32_t b, int32_t c);
    PResult setEdgeVertices(uint32_t edge, int32_t a, int32_t b);
    PResult setEdgeTriangles(uint32_t edge, int32_t a, int32_t b);
    // Ignored past the segment count: the end of segment s (its first
    // triangle after it).
    void setSegmentEnd(uint32_t segment, int32_t end);
    int32_t getSegmentStart(uint32_t segment) const
    {
        return segment < m_segmentCount ? m_segmentEnds[segment] : 0;
    }
    uint32_t getSegmentTriangleCount(uint32_t segment) const;
    // The position of a welded vertex: 3, 7 without position stream, 21
    // without its map.
    PResult getVertexPosition(uint32_t* position, uint32_t vertex) const;
    // The triangle across corner edge k of t: 3 out of range, 21 without
    // edges, 17 on a boundary or when t is not one of the edge's triangles.
    PResult getAdjacentTriangle(uint32_t* adjacent, uint32_t triangle, uint32_t k) const;

    // Position indices (3 per triangle), welded vertices (3 per triangle).
    const uint32_t* getTriangles() const { return m_triangles.empty() ? nullptr : m_triangles.data(); }
    const uint32_t* getTriangleVertices() const
    {
        return m_triangleVertices.empty() ? nullptr : m_triangleVertices.data();
    }
    const int32_t* getEdgeVertices() const
    {
        return m_edgeVertices.empty() ? nullptr : m_edgeVertices.data();
    }
    const int32_t* getEdgeTriangles() const
    {
        return m_edgeTriangles.empty() ? nullptr : m_edgeTriangles.data();
    }
    const int32_t* getTriangleEdges() const
    {
        return m_triangleEdges.empty() ? nullptr : m_triangleEdges.data();
    }
    const int32_t* getVertexTriangles() const { return m_vertexTriangles.data(); }
    const int32_t* getVertexTriangleStart() const
    {
        return m_vertexTriangleStart.empty() ? nullptr : m_vertexTriangleStart.data();
    }
    const int32_t* getVertexEdges() const { return m_vertexEdges.data(); }
    const int32_t* getVertexEdgeStart() const
    {
        return m_vertexEdgeStart.empty() ? nullptr : m_vertexEdgeStart.data();
    }

    // --- Segments ------------------------------------------------------------------
    void setSingleSegment();
    // Regroups the triangles by segment, keeping their order within one: 1
    // null list, 4 no segments, 21 no triangles, 3 a segment past the
    // count.
    PResult setTriangleSegments(const uint32_t* segments, uint32_t segmentCount);

    // --- Streams -------------------------------------------------------------------
    // A stream whose map is the identity, or a copy of the position
    // stream's map (7 without one).
    PResult addStream(PRenderStream* stream);
    PResult addStreamCopy(PRenderStream* stream);
    // Drops stream n and welds the vertices again over the other maps: 3 out
    // of range, 17 for the only stream. The stream object is deleted (its
    // block is not); the position stream keeps pointing at the same stream
    // (-1 when it was the one removed).
    PResult removeStream(uint32_t index);
    // Every triangle corner's position from its welded vertex: 17 without
    // triangles, 21 without position stream or maps.
    PResult updateTrianglePositions();

    // --- Topology ------------------------------------------------------------------
    // Edges shared by at most two triangles using them in opposite
    // directions: 7 without triangles, 9 for a non-manifold mesh (tables
    // untouched).
    PResult buildEdges();
    // Triangles and edges listed per position.
    PResult buildIncidence();

    // --- Exports (engine/geometry/extras/PMeshExport.cpp) -------------------------
    // Each segment as a render data source "<name>/segment<s>" of the mesh's
    // streams holding the vertices its triangles use, in welded order, drawn
    // by 16-bit triangle indices "meshIndexSource". 3 for a segment of more
    // than 65,536 vertices or a table index out of range; on failure nothing
    // is left in the database.
    PSegmentSet* createSegmentSet(PDatabase* database, const char* name, PResult* result) const;
    // Each segment cut into packets of at most maximumTriangles triangles,
    // each stream's packet padded by copies of its last vertex until its
    // bytes are a multiple of the alignment, with a "TriangleVertexIndex"
    // stream and, with adjacency, "BoundaryTriangleVertexIndex",
    // "EdgeVertexIndex" and "EdgeFaceIndex" streams (16-bit, -1 for a
    // missing face). 1 without name; 5 for a maximum of 0; 3 for a packet of
    // more than 65,536 vertices; 21 for adjacency without edges.
    PSegmentSet* createTriangleSegmentSet(PDatabase* database, const char* name, uint32_t maximumTriangles,
                                          uint32_t alignment, bool adjacency, PResult* result) const;

private:
    std::vector<PRenderStream*> m_streams;
    // One map per stream: the element of that stream each welded vertex
    // uses.
    std::vector<std::vector<uint32_t>> m_streamIndices;
    int32_t m_positionStream = -1;
    uint32_t m_vertexCount = 0;
    uint32_t m_triangleCount = 0;
    std::vector<uint32_t> m_triangles;
    std::vector<uint32_t> m_triangleVertices;
    std::vector<int32_t> m_segmentEnds;
    uint32_t m_segmentCount = 0;
    uint32_t m_edgeCount = 0;
    std::vector<int32_t> m_edgeVertices;
    std::vector<int32_t> m_edgeTriangles;
    std::vector<int32_t> m_triangleEdges;
    std::vector<int32_t> m_vertexTriangles;
    std::vector<int32_t> m_vertexTriangleStart;
    std::vector<int32_t> m_vertexEdges;
    std::vector<int32_t> m_vertexEdgeStart;
};

// Flags of the builders: only welding and triangles (no edges, no
// incidence), as picking asks.
constexpr uint32_t kMeshWeldOnly = 1;

// A mesh under the name from the source, positions from the streams of the
// render type. 1 no source, database, name or render type; 7 no stream of
// the render type or no index source; 5 an index past a stream's elements
// or a primitive that does not read as triangles; the welding's, the
// blocks' and the edges' results otherwise. On failure no mesh, stream or
// block is left behind.
PMesh* buildMeshFromRenderSource(PRenderDataSource* source, PDatabase* database, const char* name,
                                 PRenderDataType* positionType, PResult* result, uint32_t flags);
// The same over every source the instance draws (a modifier network
// instance's), one segment per source, over the streams common to all.
PMesh* buildMeshFromModifierOutput(PRenderStreamInstance* instance, PDatabase* database, const char* name,
                                   PRenderDataType* positionType, PResult* result, uint32_t flags);

// "Mesh" (priority 255): binds the mesh class when the utilities start and
// unbinds it when they stop.
class PUtilityMesh : public PUtility {
public:
    PUtilityMesh() : PUtility("Mesh", 255) {}

    PResult initialise() override;
    PResult shutdown() override;
    static PUtilityMesh* instance();
};

} // namespace Zaviz
