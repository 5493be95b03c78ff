// Meshes go back to drawable data: one source per segment over 16-bit
// triangle indices, packets of bounded size with padding and adjacency, and
// a tangent stream that is a unit vector at every vertex.
#include "engine/geometry/extras/PMeshExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../GeometryFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PSegmentSet.h"

// This file's own names, apart from those of the files built with it.
namespace pmeshexporttest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

// The arrays run in parallel and must describe the same number of vertices. buildMesh sizes the
// blocks from the positions but copies each array at its own length, so a longer st or normals
// array would write past its block.
struct Geometry {
    std::vector<float> positions; // 3 a vertex
    std::vector<float> st;        // 2 a vertex
    std::vector<float> normals;   // 3 a vertex, or none
    std::vector<uint32_t> indices;
};

// A mesh with edges of the triangle list.
PMesh* buildMesh(PDatabase* database, const char* name, const Geometry& g, uint32_t flags = 0)
{
    // The order is relied on below: stream 0 is filled with positions, stream 1 with st and stream
    // 2, where present, with normals.
    std::vector<PDataBlock::StreamTypeIndex> streams = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()}};
    // The normal stream is declared only when there is data for it, and the same test guards the
    // copy below.
    if (!g.normals.empty())
        streams.push_back({getDataTypeIndex("float3"), PRenderDataType::normal()});
    const uint32_t vertexCount = uint32_t(g.positions.size() / 3);
    // The index format is 32-bit here, which lets the index vector be copied as it is and lets a
    // mesh have more vertices than 16 bits can number.
    PRenderDataSource* source =
        Extra::createRenderDataSource(database, (std::string(name) + "Source").c_str(), vertexCount,
                                      uint32_t(g.indices.size()), PRenderIndexSource::kFormatUInt,
                                      PPrimitiveType::kTriangles, uint32_t(streams.size()), streams.data());
    if (!source)
        return nullptr;
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), g.positions.data(), g.positions.size() * 4);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), g.st.data(), g.st.size() * 4);
    if (!g.normals.empty())
        std::memcpy(source->getStream(2)->getDataBlock()->getData(), g.normals.data(), g.normals.size() * 4);
    std::memcpy(source->getIndexSource()->getIndices(), g.indices.data(), g.indices.size() * 4);
    // The indices were written straight into the buffer, so their range has to be worked out
    // afterwards, before the mesh is built from the source.
    source->getIndexSource()->computeIndexRange();
    // Starts as an error, so that the check for P_OK passes only if the call really sets it.
    PResult result = P_SYSTEM_ERROR;
    PMesh* mesh =
        buildMeshFromRenderSource(source, database, name, PRenderDataType::vertex(), &result, flags);
    EXPECT_EQ(result, P_OK);
    // May be null after a failure that was only recorded, so the callers assert on it.
    return mesh;
}

// Quads 0..count-1 along x, each two triangles: (q, q+1, top q+1) and
// (q, top q+1, top q), the top row numbered after the bottom one.
Geometry strip(uint32_t quads)
{
    // For one quad this gives the bottom vertices 0 and 1, the top vertices 2 and 3, and the
    // indices 0, 1, 3, 0, 3, 2. Five quads give 12 vertices and 10 triangles.
    Geometry g;
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x <= quads; ++x) {
            g.positions.insert(g.positions.end(), {float(x), float(y), 0.0f});
            g.st.insert(g.st.end(), {float(x), float(y)});
        }
    }
    // Each row has one vertex more than there are quads, so row + q is the vertex right above q.
    const uint32_t row = quads + 1;
    for (uint32_t q = 0; q < quads; ++q)
        g.indices.insert(g.indices.end(), {q, q + 1, row + q + 1, q, row + q + 1, row + q});
    return g;
}

// Reads a stream element by element through its offset and stride, so it also works where elements
// are not packed. T must match the stream's component type, and the stream must be the first in
// its block, because only that layout is looked at.
template <class T> std::vector<T> values(PRenderDataSource* source, uint32_t stream, uint32_t components)
{
    PDataBlock* block = source->getStream(stream)->getDataBlock();
    const PDataBlock::Stream* layout = block->getStream(0);
    std::vector<T> out;
    for (uint32_t e = 0; e < block->getElementCount(); ++e) {
        const auto* at = reinterpret_cast<const T*>(static_cast<const uint8_t*>(block->getData()) +
                                                    layout->offset + size_t(e) * layout->stride);
        out.insert(out.end(), at, at + components);
    }
    return out;
}

