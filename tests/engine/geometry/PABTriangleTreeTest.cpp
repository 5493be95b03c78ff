// Triangle trees answer the nearest (or any) triangle a segment crosses, as
// testing every triangle would; leaves split only while splitting
// separates; degenerate triangles and excluded ones are never reported; the
// box tests follow the slab rules; the line traversal keeps the nearest
// visible render node.
#include "engine/geometry/PABTriangleTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GeometryFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/PTraversalIntersectLine.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PRenderNode.h"

// This file's own names, apart from those of the files built with it.
namespace pabtriangletreetest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

Vector3 v3(float x, float y, float z)
{
    return Vector3::constructXYZ(x, y, z);
}

// A welded mesh over float3 positions (three floats per vertex) and a
// triangle list of 32-bit indices.
PMesh* makeMesh(PDatabase* database, const std::vector<float>& positions,
                const std::vector<uint32_t>& indices)
{
    // The counter runs on across calls, so several meshes made in one database get sources and
    // meshes of different names.
    static int serial = 0;
    const std::string name = "treeSource" + std::to_string(serial++);
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()}};
    PRenderDataSource* source = Extra::createRenderDataSource(
        database, name.c_str(), uint32_t(positions.size() / 3), uint32_t(indices.size()),
        PRenderIndexSource::kFormatUInt, PPrimitiveType::kTriangles, 1, streams, nullptr);
    EXPECT_NE(source, nullptr);
    if (!source)
        return nullptr;
    // Both copies are raw, four bytes per float or index. They rely on the position stream being
    // packed at 12 bytes a vertex and on the index source having been created with 32-bit indices
    // above.
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions.data(), positions.size() * 4);
    std::memcpy(source->getIndexSource()->getIndices(), indices.data(), indices.size() * 4);
    // Starts as an error so that a build which never sets the result fails the check below. The
    // tests compare hit triangles with the order of the index list, so they also rely on the mesh
    // keeping that order.
    PResult result = P_SYSTEM_ERROR;
    PMesh* mesh = buildMeshFromRenderSource(source, database, (name + "Mesh").c_str(),
                                            PRenderDataType::vertex(), &result, kMeshWeldOnly);
    EXPECT_EQ(result, P_OK);
    return mesh;
}

// A tree built from the mesh (entered in the database as picking does).
PABTriangleTree* makeTree(PDatabase* database, PMesh* mesh)
{
    static int serial = 0;
    const std::string name = "abTriangleTree" + std::to_string(serial++);
    PResult result = P_SYSTEM_ERROR;
    PABTriangleTree* tree = createAndAddObject<PABTriangleTree>(database, name.c_str(), &result);
    EXPECT_EQ(result, P_OK);
    if (tree) {
        EXPECT_EQ(buildTriangleTree(tree, mesh), P_OK);
    }
    return tree;
}

// Triangles given as nine floats each (no shared vertices).
struct Soup {
    std::vector<float> positions;
    std::vector<uint32_t> indices;

    void add(const Vector3& a, const Vector3& b, const Vector3& c)
    {
        for (const Vector3& p : {a, b, c}) {
            // The index is the number of vertices stored so far, taken before the new one is
            // appended: the second triangle gets 3, 4 and 5. Equal corners are stored again each
            // time, and it is left to the mesh build to weld them.
            indices.push_back(uint32_t(positions.size() / 3));
            positions.insert(positions.end(), {p.x, p.y, p.z});
        }
    }
    // The square x, y in [-size, size] at height z as two triangles.
    void addSquare(float z, float size = 10.0f)
    {
        // The two triangles share the diagonal x = y. The first covers the half where y is at most
        // x, the second the other half, and both wind so that the normal is +z. A vertical segment
        // through (2, 1) therefore meets only the first of the pair.
        add(v3(-size, -size, z), v3(size, -size, z), v3(size, size, z));
        add(v3(-size, -size, z), v3(size, size, z), v3(-size, size, z));
    }
};

// The answer of one nearest-hit query. The fraction runs from 0 at the segment's start to 1 at its
// end, so 0.25 on a segment from z = 0 to z = 4 is the height 1.
struct NearestHit {
    bool missed;
    uint32_t triangle;
    float fraction;
};

