// Scenes with sky boxes, lights and light-influence nodes and a drawable
// read back from files damaged at each byte, then used by the geometry
// fuzz entry (meshes exported with tangents, sky boxes turned, lights added,
// a cube map made from faces that may not match): never a read or write
// out of bounds. The fixture is also the fuzz target's seed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../GeometryFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/extras/PSkyBoxNode.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightInfluenceNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "tests/support/FuzzDamage.h"

int PGeometryFileFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace skyboxfiledamagetest {

using namespace Zaviz;
using namespace geometrytest;
using qorvtest::expectDamageSurvived;
using qorvtest::QuietPrint;
using qorvtest::readFuzzSeed;

namespace {

std::string makeFixture()
{
    ScopedDatabase database("SkyBoxDamageFixture");
    PDatabase* db = database.get();
    db->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    PRootNode* root = createAndAddObject<PRootNode>(db, "root");
    EXPECT_NE(root, nullptr);
    EXPECT_EQ(db->addRootNode(root), P_OK);
    PCameraNode* camera = createChild<PCameraNode>(root, "camera");
    PLightNode* light = Extra::createSimpleLight(root, 1, 2, 3, 1, 0.5f, 0.25f);
    PLightInfluenceNode* influence = createChild<PLightInfluenceNode>(root, "influence");
    EXPECT_TRUE(camera && light && influence);
    EXPECT_NE(createChild<PLightInfluenceNode>(influence, "inner"), nullptr);
    Matrix4 turn = Matrix4::constructRotationY(1.0f);
    turn.setTranslation(Vector3::constructXYZ(1, 2, 3));
    camera->setLocalTransform(turn);
    Extra::PSkyBoxNode* sky = createChild<Extra::PSkyBoxNode>(camera, "sky");
    EXPECT_NE(sky, nullptr);
    // A closed box of 8 corners, 12 triangles: every edge has two faces.
    PResult result = P_OK;
    EXPECT_NE(Extra::createSkyBoxSegmentSet(db, 10.0f, &result), nullptr);
    EXPECT_EQ(result, P_OK);
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float2"), PRenderDataType::st()}};
    PRenderDataSource* quad = Extra::createRenderDataSource(
        db, "quad", 4, 6, PRenderIndexSource::kFormatUShort, PPrimitiveType::kTriangles, 2, streams, nullptr);
    EXPECT_NE(quad, nullptr);
    const float positions[12] = {-1, -1, -5, 1, -1, -5, 1, 1, -5, -1, 1, -5};
    const float st[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(quad->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    std::memcpy(quad->getStream(1)->getDataBlock()->getData(), st, sizeof st);
    std::memcpy(quad->getIndexSource()->getIndices(), indices, sizeof indices);
    quad->getIndexSource()->computeIndexRange();
    PRenderStreamInstance* instance = createAndAddObject<PRenderStreamInstance>(db, "quadInstance");
    EXPECT_TRUE(instance && instance->addSource(quad, nullptr) == P_OK &&
                instance->setIndices(quad, nullptr) == P_OK && sky->addRenderInstance(instance) == P_OK);
    return saveDatabase(db, true);
}

} // namespace

TEST(SkyBoxFileDamage, EveryTruncationAndInvertedByteIsSurvived)
{
    startGeometryEngine();
    const std::string good = makeFixture();
    ASSERT_FALSE(good.empty());
    {
        ScopedDatabase loaded("SkyBoxDamageGood");
        ASSERT_EQ(loadDatabase(loaded.get(), good), P_OK) << "the fixture itself loads";
        PObject* sky = loaded.get()->findObject("sky");
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->getType(), Extra::PSkyBoxNode::classDescriptor());
    }
    QuietPrint quiet;
    EXPECT_EQ(PGeometryFileFuzzOne(reinterpret_cast<const uint8_t*>(good.data()), good.size()), 0);
    // Every byte of the header and every seventh beyond it: a run over each
    // byte of the whole file takes long under the sanitizers.
    expectDamageSurvived(good, &PGeometryFileFuzzOne, 7, 256);
}

// The seed "sky-scenes" of the geometry files' fuzz target is the fixture
// above; QORV_UPDATE_FUZZ_SEEDS=1 writes it again after a change of the
// writer.
TEST(SkyBoxFileDamage, FuzzSeedIsAWholeSkyBoxScene)
{
    startGeometryEngine();
    const std::string seed = readFuzzSeed("PGeometryFileFuzz", "sky-scenes", &makeFixture);
    ASSERT_FALSE(seed.empty());
    ScopedDatabase loaded("SkyBoxSeedLoaded");
    ASSERT_EQ(loadDatabase(loaded.get(), seed), P_OK) << "the seed loads whole";
    EXPECT_NE(loaded.get()->findObject("sky"), nullptr);
    EXPECT_NE(loaded.get()->findObject("influence"), nullptr);
}

} // namespace skyboxfiledamagetest