// Returns one entry for each packet, or an empty vector where the source has no such list, so that
// a missing list fails a comparison instead of being read.
std::vector<uint32_t> packetList(PRenderDataSource* source, uint32_t list)
{
    const uint32_t* entries = source->getPacketList(list);
    return entries ? std::vector<uint32_t>(entries, entries + source->getPacketCount())
                   : std::vector<uint32_t>();
}

// The mesh's triangles as their corner positions, in order.
std::vector<float> meshTrianglePositions(PMesh* mesh)
{
    // Expects the mesh's positions as three packed floats from the start of the block, and steps
    // through them without asking for a stride.
    PRenderStream* stream = mesh->getStream(uint32_t(mesh->getPositionStream()));
    const auto* data = static_cast<const float*>(stream->getDataBlock()->getData());
    std::vector<float> out;
    for (uint32_t c = 0; c < mesh->getTriangleCount() * 3; ++c)
        out.insert(out.end(), data + 3 * mesh->getTriangles()[c], data + 3 * mesh->getTriangles()[c] + 3);
    return out;
}

} // namespace

// The first four triangles are quads 0 and 1, with 3 columns of 2 vertices; the other six are
// quads 2 to 4, with 4 columns. That makes 6 and 8 vertices, 14 in all against the mesh's 12,
// because the column at x = 2 is needed by both segments and is copied into each.
TEST(PMeshExport, SegmentSetsHoldEachSegmentsVerticesAndTriangles)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PMesh* mesh = buildMesh(db, "mesh", strip(5));
    ASSERT_NE(mesh, nullptr);
    const uint32_t segments[10] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(mesh->setTriangleSegments(segments, 2), P_OK);
    PResult result = P_SYSTEM_ERROR;
    PSegmentSet* set = mesh->createSegmentSet(db, "plain", &result);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(result, P_OK);
    ASSERT_EQ(set->getSegmentCount(), 2u);
    EXPECT_STREQ(set->getSegment(0)->getName(), "plain/segment0");
    EXPECT_STREQ(set->getSegment(1)->getName(), "plain/segment1");

    // Collects the corner positions over both segments. They can be compared with the mesh in its
    // own order only because the triangles of segment 0 all come before those of segment 1.
    std::vector<float> drawn;
    for (uint32_t s = 0; s < 2; ++s) {
        PRenderDataSource* source = set->getSegment(s);
        ASSERT_EQ(source->getStreamCount(), 2u);
        PRenderIndexSource* indices = source->getIndexSource();
        ASSERT_NE(indices, nullptr);
        // Only the start of the name is compared, so whatever may follow it is left open.
        EXPECT_EQ(std::string(indices->getName()).rfind("meshIndexSource", 0), 0u);
        EXPECT_EQ(indices->getFormat(), getDataTypeInfo(PRenderIndexSource::kFormatUShort));
        EXPECT_EQ(source->getStream(1)->getRenderType(), PRenderDataType::st());
        const std::vector<float> positions = values<float>(source, 0, 3);
        EXPECT_EQ(positions.size() / 3, s == 0 ? 6u : 8u) << "only the vertices the segment uses";
        for (uint32_t i = 0; i < indices->getCount(); ++i) {
            // Has to stop the test, because the next statement takes the address of that position.
            ASSERT_LT(indices->getIndex(i) * 3, positions.size());
            drawn.insert(drawn.end(), &positions[indices->getIndex(i) * 3],
                         &positions[indices->getIndex(i) * 3] + 3);
        }
    }
    EXPECT_EQ(drawn, meshTrianglePositions(mesh));

    // A corner past the welded vertices is refused; nothing is left behind.
    ASSERT_EQ(mesh->setTriangleVertices(3, 0, 1, mesh->getVertexCount()), P_OK);
    EXPECT_EQ(mesh->createSegmentSet(db, "bad", &result), nullptr);
    EXPECT_EQ(result, P_OUT_OF_RANGE);
    EXPECT_EQ(mesh->createTriangleSegmentSet(db, "bad", 4, 0, false, &result), nullptr);
    EXPECT_EQ(result, P_OUT_OF_RANGE);
    // Both exporters register their objects by name, so a set or segment left over from the failed
    // attempt would be found here.
    EXPECT_EQ(db->findObject("bad"), nullptr);
    EXPECT_EQ(db->findObject("bad/segment0"), nullptr);
}

