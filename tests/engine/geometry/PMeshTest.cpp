// Run-time meshes weld vertices equal in every stream, keep positions and
// welded vertices apart, read any triangle primitive without changing the
// source, and know their segments, edges, neighbours and incidence.
#include "engine/geometry/PMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "GeometryFixtures.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PIndexConversion.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PRenderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace pmeshtest {

using namespace Zaviz;
using namespace geometrytest;
using P = PPrimitiveType;

namespace {

// A source with float3 "Vertex" and float3 "Normal" streams (one value per
// vertex: position then normal) and 16-bit indices of the primitive.
PRenderDataSource* makeSource(PDatabase* database, const std::vector<float>& positions,
                              const std::vector<float>& normals, const std::vector<uint32_t>& indices,
                              uint32_t primitive = P::kTriangles)
{
    // Tests build several sources in one database, so every call takes a fresh name from this
    // counter.
    static int serial = 0;
    const std::string name = "meshSource" + std::to_string(serial++);
    // The order here fixes the stream numbers: positions are stream 0 and normals stream 1, both
    // in the source and in the meshes the tests build from it.
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float3"), PRenderDataType::normal()}};
    // The positions alone set the vertex count, so the normals have to hold as many values.
    const uint32_t vertexCount = uint32_t(positions.size() / 3);
    PRenderDataSource* source =
        Extra::createRenderDataSource(database, name.c_str(), vertexCount, uint32_t(indices.size()),
                                      PRenderIndexSource::kFormatUShort, primitive, 2, streams, nullptr);
    EXPECT_NE(source, nullptr);
    // The assertions that stop a test cannot be used in a function returning a value, so a failure
    // is recorded above and null is handed on.
    if (!source)
        return nullptr;
    // One copy for the whole stream works because each stream has a block of its own with its
    // elements packed, 12 bytes per vertex. Interleaved streams would need a step for each vertex.
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions.data(), positions.size() * 4);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), normals.data(), normals.size() * 4);
    auto* out = static_cast<uint16_t*>(source->getIndexSource()->getIndices());
    // Indices are written without a check against the vertex count, which lets a test plant one
    // that lies outside.
    for (size_t i = 0; i < indices.size(); ++i)
        out[i] = uint16_t(indices[i]);
    return source;
}

// Copies a mesh table so that it can be compared as a whole. A null table becomes an empty list,
// so a missing table fails the comparison with a non-empty expectation instead of being read.
std::vector<uint32_t> table(const uint32_t* values, size_t count)
{
    return values ? std::vector<uint32_t>(values, values + count) : std::vector<uint32_t>();
}

// Positions P0, P1, P2 with one normal; vertex 3 repeats vertex 0; vertex 4
// has P0 with another normal.
const std::vector<float> kPositions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
// Vertex 3 has the normal of vertex 0 and so equals it in both streams. Vertex 4 has (0, 1, 0) and
// shares only the position.
const std::vector<float> kNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0};

TEST(PMesh, RepeatedVerticesWeldAndOnePositionKeepsTwoNormals)
{
    ScopedDatabase database;
    // The three triangles use the position P0 through three different source vertices, 0, 3 and 4,
    // which shows the difference between welding whole vertices and welding positions.
    PRenderDataSource* source = makeSource(database.get(), kPositions, kNormals, {0, 1, 2, 3, 2, 1, 4, 2, 1});
    PResult result = P_SYSTEM_ERROR;
    PMesh* mesh = buildMeshFromRenderSource(source, database.get(), "mesh", PRenderDataType::vertex(),
                                            &result, kMeshWeldOnly);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_EQ(mesh->getStreamCount(), 2u);
    EXPECT_EQ(mesh->getPositionStream(), 0);
    EXPECT_EQ(mesh->getPositionCount(), 3u);
    EXPECT_EQ(mesh->getStream(1)->getDataBlock()->getElementCount(), 2u) << "two distinct normals";
    // P0 with either normal: welded vertices 0 and 1, next to each other.
    EXPECT_EQ(mesh->getVertexCount(), 4u);
    // Welded vertices are grouped by position: P0 with its two normals takes 0 and 1, P1 takes 2
    // and P2 takes 3. Source vertices 0 to 4 thus become 0, 2, 3, 0 and 1, and the triangle (4, 2,
    // 1) becomes (1, 3, 2).
    EXPECT_EQ(table(mesh->getTriangleVertices(), 9), (std::vector<uint32_t>{0, 2, 3, 0, 3, 2, 1, 3, 2}));
    // This table names positions instead of welded vertices, so source vertices 0, 3 and 4 are all
    // 0 and the last two triangles look the same.
    EXPECT_EQ(table(mesh->getTriangles(), 9), (std::vector<uint32_t>{0, 1, 2, 0, 2, 1, 0, 2, 1}));
    // The value 9 is no position of this mesh, so an output that was never written cannot pass for
    // a result.
    uint32_t first = 9, second = 9;
    EXPECT_EQ(mesh->getVertexPosition(&first, 0), P_OK);
    EXPECT_EQ(mesh->getVertexPosition(&second, 1), P_OK);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    // For each welded vertex this gives its element in the normal stream. Only welded vertex 1
    // uses the second normal.
    EXPECT_EQ(table(mesh->getStreamIndices(1), 4), (std::vector<uint32_t>{0, 1, 0, 0}));
    EXPECT_EQ(mesh->getSegmentCount(), 1u);
    EXPECT_EQ(mesh->getSegmentTriangleCount(0), 3u);
    EXPECT_EQ(mesh->getTriangleEdges(), nullptr) << "welding only";
}

