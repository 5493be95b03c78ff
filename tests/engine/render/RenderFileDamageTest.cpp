// Every render class read back from binary files damaged at each byte:
// truncated, or with one byte inverted, through the render files' fuzz
// entry, which also binds, draws and flips what loaded. A damaged file may
// load or fail with a result code; it must never read or write out of
// bounds (the sanitizers watch) or leave a half-made object behind that
// crashes later.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "tests/support/FuzzDamage.h"

int PRenderFileFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace renderfiledamagetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// One database holding one object of every render class with data.
std::string makeFixture()
{
    ScopedDatabase database("DamageFixture");
    // Fixed creation details keep the saved bytes the same from run to run.
    database.get()->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    PRenderDataSource* source = make<PRenderDataSource>(database.get(), "source");
    const PRenderDataSource::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("ushort2"), PRenderDataType::st()}};
    EXPECT_EQ(source->createInterleavedStreams(2, streams, 3), P_OK);
    PRenderIndexSource* indices = make<PRenderIndexSource>(database.get(), "indices");
    EXPECT_EQ(indices->allocateIndices(getDataTypeInfo(12), 3, PPrimitiveType::kTriangles), P_OK);
    static_cast<uint16_t*>(indices->getIndices())[2] = 2;
    indices->setPrimitiveRestart(true, 0xFFFF);
    source->setIndexSource(indices);
    EXPECT_EQ(source->allocatePackets(2, 1), P_OK);
    EXPECT_EQ(source->setPacketSource(0, 0), P_OK);
    PTexture* texture = make<PTexture>(database.get(), "texture");
    texture->setAutomipmap(false);
    EXPECT_EQ(texture->initialize2D(4, 2, PTexelFormat::kU565, 1), P_OK);
    PCubeMapTexture* cube = make<PCubeMapTexture>(database.get(), "cube");
    EXPECT_EQ(cube->initialize2D(4, 4, PTexelFormat::kDxt1, 0), P_OK);
    return saveDatabase(database.get(), true);
}

} // namespace

TEST(RenderFileDamage, EveryTruncationAndInvertedByteIsSurvived)
{
    startRenderEngine();
    const std::string good = makeFixture();
    ASSERT_FALSE(good.empty());
    {
        ScopedDatabase loaded("DamageGood");
        ASSERT_EQ(loadDatabase(loaded.get(), good), P_OK) << "the fixture itself loads";
    }
    QuietPrint quiet;
    expectDamageSurvived(good, &PRenderFileFuzzOne);
}

// The render files' fuzz seed (tests/data/fuzz/PRenderFileFuzz, given to the
// fuzzer by `make fuzz` and replayed by `make test`) is the fixture above as
// the writer made it; QORV_UPDATE_FUZZ_SEEDS=1 writes it again after a change
// of the writer. Generated object names depend on what ran before, so the
// seed is checked by loading it whole rather than byte for byte.
TEST(RenderFileDamage, FuzzSeedIsAWholeRenderFile)
{
    startRenderEngine();
    const std::string seed = readFuzzSeed("PRenderFileFuzz", "every-render-class", &makeFixture);
    ASSERT_FALSE(seed.empty());
    ScopedDatabase loaded("SeedLoaded");
    ASSERT_EQ(loadDatabase(loaded.get(), seed), P_OK) << "the seed loads whole";
    EXPECT_NE(loaded.get()->findObject("texture"), nullptr);
    EXPECT_NE(loaded.get()->findObject("cube"), nullptr);
}

} // namespace renderfiledamagetest