// A 16-bit index tells 65,536 vertices apart, fewer than the 70,002 used here. Each triangle has
// three vertices of its own, and x differs at every vertex, so welding removes none of them.
TEST(PMeshExport, MoreThanSixtyFiveThousandVerticesAreRefused)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    Geometry g;
    for (uint32_t v = 0; v < 70002; ++v) {
        g.positions.insert(g.positions.end(), {float(v), float(v % 3), 0.0f});
        g.st.insert(g.st.end(), {0.0f, 0.0f});
        g.indices.push_back(v);
    }
    PMesh* mesh = buildMesh(db, "big", g, kMeshWeldOnly);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getVertexCount(), 70002u);
    PResult result = P_OK;
    EXPECT_EQ(mesh->createSegmentSet(db, "tooMany", &result), nullptr);
    EXPECT_EQ(result, P_OUT_OF_RANGE);
    // The mesh has 23,334 triangles, so a limit of 30,000 puts them all into one packet, which
    // runs into the same index limit.
    EXPECT_EQ(mesh->createTriangleSegmentSet(db, "tooMany", 30000, 0, false, &result), nullptr);
    EXPECT_EQ(result, P_OUT_OF_RANGE);
    EXPECT_EQ(db->findObject("tooMany"), nullptr);
    EXPECT_EQ(db->findObject("tooMany/segment0"), nullptr);
    // Packets small enough pass.
    EXPECT_NE(mesh->createTriangleSegmentSet(db, "packets", 20000, 0, false, &result), nullptr);
    EXPECT_EQ(result, P_OK);
}

// Ten triangles at up to four a packet give 4, 4 and 2, which is 12, 12 and 6 corners. The packets
// cover two, two and one quads, so they hold 6, 6 and 4 vertices; a column shared by two packets
// is stored in both.
TEST(PMeshExport, PacketsCutTheSegmentAndPadTheirStreams)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PMesh* mesh = buildMesh(db, "mesh", strip(5));
    ASSERT_NE(mesh, nullptr);
    PResult result = P_SYSTEM_ERROR;
    PSegmentSet* set = mesh->createTriangleSegmentSet(db, "packets", 4, 0, false, &result);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(result, P_OK);
    PRenderDataSource* source = set->getSegment(0);
    // Positions, st and the triangle corners. The corners are a stream of their own here and not
    // an index source.
    ASSERT_EQ(source->getStreamCount(), 3u);
    EXPECT_EQ(source->getStream(2)->getRenderType(), PRenderDataType::find("TriangleVertexIndex"));
    ASSERT_EQ(source->getPacketCount(), 3u);
    EXPECT_EQ(packetList(source, 1), (std::vector<uint32_t>{12, 12, 6})) << "4, 4 and 2 triangles";
    EXPECT_EQ(packetList(source, 0), (std::vector<uint32_t>{6, 6, 4}));
    // Tells which packet list counts the elements of a stream: the positions in stream 0 use list
    // 0, the vertex counts, and the corners in stream 2 use list 1.
    EXPECT_EQ(source->getPacketSource(0), 0);
    EXPECT_EQ(source->getPacketSource(2), 1);
    // The packets draw the mesh's triangles.
    const std::vector<float> positions = values<float>(source, 0, 3);
    const std::vector<uint16_t> corners = values<uint16_t>(source, 2, 1);
    std::vector<float> drawn;
    // The corners are numbered within their packet while the streams hold all packets one after
    // another, so both starting points move on by each packet's counts: vertices from 0, 6 and 12,
    // corners from 0, 12 and 24.
    size_t vertexBase = 0, cornerBase = 0;
    for (uint32_t p = 0; p < 3; ++p) {
        for (uint32_t c = 0; c < packetList(source, 1)[p]; ++c) {
            const size_t at = (vertexBase + corners[cornerBase + c]) * 3;
            drawn.insert(drawn.end(), &positions[at], &positions[at] + 3);
        }
        vertexBase += packetList(source, 0)[p];
        cornerBase += packetList(source, 1)[p];
    }
    EXPECT_EQ(drawn, meshTrianglePositions(mesh));

    // A fan of three triangles has 5 vertices: float3 (and float2) streams
    // aligned to 16 bytes take 3 copies of the last; no count up to 127
    // makes 12-byte elements a multiple of 1,024 bytes.
    Geometry fan;
    fan.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 1, 0};
    fan.st = {0, 0, 1, 0, 1, 1, 0, 1, -1, 1};
    fan.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    PMesh* fanMesh = buildMesh(db, "fan", fan);
    ASSERT_NE(fanMesh, nullptr);
    // Five positions take 60 bytes. At an alignment of 16, six and seven vertices give 72 and 84,
    // which do not divide evenly; eight give 96, and their st takes 64. For 1,024 the count would
    // have to be a multiple of 256, so no padding is added and the five stay as they are. An
    // alignment of 0 asks for none.
    const struct {
        uint32_t alignment;
        uint32_t vertices;
    } paddings[] = {{16, 8}, {1024, 5}, {0, 5}};
    for (const auto& c : paddings) {
        SCOPED_TRACE(c.alignment);
        PSegmentSet* padded = fanMesh->createTriangleSegmentSet(db, "padded", 4, c.alignment, false, &result);
        ASSERT_NE(padded, nullptr);
        PRenderDataSource* packet = padded->getSegment(0);
        EXPECT_EQ(packetList(packet, 0), std::vector<uint32_t>{c.vertices});
        const std::vector<float> padPositions = values<float>(packet, 0, 3);
        ASSERT_EQ(padPositions.size(), size_t(c.vertices) * 3);
        // Float 12 is the start of vertex 4, the last real one. Where nothing was padded the loop
        // has no passes.
        for (uint32_t v = 5; v < c.vertices; ++v)
            EXPECT_TRUE(std::equal(&padPositions[v * 3], &padPositions[v * 3] + 3, &padPositions[12]))
                << "copies of the last vertex";
        // The next pass asks for the same name again, so the set is removed first.
        delete padded;
    }
    // A packet must be allowed at least one triangle, and the set needs a name; the two mistakes
    // are reported with different codes.
    EXPECT_EQ(fanMesh->createTriangleSegmentSet(db, "none", 0, 0, false, &result), nullptr);
    EXPECT_EQ(result, P_INVALID_ARGUMENT);
    EXPECT_EQ(fanMesh->createTriangleSegmentSet(db, nullptr, 4, 0, false, &result), nullptr);
    EXPECT_EQ(result, P_NULL_POINTER);
}