TEST(PMesh, SignedZeroesAndNaNPatternsStayApart)
{
    ScopedDatabase database;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t otherBits;
    std::memcpy(&otherBits, &nan, 4);
    // Setting the lowest bit leaves the exponent alone, so the value is still a NaN but with
    // another bit pattern. Copying the bytes avoids any conversion that might change the pattern.
    otherBits |= 1;
    float otherNaN;
    std::memcpy(&otherNaN, &otherBits, 4);
    // Comparing as floats would give the opposite result: +0 equals -0, and a NaN does not even
    // equal itself. The last vertex repeats the pattern of vertex 2 and has to weld with it.
    const std::vector<float> positions = {0.0f, 0, 0, -0.0f, 0, 0, nan, 0, 0, otherNaN, 0, 0, nan, 0, 0};
    PRenderDataSource* source =
        makeSource(database.get(), positions, std::vector<float>(15, 0.0f), {0, 1, 2, 2, 3, 4});
    PMesh* mesh = buildMeshFromRenderSource(source, database.get(), "mesh", PRenderDataType::vertex(),
                                            nullptr, kMeshWeldOnly);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getPositionCount(), 4u) << "+0, -0, and two NaN patterns";
    // Source vertex 4 becomes position 2, so the second triangle is (2, 3, 2). A mesh that only
    // welds keeps such a triangle with its repeated corner.
    EXPECT_EQ(table(mesh->getTriangles(), 6), (std::vector<uint32_t>{0, 1, 2, 2, 3, 2}));
}

TEST(PMesh, StripsAndFansGiveTheTrianglesOfTheirListAndStayUnchanged)
{
    ScopedDatabase database;
    std::vector<float> positions;
    // The six vertices form a grid of three by two with no position repeated, so nothing welds and
    // every source vertex keeps its own number.
    for (int i = 0; i < 6; ++i)
        positions.insert(positions.end(), {float(i % 3), float(i / 3), 0});
    const std::vector<float> normals(18, 1.0f);
    for (const uint32_t primitive : {uint32_t(P::kTriangleStrip), uint32_t(P::kTriangleFan)}) {
        // Six indices give four triangles, both as a strip and as a fan. They are not in rising
        // order, so numbering positions by their use in the indices would give other numbers than
        // numbering them by their place in the stream.
        const std::vector<uint32_t> indices = {0, 3, 1, 4, 2, 5};
        PRenderDataSource* source = makeSource(database.get(), positions, normals, indices, primitive);
        PMesh* mesh = buildMeshFromRenderSource(source, database.get(),
                                                primitive == P::kTriangleStrip ? "strip" : "fan",
                                                PRenderDataType::vertex(), nullptr, kMeshWeldOnly);
        ASSERT_NE(mesh, nullptr);
        // The source is read, not converted: still 16-bit, same primitive.
        PRenderIndexSource* original = source->getIndexSource();
        EXPECT_EQ(original->getFormatIndex(), uint32_t(PRenderIndexSource::kFormatUShort));
        EXPECT_EQ(original->getPrimitive(), primitive);
        EXPECT_EQ(readIndices(source), indices);
        // Against the list conversion of a copy.
        PRenderDataSource* copy = makeSource(database.get(), positions, normals, indices, primitive);
        // The conversion rewrites the source it is given, so it runs on a second source with the
        // same content and leaves the first for the checks above.
        ASSERT_EQ(convertIndexSource(copy->getIndexSource(), P::kTriangles), P_OK);
        const std::vector<uint32_t> list = readIndices(copy);
        ASSERT_EQ(mesh->getTriangleCount(), list.size() / 3);
        // The list holds source vertex numbers and the mesh holds position numbers. They agree
        // because positions are numbered in stream order: the first strip triangle stays (0, 3, 1)
        // and does not become (0, 1, 2).
        EXPECT_EQ(table(mesh->getTriangles(), list.size()), list)
            << "positions are the first appearances here";
    }
}

