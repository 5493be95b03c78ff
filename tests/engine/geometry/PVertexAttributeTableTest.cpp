// Attribute tables give identical values one index, compare bit patterns,
// keep colliding hashes apart and find every value again after a bucket is
// rebalanced; welding a render data source keeps its primitives and drops
// the duplicates.
#include "engine/geometry/PVertexAttributeTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "GeometryFixtures.h"
#include "engine/core/attributes/PUtility.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"

// This file's own names, apart from those of the files built with it.
namespace pvertexattributetabletest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

// Returns the float's bit pattern as an integer. Going through memcpy keeps the bytes exactly as
// they are and avoids reading a float through an integer pointer, which the language does not
// allow.
uint32_t bits(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// A new value takes the current count as its index, and a repeat returns the index it got the
// first time. Rows 0, 1, 3 and 4 are new and get 0, 1, 2 and 3; rows 2 and 5 repeat rows 0 and 1.
// Rows 3 and 4 differ only in the sign bit of their zero, which is enough to make them two values.
TEST(PVertexAttributeTable, SameValueSameIndexAndNewValuesInOrder)
{
    startGeometryEngine();
    const float values[][2] = {{1, 2}, {3, 4}, {1, 2}, {0.0f, 1}, {-0.0f, 1}, {3, 4}};
    // The argument is the number of 32-bit components in one value. The float rows are handed over
    // as they stand, because the table looks at words and not at numbers.
    PVertexIntAttributeTable table(2);
    const uint32_t expected[] = {0, 1, 0, 2, 3, 1};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(table.addValue(values[i]), expected[i]) << i;
    EXPECT_EQ(table.getCount(), 4u);
    // The run-time class description is checked here, not the C++ type: the derived table's
    // descriptor has to lead back to the base table's.
    EXPECT_TRUE(table.isA(PVertexAttributeTable::classDescriptor()));
}

// Comparing as floats would give the wrong answer twice: +0 equals -0 and would merge, while a NaN
// equals nothing, not even itself, and would get a new index at each call. Five inputs therefore
// give the indices 0, 1, 2, 2 and 3.
TEST(PVertexAttributeTable, BitPatternsDecide)
{
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    // Setting the lowest mantissa bit leaves the exponent all ones and the mantissa non-zero, so
    // the word is still a NaN, for example 0x7FC00001 made from 0x7FC00000. The case needs that
    // bit to be clear in the library's quiet NaN; otherwise both patterns would be the same.
    uint32_t otherNaNBits = bits(quietNaN) | 1u;
    float otherNaN;
    std::memcpy(&otherNaN, &otherNaNBits, 4);
    const float values[] = {0.0f, -0.0f, quietNaN, quietNaN, otherNaN};
    // Size 1 picks the byte table and 4 the word table. Both are built anew in each pass, so the
    // expected indices start from 0 each time.
    for (const uint32_t size : {1u, 4u}) {
        // The byte table over 4 bytes and the 32-bit table agree.
        PVertexAttributeTable bytes(4, 1);
        PVertexIntAttributeTable words(1);
        // Binding either table to the base reference puts the same five calls through both.
        PVertexAttributeTable& table = size == 1 ? bytes : words;
        EXPECT_EQ(table.addValue(&values[0]), 0u);
        EXPECT_EQ(table.addValue(&values[1]), 1u) << "+0 and -0 differ";
        EXPECT_EQ(table.addValue(&values[2]), 2u);
        EXPECT_EQ(table.addValue(&values[3]), 2u) << "one NaN pattern is one value";
        EXPECT_EQ(table.addValue(&values[4]), 3u) << "another NaN pattern is another";
    }
}

// All three values hash to 131: 0 * 131 + 131, 1 * 131 + 0, and 2 * 131 - 131, where the unsigned
// arithmetic wraps around. A table that trusted the hash alone would answer 0 for each of them.
TEST(PVertexAttributeTable, EqualHashesStayApartAndAreFound)
{
    // h = a * 131 + b: (0, 131), (1, 0) and (2, -131) share a hash.
    const uint32_t values[][2] = {{0, 131}, {1, 0}, {2, uint32_t(-131)}};
    PVertexIntAttributeTable table(2);
    // The first pass inserts, so each index equals the number of values already there. The second
    // pass runs with all three in place and shows that a lookup passes over the entries that share
    // the hash but not the content.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(table.addValue(values[i]), i);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(table.addValue(values[i]), i);
    // The 16-bit table hashes per component too: (0, 131) and (1, 0).
    const uint16_t shorts[][2] = {{0, 131}, {1, 0}};
    // The component type is a template parameter here, so one value is two 16-bit words, or four
    // bytes. Reading it as 32-bit words would run past the row.
    PVertexTypeAttributeTable<unsigned short> shortTable(2);
    EXPECT_EQ(shortTable.addValue(shorts[0]), 0u);
    EXPECT_EQ(shortTable.addValue(shorts[1]), 1u);
    // Repeating the first value after the second was added makes the lookup choose between two
    // entries of equal hash.
    EXPECT_EQ(shortTable.addValue(shorts[0]), 0u);
}

TEST(PVertexAttributeTable, EveryValueIsFoundAfterABucketIsRebalanced)
{
    // Multiples of 1024 all hash into bucket 0; some also collide outright
    // through a second component.
    std::vector<uint32_t> values;
    // 37 and 120 have no common factor, so k * 37 % 120 visits each number from 0 to 119 once, in
    // the scattered order 0, 37, 74, 111, 28 and so on. The values are therefore distinct but
    // arrive neither rising nor falling, which keeps the insertion order from matching any sorted
    // order.
    for (uint32_t k = 0; k < 120; ++k)
        values.insert(values.end(), {(k * 37 % 120) * 1024u, 0u});
    // The hash of this pair is 0 * 131 + 1024 * 131 = 134144, the same as that of (1024, 0), which
    // the loop adds at k = 13. The last value thus shares a full hash with an older one, not
    // merely a bucket.
    values.insert(values.end(), {0u, 1024u * 131u});
    PVertexIntAttributeTable table(2);
    // Two words make one value, so the 242 words are 121 values.
    const uint32_t count = uint32_t(values.size() / 2);
    // An early wrong index would shift the ones after it, so the insertion pass stops at the first
    // mismatch. The lookup pass below goes on, to show which values cannot be found again.
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(table.addValue(&values[2 * i]), i);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(table.addValue(&values[2 * i]), i) << i;
    // The lookup pass must not have added anything.
    EXPECT_EQ(table.getCount(), count);
}

// The first component, i * 7919, differs for each i, so the 300 values are distinct and value i
// has index i. The copied array must then equal the input word for word.
TEST(PVertexAttributeTable, CopyValuesWritesInIndexOrder)
{
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 300; ++i)
        values.insert(values.end(), {i * 7919u, i % 5});
    PVertexIntAttributeTable table(2);
    for (uint32_t i = 0; i < 300; ++i)
        table.addValue(&values[2 * i]);
    // Word 10 is the start of value 5, the pair (39595, 0). Adding it again must neither lengthen
    // the copy nor move a value.
    table.addValue(&values[10]);
    // The copy calls receive bare pointers, so the caller has to provide the room: two words a
    // value here, and one a value for the single component.
    std::vector<uint32_t> copied(600);
    std::vector<uint32_t> component(300);
    // The second argument picks the component that is also written on its own, here the one at
    // position 1, which holds i % 5.
    EXPECT_EQ(table.copyValuesAndComponent(copied.data(), 1, component.data()), 300u);
    EXPECT_EQ(copied, values);
    for (uint32_t i = 0; i < 300; ++i)
        EXPECT_EQ(component[i], i % 5);
    std::vector<uint32_t> plain(600);
    EXPECT_EQ(table.copyValues(plain.data()), 300u);
    EXPECT_EQ(plain, values);
}