// Adjacency adds three streams to the usual three: the corners of the triangles just outside the
// packet, two vertices for each edge, and two faces for each edge. It also adds three packet lists
// to the two that count vertices and corners.
TEST(PMeshExport, AdjacencyStreamsNameBoundaryTrianglesAndOpenEdges)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PMesh* mesh = buildMesh(db, "mesh", strip(5));
    ASSERT_NE(mesh, nullptr);
    // The edge and face streams need the mesh's edges, so the test would mean little if buildMesh
    // had made none.
    ASSERT_GT(mesh->getEdgeCount(), 0u);
    PResult result = P_SYSTEM_ERROR;
    PSegmentSet* set = mesh->createTriangleSegmentSet(db, "adjacent", 4, 0, true, &result);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(result, P_OK);
    PRenderDataSource* source = set->getSegment(0);
    ASSERT_EQ(source->getStreamCount(), 6u);
    EXPECT_EQ(source->getStream(3)->getRenderType(), PRenderDataType::find("BoundaryTriangleVertexIndex"));
    EXPECT_EQ(source->getStream(4)->getRenderType(), PRenderDataType::find("EdgeVertexIndex"));
    EXPECT_EQ(source->getStream(5)->getRenderType(), PRenderDataType::find("EdgeFaceIndex"));
    ASSERT_EQ(source->getPacketListCount(), 5u);
    // Packet 0 holds quads 0 and 1 (9 edges); the first triangle of quad 2
    // across its right edge is its one boundary triangle. Packet 1 (quads 2
    // and 3) has a boundary triangle on either side, packet 2 one.
    EXPECT_EQ(packetList(source, 2), (std::vector<uint32_t>{3, 6, 3}));
    // A row of n quads has 4n + 1 edges: 2n along the bottom and top, n diagonals and n + 1
    // uprights. Two quads give 9 edges with 18 entries, one quad gives 5 with 10.
    EXPECT_EQ(packetList(source, 3), (std::vector<uint32_t>{18, 18, 10}));
    EXPECT_EQ(packetList(source, 4), (std::vector<uint32_t>{18, 18, 10}));
    // Each boundary triangle shares an edge with the packet and so brings just one new vertex: 6 +
    // 1, 6 + 2 and 4 + 1.
    EXPECT_EQ(packetList(source, 0), (std::vector<uint32_t>{7, 8, 5})) << "with the boundary's vertices";
    const std::vector<uint16_t> faces = values<uint16_t>(source, 5, 1);
    // The sum of the three packets' entries, 18 + 18 + 10.
    ASSERT_EQ(faces.size(), 46u);
    const std::vector<uint16_t> first(faces.begin(), faces.begin() + 18);
    // Open edges: two at the bottom, two at the top, the left one.
    EXPECT_EQ(std::count(first.begin(), first.end(), uint16_t(0xFFFF)), 5);
    EXPECT_EQ(std::count(first.begin(), first.end(), uint16_t(4)), 1) << "the boundary triangle, after the 4";
    // Faces 0 to 3 are the packet's own triangles and 4 is the boundary triangle, numbered right
    // after them.
    for (uint16_t face : first)
        EXPECT_TRUE(face < 5 || face == 0xFFFF) << face;
    // Each edge's two vertices are packet vertices at its ends.
    const std::vector<uint16_t> ends = values<uint16_t>(source, 4, 1);
    // Packet 0 has seven vertices, counting the one that the boundary triangle brought in.
    for (size_t i = 0; i < 18; ++i)
        EXPECT_LT(ends[i], 7u);
}