TEST(PMesh, ThreeSourcesOfAModifierInstanceGiveThreeSegments)
{
    ScopedDatabase database;
    auto* instance = createAndAddObject<PModifierNetworkInstance>(database.get(), "modifierInstance");
    ASSERT_NE(instance, nullptr);
    // The count is set before the sources are, since each one is then put in by its number.
    ASSERT_EQ(instance->setSourceCount(3), P_OK);
    const std::vector<std::vector<uint32_t>> lists = {{0, 1, 2}, {0, 1, 2, 2, 1, 3}, {3, 1, 0}};
    std::vector<float> positions(12);
    for (int source = 0; source < 3; ++source) {
        for (int v = 0; v < 4; ++v) {
            // The second coordinate is the number of the source, so no vertex equals one of
            // another source. Four vertices in each of three sources give the twelve positions
            // checked below.
            positions[3 * v] = float(v);
            positions[3 * v + 1] = float(source);
        }
        // The vector is refilled in each round, which is harmless because makeSource copies its
        // values into the stream.
        ASSERT_EQ(instance->setSource(uint32_t(source),
                                      makeSource(database.get(), positions, std::vector<float>(12, 0.0f),
                                                 lists[size_t(source)]),
                                      nullptr),
                  P_OK);
    }
    PMesh* mesh = buildMeshFromModifierOutput(instance, database.get(), "modified", PRenderDataType::vertex(),
                                              nullptr, 0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getSegmentCount(), 3u);
    EXPECT_EQ(mesh->getSegmentTriangleCount(0), 1u);
    EXPECT_EQ(mesh->getSegmentTriangleCount(1), 2u);
    EXPECT_EQ(mesh->getSegmentTriangleCount(2), 1u);
    // Segment starts count triangles, not indices: one triangle and then two come before the third
    // segment. The same place in the index table is 9, which is used below.
    EXPECT_EQ(mesh->getSegmentStart(2), 3);
    EXPECT_EQ(mesh->getPositionCount(), 12u);
    // The third source's corners lie past the first two sources' positions.
    EXPECT_EQ(table(mesh->getTriangles() + 9, 3), (std::vector<uint32_t>{11, 9, 8}));

    // One source: the same mesh as built from the source itself.
    auto* single = createAndAddObject<PModifierNetworkInstance>(database.get(), "singleInstance");
    ASSERT_EQ(single->setSourceCount(1), P_OK);
    // The source with two triangles is used again here. They share an edge, so the comparison
    // covers a case in which edges are joined.
    ASSERT_EQ(single->setSource(0, instance->getSource(1), nullptr), P_OK);
    PMesh* fromInstance = buildMeshFromModifierOutput(single, database.get(), "fromInstance",
                                                      PRenderDataType::vertex(), nullptr, 0);
    PMesh* fromSource = buildMeshFromRenderSource(instance->getSource(1), database.get(), "fromSource",
                                                  PRenderDataType::vertex(), nullptr, 0);
    ASSERT_TRUE(fromInstance && fromSource);
    EXPECT_EQ(table(fromInstance->getTriangleVertices(), 6), table(fromSource->getTriangleVertices(), 6));
    EXPECT_EQ(table(fromInstance->getTriangles(), 6), table(fromSource->getTriangles(), 6));
    EXPECT_EQ(fromInstance->getEdgeCount(), fromSource->getEdgeCount());
}

