// The characters' fuzz entry over its seeds (tests/data/fuzz/CharacterFuzz,
// replayed by `make test`; QORV_UPDATE_FUZZ_SEEDS=1 writes them again after
// a change of the writer): a table and a whole character scene, a table of
// odd animation lists and long names, and a scene with more sub-objects than
// a character keeps; cuts and inverted bytes through each go through the
// entry too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/scene/characters/CCharacterManager.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/support/FuzzDamage.h"
#include "tests/support/game/CharacterFiles.h"

int CharacterFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace characterfuzztest {

namespace {

const char* const Header = "Name\tAttitude\tAction\tAnimations\tFacial\r\n";

std::string Scene(const qorvtest::CharacterRecipe& recipe)
{
    return qorvtest::CharacterFiles(recipe)["Character/Fuzz/Fuzz.ZAVZ"];
}

std::string GoodSeed()
{
    return std::string(Header) + "Fuzz\tStand\tIdle\tIdle(S),Walk(U,2),Talk(U,N)\t1\r\n" + '\0' +
           Scene({"Fuzz", {}, {}, {"Phone", "Hat"}});
}

std::string OddTableSeed()
{
    std::string table =
        std::string(Header) + "Fuzz\tStand\t\tIdle(S,9,N),Walk(,),Talk(U,N,3),((,Cut_Fail2(\t1\r\n";
    table +=
        std::string(300, 'L') + "\t" + std::string(200, 'A') + "\t" + std::string(200, 'B') + "\tX(S\t1\r\n";
    for (int i = 0; i < 20; ++i)
        table += "Row" + std::to_string(i) + "\t\t\t\t\r\n";
    return table + '\0';
}

std::string ManySubObjectsSeed()
{
    qorvtest::CharacterRecipe recipe{"Fuzz", {}, {}, {}, false, true};
    for (int i = 0; i < 20; ++i)
        recipe.subObjects.push_back("Sub" + std::to_string(i));
    recipe.subObjects.push_back(std::string(40, 'N'));
    return std::string(Header) + "Fuzz\tSit\tRead\tRead(S)\t0\r\n" + '\0' + Scene(recipe);
}

} // namespace

TEST(CharacterFuzz, TheSeedsAreReadAndTheirDamageIsSurvived)
{
    ASSERT_EQ(CCharacterManager::GetInstance(), nullptr);
    ASSERT_TRUE(animtest::startMediaEngine());
    const struct {
        const char* name;
        std::string (*make)();
        size_t step;
    } seeds[] = {{"table-and-scene", &GoodSeed, 97},
                 {"odd-animation-lists", &OddTableSeed, 7},
                 {"many-sub-objects", &ManySubObjectsSeed, 131}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::string bytes = qorvtest::readFuzzSeed("CharacterFuzz", seed.name, seed.make);
        ASSERT_FALSE(bytes.empty());
        qorvtest::QuietPrint quiet;
        EXPECT_EQ(CharacterFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        qorvtest::expectDamageSurvived(bytes, &CharacterFuzzOne, seed.step, 16);
    }
}

} // namespace characterfuzztest