NearestHit nearest(PABTriangleTree* tree, const Vector3& start, const Vector3& end,
                   uint32_t exclusionCount = 0, const uint32_t* exclusions = nullptr)
{
    // The values set here are ones no test expects of a hit, so a query that reports a hit without
    // filling them in is noticed.
    NearestHit hit{true, 999u, -1.0f};
    // The tree returns true for a miss, not for a hit, which is why the result goes straight into
    // the missed flag. It takes the direction and the end point together; the direction is the
    // whole way from start to end, not a unit vector.
    hit.missed = tree->findNearestHit(&hit.triangle, &hit.fraction, start, Vector3::sub(end, start), end,
                                      exclusionCount, exclusions);
    return hit;
}

// Every node of the tree, parents first.
void walk(const PABTriangleTreeNode& node, const std::function<void(const PABTriangleTreeNode&)>& visit)
{
    // The node is visited before its children, and the children are followed only when it is not a
    // leaf, so the child pointers of a leaf are never used.
    visit(node);
    if (!node.isLeaf()) {
        walk(*node.left, visit);
        walk(*node.right, visit);
    }
}

uint32_t leafCount(const PABTriangleTree* tree)
{
    uint32_t leaves = 0;
    walk(tree->getRoot(), [&](const PABTriangleTreeNode& node) { leaves += node.isLeaf() ? 1 : 0; });
    return leaves;
}

} // namespace

// Checks when the root splits. Eight triangles fit in one leaf however far apart they lie, a ninth
// at the same spacing forces a split, and more than eight stay together if splitting cannot
// separate them.
TEST(PABTriangleTree, SmallMeshesAndUnseparableOnesStayOneLeaf)
{
    ScopedDatabase database;
    struct Case {
        const char* label;
        uint32_t triangleCount;
        // Triangle i of the case.
        std::function<void(Soup*, uint32_t)> add;
        bool oneLeaf;
    };
    const Case cases[] = {
        {"one triangle", 1,
         [](Soup* soup, uint32_t i) { soup->add(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, float(i))); }, true},
        {"eight triangles far apart", 8,
         [](Soup* soup, uint32_t i) {
             const float x = float(i) * 100.0f;
             soup->add(v3(x, 0, 0), v3(x + 1, 0, 0), v3(x, 1, 0));
         },
         true},
        {"nine triangles far apart", 9,
         [](Soup* soup, uint32_t i) {
             const float x = float(i) * 100.0f;
             soup->add(v3(x, 0, 0), v3(x + 1, 0, 0), v3(x, 1, 0));
         },
         false},
        {"twenty triangles with one median on the long axis", 20,
         [](Soup* soup, uint32_t i) {
             // Every triangle spans x from -20 to 20 with its middle at 0. The extent in x is 40
             // against 19.5 in y, so x is the long axis, and there all twenty have the same
             // middle: no cut on x tells them apart.
             const float y = float(i);
             soup->add(v3(-20, y, 0), v3(0, y + 0.5f, 0), v3(20, y, 0.1f));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Soup soup;
        for (uint32_t i = 0; i < c.triangleCount; ++i)
            c.add(&soup, i);
        PABTriangleTree* tree =
            makeTree(database.get(), makeMesh(database.get(), soup.positions, soup.indices));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->getTriangleCount(), c.triangleCount);
        EXPECT_EQ(tree->getRoot().isLeaf(), c.oneLeaf);
        // The root counts all triangles whether or not it has split, since an inner node also
        // keeps the range of the triangles below it.
        EXPECT_EQ(tree->getRoot().triangleCount, c.triangleCount);
    }
}

