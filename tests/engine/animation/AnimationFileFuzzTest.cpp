// The animation files' fuzz entry over a scene holding animation data, a
// network bound to a node hierarchy and a lit modifier network instance on
// a render node: the scene is the fuzzer's seed (tests/data/fuzz/
// PAnimationFileFuzz, given to the fuzzer by `make fuzz` and replayed by
// `make test`; QORV_UPDATE_FUZZ_SEEDS=1 writes it again after a change of
// the writer), and every cut and a byte flipped at each step through it go
// through the entry, which runs what loaded for a few frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/AnimationFixtures.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/animation/network/PAnimationController.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "modifier/ModifierFixtures.h"
#include "tests/support/FuzzDamage.h"

int PAnimationFileFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace animationfilefuzztest {

using namespace Zaviz;
using namespace animtest;

namespace {

constexpr uint32_t kTransformLight = 1;

bool buildSeedScene(PDatabase* database)
{
    // Animation data driving a node hierarchy.
    PAnimation* walk = make<PAnimation>(database, "walk");
    walk->addChannel(makeChannel(database, "hip", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 1, 0, 0}), "hip");
    walk->addChannel(makeChannel(database, "step", "Translation", {0, 0.5f, 1}, {0, 0, 0, 1, 0, 0, 2, 0, 0}),
                     "root");
    PAnimationSet* set = make<PAnimationSet>(database, "set");
    set->addAnimation(walk);
    set->rebuild();
    PTimeIntervalController* loop = make<PTimeIntervalController>(database, "loop");
    loop->setLocalRange(1);
    PAnimationController* controller = make<PAnimationController>(database, "controller");
    controller->setAnimationSet(set, nullptr);
    controller->setAnimation(walk, nullptr);
    controller->setTimeController(loop, nullptr);
    PAnimationTargetBlenderController* target = make<PAnimationTargetBlenderController>(database, "target");
    target->setAnimationSet(set, nullptr);
    target->setDataSource(controller, nullptr);
    PNode* root = make<PNode>(database, "root");
    PNode* hip = make<PNode>(database, "hip");
    root->addChild(hip);
    auto* network = make<PAnimationNetworkInstanceSimpleHierarchy>(database, "network");
    if (!network)
        return false;
    EXPECT_EQ(network->bind(target, root), P_OK);

    // A lit mesh through the built-in transform-and-light network.
    PRenderDataSource* source = make<PRenderDataSource>(database, "mesh");
    const PRenderDataSource::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float3"), PRenderDataType::normal()}};
    if (!source || source->createInterleavedStreams(2, streams, 6) != P_OK) {
        ADD_FAILURE() << "source";
        return false;
    }
    float* data = static_cast<float*>(source->getStream(0)->getStreamData());
    for (uint32_t i = 0; i < 6 * 6; ++i)
        data[i] = float(i % 5) * 0.25f;
    PShaderGroup* group = make<PShaderGroup>(database, "screenGroup");
    if (!group || group->setParameterStreamCount(2) != P_OK ||
        group->setParameterStream(0, "ScreenVertex", PRenderDataType::screenVertex()) != P_OK ||
        group->setParameterStream(1, "Color", PRenderDataType::color()) != P_OK) {
        ADD_FAILURE() << "group";
        return false;
    }
    PResult result = P_OK;
    PShaderInstance* material = createShaderInstance(database, "screenMaterial", group, &result);
    auto* instance = make<PModifierNetworkInstance>(database, "lit");
    PRenderNode* node = make<PRenderNode>(database, "litNode");
    if (!material || !instance || !node) {
        ADD_FAILURE() << "objects " << material << " " << instance << " " << node;
        return false;
    }
    EXPECT_EQ(instance->addSource(source, nullptr), P_OK);
    EXPECT_EQ(
        instance->setModifierNetwork(PModifierNetwork::getBuiltinModifierNetwork(kTransformLight), true),
        P_OK);
    EXPECT_EQ(instance->setShaderInstance(material, true), P_OK);
    EXPECT_EQ(node->addRenderInstance(instance), P_OK);
    EXPECT_TRUE(instance->isCompiled());
    return instance->isCompiled();
}

std::string seedScene()
{
    ScopedDatabase database("AnimationSeed");
    // Fixed creation details keep the saved bytes the same from run to run.
    database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    EXPECT_TRUE(buildSeedScene(database.get()));
    return saveDatabase(database.get(), true);
}

} // namespace

TEST(AnimationFileFuzz, TheSeedIsAWholeSceneAndItsDamageIsSurvived)
{
    startAnimationEngine();
    modifiertest::startModifierEngine();
    const std::string seed =
        qorvtest::readFuzzSeed("PAnimationFileFuzz", "animation-and-modifiers", &seedScene);
    ASSERT_FALSE(seed.empty());
    {
        ScopedDatabase loaded("AnimationSeedLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), seed), P_OK) << "the seed loads whole";
        auto* instance = find<PModifierNetworkInstance>(loaded.get(), "lit");
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(instance->isCompiled());
        EXPECT_NE(instance->getOwnerNode(), nullptr);
        EXPECT_NE(find<PAnimationNetworkInstanceSimpleHierarchy>(loaded.get(), "network"), nullptr);
    }
    CapturedPrints quiet;
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    EXPECT_EQ(PAnimationFileFuzzOne(bytes, seed.size()), 0);
    for (size_t position = 0; position < seed.size(); position += 3) {
        SCOPED_TRACE(position);
        EXPECT_EQ(PAnimationFileFuzzOne(bytes, position), 0);
        std::string flipped = seed;
        flipped[position] = char(flipped[position] ^ 0x5A);
        EXPECT_EQ(PAnimationFileFuzzOne(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size()), 0);
    }
}

} // namespace animationfilefuzztest
