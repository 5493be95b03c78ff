// The resource screens' fuzz entry over the fixture UI scene, whole and with
// the templates that name nothing usable: the scenes are the fuzzer's seeds
// (tests/data/fuzz/KdResourceUserInterfaceFuzz, replayed by `make test`;
// QORV_UPDATE_FUZZ_SEEDS=1 writes them again after a change of the writer),
// and cuts and inverted bytes through them go through the entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/scene/PRootNode.h"
#include "tests/framework/media/UIScene.h"
#include "tests/support/FuzzDamage.h"

int KdResourceUserInterfaceFuzzOne(const uint8_t* data, size_t size);

namespace {

std::string SeedScene(const qorvtest::UISceneOptions& options)
{
    animtest::ScopedDatabase database("UISceneSeed");
    // Fixed creation details keep the saved bytes the same from run to run.
    database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    qorvtest::MakeUIScene(database.get(), options);
    return animtest::saveDatabase(database.get(), true);
}

} // namespace

TEST(KdResourceUserInterfaceFuzz, TheSeedsAreWholeUIScenesAndTheirDamageIsSurvived)
{
    ASSERT_TRUE(animtest::startMediaEngine());
    qorvtest::UISceneOptions damaged;
    damaged.damagedTemplates = true;
    const struct {
        const char* name;
        qorvtest::UISceneOptions options;
        size_t step;
    } seeds[] = {{"ui-scene", {}, 13}, {"ui-scene-damaged-templates", damaged, 61}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = qorvtest::readFuzzSeed("KdResourceUserInterfaceFuzz", seed.name,
                                                         [&] { return SeedScene(seed.options); });
        ASSERT_FALSE(bytes.empty());
        {
            animtest::ScopedDatabase loaded("UISceneSeedLoaded");
            ASSERT_EQ(animtest::loadDatabase(loaded.get(), bytes), Zaviz::P_OK) << "the seed loads whole";
            EXPECT_NE(animtest::find<Zaviz::PRootNode>(loaded.get(), "SceneRoot"), nullptr);
        }
        qorvtest::QuietPrint quiet;
        qorvtest::expectDamageSurvived(bytes, &KdResourceUserInterfaceFuzzOne, seed.step, 64);
    }
}