// Runs each pair of squares in both directions, so that the answer must come from the distance
// along the segment and not from the order in which the triangles were stored.
TEST(PABTriangleTree, NearestOfTwoHitsWinsAndTheFirstTestedKeepsATie)
{
    ScopedDatabase database;
    struct Case {
        const char* label;
        float firstHeight;
        float secondHeight;
        uint32_t expectedTriangle;
        float expectedFraction;
    };
    // Triangles 0 and 1 make the first square, 2 and 3 the second; the
    // segment runs from z = 0 to z = 4 through (2, 1), over triangle 0 or 2.
    const Case cases[] = {
        {"first square nearer", 1.0f, 2.0f, 0, 0.25f},
        {"second square nearer", 3.0f, 2.0f, 2, 0.5f},
        {"both at one height: the first tested", 2.0f, 2.0f, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Soup soup;
        soup.addSquare(c.firstHeight);
        soup.addSquare(c.secondHeight);
        PABTriangleTree* tree =
            makeTree(database.get(), makeMesh(database.get(), soup.positions, soup.indices));
        ASSERT_NE(tree, nullptr);
        for (const bool upwards : {true, false}) {
            SCOPED_TRACE(upwards ? "upwards" : "downwards");
            const Vector3 low = v3(2, 1, 0), high = v3(2, 1, 4);
            const NearestHit hit = upwards ? nearest(tree, low, high) : nearest(tree, high, low);
            ASSERT_FALSE(hit.missed);
            // Reversing the segment swaps which square is nearer, unless both lie at z = 2, where
            // the fraction is 0.5 from either end. With heights 1 and 2, going up hits triangle 0
            // at 0.25, while going down from 4 meets triangle 2 first.
            if (upwards || c.firstHeight == c.secondHeight) {
                EXPECT_EQ(hit.triangle, c.expectedTriangle);
                EXPECT_FLOAT_EQ(hit.fraction, c.expectedFraction);
            } else {
                EXPECT_EQ(hit.triangle, c.expectedTriangle == 0 ? 2u : 0u) << "the other square is nearer";
            }
            // False means that something was hit, as with the nearest query. Both squares cross
            // the segment in every case, so only the answer is checked here and not which triangle
            // gave it.
            EXPECT_FALSE(tree->findAnyHit(low, Vector3::sub(high, low), high, 0, nullptr));
        }
    }
}

// Pins down what counts as crossing. The end must lie strictly beyond the plane, so a segment that
// stops in it misses from either side. One that starts in the plane hits only when it leaves
// towards the negative side, with fraction 0.
TEST(PABTriangleTree, SegmentsMeetingThePlaneAtTheirEnds)
{
    ScopedDatabase database;
    Soup soup;
    // Normal +z: the side z > 0 is positive.
    soup.add(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0));
    PABTriangleTree* tree = makeTree(database.get(), makeMesh(database.get(), soup.positions, soup.indices));
    ASSERT_NE(tree, nullptr);
    struct Case {
        const char* label;
        Vector3 start;
        Vector3 end;
        bool hit;
        float fraction;
    };
    // The triangle covers x + y up to 1 with x and y not negative. (0.5, 0) lies on an edge and
    // counts as inside, while (0.6, 0.6) sums to 1.2 and is outside. The slanted segment goes from
    // x = -1 to 1.4, so halfway, where z is 0, it stands at x = 0.2.
    const Case cases[] = {
        {"down through the middle", v3(0.2f, 0.2f, 1), v3(0.2f, 0.2f, -1), true, 0.5f},
        {"up through the middle (the back side)", v3(0.2f, 0.2f, -1), v3(0.2f, 0.2f, 3), true, 0.25f},
        {"ending in the plane from the negative side", v3(0.2f, 0.2f, -1), v3(0.2f, 0.2f, 0), false, 0},
        {"ending in the plane from the positive side", v3(0.2f, 0.2f, 1), v3(0.2f, 0.2f, 0), false, 0},
        {"starting in the plane towards the negative side", v3(0.2f, 0.2f, 0), v3(0.2f, 0.2f, -1), true,
         0.0f},
        {"starting in the plane towards the positive side", v3(0.2f, 0.2f, 0), v3(0.2f, 0.2f, 1), false, 0},
        {"stopping short of the plane", v3(0.2f, 0.2f, 1), v3(0.2f, 0.2f, 0.5f), false, 0},
        {"through the edge y = 0", v3(0.5f, 0, 1), v3(0.5f, 0, -1), true, 0.5f},
        {"past the long edge", v3(0.6f, 0.6f, 1), v3(0.6f, 0.6f, -1), false, 0},
        {"slanted through the middle", v3(-1, 0.2f, 1), v3(1.4f, 0.2f, -1), true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const NearestHit hit = nearest(tree, c.start, c.end);
        EXPECT_EQ(!hit.missed, c.hit);
        if (c.hit) {
            EXPECT_EQ(hit.triangle, 0u);
            EXPECT_NEAR(hit.fraction, c.fraction, 1e-6f);
        }
        // The any-hit query must draw the same line between hit and miss as the nearest one,
        // including at the end points and on the edge.
        EXPECT_EQ(!tree->findAnyHit(c.start, Vector3::sub(c.end, c.start), c.end, 0, nullptr), c.hit);
    }
}

// Triangles with repeated corners or with all corners on one line have no normal to divide by.
// They must get a record that cannot be hit rather than one holding values that are not numbers.
TEST(PABTriangleTree, TrianglesWithoutAreaAreNeverHit)
{
    struct Case {
        const char* label;
        Vector3 a, b, c;
    };
    const Case cases[] = {
        {"first two vertices equal", v3(0, 0, 0), v3(0, 0, 0), v3(1, 1, 0)},
        {"first and last vertices equal", v3(1, 0, 0), v3(0, 1, 0), v3(1, 0, 0)},
        {"all three equal", v3(2, 2, 2), v3(2, 2, 2), v3(2, 2, 2)},
        {"three on one line", v3(-1, -1, 0), v3(0, 0, 0), v3(2, 2, 0)},
        {"three on one line, middle last", v3(-1, -1, 0), v3(2, 2, 0), v3(0, 0, 0)},
    };
    ScopedDatabase database;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PABTriangleRecord record = makeTriangleRecord(c.a, c.b, c.c);
        // With a zero normal and w = 1 the plane gives the distance 1 for every point. Both ends
        // of any segment then lie on the same side, so no crossing is ever found and the queries
        // need no special case.
        for (const Vector4& plane : {record.trianglePlane, record.edgePlaneU, record.edgePlaneV}) {
            EXPECT_EQ(plane.x, 0.0f);
            EXPECT_EQ(plane.y, 0.0f);
            EXPECT_EQ(plane.z, 0.0f);
            EXPECT_EQ(plane.w, 1.0f);
        }
        Soup soup;
        soup.add(c.a, c.b, c.c);
        PABTriangleTree* tree =
            makeTree(database.get(), makeMesh(database.get(), soup.positions, soup.indices));
        ASSERT_NE(tree, nullptr);
        // Segments through a vertex, along the line and across it.
        EXPECT_TRUE(nearest(tree, Vector3::add(c.a, v3(0, 0, 1)), Vector3::sub(c.a, v3(0, 0, 1))).missed);
        // All the triangles but the one shrunk to a point and the one from (1, 0) to (0, 1) lie
        // along x = y, so this segment runs along them, lying within their own plane.
        EXPECT_TRUE(nearest(tree, Vector3::sub(c.a, v3(1, 1, 0)), Vector3::add(c.c, v3(1, 1, 0))).missed);
        EXPECT_TRUE(nearest(tree, v3(0.5f, 0.5f, 1), v3(0.5f, 0.5f, -1)).missed);
    }
}

