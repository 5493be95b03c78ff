// The pick pages' fuzz entry over a scene that holds every page's nodes (the
// carousel's items, ghosts, texts and "Turn", the photo's frame, selector
// and "Back", the profiler's wheels and "PointRoot"), after a line of play:
// the seeds (tests/data/fuzz/PickComponentsFuzz, replayed by `make test`;
// QORV_UPDATE_FUZZ_SEEDS=1 writes them again after a change of the writer)
// and cuts and inverted bytes through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/scene/PRootNode.h"
#include "tests/game/components/book/BookFixture.h"
#include "tests/support/FuzzDamage.h"

int PickComponentsFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace pickcomponentsfuzztest {

namespace {

using namespace qorvtest;

Zaviz::PNode* AddFrameNode(Zaviz::PDatabase* database, Zaviz::PNode* parent, const std::string& collada,
                           float x, float z)
{
    auto* node = animtest::make<Zaviz::PNode>(database, (collada + "Node").c_str());
    animtest::setColladaName(database, node, collada);
    Matrix4 local = Matrix4::constructIdentity();
    local.setTranslation(Vector3::constructXYZ(x, 0.0f, z));
    node->setLocalTransform(local);
    parent->addChild(node);
    return node;
}

// The pages' scene; rightLength 0 gives a photo frame of no width.
std::string SeedScene(float rightLength)
{
    animtest::ScopedDatabase database("PickSeed");
    database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    UISceneOptions options;
    options.intro = options.wait = options.extro = false;
    UIScene scene = MakeUIScene(database.get(), options);
    AddAnimatedPoint(database.get(), scene.sceneRoot, "PointRoot", SlideClips());
    AddAnimatedPoint(database.get(), scene.sceneRoot, "Turn", {"Normal", "TurnLeft", "TurnRight"});
    for (int slot = 0; slot < 5; ++slot)
        MakeHudPicture(database.get(), scene.sceneRoot, "Item" + std::to_string(slot),
                       "I" + std::to_string(slot));
    MakeHudPicture(database.get(), scene.sceneRoot, "GhostLeft", "GL");
    MakeHudPicture(database.get(), scene.sceneRoot, "GhostRight", "GR");
    AddHudText(database.get(), scene.sceneRoot, "ObjetName_Text");
    AddHudText(database.get(), scene.sceneRoot, "MinigameName_Text");
    Zaviz::PNode* frame = AddFrameNode(database.get(), scene.sceneRoot, "PhotoScale", 20.0f, 10.0f);
    AddFrameNode(database.get(), frame, "PhotoScaleRight", rightLength, 0.0f);
    AddFrameNode(database.get(), frame, "PhotoScaleUp", 0.0f, 100.0f);
    MakeHudPicture(database.get(), scene.sceneRoot, "Photo", "Photo");
    MakeHudPicture(database.get(), scene.sceneRoot, "Selector", "Selector");
    AddFrameNode(database.get(), scene.sceneRoot, "Back", -500.0f, -300.0f);
    for (int slot = 0; slot < 4; ++slot) {
        const std::string name = "Slot" + std::to_string(slot);
        AddAnimatedPoint(database.get(), scene.sceneRoot, name, {"TurnLeft", "Normal", "TurnRight"});
        for (const char* part : {"_Left", "_Center", "_Right"})
            MakeHudPicture(database.get(), scene.sceneRoot, name + part, name + part);
    }
    return animtest::saveDatabase(database.get(), true);
}

} // namespace

TEST(PickComponentsFuzz, TheSeedsPlayThePagesAndTheirDamageIsSurvived)
{
    ASSERT_TRUE(animtest::startMediaEngine());
    // Item count, flags, then the frames' bytes, which are also the names.
    const struct {
        const char* name;
        std::string line;
        float rightLength;
        size_t step;
    } seeds[] = {
        {"two-items-turn-validate", std::string("\x02\x00", 2) + "\x01\x01\x09\x09\x20,Rope", 150.0f, 1777},
        {"hundred-twenty-items-replayed", std::string("\x78\x11", 2) + "\x0b\x0b\x0b\x0b\x4a\x60,../x,,Key",
         150.0f, 2311},
        {"empty-list-flat-frame", std::string("\x00\x06", 2) + "\x43\x62\x80", 0.0f, 2503},
    };
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = readFuzzSeed(
            "PickComponentsFuzz", seed.name, [&] { return seed.line + "\n" + SeedScene(seed.rightLength); });
        ASSERT_FALSE(bytes.empty());
        const size_t sceneStart = bytes.find('\n') + 1;
        {
            animtest::ScopedDatabase loaded("PickSeedLoaded");
            ASSERT_EQ(animtest::loadDatabase(loaded.get(), bytes.substr(sceneStart)), Zaviz::P_OK)
                << "the seed's scene loads whole";
        }
        QuietPrint quiet;
        expectDamageSurvived(bytes, &PickComponentsFuzzOne, seed.step, sceneStart + 4);
    }
}

} // namespace pickcomponentsfuzztest