TEST(PMesh, EdgesIncidenceAndNeighbours)
{
    ScopedDatabase database;
    // Two triangles over the edge 1-2, used in opposite directions.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const std::vector<float> normals(12, 0.0f);
    PMesh* mesh =
        buildMeshFromRenderSource(makeSource(database.get(), positions, normals, {0, 1, 2, 2, 1, 3}),
                                  database.get(), "quad", PRenderDataType::vertex(), nullptr, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getEdgeCount(), 5u);
    uint32_t adjacent = 9;
    // Corner edge 1 of triangle 0 is (1, 2).
    EXPECT_EQ(mesh->getAdjacentTriangle(&adjacent, 0, 1), P_OK);
    EXPECT_EQ(adjacent, 1u);
    // Corner edge n runs from corner n to the next one, so the shared edge has number 1 in
    // triangle 0 but number 0 in triangle 1.
    EXPECT_EQ(mesh->getAdjacentTriangle(&adjacent, 1, 0), P_OK);
    EXPECT_EQ(adjacent, 0u);
    // A side without a neighbour is a valid question with no answer and has its own result. Edge 3
    // and triangle 2 below do not exist and are out of range.
    EXPECT_EQ(mesh->getAdjacentTriangle(&adjacent, 0, 0), P_INSUFFICIENT_DATA) << "a boundary edge";
    EXPECT_EQ(mesh->getAdjacentTriangle(&adjacent, 0, 3), P_OUT_OF_RANGE);
    EXPECT_EQ(mesh->getAdjacentTriangle(&adjacent, 2, 0), P_OUT_OF_RANGE);
    // The table has three entries for each triangle, so entry 1 is the second side of triangle 0.
    // Edge vertices come in pairs, hence the factor of two.
    const int32_t shared = mesh->getTriangleEdges()[1];
    EXPECT_EQ(mesh->getEdgeVertices()[2 * shared], 1);
    EXPECT_EQ(mesh->getEdgeVertices()[2 * shared + 1], 2) << "as its first triangle uses it";
    // Incidence: position 1 is in both triangles and on three edges.
    const int32_t* start = mesh->getVertexTriangleStart();
    ASSERT_NE(start, nullptr);
    // The triangles of position v lie from start[v] up to, but not including, start[v + 1]. The
    // table has one entry more than there are positions, so the last position needs no special
    // case.
    EXPECT_EQ(start[2] - start[1], 2);
    EXPECT_EQ(mesh->getVertexTriangles()[start[1]], 0);
    EXPECT_EQ(mesh->getVertexTriangles()[start[1] + 1], 1);
    // The entry after the last position is the total: two triangles with three corners each. For
    // edges below it is 10, two ends for each of five edges.
    EXPECT_EQ(start[4], 6);
    EXPECT_EQ(mesh->getVertexEdgeStart()[2] - mesh->getVertexEdgeStart()[1], 3);
    EXPECT_EQ(mesh->getVertexEdgeStart()[4], 10);

    // A third triangle on the edge, or two using it the same way: 9, and
    // the build leaves nothing behind.
    const uint32_t before = database->getObjectCount();
    const std::vector<float> five = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 0};
    for (const auto& indices :
         {std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 2, 1, 4}, std::vector<uint32_t>{0, 1, 2, 1, 2, 3}}) {
        // In the first list the edge 1-2 has three users. In the second it has only two, but both
        // run from 1 to 2, so the winding of one would be the wrong way round.
        PRenderDataSource* source = makeSource(database.get(), five, std::vector<float>(15, 0.0f), indices);
        // Counted after the source is made, because the source brings objects of its own. What the
        // failed build must not change is the count from here on.
        const uint32_t withSource = database->getObjectCount();
        PResult result = P_OK;
        EXPECT_EQ(buildMeshFromRenderSource(source, database.get(), "nonManifold", PRenderDataType::vertex(),
                                            &result, 0),
                  nullptr);
        EXPECT_EQ(result, P_SYSTEM_ERROR);
        EXPECT_EQ(database->getObjectCount(), withSource);
        // Welding only does not look at edges.
        PMesh* picked = buildMeshFromRenderSource(source, database.get(), "picked", PRenderDataType::vertex(),
                                                  &result, kMeshWeldOnly);
        ASSERT_NE(picked, nullptr);
        // The streams are removed through the mesh, so this has to come before the mesh itself is
        // deleted.
        picked->deleteStreams();
        delete picked;
    }
    EXPECT_GT(database->getObjectCount(), before);
}