// An excluded triangle must not hide what lies behind it: with triangle 0 excluded, the search
// goes on to triangle 2 at z = 2, which is half of the way to z = 4.
TEST(PABTriangleTree, ExcludedTrianglesAreNeverReported)
{
    ScopedDatabase database;
    Soup soup;
    soup.addSquare(1.0f);
    soup.addSquare(2.0f);
    PABTriangleTree* tree = makeTree(database.get(), makeMesh(database.get(), soup.positions, soup.indices));
    ASSERT_NE(tree, nullptr);
    const Vector3 start = v3(2, 1, 0), end = v3(2, 1, 4);
    const uint32_t nearer[] = {0};
    // The list is not sorted, and it holds triangle 3, which the segment does not meet. With a
    // count of 2 only 3 and 2 are excluded, so triangle 0 is still hit; with a count of 3 nothing
    // is left.
    const uint32_t both[] = {3, 2, 0};
    NearestHit hit = nearest(tree, start, end, 1, nearer);
    ASSERT_FALSE(hit.missed);
    EXPECT_EQ(hit.triangle, 2u) << "the farther square is the nearest left";
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    EXPECT_TRUE(nearest(tree, start, end, 3, both).missed) << "the only triangles hit are excluded";
    EXPECT_TRUE(tree->findAnyHit(start, Vector3::sub(end, start), end, 3, both));
    EXPECT_FALSE(nearest(tree, start, end, 2, both).missed) << "only the first count entries exclude";
}

