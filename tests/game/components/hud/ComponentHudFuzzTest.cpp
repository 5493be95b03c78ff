// The HUD elements' fuzz entry over a scene that holds every element's
// nodes (the root's clips with "Progress", "PointRoot", the question text,
// the progress label, the archive card's fields and pictures and a grid
// "List"), after a letter list: the seeds (tests/data/fuzz/ComponentHudFuzz,
// replayed by `make test`; QORV_UPDATE_FUZZ_SEEDS=1 writes them again after a
// change of the writer) and cuts and inverted bytes through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/scene/PRootNode.h"
#include "game/components/hud/CHArchiveFile.h"
#include "tests/framework/media/UIScene.h"
#include "tests/game/components/hud/HudScenes.h"
#include "tests/support/FuzzDamage.h"

int ComponentHudFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace componenthudfuzztest {

namespace {

std::string SeedScene()
{
    animtest::ScopedDatabase database("HudSeed");
    // Fixed creation details keep the saved bytes the same from run to run.
    database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    qorvtest::UISceneOptions options;
    options.clips = {"Progress"};
    qorvtest::UIScene scene = qorvtest::MakeUIScene(database.get(), options);
    qorvtest::AddTimerPoint(database.get(), scene.sceneRoot);
    for (const char* name :
         {"Question_Text", "PlaneTexteAnalyseur", "ARC_Name", "ARC_Name_Text", "ARC_Phone_Text"})
        qorvtest::AddHudText(database.get(), scene.sceneRoot, name);
    qorvtest::AddHudPicture(database.get(), scene.sceneRoot, "ARC_Photo", "Nobody.dds");
    qorvtest::AddHudPicture(database.get(), scene.sceneRoot, "ARC_Fingerprints", "NoPrints.dds");
    qorvtest::AddListGrid(database.get(), scene.sceneRoot, 2);
    return animtest::saveDatabase(database.get(), true);
}

} // namespace

TEST(ComponentHudFuzz, TheSeedsAreWholeHudScenesAndTheirDamageIsSurvived)
{
    ASSERT_TRUE(animtest::startMediaEngine());
    const struct {
        const char* name;
        const char* letters;
        size_t step;
    } seeds[] = {{"hud-scene", "C,H,L,R", 613},
                 {"hud-scene-long-letters", "R, L,,C,H,X,../up,LLLLLLLLLLLLLLLLLLL", 1999}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = qorvtest::readFuzzSeed(
            "ComponentHudFuzz", seed.name, [&] { return std::string(seed.letters) + "\n" + SeedScene(); });
        ASSERT_FALSE(bytes.empty());
        const size_t sceneStart = bytes.find('\n') + 1;
        {
            animtest::ScopedDatabase loaded("HudSeedLoaded");
            ASSERT_EQ(animtest::loadDatabase(loaded.get(), bytes.substr(sceneStart)), Zaviz::P_OK)
                << "the seed's scene loads whole";
            EXPECT_NE(animtest::find<Zaviz::PRootNode>(loaded.get(), "SceneRoot"), nullptr);
        }
        qorvtest::QuietPrint quiet;
        qorvtest::expectDamageSurvived(bytes, &ComponentHudFuzzOne, seed.step, sceneStart + 16);
    }
}

} // namespace componenthudfuzztest