TEST(PMesh, MissingRenderTypesAndDamagedIndicesLeaveNoObject)
{
    ScopedDatabase database;
    PRenderDataSource* source = makeSource(database.get(), kPositions, kNormals, {0, 1, 2});
    // There are five vertices, so index 5 is the first one outside.
    PRenderDataSource* outside = makeSource(database.get(), kPositions, kNormals, {0, 1, 5});
    PRenderDataSource* noIndices = createAndAddObject<PRenderDataSource>(database.get(), "noIndices");
    // This source does have a stream, so only the missing index source can make the build fail.
    ASSERT_EQ(noIndices->createStreams(1, false), P_OK);
    // All sources exist by now, so one count serves every row, and an object left behind by one
    // row would show in the rows after it as well.
    const uint32_t before = database->getObjectCount();
    const struct {
        const char* label;
        PRenderDataSource* source;
        PRenderDataType* type;
        const char* name;
        PResult expected;
    } rows[] = {
        {"render type the source lacks", source, PRenderDataType::color(), "m", P_INSUFFICIENT_INFORMATION},
        {"no render type", source, nullptr, "m", P_NULL_POINTER},
        {"no name", source, PRenderDataType::vertex(), nullptr, P_NULL_POINTER},
        {"index past the vertices", outside, PRenderDataType::vertex(), "m", P_INVALID_ARGUMENT},
        {"no index source", noIndices, PRenderDataType::vertex(), "m", P_INSUFFICIENT_INFORMATION},
    };
    for (const auto& row : rows) {
        // Every row expects an error, so starting from success shows whether the build wrote a
        // result at all.
        PResult result = P_OK;
        EXPECT_EQ(buildMeshFromRenderSource(row.source, database.get(), row.name, row.type, &result, 0),
                  nullptr)
            << row.label;
        EXPECT_EQ(result, row.expected) << row.label;
        EXPECT_EQ(database->getObjectCount(), before) << row.label;
    }
}

TEST(PMesh, TriangleSegmentsRegroupStably)
{
    ScopedDatabase database;
    std::vector<float> positions;
    // The points (i, i * i) are all different, so nothing welds and the triangles keep the numbers
    // they were given.
    for (int i = 0; i < 8; ++i)
        positions.insert(positions.end(), {float(i), float(i * i), 0});
    PMesh* mesh = buildMeshFromRenderSource(
        makeSource(database.get(), positions, std::vector<float>(24, 0.0f),
                   {0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5, 4, 5, 6}),
        database.get(), "segments", PRenderDataType::vertex(), nullptr, kMeshWeldOnly);
    ASSERT_NE(mesh, nullptr);
    const uint32_t segments[] = {1, 0, 1, 0, 1};
    ASSERT_EQ(mesh->setTriangleSegments(segments, 2), P_OK);
    // Triangles 1 and 3 belong to segment 0 and move to the front, followed by 0, 2 and 4. Within
    // each segment the old order stays, which is what makes the regrouping stable.
    EXPECT_EQ(table(mesh->getTriangles(), 15),
              (std::vector<uint32_t>{1, 2, 3, 3, 4, 5, 0, 1, 2, 2, 3, 4, 4, 5, 6}));
    EXPECT_EQ(mesh->getSegmentTriangleCount(0), 2u);
    EXPECT_EQ(mesh->getSegmentTriangleCount(1), 3u);
    // With two segments the highest valid number is 1, so the 2 is just past the end.
    const uint32_t bad[] = {0, 2, 0, 0, 0};
    EXPECT_EQ(mesh->setTriangleSegments(bad, 2), P_OUT_OF_RANGE);
    EXPECT_EQ(mesh->setTriangleSegments(nullptr, 2), P_NULL_POINTER);
    // A count of zero segments is refused with this code, although no string is involved.
    EXPECT_EQ(mesh->setTriangleSegments(segments, 0), P_EMPTY_STRING);
}