// Checks the tree against a plain loop over all its triangle records, first the shape of the
// hierarchy and then the answers to 2,000 segments.
TEST(PABTriangleTree, AgreesWithTestingEveryTriangle)
{
    // A bumpy grid of 2,048 triangles, with a second layer above part of it
    // and a few slivers, queried by random segments.
    ScopedDatabase database;
    // The fixed seed makes the generator give the same sequence on each run, so a query number
    // printed by a failure can be found again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr uint32_t side = 33;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x)
            positions.insert(positions.end(),
                             {float(x), float(y), std::sin(float(x) * 0.7f) * std::cos(float(y))});
    }
    for (uint32_t y = 0; y + 1 < side; ++y) {
        for (uint32_t x = 0; x + 1 < side; ++x) {
            const uint32_t a = y * side + x;
            // Splits each grid cell into two triangles along the diagonal from a + 1 to a + side;
            // the first cell gives 0, 1, 33 and 1, 34, 33. Cells share their vertices, so
            // neighbouring triangles meet exactly at their edges.
            indices.insert(indices.end(), {a, a + 1, a + side, a + 1, a + side + 1, a + side});
        }
    }
    Soup extra;
    for (uint32_t i = 0; i < 64; ++i) {
        const Vector3 corner = v3(unit(random) * 30, unit(random) * 30, 1.5f + unit(random));
        extra.add(corner, Vector3::add(corner, v3(2, 0, 0.5f)), Vector3::add(corner, v3(0, 2, -0.5f)));
        // The corners lie on one line but for rounding, at steps of (3, 3, 0), which puts
        // triangles with next to no area among the ordinary ones.
        extra.add(corner, Vector3::add(corner, v3(3, 3, 0)), Vector3::add(corner, v3(6, 6, 0)));
    }
    // The extra triangles count their vertices from 0, so their indices are moved past the 33 x 33
    // = 1,089 vertices of the grid.
    const uint32_t base = uint32_t(positions.size() / 3);
    positions.insert(positions.end(), extra.positions.begin(), extra.positions.end());
    for (uint32_t index : extra.indices)
        indices.push_back(base + index);
    PMesh* mesh = makeMesh(database.get(), positions, indices);
    ASSERT_NE(mesh, nullptr);
    PABTriangleTree* tree = makeTree(database.get(), mesh);
    ASSERT_NE(tree, nullptr);
    const uint32_t triangleCount = mesh->getTriangleCount();
    ASSERT_EQ(tree->getTriangleCount(), triangleCount);

    // The hierarchy: every triangle in one leaf, leaves of at most 8, child
    // boxes holding their triangles' vertices.
    std::vector<uint32_t> seen(triangleCount, 0);
    const float* stored = nullptr;
    {
        PRenderStream* stream = mesh->getStream(uint32_t(mesh->getPositionStream()));
        // Reads the mesh's own positions, as welding may have renumbered the vertices given above.
        // The lookup below takes them as three packed floats per vertex.
        stored = static_cast<const float*>(stream->getStreamData());
    }
    ASSERT_NE(stored, nullptr);
    // The box check applies to inner nodes as well as leaves, since a box that left out a triangle
    // anywhere on the way down would make the search skip it. Only leaves add to the seen counts,
    // because each triangle is also listed in every node above its leaf.
    walk(tree->getRoot(), [&](const PABTriangleTreeNode& node) {
        for (uint32_t i = 0; i < node.triangleCount; ++i) {
            const uint32_t t = node.triangleList[i];
            for (uint32_t corner = 0; corner < 3; ++corner) {
                const float* p = stored + size_t(mesh->getTriangles()[t * 3 + corner]) * 3;
                EXPECT_TRUE(p[0] >= node.boxMin.x && p[0] <= node.boxMax.x && p[1] >= node.boxMin.y &&
                            p[1] <= node.boxMax.y && p[2] >= node.boxMin.z && p[2] <= node.boxMax.z)
                    << "triangle " << t;
            }
            if (node.isLeaf())
                ++seen[t];
        }
        if (node.isLeaf()) {
            EXPECT_LE(node.triangleCount, PABTriangleTree::kLeafTriangleCount);
        }
    });
    for (uint32_t t = 0; t < triangleCount; ++t)
        EXPECT_EQ(seen[t], 1u) << "triangle " << t;
    // With at most eight triangles a leaf, at least an eighth as many leaves are needed; asking
    // for more than that also rules out a tree in which every leaf is full.
    EXPECT_GT(leafCount(tree), triangleCount / 8);

    const PABTriangleRecord* records = tree->getTriangleRecords();
    uint32_t hits = 0;
    for (uint32_t query = 0; query < 2000; ++query) {
        const Vector3 start = v3(unit(random) * 40 - 4, unit(random) * 40 - 4, unit(random) * 8 - 3);
        const Vector3 end = v3(unit(random) * 40 - 4, unit(random) * 40 - 4, unit(random) * 8 - 3);
        bool bruteMissed = true;
        // The largest finite float, so the first hit found always replaces it.
        float bruteFraction = 3.4028235e38f;
        uint32_t bruteTriangle = 0;
        for (uint32_t t = 0; t < triangleCount; ++t) {
            float fraction = 0.0f;
            if (intersectTriangleRecord(records[t], start, end, &fraction)) {
                bruteMissed = false;
                // The strict comparison keeps the lowest-numbered triangle when several are hit at
                // the same fraction.
                if (fraction < bruteFraction) {
                    bruteFraction = fraction;
                    bruteTriangle = t;
                }
            }
        }
        const NearestHit hit = nearest(tree, start, end);
        ASSERT_EQ(hit.missed, bruteMissed) << "query " << query;
        EXPECT_EQ(tree->findAnyHit(start, Vector3::sub(end, start), end, 0, nullptr), bruteMissed);
        if (!bruteMissed) {
            ++hits;
            // Compared exactly, without a tolerance: the tree must arrive at the same float as the
            // single-triangle test gives for the same record and segment.
            EXPECT_EQ(hit.fraction, bruteFraction) << "query " << query;
            // The tree need not test triangles in number order, so where two are crossed at the
            // same fraction, as on a shared edge, it may name the other one. That is accepted only
            // if the named triangle really gives the same fraction.
            if (hit.triangle != bruteTriangle) {
                float other = 0.0f;
                EXPECT_TRUE(intersectTriangleRecord(records[hit.triangle], start, end, &other));
                EXPECT_EQ(other, bruteFraction) << "a tie at the same place";
            }
        }
    }
    // Without enough hits the loop could pass on misses alone, and the comparison of fractions
    // would prove nothing.
    EXPECT_GT(hits, 200u) << "the segments do hit";
}

