// The animated scenes' fuzz entry over a character scene: a scene root with
// its animation set, a camera, an arm with a set of its own named by an
// "Animation_Root" template, and the network an animated object builds (the
// transition controller and target blender among it). The scene is the
// fuzzer's seed (tests/data/fuzz/KdAnimatedObjectFuzz, replayed by `make
// test`; QORV_UPDATE_FUZZ_SEEDS=1 writes it again after a change of the
// writer), and cuts and flipped bytes through it go through the entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AnimatedObjectFixtures.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdTargetBlenderController.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;
using namespace animtest;

int KdAnimatedObjectFuzzOne(const uint8_t* data, size_t size);

namespace {

std::string seedScene()
{
    ScopedDatabase database("AnimatedSceneSeed");
    // Fixed creation details keep the saved bytes the same from run to run.
    database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    PDatabase* scene = database.get();
    auto* stage = make<PRootNode>(scene, "Stage");
    setColladaName(scene, stage, "Stage");
    auto* bone = make<PNode>(scene, "StageBone");
    stage->addChild(bone);
    auto* stageSet = make<PAnimationSet>(scene, "StageSet");
    stageSet->addAnimation(makeMoveClip(scene, "Stage_Walk", "StageBone", {0, 1, 2}));
    stageSet->addAnimation(makeMoveClip(scene, "Stage_Wave", "StageBone", {5, 5}));
    stageSet->rebuild();
    stage->addUserData(stageSet, nullptr);
    auto* camera = make<PCameraNode>(scene, "Camera");
    setColladaName(scene, camera, "Camera");
    stage->addChild(camera);
    const Hero arm = makeHero(scene, "Arm", "Arm");
    stage->addChild(arm.root);
    addTemplate(scene, stage, "Animation_Root", "Arm");

    KdAnimatedObject object;
    EXPECT_TRUE(object.Init(arm.root));
    EXPECT_TRUE(object.InstantiateNetwork());
    object.Release();
    EXPECT_NE(find<KdTargetBlenderController>(scene, "/TargetBlender"), nullptr);
    return saveDatabase(scene, true);
}

} // namespace

TEST(KdAnimatedObjectFuzz, TheSeedIsAWholeSceneAndItsDamageIsSurvived)
{
    ASSERT_TRUE(startMediaEngine());
    const std::string folder = qorvtest::DataPath("fuzz/KdAnimatedObjectFuzz");
    const std::string path = folder + "/character-scene";
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr) {
        const std::string made = seedScene();
        ASSERT_FALSE(made.empty());
        std::filesystem::create_directories(folder);
        std::ofstream(path, std::ios::binary).write(made.data(), std::streamsize(made.size()));
    }
    const std::string seed = qorvtest::TempDir::Read(path);
    ASSERT_FALSE(seed.empty()) << path;
    {
        ScopedDatabase loaded("AnimatedSceneSeedLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), seed), P_OK) << "the seed loads whole";
        EXPECT_NE(find<KdAnimationTransitionController>(loaded.get(), "/TransitionController"), nullptr);
        EXPECT_NE(find<PAnimationSet>(loaded.get(), "StageSet"), nullptr);
    }
    CapturedPrints quiet;
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    EXPECT_EQ(KdAnimatedObjectFuzzOne(bytes, seed.size()), 0);
    for (size_t position = 0; position < seed.size(); position += 11) {
        SCOPED_TRACE(position);
        EXPECT_EQ(KdAnimatedObjectFuzzOne(bytes, position), 0);
        std::string flipped = seed;
        flipped[position] = char(flipped[position] ^ 0x5A);
        EXPECT_EQ(KdAnimatedObjectFuzzOne(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size()),
                  0);
    }
}
