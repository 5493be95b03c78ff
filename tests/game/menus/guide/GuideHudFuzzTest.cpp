// The guide HUD's fuzz entry over the demo root's guide screen, whole and with parts
// missing or a hundred hint templates: the scenes are the fuzzer's seeds
// (tests/data/fuzz/GuideHudFuzz, replayed by `make test`;
// QORV_UPDATE_FUZZ_SEEDS=1 writes them again after a change of the writer),
// and cuts and inverted bytes through them go through the entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/scene/PRootNode.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/support/FuzzDamage.h"
#include "tools/dataroot/KdDemoGuideScene.h"

int GuideHudFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace guidehudfuzztest {

namespace {

std::string SeedScene(const KdDemoGuideScene::Options& options)
{
    animtest::ScopedDatabase database("HGuideSeed");
    // Fixed creation details keep the saved bytes the same from run to run.
    database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    std::string error;
    EXPECT_TRUE(KdDemoGuideScene::Fill(database.get(), options, error)) << error;
    return animtest::saveDatabase(database.get(), true);
}

} // namespace

TEST(GuideHudFuzz, TheSeedsAreGuideScenesAndTheirDamageIsSurvived)
{
    ASSERT_TRUE(animtest::startMediaEngine());
    KdDemoGuideScene::Options noTemplate;
    noTemplate.missingTemplate = 0;
    KdDemoGuideScene::Options noParts;
    noParts.bottomRight = false;
    noParts.textTemplates = false;
    noParts.anchors = false;
    KdDemoGuideScene::Options many;
    many.extraTemplates = 92;
    const struct {
        const char* name;
        KdDemoGuideScene::Options options;
        size_t step;
    } seeds[] = {{"hguide", {}, 401},
                 {"hguide-no-template", noTemplate, 1201},
                 {"hguide-no-parts", noParts, 1201},
                 {"hguide-100-templates", many, 4001}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes =
            qorvtest::readFuzzSeed("GuideHudFuzz", seed.name, [&] { return SeedScene(seed.options); });
        ASSERT_FALSE(bytes.empty());
        {
            animtest::ScopedDatabase loaded("HGuideSeedLoaded");
            ASSERT_EQ(animtest::loadDatabase(loaded.get(), bytes), Zaviz::P_OK) << "the seed loads whole";
            EXPECT_NE(animtest::find<Zaviz::PRootNode>(loaded.get(), KdDemoGuideScene::kRootName), nullptr);
        }
        qorvtest::QuietPrint quiet;
        EXPECT_EQ(GuideHudFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        qorvtest::expectDamageSurvived(bytes, &GuideHudFuzzOne, seed.step, 0);
    }
}

} // namespace guidehudfuzztest