// A triangle-list source with float3 positions and float2 coordinates.
PRenderDataSource* makeSource(PDatabase* database, const char* name, const std::vector<float>& positions,
                              const std::vector<float>& coordinates, const std::vector<uint32_t>& indices,
                              uint32_t primitive = PPrimitiveType::kTriangles)
{
    // The order of these two entries decides which stream the copy loop below treats as positions
    // and which as coordinates.
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float2"), PRenderDataType::st()}};
    // The positions alone set the vertex count. The coordinates must hold at least two floats for
    // each of these vertices, because the copy below takes its size from this count and not from
    // the vector.
    const uint32_t vertexCount = uint32_t(positions.size() / 3);
    PRenderDataSource* source =
        Extra::createRenderDataSource(database, name, vertexCount, uint32_t(indices.size()),
                                      PRenderIndexSource::kFormatUShort, primitive, 2, streams, nullptr);
    // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
    // here and the null pointer leaves the caller to stop.
    EXPECT_NE(source, nullptr);
    if (!source)
        return nullptr;
    // Each stream has a block of its own with its elements packed from the first byte, so one copy
    // fills it: 12 bytes a vertex for float3 and 8 for float2.
    for (uint32_t s = 0; s < 2; ++s) {
        PDataBlock* block = source->getStream(s)->getDataBlock();
        std::memcpy(block->getData(), s == 0 ? positions.data() : coordinates.data(),
                    size_t(vertexCount) * (s == 0 ? 12 : 8));
    }
    // The cast has to match the 16-bit format asked for above. Each index is narrowed on the way
    // in, so the tests must keep theirs below 65536.
    auto* out = static_cast<uint16_t*>(source->getIndexSource()->getIndices());
    for (size_t i = 0; i < indices.size(); ++i)
        out[i] = uint16_t(indices[i]);
    return source;
}