// A clone must keep working after its original is deleted, which it can do only if its nodes,
// lists and records are its own.
TEST(PABTriangleTree, ClonesAnswerAloneAndBuildErrorsAreReported)
{
    ScopedDatabase database;
    Soup soup;
    // Twelve squares make 24 triangles, well over the eight a leaf may hold, so the clone has
    // child nodes to copy and not just a root.
    for (uint32_t i = 0; i < 12; ++i)
        soup.addSquare(float(i), 1.0f + float(i));
    PABTriangleTree* tree = makeTree(database.get(), makeMesh(database.get(), soup.positions, soup.indices));
    ASSERT_NE(tree, nullptr);
    ASSERT_FALSE(tree->getRoot().isLeaf());
    PResult result = P_SYSTEM_ERROR;
    auto* copy = static_cast<PABTriangleTree*>(tree->cloneWithHandler(database.get(), nullptr, &result));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_EQ(copy->getType(), PABTriangleTree::classDescriptor());
    const Vector3 start = v3(0.5f, 0.5f, 20), end = v3(0.5f, 0.5f, -20);
    // The segment comes down along x = y, the diagonal both triangles of a square share. The top
    // square at z = 11 is met at 9 / 40 = 0.225 by triangles 22 and 23 alike, so the clone is
    // compared with what the original answered and not with a fixed number.
    const NearestHit before = nearest(tree, start, end);
    delete tree;
    const NearestHit after = nearest(copy, start, end);
    ASSERT_FALSE(after.missed);
    EXPECT_EQ(after.triangle, before.triangle);
    EXPECT_EQ(after.fraction, before.fraction);
    EXPECT_EQ(leafCount(copy), [&] {
        uint32_t leaves = 0;
        walk(copy->getRoot(), [&](const PABTriangleTreeNode& node) {
            if (node.isLeaf()) {
                // A leaf's list is a range inside the one array that starts at the root's list. In
                // the clone these pointers must have been moved over to its own array; left as
                // they were, they would point into the deleted tree.
                EXPECT_GE(node.triangleList, &copy->getRoot().triangleList[0]);
                EXPECT_LE(node.triangleList + node.triangleCount,
                          copy->getRoot().triangleList + copy->getTriangleCount());
                ++leaves;
            }
        });
        return leaves;
    }());

    // An unbuilt tree misses everything; a mesh without positions is refused.
    PABTriangleTree* empty = createAndAddObject<PABTriangleTree>(database.get(), "emptyTree");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(nearest(empty, start, end).missed);
    PMesh* bare = createAndAddObject<PMesh>(database.get(), "bareMesh");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(buildTriangleTree(empty, bare), P_INVALID_ARGUMENT);
    EXPECT_EQ(buildTriangleTree(nullptr, bare), P_NULL_POINTER);
    EXPECT_EQ(buildTriangleTree(empty, nullptr), P_NULL_POINTER);
}

