// The stage's fuzz entry over its seeds (tests/data/fuzz/StageFuzz, replayed
// by `make test`; QORV_UPDATE_FUZZ_SEEDS=1 writes them again after a change
// of the writers): lines with known and unknown camera profiles, moods and
// speakers over a whole stage scene, and over a scene that is a character
// (no camera, no spawn point); cuts and inverted bytes through each go
// through the entry too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/components/stage/CStageComponentPlayer.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/game/components/stage/StageFixture.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/game/CharacterFiles.h"

int StageFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace stagefuzztest {

namespace {

std::string Lines()
{
    std::string table = "UID\tText\tTalkerMoodID\tListenerMoodID\tCameraProfile\tCharacterID\r\n"
                        "Fuzz_Stage_0_01\tHi.\tCalm\tWary\tClose\tAnna\r\n"
                        "Fuzz_Stage_0_02\tYes?\tOdd\t\tNowhere\tKelm\r\n"
                        "Fuzz_Stage_0_03\t%s\t%s%n\t\t../x\tNobody\r\n"
                        "Fuzz_Stage_0_04\tLong.\tCalm\t\t";
    table += std::string(300, 'P') + "\t\r\n";
    table += "Fuzz_Stage_0_05\t\t\t\t\t\r\n";
    return table;
}

std::string StageSeed()
{
    qorvtest::TemplateScene scene("FuzzStage");
    stagetest::NamedCamera(scene, "CamClose", "Fuzz_Cam_Close");
    stagetest::NamedCamera(scene, "CamOdd", "Fuzz_Cam_../x");
    stagetest::NamedNode(scene, "SpawnAnna", "Fuzz_Spawn_Anna");
    return Lines() + '\0' + scene.Save();
}

std::string CharacterSeed()
{
    const std::string scene =
        qorvtest::CharacterFiles({"Anna", {"Stand_Idle"}, {}, {}})["Character/Anna/Anna.ZAVZ"];
    return Lines() + '\0' + scene;
}

} // namespace

TEST(StageFuzz, TheSeedsAreReadAndTheirDamageIsSurvived)
{
    ASSERT_EQ(CStageComponentPlayer::GetInstance(), nullptr);
    ASSERT_TRUE(animtest::startMediaEngine());
    const struct {
        const char* name;
        std::string (*make)();
    } seeds[] = {{"lines-and-stage", &StageSeed}, {"lines-and-character", &CharacterSeed}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = qorvtest::readFuzzSeed("StageFuzz", seed.name, seed.make);
        ASSERT_FALSE(bytes.empty());
        qorvtest::QuietPrint quiet;
        EXPECT_EQ(StageFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        qorvtest::expectDamageSurvived(bytes, &StageFuzzOne, bytes.size() / 24 + 1, 8);
    }
    Zaviz::PDatabase::releaseAllApplicationHolds();
    while (Zaviz::PDatabase::destroyOneUnreferenced()) {
    }
    Zaviz::PUserAttributeSemantic::releaseAll();
    Zaviz::terminate();
}

} // namespace stagefuzztest
