// The book element's fuzz entry over whole book scenes and ones that lack
// their tab widgets and state slots, each after a list of moves: the seeds
// (tests/data/fuzz/BookHudFuzz, replayed by `make test`;
// QORV_UPDATE_FUZZ_SEEDS=1 writes them again after a change of the writer)
// and cuts and inverted bytes through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/scene/PRootNode.h"
#include "tests/framework/media/UIScene.h"
#include "tests/game/components/hud/HudScenes.h"
#include "tests/support/FuzzDamage.h"

int BookHudFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace bookhudfuzztest {

namespace {

std::string SeedScene(const qorvtest::BookSceneParts& parts)
{
    animtest::ScopedDatabase database("BookSeed");
    // Fixed creation details keep the saved bytes the same from run to run.
    database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    qorvtest::UIScene scene = qorvtest::MakeUIScene(database.get());
    qorvtest::AddBookNodes(database.get(), scene.sceneRoot, parts);
    return animtest::saveDatabase(database.get(), true);
}

// Moves, one byte each (see the entry): three tabs of which one locked,
// requests at the end and before the first, moves both ways past the ends,
// appearances, rows of 0, 5, 12 and 31 slots, modes and clears.
std::string Moves()
{
    const uint8_t moves[] = {0x00,
                             0x08,
                             0x40 | 0x10,
                             0x0C,
                             0x01 | (4 << 3),
                             0x04,
                             0x02,
                             0x02,
                             0x03,
                             0x03,
                             0x05,
                             0x05 | (5 << 3),
                             0x05 | (12 << 3),
                             0x05 | (31 << 3),
                             0x06 | (1 << 3),
                             0x06,
                             0x07 | (2 << 3),
                             0x01,
                             0x04,
                             0x03,
                             0x07 | (1 << 3),
                             0x02,
                             0x04,
                             0x07};
    return std::string(reinterpret_cast<const char*>(moves), sizeof moves);
}

} // namespace

TEST(BookHudFuzz, TheSeedsAreBookScenesWithAndWithoutTheirNodesAndTheirDamageIsSurvived)
{
    ASSERT_TRUE(animtest::startMediaEngine());
    qorvtest::BookSceneParts whole;
    qorvtest::BookSceneParts bare;
    bare.tabs = 1;
    bare.slots = 1;
    bare.responsePanel = false;
    bare.counter = false;
    const struct {
        const char* name;
        qorvtest::BookSceneParts parts;
        size_t step;
    } seeds[] = {{"book-scene", whole, 1499}, {"book-scene-without-tabs-and-slots", bare, 997}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = qorvtest::readFuzzSeed(
            "BookHudFuzz", seed.name, [&] { return Moves() + "\n" + SeedScene(seed.parts); });
        ASSERT_FALSE(bytes.empty());
        const size_t sceneStart = bytes.find('\n') + 1;
        {
            animtest::ScopedDatabase loaded("BookSeedLoaded");
            ASSERT_EQ(animtest::loadDatabase(loaded.get(), bytes.substr(sceneStart)), Zaviz::P_OK)
                << "the seed's scene loads whole";
            EXPECT_NE(animtest::find<Zaviz::PRootNode>(loaded.get(), "SceneRoot"), nullptr);
        }
        qorvtest::QuietPrint quiet;
        qorvtest::expectDamageSurvived(bytes, &BookHudFuzzOne, seed.step, sceneStart + 16);
    }
}

} // namespace bookhudfuzztest