TEST(PMesh, StreamsAddedAndRemovedWeldAgain)
{
    ScopedDatabase database;
    // The two lists are swapped: the values with five different places go into the normal stream,
    // and the mesh below is told to take that stream as its positions.
    PRenderDataSource* source = makeSource(database.get(), kNormals, kPositions, {0, 1, 2, 4, 2, 1});
    // Normals first, positions second: removing stream 0 moves the
    // position stream down.
    PMesh* mesh = buildMeshFromRenderSource(source, database.get(), "streams", PRenderDataType::normal(),
                                            nullptr, kMeshWeldOnly);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getPositionStream(), 1);
    // Source vertices 0 and 4 agree in the position stream and differ only in stream 0, so they
    // stay apart as long as that stream is there.
    EXPECT_EQ(mesh->getVertexCount(), 4u);
    PRenderStream* extra = createRenderStream(database.get(), "extraStream", nullptr);
    // A stream added later gets one element for each welded vertex, so its indices simply count
    // up, and the mesh becomes its owner.
    ASSERT_EQ(mesh->addStream(extra), P_OK);
    EXPECT_EQ(table(mesh->getStreamIndices(2), 4), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(extra->getOwner(), mesh);
    ASSERT_EQ(mesh->removeStream(2), P_OK);
    EXPECT_EQ(mesh->getVertexCount(), 4u);
    // Without stream 0 the two vertices at P0 (which differed only there)
    // weld into one.
    ASSERT_EQ(mesh->removeStream(0), P_OK);
    EXPECT_EQ(mesh->getPositionStream(), 0) << "the position stream is the same stream";
    EXPECT_EQ(mesh->getStreamCount(), 1u);
    EXPECT_EQ(mesh->getVertexCount(), 3u);
    // With only the position stream left, welded vertices and positions are the same thing, so
    // each vertex uses the element of its own number.
    EXPECT_EQ(table(mesh->getStreamIndices(0), 3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(table(mesh->getTriangleVertices(), 6), (std::vector<uint32_t>{0, 1, 2, 0, 2, 1}));
    // A mesh keeps at least one stream. The refusal for the last stream differs from that for a
    // number that does not exist.
    EXPECT_EQ(mesh->removeStream(0), P_INSUFFICIENT_DATA) << "the only stream";
    EXPECT_EQ(mesh->removeStream(3), P_OUT_OF_RANGE);
}

TEST(PMesh, ClonesCarryEveryTable)
{
    ScopedDatabase database;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    PMesh* mesh = buildMeshFromRenderSource(
        makeSource(database.get(), positions, std::vector<float>(12, 0.0f), {0, 1, 2, 2, 1, 3}),
        database.get(), "original", PRenderDataType::vertex(), nullptr, 0);
    ASSERT_NE(mesh, nullptr);
    PResult result = P_SYSTEM_ERROR;
    // The clone goes into the same database as the original, so a stream that was shared instead
    // of copied could be found by comparing pointers, as is done below.
    auto* clone = static_cast<PMesh*>(mesh->cloneWithHandler(database.get(), nullptr, &result));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_EQ(table(clone->getTriangles(), 6), table(mesh->getTriangles(), 6));
    EXPECT_EQ(table(clone->getTriangleVertices(), 6), table(mesh->getTriangleVertices(), 6));
    EXPECT_EQ(clone->getEdgeCount(), mesh->getEdgeCount());
    EXPECT_EQ(clone->getVertexCount(), mesh->getVertexCount());
    EXPECT_EQ(clone->getPositionStream(), mesh->getPositionStream());
    ASSERT_EQ(clone->getStreamCount(), 2u);
    EXPECT_NE(clone->getStream(0), mesh->getStream(0));
    // The copied streams have to name the clone as their owner and not the mesh they were copied
    // from.
    EXPECT_EQ(clone->getStream(0)->getOwner(), clone);
    EXPECT_EQ(clone->getPositionCount(), 4u);
    uint32_t adjacent = 9;
    // The neighbour query needs the edge tables, so it shows that the clone can answer from its
    // own copies without building them again.
    EXPECT_EQ(clone->getAdjacentTriangle(&adjacent, 0, 1), P_OK);
    EXPECT_EQ(adjacent, 1u);
}

TEST(PMesh, TheClassIsBoundAgainAfterARestart)
{
    // The engine has to be running before the loop, because each round begins by terminating it.
    startGeometryEngine();
    // The second round terminates an engine that was itself restarted, so binding the class has to
    // work more than once in a process. The loop ends with the engine initialised.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Zaviz::terminate(), P_OK);
        ASSERT_EQ(Zaviz::initialise(), P_OK);
        // The database is declared inside the loop so that it is gone before the next round
        // terminates the engine.
        ScopedDatabase database;
        PResult result = P_SYSTEM_ERROR;
        EXPECT_NE(createAndAddObject<PMesh>(database.get(), "mesh", &result), nullptr);
        EXPECT_EQ(result, P_OK);
    }
}

} // namespace

} // namespace pmeshtest
