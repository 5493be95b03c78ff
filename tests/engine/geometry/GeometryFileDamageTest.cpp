// Render data sources read back from binary files damaged at each byte,
// truncated or with one byte inverted, and welded (and made into meshes
// and triangle trees) through the geometry files' fuzz entry: a damaged
// source may weld or be refused with a result code; it must never read or
// write out of bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "GeometryFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "tests/support/FuzzDamage.h"

int PGeometryFileFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace geometryfiledamagetest {

using namespace Zaviz;
using namespace geometrytest;
using qorvtest::expectDamageSurvived;
using qorvtest::QuietPrint;
using qorvtest::readFuzzSeed;

namespace {

// A source of the primitive over a 3 x 2 grid of vertices whose last row
// repeats the first, with the indices given.
void addSource(PDatabase* database, const char* name, uint32_t primitive, uint32_t indexType,
               const std::vector<uint32_t>& indices)
{
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float2"), PRenderDataType::st()}};
    PRenderDataSource* source = Extra::createRenderDataSource(database, name, 6, uint32_t(indices.size()),
                                                              indexType, primitive, 2, streams, nullptr);
    ASSERT_NE(source, nullptr);
    const float positions[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0};
    const float coordinates[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1};
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), coordinates, sizeof coordinates);
    PRenderIndexSource* indexSource = source->getIndexSource();
    for (size_t i = 0; i < indices.size(); ++i) {
        void* out = indexSource->getIndices();
        if (indexType == PRenderIndexSource::kFormatUShort)
            static_cast<uint16_t*>(out)[i] = uint16_t(indices[i]);
        else if (indexType == PRenderIndexSource::kFormatUByte)
            static_cast<uint8_t*>(out)[i] = uint8_t(indices[i]);
        else
            static_cast<uint32_t*>(out)[i] = indices[i];
    }
    indexSource->computeIndexRange();
}

// Render data sources of several primitives and index widths.
std::string makeFixture()
{
    ScopedDatabase database("GeometryDamageFixture");
    database.get()->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    addSource(database.get(), "list", PPrimitiveType::kTriangles, PRenderIndexSource::kFormatUShort,
              {0, 1, 4, 0, 3, 4, 1, 2, 5, 1, 5, 4});
    addSource(database.get(), "strip", PPrimitiveType::kTriangleStrip, PRenderIndexSource::kFormatUInt,
              {0, 3, 1, 4, 2, 5});
    addSource(database.get(), "fan", PPrimitiveType::kTriangleFan, PRenderIndexSource::kFormatUByte,
              {4, 0, 1, 2, 5});
    addSource(database.get(), "points", PPrimitiveType::kPoints, PRenderIndexSource::kFormatUShort,
              {5, 4, 3, 2, 1, 0});
    return saveDatabase(database.get(), true);
}

// A bumpy 9 x 9 grid of 128 triangles (enough for a triangle tree to
// split) with a fold of three vertices on one line at its end.
std::string makePickingFixture()
{
    ScopedDatabase database("GeometryPickingFixture");
    database.get()->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    constexpr uint32_t side = 9;
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y + 1 < side; ++y) {
        for (uint32_t x = 0; x + 1 < side; ++x) {
            const uint32_t a = y * side + x;
            indices.insert(indices.end(), {a, a + 1, a + side, a + 1, a + side + 1, a + side});
        }
    }
    indices.insert(indices.end(), {0, 1, 2});
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()}};
    PRenderDataSource* source = Extra::createRenderDataSource(
        database.get(), "grid", side * side, uint32_t(indices.size()), PRenderIndexSource::kFormatUShort,
        PPrimitiveType::kTriangles, 1, streams);
    EXPECT_NE(source, nullptr);
    if (!source)
        return std::string();
    auto* positions = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
    for (uint32_t v = 0; v < side * side; ++v) {
        positions[v * 3] = float(v % side);
        positions[v * 3 + 1] = float(v / side);
        positions[v * 3 + 2] = float((v * 7) % 3) * 0.25f;
    }
    auto* out = static_cast<uint16_t*>(source->getIndexSource()->getIndices());
    for (size_t i = 0; i < indices.size(); ++i)
        out[i] = uint16_t(indices[i]);
    source->getIndexSource()->computeIndexRange();
    return saveDatabase(database.get(), true);
}

} // namespace

