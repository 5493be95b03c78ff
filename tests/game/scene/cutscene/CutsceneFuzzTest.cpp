// The cutscene fuzz target on its seeds and on damaged copies of them: a
// simple cutscene with an event of each kind, an unknown actor, camera and
// sound, and a quick-time cutscene with Progress and Fail sequences, over a
// scene of one item and two cameras. The target checks the actors, speeds,
// pools and databases itself; each input must run without a fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdCutsceneTimeline.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/game/scene/cutscene/CutsceneWorld.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/game/TemplateScene.h"

// Builds inputs as byte strings and hands each one whole to the target declared here, first intact
// and then damaged. Timeline and Scene each fill a database and return its saved bytes, and Input
// packs the two behind a short header. The test starts the engine hooks and the media engine
// before it asks for a seed, because building one creates live engine objects. The databases left
// at the end are released before the engine is terminated.
int CutsceneFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace cutscenefuzztest {

namespace {

using cuttest::Event;

// Clip names join an actor and a sequence, so "Box_Progress0" moves Box during Progress0. Returns
// the saved database, or an empty string that Input takes as a failed save.
std::string Timeline(bool qte)
{
    qorvtest::TemplateScene timeline("Fuzz.ZAVZ");
    Zaviz::PDatabase* database = timeline.GetDatabase();
    if (qte) {
        EXPECT_TRUE(KdWriteCutsceneSequence(database, "Fuzz", "Progress0", 2.0f,
                                            {Event(0.5f, "", "PlaySoundBGM", "Theme", "No")}));
        EXPECT_TRUE(KdWriteCutsceneSequence(database, "Fuzz", "Progress1", 1.0f, {}));
        EXPECT_TRUE(KdWriteCutsceneSequence(database, "Fuzz", "Fail0", 1.0f,
                                            {Event(0.2f, "Box", "SetVisible", "False")}));
        for (const char* name : {"Box_Progress0", "Box_Progress1", "Box_Fail0"})
            animtest::makeMoveClip(database, name, "BoxBone", {0, 10});
    } else {
        // The ten events lie 0.1 s apart from 0.1 to 1.0, well inside the 3.0 s sequence.
        // "Nowhere" matches neither camera in Scene, and "../Up" climbs out of its folder.
        EXPECT_TRUE(KdWriteCutsceneSequence(
            database, "Fuzz", "Simple", 3.0f,
            {Event(0.1f, "", "PlaySoundBGM", "Theme", "No"), Event(0.2f, "", "PlaySoundSFX", "Cut_Door"),
             Event(0.3f, "", "PlayDialog", "Fuzz_L1", "Yes"), Event(0.4f, "", "SetCamera", "CamB"),
             Event(0.5f, "Box", "SetVisible", "True"), Event(0.6f, "Ghost", "SetVisible", "False"),
             Event(0.7f, "", "PlayRumble", ""), Event(0.8f, "", "StopDialog", ""),
             Event(0.9f, "", "SetCamera", "Nowhere"), Event(1.0f, "", "PlaySoundAmbience", "../Up")}));
        animtest::makeMoveClip(database, "Box_Simple", "BoxBone", {0, 10});
        // Ghost gets a clip but Scene makes no node for it, so the timeline offers an actor that
        // the scene cannot supply.
        animtest::makeMoveClip(database, "Ghost_Simple", "GhostBone", {0, 10});
    }
    return timeline.Save();
}

std::string Scene()
{
    qorvtest::TemplateScene scene("Cut_Fuzz.ZAVZ");
    Zaviz::PDatabase* database = scene.GetDatabase();
    Zaviz::PNode* box = scene.AddNode("BoxNode");
    // Two names are in play: the timeline's events and clips say "Box", while the template refers
    // to the node as "BoxNode".
    animtest::setColladaName(database, box, "Box");
    box->addChild(animtest::make<Zaviz::PNode>(database, "BoxBone"));
    auto* set = animtest::make<Zaviz::PAnimationSet>(database, "BoxSet");
    set->addAnimation(animtest::makeMoveClip(database, "Box_Rest", "BoxBone", {0, 0}));
    // Runs after addAnimation, so that the set takes in the rest clip before it is attached to the
    // box.
    set->rebuild();
    box->addUserData(set, nullptr);
    scene.AddTemplate("Animation_Root", "BoxNode", {});
    for (const char* name : {"CamA", "CamB"})
        animtest::setColladaName(database, Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5), name);
    return scene.Save();
}

// Flags, the timeline's size, the timeline, the scene.
std::string Input(uint8_t flags, bool qte)
{
    const std::string timeline = Timeline(qte);
    const std::string scene = Scene();
    // An empty part makes the whole input empty, which the test's ASSERT_FALSE catches before a
    // seed is fed.
    if (timeline.empty() || scene.empty())
        return std::string();
    std::string input(1, char(flags));
    const uint32_t size = uint32_t(timeline.size());
    char bytes[4];
    // Copies the size in the machine's own byte order. The header is 1 + 4 bytes, so with a
    // timeline of 1000 bytes the scene begins at offset 1005; its own length is not stored, as it
    // takes the rest.
    std::memcpy(bytes, &size, sizeof bytes);
    input.append(bytes, sizeof bytes);
    return input + timeline + scene;
}

int Feed(const std::string& input)
{
    return CutsceneFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(CutsceneFuzz, SeedsAndDamagedCopiesPlayWithoutFault)
{
    ASSERT_EQ(Zaviz::PGeometryEngine::addHooks(), Zaviz::P_OK);
    ASSERT_TRUE(animtest::startMediaEngine());
    const std::string simple =
        qorvtest::readFuzzSeed("CutsceneFuzz", "simple", [] { return Input(0, false); });
    const std::string qte = qorvtest::readFuzzSeed("CutsceneFuzz", "qte", [] { return Input(1, true); });
    // The same simple timeline as the first seed; just the flags byte differs, 2 in place of 0.
    const std::string skipped =
        qorvtest::readFuzzSeed("CutsceneFuzz", "finished", [] { return Input(2, false); });
    ASSERT_FALSE(simple.empty() || qte.empty() || skipped.empty());
    for (const std::string* seed : {&simple, &qte, &skipped})
        EXPECT_EQ(Feed(*seed), 0);
    qorvtest::QuietPrint quiet;
    // The third argument grows with the seed: 4800 bytes give 4800 / 24 + 1 = 201. The + 1 keeps
    // it above zero for a seed shorter than 24 bytes.
    qorvtest::expectDamageSurvived(simple, &CutsceneFuzzOne, simple.size() / 24 + 1, 8);
    qorvtest::expectDamageSurvived(qte, &CutsceneFuzzOne, qte.size() / 24 + 1);
    EXPECT_EQ(Feed(""), 0);
    // A bare header that claims a timeline of 0xffffffff bytes with none following. The explicit
    // length 5 fixes the string's size without relying on a terminator.
    EXPECT_EQ(Feed(std::string("\x01\xff\xff\xff\xff", 5)), 0);
    Zaviz::PDatabase::releaseAllApplicationHolds();
    // Repeats until nothing is left to destroy, since destroying one database can drop the last
    // reference to another.
    while (Zaviz::PDatabase::destroyOneUnreferenced()) {
    }
    Zaviz::PUserAttributeSemantic::releaseAll();
    Zaviz::terminate();
}

} // namespace

} // namespace cutscenefuzztest