// Each axis gives the range of ray parameters in which the ray is between the box's two faces, and
// the box is hit if the three ranges overlap at or ahead of the origin. The ray has no end, so the
// length of the direction does not matter.
TEST(PABTriangleTree, NodeBoxSlabTest)
{
    PABTriangleTreeNode node;
    node.boxMin = v3(0, 0, 0);
    node.boxMax = v3(1, 2, 3);
    struct Case {
        const char* label;
        Vector3 origin;
        Vector3 direction;
        bool hit;
    };
    // The diagonal through is within x for 1 to 2, within y for 1 to 3 and within z for -10 to 20,
    // so it hits from 1 to 2. Where a direction component is zero the origin alone decides, and
    // the face itself counts as inside: y = 2 hits, y = 3 misses.
    const Case cases[] = {
        {"from outside towards the box", v3(-1, 1, 1), v3(1, 0, 0), true},
        {"from outside away from the box", v3(-1, 1, 1), v3(-1, 0, 0), false},
        {"from inside", v3(0.5f, 1, 1), v3(0, 0, -1), true},
        {"zero component outside the slab", v3(-1, 3, 1), v3(1, 0, 0), false},
        {"zero component inside the slab", v3(-1, 2, 1), v3(1, 0, 0), true},
        {"diagonal past a corner", v3(-1, -1, 1), v3(1, -1, 0), false},
        {"diagonal through", v3(-1, -1, 1), v3(1, 1, 0.1f), true},
        {"parallel along a face", v3(-1, 0, 3), v3(1, 0, 0), true},
        {"parallel to two axes, outside on the third", v3(0.5f, 1, 4), v3(0, 1, 0), false},
        {"box wholly behind", v3(2, 1, 1), v3(1, 0, 0), false},
    };
    // The tree's nodes and the ray-box test agree: one slab test serves both.
    for (const Case& c : cases) {
        EXPECT_EQ(node.intersectsRay(c.origin, c.direction), c.hit) << c.label;
        EXPECT_EQ(intersectRayAABB(node.boxMin, node.boxMax, c.origin, c.direction), c.hit) << c.label;
    }
}

