// Index sources converted between primitives and widths, out of restart
// and into strips; primitives and vertices reordered for the cache.
#include "engine/geometry/PIndexConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "GeometryFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"

// This file's own names, apart from those of the files built with it.
namespace pindexconversiontest {

using namespace Zaviz;
using namespace geometrytest;
using P = PPrimitiveType;

namespace {

// These constants serve both as the argument of getDataTypeInfo and as the value getFormatIndex
// returns, so a test names a width once and compares it directly.
constexpr uint32_t kUInt = PRenderIndexSource::kFormatUInt;
constexpr uint32_t kUShort = PRenderIndexSource::kFormatUShort;
constexpr uint32_t kUByte = PRenderIndexSource::kFormatUByte;

// Makes a new source in the database and fills it at the given width. The casts below cut
// silently, so callers pass values that fit: 300 written in 8 bits would read back as 44.
PRenderIndexSource* makeIndices(PDatabase* database, uint32_t format, uint32_t primitive,
                                const std::vector<uint32_t>& indices)
{
    // The counter lives as long as the process, so no two calls share a name, even when one test
    // fills several sources into the same database.
    static int serial = 0;
    const std::string name = "indices" + std::to_string(serial++);
    PRenderIndexSource* source = createAndAddObject<PRenderIndexSource>(database, name.c_str());
    EXPECT_NE(source, nullptr);
    EXPECT_EQ(source->allocateIndices(getDataTypeInfo(format), uint32_t(indices.size()), primitive), P_OK);
    for (size_t i = 0; i < indices.size(); ++i) {
        // The index block is untyped, so the format decides the element type, and with it the step
        // from one index to the next.
        void* out = source->getIndices();
        if (format == kUInt)
            static_cast<uint32_t*>(out)[i] = indices[i];
        else if (format == kUShort)
            static_cast<uint16_t*>(out)[i] = uint16_t(indices[i]);
        else
            static_cast<uint8_t*>(out)[i] = uint8_t(indices[i]);
    }
    return source;
}

// Reads through getIndex, which widens each value to 32 bits, so one expected list serves every
// width. Restart markers come out as plain values and are not skipped.
std::vector<uint32_t> indicesOf(const PRenderIndexSource* source)
{
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < source->getCount(); ++i)
        indices.push_back(source->getIndex(i));
    return indices;
}

// A triangle list's drawn triangles, each rotated so that its smallest
// index leads (the winding kept), sorted.
std::vector<std::array<uint32_t, 3>> triangleSet(const std::vector<uint32_t>& list)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    // Adding to i rather than subtracting from size() keeps an empty list from wrapping round to a
    // huge bound. One or two indices left at the end form no triangle and are ignored.
    for (size_t i = 0; i + 2 < list.size(); i += 3) {
        std::array<uint32_t, 3> t = {list[i], list[i + 1], list[i + 2]};
        // A triangle with a repeated corner draws nothing. Strips may hold such triangles to join
        // their pieces, so counting them would make equal drawings compare unequal.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        // Rotation keeps the winding, where sorting the corners would lose it: {2, 1, 3} becomes
        // {1, 3, 2}, which still differs from {1, 2, 3}.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        triangles.push_back(t);
    }
    // Sorting removes the drawing order from the comparison but keeps repeats, so a triangle drawn
    // twice in one list has to be drawn twice in the other.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

TEST(ConvertIndexSource, ConversionTable)
{
    ScopedDatabase database;
    // The marker keeps its value when the indices widen: the last row writes 65535 in 16 bits and
    // expects 65535, not the highest 32-bit value, after the conversion to 32 bits.
    const uint32_t R = 0xFFFF;
    // Every second strip triangle swaps its first two corners to keep the winding, so 0 1 2 3
    // gives (0, 1, 2) and (2, 1, 3). In the restart row the second piece begins at position 5, an
    // odd one. Parity taken from the position would flip (4, 5, 6), so it has to be counted from
    // the marker.
    const struct {
        const char* label;
        uint32_t from;
        uint32_t to;
        std::vector<uint32_t> indices;
        bool restart;
        // Lines that join a vertex to itself are left out: the line strip 4 5 5 6 loses its middle
        // segment, and the triangle (3, 3, 4) gives no lines at all. In a triangle strip each new
        // vertex is joined to the two before it, so two triangles give five lines and their common
        // edge appears once.
        std::vector<uint32_t> expected;
    } rows[] = {
        {"strip to triangles", P::kTriangleStrip, P::kTriangles, {0, 1, 2, 3}, false, {0, 1, 2, 2, 1, 3}},
        {"restart starts the parity again",
         P::kTriangleStrip,
         P::kTriangles,
         {0, 1, 2, 3, R, 4, 5, 6, 7},
         true,
         {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}},
        {"fan to triangles", P::kTriangleFan, P::kTriangles, {0, 1, 2, 3}, false, {0, 1, 2, 0, 2, 3}},
        {"fan restart moves the centre",
         P::kTriangleFan,
         P::kTriangles,
         {0, 1, 2, R, 5, 6, 7},
         true,
         {0, 1, 2, 5, 6, 7}},
        {"loop to lines", P::kLineLoop, P::kLines, {0, 1, 2}, false, {0, 1, 1, 2, 2, 0}},
        {"loop to strip", P::kLineLoop, P::kLineStrip, {0, 1, 2}, false, {0, 1, 2, 0}},
        {"strip to lines", P::kLineStrip, P::kLines, {4, 5, 5, 6}, false, {4, 5, 5, 6}},
        {"triangles to lines", P::kTriangles, P::kLines, {0, 1, 2, 3, 3, 4}, false, {0, 1, 1, 2, 2, 0}},
        {"triangle strip to lines",
         P::kTriangleStrip,
         P::kLines,
         {0, 1, 2, 3},
         false,
         {0, 1, 2, 0, 2, 1, 3, 1, 3, 2}},
        {"fan to lines", P::kTriangleFan, P::kLines, {0, 1, 2, 3}, false, {0, 1, 2, 0, 2, 1, 3, 0, 3, 2}},
        {"quads to triangles", P::kQuads, P::kTriangles, {0, 1, 2, 3}, false, {0, 1, 2, 0, 2, 3}},
        {"quads to lines", P::kQuads, P::kLines, {0, 1, 2, 3}, false, {0, 1, 1, 2, 2, 3, 3, 0}},
        {"quad strip to quads",
         P::kQuadStrip,
         P::kQuads,
         {0, 1, 2, 3, 4, 5},
         false,
         {0, 1, 2, 3, 2, 3, 4, 5}},
        {"quad strip to triangles", P::kQuadStrip, P::kTriangles, {0, 1, 2, 3}, false, {0, 1, 2, 1, 2, 3}},
        {"same primitive keeps every index", P::kLines, P::kLines, {0, 1, R, 2}, true, {0, 1, R, 2}},
    };
    for (const auto& row : rows) {
        // Each row starts in 16 bits and is converted to 32, so the change of width is tested
        // together with each change of primitive.
        PRenderIndexSource* source = makeIndices(database.get(), kUShort, row.from, row.indices);
        // The conversion reads this flag to tell a marker from an ordinary index, so it has to be
        // set before the call.
        source->setPrimitiveRestart(row.restart, R);
        ASSERT_EQ(convertIndexSource(source, row.to, getDataTypeInfo(kUInt)), P_OK) << row.label;
        EXPECT_EQ(indicesOf(source), row.expected) << row.label;
        EXPECT_EQ(source->getPrimitive(), row.to) << row.label;
        EXPECT_EQ(source->getFormatIndex(), kUInt) << row.label;
        // The flag survives even where the result holds no marker any more, as in the rows that
        // end in separate triangles. Only a conversion to points switches it off, which a later
        // test covers.
        EXPECT_EQ(source->getPrimitiveRestart(), row.restart) << row.label << ": restart is kept";
    }
}

TEST(ConvertIndexSource, RefusalsLeaveTheSourceUnchanged)
{
    ScopedDatabase database;
    const struct {
        const char* label;
        uint32_t format;
        uint32_t from;
        uint32_t to;
        uint32_t target;
        std::vector<uint32_t> indices;
        // Two kinds of refusal are kept apart. An index that does not fit the target, a pair of
        // primitives without a conversion and a target that is no index width are invalid
        // arguments. Indices of 65535 and above cannot be stripped even when the target is 32 bits
        // wide, and that is unsupported.
        PResult expected;
    } rows[] = {
        {"70000 into 16 bits",
         kUInt,
         P::kTriangles,
         P::kTriangles,
         kUShort,
         {0, 70000, 2},
         P_INVALID_ARGUMENT},
        {"300 into 8 bits", kUShort, P::kTriangleFan, P::kTriangles, kUByte, {0, 1, 300}, P_INVALID_ARGUMENT},
        {"quad strip to fan",
         kUShort,
         P::kQuadStrip,
         P::kTriangleFan,
         kUShort,
         {0, 1, 2, 3},
         P_INVALID_ARGUMENT},
        {"lines to triangles", kUShort, P::kLines, P::kTriangles, kUShort, {0, 1}, P_INVALID_ARGUMENT},
        {"not an index width", kUShort, P::kTriangleStrip, P::kTriangles, 2, {0, 1, 2}, P_INVALID_ARGUMENT},
        {"index 65536 is not stripped",
         kUInt,
         P::kTriangles,
         P::kTriangleStrip,
         kUInt,
         {0, 1, 65536},
         P_UNSUPPORTED},
        {"index 65535 is not stripped",
         kUInt,
         P::kTriangles,
         P::kTriangleStrip,
         kUInt,
         {0, 65535, 1},
         P_UNSUPPORTED},
        {"a strip too wide for 8 bits",
         kUShort,
         P::kTriangles,
         P::kTriangleStrip,
         kUByte,
         {0, 1, 256},
         P_INVALID_ARGUMENT},
    };
    for (const auto& row : rows) {
        PRenderIndexSource* source = makeIndices(database.get(), row.format, row.from, row.indices);
        EXPECT_EQ(convertIndexSource(source, row.to, getDataTypeInfo(row.target)), row.expected) << row.label;
        // In {0, 1, 300} the first two indices would fit into 8 bits, so a conversion that wrote
        // while it checked could leave a mixed block. The whole result has to be known to fit
        // before the source changes.
        EXPECT_EQ(indicesOf(source), row.indices) << row.label;
        EXPECT_EQ(source->getPrimitive(), row.from) << row.label;
        EXPECT_EQ(source->getFormatIndex(), row.format) << row.label;
    }
    // Indices of a width no conversion reads: 7, untouched.
    float data[3] = {0, 1, 2};
    PRenderIndexSource* floats = createAndAddObject<PRenderIndexSource>(database.get(), "floats");
    // The source uses this array itself, as the pointer comparison below shows, so the array has
    // to stay in place while the source is read. The same comparison would notice a refusal that
    // had swapped in a new block.
    ASSERT_EQ(floats->setIndexData(3, getDataTypeInfo(getDataTypeIndex("float")), data), P_OK);
    floats->setPrimitive(P::kTriangleStrip);
    EXPECT_EQ(convertIndexSource(floats, P::kTriangles), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(floats->getIndices(), data);
    EXPECT_EQ(floats->getCount(), 3u);
    EXPECT_EQ(optimizePrimitiveOrder(floats), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(convertIndexSource(nullptr, P::kTriangles), P_NULL_POINTER);
}

TEST(ConvertIndexSource, PointsLoseTheirRestartMarkers)
{
    ScopedDatabase database;
    PRenderIndexSource* points = makeIndices(database.get(), kUShort, P::kPoints, {1, 0xFFFF, 2, 0xFFFF, 3});
    points->setPrimitiveRestart(true, 0xFFFF);
    // Points have nothing for a marker to separate, so the markers go and the flag is cleared,
    // even though the primitive stays the same. Five entries become three.
    ASSERT_EQ(convertIndexSource(points, P::kPoints), P_OK);
    EXPECT_EQ(indicesOf(points), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_FALSE(points->getPrimitiveRestart());
    // A line strip read as points loses them too.
    PRenderIndexSource* strip = makeIndices(database.get(), kUByte, P::kLineStrip, {0xFF, 4, 5});
    strip->setPrimitiveRestart(true, 0xFF);
    ASSERT_EQ(convertIndexSource(strip, P::kPoints), P_OK);
    EXPECT_EQ(indicesOf(strip), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(strip->getPrimitive(), uint32_t(P::kPoints));
}

// Random lists: shuffled grids and soups over few vertices (repeats, both
// windings, degenerate triangles, edges shared by many).
std::vector<uint32_t> randomList(std::mt19937& random, int round)
{
    std::vector<uint32_t> list;
    // Even rounds give grids and odd rounds give soups. The test for cache use relies on this when
    // it asks for even rounds only.
    if (round % 2 == 0) {
        // The side runs from 2 to 21, so a grid has between 2 and 800 triangles and its highest
        // index is at most 440.
        const uint32_t side = 2 + random() % 20;
        std::vector<std::array<uint32_t, 3>> triangles;
        for (uint32_t y = 0; y + 1 < side; ++y) {
            for (uint32_t x = 0; x + 1 < side; ++x) {
                const uint32_t a = y * side + x;
                // Both triangles of a cell wind the same way and use their diagonal in opposite
                // directions. With side 3 the first cell gives (0, 1, 3) and (1, 4, 3), which run
                // along 1-3 and 3-1.
                triangles.push_back({a, a + 1, a + side});
                triangles.push_back({a + 1, a + side + 1, a + side});
            }
        }
        // Whole triangles are shuffled, so each keeps its corners and winding while neighbours end
        // up far apart in the list.
        std::shuffle(triangles.begin(), triangles.end(), random);
        for (const auto& t : triangles)
            list.insert(list.end(), t.begin(), t.end());
    } else {
        // At most 200 triangles share 3 to 32 vertices, so repeated triangles, repeated corners
        // and edges with more than two users turn up often.
        const uint32_t vertices = 3 + random() % 30;
        const uint32_t triangles = 1 + random() % 200;
        for (uint32_t i = 0; i < 3 * triangles; ++i)
            list.push_back(random() % vertices);
    }
    return list;
}

TEST(ConvertIndexSource, StripsDrawTheTrianglesOfTheirList)
{
    ScopedDatabase database;
    // The fixed seed repeats the same rounds on every run. The generator's sequence is set by the
    // standard, but how std::shuffle uses it is not, so grids may differ between libraries.
    std::mt19937 random(2024);
    for (int round = 0; round < 40; ++round) {
        const std::vector<uint32_t> list = randomList(random, round);
        // Kinds of list alternate by two and widths by three, so any six rounds in a row pair both
        // kinds with all three widths.
        const uint32_t format = round % 3 == 0 ? kUInt : round % 3 == 1 ? kUShort : kUByte;
        // Higher values would be cut by makeIndices, and 255, the highest 8-bit value, is left out
        // as well. A grid of side 15 ends at index 224 and is tested; one of side 16 ends at 255
        // and is skipped.
        if (format == kUByte && *std::max_element(list.begin(), list.end()) > 254)
            continue;
        PRenderIndexSource* source = makeIndices(database.get(), format, P::kTriangles, list);
        // No target width is given, and the width then stays as it was, which is checked below.
        const PResult stripped = convertIndexSource(source, P::kTriangleStrip);
        // A small soup can consist of triangles like (4, 4, 7) alone. Stripping it then reports an
        // error instead of leaving an empty strip.
        if (triangleSet(list).empty()) {
            EXPECT_EQ(stripped, P_SYSTEM_ERROR) << "nothing to draw";
            continue;
        }
        ASSERT_EQ(stripped, P_OK) << round;
        EXPECT_EQ(source->getPrimitive(), uint32_t(P::kTriangleStrip));
        EXPECT_EQ(source->getFormatIndex(), format);
        // Going back to a list makes the check independent of how the strips were cut and joined.
        // Only the drawn triangles and their winding have to agree.
        ASSERT_EQ(convertIndexSource(source, P::kTriangles), P_OK);
        EXPECT_EQ(triangleSet(indicesOf(source)), triangleSet(list)) << "round " << round;
    }
}

TEST(OptimizePrimitiveOrder, KeepsTheTrianglesAndUsesTheCacheBetter)
{
    ScopedDatabase database;
    // A single triangle comes back as it was.
    PRenderIndexSource* single = makeIndices(database.get(), kUShort, P::kTriangles, {2, 0, 1});
    ASSERT_EQ(optimizePrimitiveOrder(single), P_OK);
    // The corners are compared as stored, so a rotation to (0, 1, 2) would fail although it draws
    // the same triangle.
    EXPECT_EQ(indicesOf(single), (std::vector<uint32_t>{2, 0, 1}));

    std::mt19937 random(11);
    for (int round = 0; round < 10; ++round) {
        const std::vector<uint32_t> list = randomList(random, round);
        PRenderIndexSource* source = makeIndices(database.get(), kUInt, P::kTriangles, list);
        ASSERT_EQ(optimizePrimitiveOrder(source), P_OK);
        const std::vector<uint32_t> reordered = indicesOf(source);
        // The same primitives (each whole, as given), in another order.
        std::vector<std::array<uint32_t, 3>> before, after;
        // Unlike triangleSet, this neither rotates corners nor drops degenerate triangles: the
        // reordering may move a triangle but not touch its inside. Reading both lists with one
        // counter relies on the index count being kept.
        for (size_t i = 0; i + 2 < list.size(); i += 3) {
            before.push_back({list[i], list[i + 1], list[i + 2]});
            after.push_back({reordered[i], reordered[i + 1], reordered[i + 2]});
        }
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << round;
    }

    // A shuffled grid misses the cache far less afterwards (vertices
    // transformed per triangle through the 32-entry LRU cache it is
    // ordered for).
    auto missRatio = [](const std::vector<uint32_t>& list) {
        // The front holds the vertex used last. A hit is taken out and put back in front, so the
        // back is always the one unused for longest and is dropped when a 33rd vertex arrives.
        std::vector<uint32_t> lru;
        uint32_t misses = 0;
        for (uint32_t index : list) {
            const auto found = std::find(lru.begin(), lru.end(), index);
            if (found != lru.end()) {
                lru.erase(found);
            } else {
                ++misses;
                if (lru.size() == 32)
                    lru.pop_back();
            }
            lru.insert(lru.begin(), index);
        }
        // The result is misses per triangle, 3 at worst. The list {0, 1, 2, 2, 1, 3} misses four
        // times over two triangles, which gives 2.
        return double(misses) / double(list.size() / 3);
    };
    std::vector<uint32_t> grid;
    // Steps of two ask for grids only. At least 1500 indices means 500 triangles, so the side is
    // 17 or more and the 289 or more vertices far exceed the 32 cache entries.
    for (int round = 0; grid.size() < 1500; round += 2)
        grid = randomList(random, round);
    PRenderIndexSource* source = makeIndices(database.get(), kUInt, P::kTriangles, grid);
    ASSERT_EQ(optimizePrimitiveOrder(source), P_OK);
    EXPECT_LT(missRatio(indicesOf(source)), 1.1) << "before: " << missRatio(grid);
    // This guards the check above: if the shuffled grid already used the cache well, a low ratio
    // afterwards would prove nothing.
    EXPECT_GT(missRatio(grid), 1.5);

    // Strips become lists first; points are not reordered.
    PRenderIndexSource* strip = makeIndices(database.get(), kUShort, P::kTriangleStrip, {0, 1, 2, 3});
    ASSERT_EQ(optimizePrimitiveOrder(strip), P_OK);
    EXPECT_EQ(strip->getPrimitive(), uint32_t(P::kTriangles));
    EXPECT_EQ(triangleSet(indicesOf(strip)), triangleSet({0, 1, 2, 2, 1, 3}));
    PRenderIndexSource* points = makeIndices(database.get(), kUShort, P::kPoints, {0, 1});
    EXPECT_EQ(optimizePrimitiveOrder(points), P_UNSUPPORTED);
}

TEST(OptimizeVertexOrder, VerticesInFirstUseOrderAndStreamsMovedByTheirStride)
{
    ScopedDatabase database;
    // Two streams interleaved in one block (stride 20) and one of its own.
    PRenderDataSource* source = createAndAddObject<PRenderDataSource>(database.get(), "remapped");
    const PRenderDataSource::StreamTypeIndex layout[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()}};
    const uint32_t vertexCount = 6;
    ASSERT_EQ(source->createInterleavedStreams(2, layout, vertexCount), P_OK);
    // Both streams lie in this block, so one pointer reaches all five floats of a vertex: three of
    // the first stream, then two of the second. The pointer is used again after the reordering,
    // which therefore has to work in place.
    auto* data = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
    for (uint32_t v = 0; v < vertexCount; ++v) {
        float* element = data + 5 * v;
        // Each float tells which vertex it came from: vertex 3 holds 3, 30, 300, 3.5 and -3. A
        // value moved to the wrong element or stream can be recognised.
        element[0] = float(v);
        element[1] = float(10 * v);
        element[2] = float(100 * v);
        element[3] = float(v) + 0.5f;
        element[4] = -float(v);
    }
    const std::vector<uint32_t> original = {5, 3, 4, 3, 0, 4};
    source->setIndexSource(makeIndices(database.get(), kUShort, P::kTriangles, original));
    ASSERT_EQ(optimizeVertexOrder(source), P_OK);
    const std::vector<uint32_t> renumbered = indicesOf(source->getIndexSource());
    // New numbers are given at first use: 5 becomes 0, 3 becomes 1, 4 becomes 2 and 0 becomes 3,
    // while later uses repeat the number. Vertices 1 and 2 are used by no triangle and so take no
    // number before these.
    EXPECT_EQ(renumbered, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));
    for (size_t i = 0; i < original.size(); ++i) {
        // Each corner has to find its old values at its new number, in both streams. Moving the
        // shared block as a whole once for each stream would apply the reordering twice and fail
        // here.
        const float* element = data + 5 * renumbered[i];
        EXPECT_EQ(element[0], float(original[i]));
        EXPECT_EQ(element[2], float(100 * original[i]));
        EXPECT_EQ(element[3], float(original[i]) + 0.5f);
        EXPECT_EQ(element[4], -float(original[i]));
    }

    // An index past the streams' elements: refused before anything moves.
    PRenderDataSource* damaged = createAndAddObject<PRenderDataSource>(database.get(), "damaged");
    ASSERT_EQ(damaged->createInterleavedStreams(2, layout, 3), P_OK);
    // The streams have three elements. A table sized by this index would need 2^31 entries, so the
    // index has to be compared with the element count first.
    damaged->setIndexSource(makeIndices(database.get(), kUInt, P::kTriangles, {0, 1, 0x7FFFFFFF}));
    EXPECT_EQ(optimizeVertexOrder(damaged), P_INVALID_ARGUMENT);
    EXPECT_EQ(indicesOf(damaged->getIndexSource()), (std::vector<uint32_t>{0, 1, 0x7FFFFFFF}));
    PRenderDataSource* noIndices = createAndAddObject<PRenderDataSource>(database.get(), "noIndices");
    // Without indices there is no first use to order the vertices by.
    EXPECT_EQ(optimizeVertexOrder(noIndices), P_UNSUPPORTED);
}

} // namespace

} // namespace pindexconversiontest