TEST(PMeshExport, TangentsFollowTheTextureAndStayUnitVectors)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    Geometry quad;
    // Worked through for the first triangle: s is 0, 1, 1, so the formula below gives -1 * (0, 2,
    // 0) - 0 = (0, -2, 0), and at unit length (0, -1, 0). The second triangle also comes to (0,
    // -2, 0), so the corners they share agree.
    quad.positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    quad.st = {0, 0, 1, 0, 1, 1, 0, 1};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    quad.indices = {0, 1, 2, 0, 2, 3};
    // s constant: no direction grows; the normal chooses the tangent, or,
    // where it is zero, the faces.
    Geometry flat = quad;
    // With s the same everywhere both differences are 0 and the formula gives a zero vector, which
    // has no direction to scale to unit length. Another source for the tangent is needed.
    flat.st = {0.5f, 0, 0.5f, 0, 0.5f, 1, 0.5f, 1};
    Geometry zeroNormal = flat;
    // Takes away the vertex normals as well, so that the fallback has to work from the faces. They
    // point along z like the normals did, and the expected tangent is the same.
    zeroNormal.normals.assign(12, 0.0f);
    // (s0 - s1)(P2 - P1) - (s2 - s1)(P0 - P1) runs along the lines of
    // constant s: -y on the quad whose s grows along x.
    const struct {
        const char* label;
        Geometry geometry;
        float x, y;
    } cases[] = {{"a textured quad", quad, 0, -1},
                 {"s constant", flat, 1, 0},
                 {"s constant, zero normals", zeroNormal, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PMesh* mesh = buildMesh(db, c.label, c.geometry);
        ASSERT_NE(mesh, nullptr);
        // The count before the call is also the index the new stream will have.
        const uint32_t streams = mesh->getStreamCount();
        ASSERT_EQ(generateTangentStreams(mesh), P_OK);
        ASSERT_EQ(mesh->getStreamCount(), streams + 1);
        PRenderStream* stream = mesh->getStream(streams);
        // The cases share one database, and the earlier meshes with their tangent streams are
        // still in it, so only the start of the name is compared.
        EXPECT_EQ(std::string(stream->getName()).rfind("tangentStream", 0), 0u);
        EXPECT_EQ(std::string(stream->getDataBlock()->getName()).rfind("tangentBlock", 0), 0u);
        EXPECT_EQ(stream->getRenderType(), PRenderDataType::find("Tangent"));
        const auto* tangents = static_cast<const float*>(stream->getDataBlock()->getData());
        // The loop below reads one tangent for each mesh vertex, so the block must hold exactly
        // that many.
        ASSERT_EQ(stream->getDataBlock()->getElementCount(), mesh->getVertexCount());
        for (uint32_t v = 0; v < mesh->getVertexCount(); ++v) {
            EXPECT_NEAR(tangents[3 * v], c.x, 1e-6f) << "vertex " << v;
            EXPECT_NEAR(tangents[3 * v + 1], c.y, 1e-6f);
            EXPECT_NEAR(tangents[3 * v + 2], 0.0f, 1e-6f);
        }
    }
    Geometry untextured = quad;
    PMesh* mesh = buildMesh(db, "untextured", untextured);
    ASSERT_NE(mesh, nullptr);
    // buildMesh always adds an st stream, so it has to be taken out again to get a mesh without
    // texture coordinates. Having no such stream is an error, unlike a constant s, which still
    // yields tangents.
    ASSERT_EQ(mesh->removeStream(mesh->findStream(PRenderDataType::st(), 0)), P_OK);
    EXPECT_EQ(generateTangentStreams(mesh), P_INSUFFICIENT_INFORMATION);
}

} // namespace pmeshexporttest