// The matrix takes the ray into the space of the box. The distance is the entry point, or the exit
// point when the start is inside, and it is measured in lengths of the direction as given, before
// the matrix is applied.
TEST(PABTriangleTree, RayBoxGivesEntryOrExitInTheMatrixSpace)
{
    const Vector3 boxMin = v3(-1, -1, -1), boxMax = v3(1, 1, 1);
    Matrix4 moved = Matrix4::constructIdentity();
    moved.setTranslation(v3(-10, 0, 0));
    Matrix4 halved = Matrix4::constructIdentity();
    // Halving turns the start -6 into -3 and the direction 1 into 0.5. The face at -1 is then 2
    // away, which takes 4 steps of 0.5, so the distance still fits the ray as it was before the
    // matrix.
    halved.col[0].x = halved.col[1].y = halved.col[2].z = 0.5f;
    Matrix4 flattened = Matrix4::constructIdentity();
    // Inverting a scale of zero leads to infinite factors like these. Multiplied by the zero
    // components of the ray they give values that are not numbers, and the test must come out as a
    // miss.
    flattened.col[0].x = flattened.col[1].y = flattened.col[2].z = std::numeric_limits<float>::infinity();
    struct Case {
        const char* label;
        Matrix4 matrix;
        Vector3 start;
        Vector3 direction;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"entry from outside", Matrix4::constructIdentity(), v3(-5, 0, 0), v3(1, 0, 0), true, 4},
        {"entry in units of the direction", Matrix4::constructIdentity(), v3(-5, 0, 0), v3(2, 0, 0), true, 2},
        {"exit from inside", Matrix4::constructIdentity(), v3(0.5f, 0, 0), v3(1, 0, 0), true, 0.5f},
        {"exit from inside, backwards", Matrix4::constructIdentity(), v3(0.5f, 0, 0), v3(-1, 0, 0), true,
         1.5f},
        {"box behind the start", Matrix4::constructIdentity(), v3(5, 0, 0), v3(1, 0, 0), false, 0},
        {"zero component outside the slab", Matrix4::constructIdentity(), v3(-5, 2, 0), v3(1, 0, 0), false,
         0},
        {"zero component on the slab's face", Matrix4::constructIdentity(), v3(-5, 1, 0), v3(1, 0, 0), true,
         4},
        {"start moved by the matrix", moved, v3(5, 0, 0), v3(1, 0, 0), true, 4},
        {"scaled by the matrix", halved, v3(-6, 0, 0), v3(1, 0, 0), true, 4},
        {"a node scaled to nothing", flattened, v3(-5, 0, 0), v3(1, 0, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        float distance = -99.0f;
        EXPECT_EQ(intersectRayBox(c.matrix, boxMin, boxMax, c.start, c.direction, &distance), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(distance, c.distance);
        }
        // The distance may be left out by passing null, which must not change the answer.
        EXPECT_EQ(intersectRayBox(c.matrix, boxMin, boxMax, c.start, c.direction, nullptr), c.hit);
    }
}

// Only render nodes are candidates, and their bounds are compared in world space, so a node's
// place under a transformed parent decides its distance.
TEST(PTraversalIntersectLine, FindsTheVisibleRenderNodeTheLineEntersFirst)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    ASSERT_NE(root, nullptr);
    // Along +x from the origin: a plain node with a box right at the start
    // (passed by), a far render node, a nearer one under a moved and scaled
    // parent, and one off the line.
    PNode* plain = createChild<PNode>(root, "plain");
    auto* far = createChild<PRenderNode>(root, "far");
    PNode* holder = createChild<PNode>(root, "holder");
    auto* near = createChild<PRenderNode>(holder, "near");
    auto* aside = createChild<PRenderNode>(root, "aside");
    ASSERT_TRUE(plain && far && holder && near && aside);
    // This box holds the start of the line and would win over the others if plain nodes were
    // considered.
    plain->setBounds(v3(-1, -1, -1), v3(1, 1, 1));
    far->setBounds(v3(19, -1, -1), v3(21, 1, 1));
    Matrix4 holderMatrix = Matrix4::constructIdentity();
    holderMatrix.col[0].x = holderMatrix.col[1].y = holderMatrix.col[2].z = 2.0f;
    holderMatrix.setTranslation(v3(10, 0, 0));
    holder->setLocalTransform(holderMatrix);
    // Node space -1..1 is world 8..12 on x.
    near->setBounds(v3(-1, -1, -1), v3(1, 1, 1));
    aside->setBounds(v3(4, 5, -1), v3(6, 7, 1));

    // The line enters near at x = 8 and far at x = 19. Far is the earlier child of the root, so
    // the traversal must go on after a first hit and replace it when a nearer one turns up.
    PTraversalIntersectLine traversal(v3(0, 0, 0), v3(1, 0, 0));
    EXPECT_TRUE(traversal.traverse(root));
    EXPECT_EQ(traversal.nearestNode, near);
    EXPECT_FLOAT_EQ(traversal.nearestDistance, 8.0f);

    float distance = 0.0f;
    // The face at x = 19 is reached after 9.5 steps of the direction's length 2.
    EXPECT_TRUE(intersectNodeBounds(v3(0, 0, 0), v3(2, 0, 0), far, &distance));
    EXPECT_FLOAT_EQ(distance, 9.5f) << "in units of the segment";

    // The third argument is the distance a hit has to beat. The closest node is 8 away, beyond the
    // limit of 5, so both the node and the distance keep their starting values.
    PTraversalIntersectLine limited(v3(0, 0, 0), v3(1, 0, 0), 5.0f);
    limited.traverse(root);
    EXPECT_EQ(limited.nearestNode, nullptr) << "nothing nearer than the start distance";
    EXPECT_FLOAT_EQ(limited.nearestDistance, 5.0f);

    // Coming from x = 30 the order turns round: far is entered at x = 21 after 9, and near at x =
    // 12 only after 18.
    PTraversalIntersectLine backwards(v3(30, 0, 0), v3(-1, 0, 0));
    backwards.traverse(root);
    EXPECT_EQ(backwards.nearestNode, far);
    EXPECT_FLOAT_EQ(backwards.nearestDistance, 9.0f);
}

} // namespace pabtriangletreetest