// The vertices 0 to 5 become 0, 1, 2, 0, 1, 3. The triangles turn into (0, 1, 2), (0, 0, 1) and
// (0, 1, 3); the middle one has two equal corners and is removed, which leaves six indices.
TEST(MakeRenderDataSourceUnique, DuplicatesGoAndADegenerateTriangleIsDropped)
{
    ScopedDatabase database;
    // Vertices 0/3 and 1/4 are equal in both streams; 5 differs from 2 only
    // in its coordinate.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> coordinates = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0.5f};
    // The second triangle uses 0 and 3, which become one vertex.
    PRenderDataSource* source =
        makeSource(database.get(), "weld", positions, coordinates, {0, 1, 2, 0, 3, 4, 3, 4, 5});
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(makeRenderDataSourceUnique(source), P_OK);
    EXPECT_EQ(source->getStream(0)->getDataBlock()->getElementCount(), 4u);
    // The survivors keep the order in which they first appear: old vertices 0, 1, 2 and 5. The new
    // vertices 2 and 3 have the same position and are told apart by the coordinates checked next.
    EXPECT_EQ(readFloats(source, 0, 3), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(readFloats(source, 1, 2), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0.5f}));
    EXPECT_EQ(readIndices(source), (std::vector<uint32_t>{0, 1, 2, 0, 1, 3}));
    // With four vertices left the largest index is 3, so the indices, made as 16-bit ones, are
    // stored again as bytes.
    EXPECT_EQ(source->getIndexSource()->getFormatIndex(), uint32_t(PRenderIndexSource::kFormatUByte));
    EXPECT_EQ(source->getIndexSource()->getMaximumIndex(), 3u);
}

// The four vertices become 0, 0, 1, 2. Points (3, 1, 0, 2) turn into 2, 0, 0, 1 and end as 0, 1,
// 2. The lines become (0, 0), (0, 1), (2, 2), of which one is left. The line strip 0, 0, 1, 1, 2
// and the fan 1, 0, 0, 2 each lose their neighbouring repeats. A triangle strip has to keep its
// repeats, because taking an index out would flip the winding of the triangles after it.
TEST(MakeRenderDataSourceUnique, PrimitivesDropWhatBecameDegenerate)
{
    ScopedDatabase database;
    // Vertices 0 and 1 are equal; 2 and 3 differ.
    const std::vector<float> positions = {5, 5, 5, 5, 5, 5, 1, 0, 0, 2, 0, 0};
    // All coordinates are equal, so the positions alone decide which vertices merge.
    const std::vector<float> coordinates(8, 0.0f);
    const struct {
        const char* label;
        uint32_t primitive;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> expected;
    } rows[] = {
        {"points sorted, repeats dropped", PPrimitiveType::kPoints, {3, 1, 0, 2}, {0, 1, 2}},
        {"lines of one point dropped", PPrimitiveType::kLines, {0, 1, 1, 2, 3, 3}, {0, 1}},
        {"strip repeats dropped", PPrimitiveType::kLineStrip, {0, 1, 2, 2, 3}, {0, 1, 2}},
        {"fan repeats dropped", PPrimitiveType::kTriangleFan, {2, 0, 1, 3}, {1, 0, 2}},
        {"triangle strips unchanged", PPrimitiveType::kTriangleStrip, {0, 1, 2, 3}, {0, 0, 1, 2}},
    };
    int n = 0;
    for (const auto& row : rows) {
        // The sources of all rows live in one database, so the counter gives each a name of its
        // own.
        const std::string name = "source" + std::to_string(n++);
        PRenderDataSource* source =
            makeSource(database.get(), name.c_str(), positions, coordinates, row.indices, row.primitive);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(makeRenderDataSourceUnique(source), P_OK) << row.label;
        EXPECT_EQ(readIndices(source), row.expected) << row.label;
        EXPECT_EQ(source->getIndexSource()->getPrimitive(), row.primitive) << row.label;
    }
}