TEST(GeometryFileDamage, EveryTruncationAndInvertedByteIsSurvived)
{
    startGeometryEngine();
    const std::string good = makeFixture();
    ASSERT_FALSE(good.empty());
    {
        ScopedDatabase loaded("GeometryDamageGood");
        ASSERT_EQ(loadDatabase(loaded.get(), good), P_OK) << "the fixture itself loads";
        auto* list = static_cast<PRenderDataSource*>(loaded.get()->findObject("list"));
        ASSERT_NE(list, nullptr);
        PResult built = P_SYSTEM_ERROR;
        EXPECT_NE(buildMeshFromRenderSource(list, loaded.get(), "mesh", PRenderDataType::vertex(), &built,
                                            kMeshWeldOnly),
                  nullptr);
        EXPECT_EQ(built, P_OK) << "the fixture itself makes a mesh";
        EXPECT_EQ(makeRenderDataSourceUnique(list), P_OK) << "the fixture itself welds";
        EXPECT_EQ(list->getStream(0)->getDataBlock()->getElementCount(), 4u)
            << "vertices 3 and 4 repeat 0 and 1";
    }
    QuietPrint quiet;
    for (size_t position = 0; position < good.size(); ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(PGeometryFileFuzzOne(reinterpret_cast<const uint8_t*>(good.data()), position), 0);
        std::string inverted = good;
        inverted[position] = char(~inverted[position]);
        EXPECT_EQ(PGeometryFileFuzzOne(reinterpret_cast<const uint8_t*>(inverted.data()), inverted.size()),
                  0);
    }
}

// Triangle trees over the meshes of a damaged grid (every third byte cut
// at or inverted) are built and queried without a fault.
TEST(GeometryFileDamage, TreesOverDamagedMeshesAreSurvived)
{
    startGeometryEngine();
    const std::string good = makePickingFixture();
    ASSERT_FALSE(good.empty());
    QuietPrint quiet;
    expectDamageSurvived(good, &PGeometryFileFuzzOne, 3);
}

// The geometry files' fuzz seed (tests/data/fuzz/PGeometryFileFuzz, given to
// the fuzzer by `make fuzz` and replayed by `make test`) is the fixture above
// as the writer made it; QORV_UPDATE_FUZZ_SEEDS=1 writes it again after a
// change of the writer.
TEST(GeometryFileDamage, FuzzSeedIsAWholeGeometryFile)
{
    startGeometryEngine();
    const std::string seed = readFuzzSeed("PGeometryFileFuzz", "render-sources", &makeFixture);
    ASSERT_FALSE(seed.empty());
    ScopedDatabase loaded("GeometrySeedLoaded");
    ASSERT_EQ(loadDatabase(loaded.get(), seed), P_OK) << "the seed loads whole";
    EXPECT_NE(loaded.get()->findObject("list"), nullptr);
    EXPECT_NE(loaded.get()->findObject("fan"), nullptr);
}

// The second seed, the grid whose tree splits.
TEST(GeometryFileDamage, PickingFuzzSeedBuildsATreeThatSplits)
{
    startGeometryEngine();
    const std::string seed = readFuzzSeed("PGeometryFileFuzz", "picking-grid", &makePickingFixture);
    ASSERT_FALSE(seed.empty());
    ScopedDatabase loaded("GeometryPickingSeedLoaded");
    ASSERT_EQ(loadDatabase(loaded.get(), seed), P_OK) << "the seed loads whole";
    auto* grid = static_cast<PRenderDataSource*>(loaded.get()->findObject("grid"));
    ASSERT_NE(grid, nullptr);
    PResult result = P_SYSTEM_ERROR;
    PMesh* mesh = buildMeshFromRenderSource(grid, loaded.get(), "gridMesh", PRenderDataType::vertex(),
                                            &result, kMeshWeldOnly);
    ASSERT_NE(mesh, nullptr);
    PABTriangleTree* tree = createAndAddObject<PABTriangleTree>(loaded.get(), "gridTree");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(buildTriangleTree(tree, mesh), P_OK);
    EXPECT_EQ(tree->getTriangleCount(), 129u);
    EXPECT_FALSE(tree->getRoot().isLeaf());
}

} // namespace geometryfiledamagetest