TEST(MakeRenderDataSourceUnique, SourcesItDoesNotTakeAreLeftAlone)
{
    ScopedDatabase database;
    // Vertices 0 and 3 are equal in both streams, so a weld would bring the count down to 3. The
    // count of 4 checked below is therefore proof that nothing ran.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    const std::vector<float> coordinates(8, 0.0f);

    // Streams of different element counts: 0, nothing changes.
    PRenderDataSource* uneven = makeSource(database.get(), "uneven", positions, coordinates, {0, 1, 2});
    ASSERT_NE(uneven, nullptr);
    // Gives the coordinate block three elements while the positions keep four, so there is no
    // longer one coordinate for each vertex.
    ASSERT_EQ(uneven->getStream(1)->getDataBlock()->setStreamTypes(
                  3, getDataTypeInfo(getDataTypeIndex("float2")), PRenderDataType::st()),
              P_OK);
    // This case reports success although it does nothing, unlike the refusals further down.
    EXPECT_EQ(makeRenderDataSourceUnique(uneven), P_OK);
    EXPECT_EQ(uneven->getStream(0)->getDataBlock()->getElementCount(), 4u);
    // A weld would have narrowed the indices to bytes, so the 16-bit format shows that the index
    // source was left alone too.
    EXPECT_EQ(uneven->getIndexSource()->getFormatIndex(), uint32_t(PRenderIndexSource::kFormatUShort));

    // An index at or beyond the vertex count: refused before any table.
    PRenderDataSource* outside = makeSource(database.get(), "outside", positions, coordinates, {0, 1, 4});
    // Four vertices allow the indices 0 to 3. The 4 must be caught before it is used to look up a
    // vertex, and both the vertices and the indices must be as they were.
    EXPECT_EQ(makeRenderDataSourceUnique(outside), P_INVALID_ARGUMENT);
    EXPECT_EQ(outside->getStream(0)->getDataBlock()->getElementCount(), 4u);
    EXPECT_EQ(readIndices(outside), (std::vector<uint32_t>{0, 1, 4}));

    // Streams sharing one interleaved block: refused, the block untouched.
    PRenderDataSource* shared = createAndAddObject<PRenderDataSource>(database.get(), "shared");
    const PRenderDataSource::StreamTypeIndex layout[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()}};
    // Both streams are laid out in one block of four elements, so neither could be shortened on
    // its own.
    ASSERT_EQ(shared->createInterleavedStreams(2, layout, 4), P_OK);
    PRenderIndexSource* indices = createAndAddObject<PRenderIndexSource>(database.get(), "sharedIndices");
    ASSERT_EQ(indices->allocateIndices(getDataTypeInfo(12), 3, PPrimitiveType::kTriangles), P_OK);
    shared->setIndexSource(indices);
    // Taken before the call, so that the checks afterwards look at the very block the two streams
    // share.
    PDataBlock* block = shared->getStream(0)->getDataBlock();
    EXPECT_EQ(makeRenderDataSourceUnique(shared), P_INVALID_ARGUMENT);
    EXPECT_EQ(block->getStreamCount(), 2u);
    EXPECT_EQ(block->getElementCount(), 4u);

    // Packets, or no index source: refused.
    PRenderDataSource* packets = makeSource(database.get(), "packets", positions, coordinates, {0, 1, 2});
    // The source is otherwise the kind that can be welded, so the refusal comes from the packets.
    ASSERT_EQ(packets->allocatePackets(1, 1), P_OK);
    EXPECT_EQ(makeRenderDataSourceUnique(packets), P_INVALID_ARGUMENT);
    PRenderDataSource* noIndices = createAndAddObject<PRenderDataSource>(database.get(), "noIndices");
    // A missing index source counts as an invalid argument, while a missing data source has an
    // error code of its own.
    EXPECT_EQ(makeRenderDataSourceUnique(noIndices), P_INVALID_ARGUMENT);
    EXPECT_EQ(makeRenderDataSourceUnique(nullptr), P_NULL_POINTER);
}

// Each vertex has its own x, so nothing merges and the numbering stays the same. The indices go
// beyond 255, so they cannot be narrowed to bytes as in the smaller cases.
TEST(MakeRenderDataSourceUnique, ManyDistinctVerticesKeepSixteenBitIndices)
{
    ScopedDatabase database;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 300; ++i) {
        positions.insert(positions.end(), {float(i), 0, 0});
        indices.push_back(i);
    }
    // Takes off the last triangle. The 99 that remain reach index 296, still more than a byte can
    // hold.
    indices.resize(297);
    PRenderDataSource* source =
        makeSource(database.get(), "many", positions, std::vector<float>(600, 0.0f), indices);
    ASSERT_EQ(makeRenderDataSourceUnique(source), P_OK);
    EXPECT_EQ(source->getIndexSource()->getFormatIndex(), uint32_t(PRenderIndexSource::kFormatUShort));
    EXPECT_EQ(readIndices(source), indices);
}

TEST(PVertexAttributeTable, UtilitiesAreListedAtEngineStart)
{
    startGeometryEngine();
    // Looking up a name that is not in the map yields 0, so a utility missing from the list fails
    // the comparison with 255 instead of crashing the test.
    std::map<std::string, uint32_t> listed;
    for (PUtility* utility = PUtility::getUtilityList(); utility; utility = utility->getNext())
        listed[utility->getName()] = utility->getPriority();
    EXPECT_EQ(listed["Unique"], 255u);
    EXPECT_EQ(listed["Semantic"], 255u);
}

} // namespace

} // namespace pvertexattributetabletest
