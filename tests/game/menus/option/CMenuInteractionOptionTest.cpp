// The option menu with the game's sound players: volumes read and applied
// in tenths, the players behind each property, the defaults and initial
// values with the change they show, the SFX balance while the screen is
// open, and the names outside the table.
#include "game/menus/option/CMenuInteractionOption.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/media/KdSoundPlayer.h"
#include "framework/media/QORVSoundManager.h"
#include "game/components/dialog/CComponentDialog.h"
#include "tests/game/menus/interaction/MenuTestSupport.h"

namespace {

using menutest::Arg;

// The fixture joins an option menu to real sound players and a script machine that prints the
// menu's events. Tests set a player's volume, let the menu read it, change the menu's copy and
// apply it back. The menu is declared after the sound manager and so is destroyed before it.
class CMenuInteractionOptionTest : public menutest::MenuFixture {
protected:
    CMenuInteractionOptionTest()
    {
        LoadPack({"mnuHOption"});
        option = std::make_unique<CMenuInteractionOption>();
        // This option is static and outlives a test, so it is put in a known state here and reset
        // in the destructor.
        CComponentDialog::SetAutoNextDialog(false);
    }
    ~CMenuInteractionOptionTest() override { CComponentDialog::ResetOptions(); }

    float Volume(int32_t slot) const { return sound.GetPlayer(slot)->GetVolumeSetting(); }
    void SetVolume(int32_t slot, float volume) { sound.GetPlayer(slot)->SetVolume(volume); }
    // Reads a property as a script would, through the native binding: it must leave exactly one
    // cell, which is then popped as an integer.
    int32_t Property(const char* name)
    {
        EXPECT_EQ(menutest::CallNative(machine, "MenuInteractionOption",
                                       "MenuInteractionOption::GetPropertyByName",
                                       static_cast<CUIInteraction*>(option.get()), {Arg::T(name)}),
                  1);
        return machine.GetValueStack().PopInt();
    }

    QORVSoundManager sound;
    std::unique_ptr<CMenuInteractionOption> option;
};

} // namespace

TEST_F(CMenuInteractionOptionTest, AVolumeOfSevenTenthsReadsSevenAndIsAppliedAsSevenTenths)
{
    // As a float, 0.7 is stored slightly below seven tenths, so cutting off the decimals of ten
    // times its exact value would give 6. The menu must answer 7.
    SetVolume(QORVSoundManager::kSlotBgm, 0.7f);
    option->ReadProperties();
    EXPECT_EQ(Property("BGM"), 7);
    EXPECT_FALSE(option->IsChangeDetected());
    // The player is moved away from 0.7 first, so that finding 0.7 afterwards proves that Apply
    // wrote it.
    SetVolume(QORVSoundManager::kSlotBgm, 0.2f);
    option->ApplyProperties();
    EXPECT_FLOAT_EQ(Volume(QORVSoundManager::kSlotBgm), 0.7f);
    EXPECT_FLOAT_EQ(Volume(QORVSoundManager::kSlotSecondBgm), 0.7f);
    option->ReadProperties();
    EXPECT_EQ(Property("BGM"), 7) << "and reads back as 7 at the next visit";
}

TEST_F(CMenuInteractionOptionTest, EachPropertyReachesItsPlayers)
{
    // A property may drive two players. "SFX" has one, so its row names the same slot twice.
    struct Case {
        const char* name;
        int32_t first;
        int32_t second;
    };
    for (const Case& row :
         {Case{"BGM", QORVSoundManager::kSlotBgm, QORVSoundManager::kSlotSecondBgm},
          Case{"SFX", QORVSoundManager::kSlotSfx, QORVSoundManager::kSlotSfx},
          Case{"Voice", QORVSoundManager::kSlotVoice, QORVSoundManager::kSlotGlobal},
          Case{"Ambience", QORVSoundManager::kSlotAmbience, QORVSoundManager::kSlotAmbienceSfx}}) {
        SCOPED_TRACE(row.name);
        option->ReadProperties();
        option->SetPropertyByName(row.name, 3);
        option->ApplyProperties();
        EXPECT_FLOAT_EQ(Volume(row.first), 0.3f);
        EXPECT_FLOAT_EQ(Volume(row.second), 0.3f);
        // Each row leaves its players at 0.5, so the next row's 0.3 cannot be mistaken for a value
        // left over from this one.
        option->SetPropertyByName(row.name, 5);
        option->ApplyProperties();
    }
    option->SetPropertyByName("AutoNextDialog", 1);
    option->ApplyProperties();
    EXPECT_TRUE(CComponentDialog::GetAutoNextDialog());
    // Taken as tenths, 40 would be a volume of 4.0.
    option->SetPropertyByName("BGM", 40);
    option->ApplyProperties();
    EXPECT_FLOAT_EQ(Volume(QORVSoundManager::kSlotBgm), 1.0f) << "a value past 10 is held to the full volume";
}

TEST_F(CMenuInteractionOptionTest, DefaultsMarkAChangeUnlessTheyStoodAndInitialValuesClearIt)
{
    SetVolume(QORVSoundManager::kSlotVoice, 0.8f);
    option->ReadProperties();
    // Voice goes from 8 to the default 5 while its initial value stays 8. That difference is the
    // change detected, and restoring the initial values removes it.
    option->RestoreDefaultValues();
    for (const char* name : {"BGM", "SFX", "Voice", "Ambience"})
        EXPECT_EQ(Property(name), 5) << name;
    EXPECT_EQ(option->GetInitialValue(CMenuInteractionOption::kVoice), 8) << "only the current values change";
    EXPECT_TRUE(option->IsChangeDetected());
    option->RestoreInitialValues();
    EXPECT_FALSE(option->IsChangeDetected());

    // Now the value read is 5, the same as the default. Restoring the defaults alters nothing, so
    // a change is judged by comparing values and not by the call having been made.
    SetVolume(QORVSoundManager::kSlotVoice, 0.5f);
    option->ReadProperties();
    option->RestoreDefaultValues();
    EXPECT_FALSE(option->IsChangeDetected()) << "every volume already stood at 0.5";
}

TEST_F(CMenuInteractionOptionTest, TheScreenLiftsTheSfxBalanceWhileOpenAndSetsTheSfxVolumeAsItCloses)
{
    KdSoundPlayer* sfx = sound.GetPlayer(QORVSoundManager::kSlotSfx);
    // The balance starts at a value other than 1.0, so that both its lifting and its return to 0.6
    // can be seen.
    sfx->SetCurve(0.6f);
    ASSERT_TRUE(option->Play());
    Frame();
    ASSERT_EQ(manager->GetTop(), option.get());
    EXPECT_FLOAT_EQ(sfx->GetCurve(), 1.0f);
    EXPECT_EQ(Property("SFX"), 5) << "read as the screen appeared";
    option->SetPropertyByName("SFX", 2);
    // The sample sets the player straight to 0.9 but leaves the property at 2. On closing, the
    // property wins and the player ends at 0.2.
    option->SetSampleVolumeReference("SFX", 9);
    EXPECT_FLOAT_EQ(sfx->GetVolumeSetting(), 0.9f);
    Frame();
    option->SetFinishedWanted(true);
    for (int frame = 0; frame < 10 && option->GetStackPosition() >= 0; ++frame)
        Frame();
    ASSERT_LT(option->GetStackPosition(), 0);
    EXPECT_FLOAT_EQ(sfx->GetCurve(), 0.6f);
    EXPECT_FLOAT_EQ(sfx->GetVolumeSetting(), 0.2f);
}

TEST_F(CMenuInteractionOptionTest, ANameOutsideTheTableReadsZeroAndItsWriteIsIgnored)
{
    option->ReadProperties();
    // "bgm" shows that names are matched with their case.
    for (const char* name : {"Music", "", "bgm"}) {
        SCOPED_TRACE(name);
        option->SetPropertyByName(name, 9);
        EXPECT_EQ(Property(name), 0);
    }
    // Null is passed to the method directly, since the helper above builds a std::string from the
    // name and could not carry it.
    EXPECT_EQ(option->GetPropertyByName(nullptr), 0);
    EXPECT_FALSE(option->IsChangeDetected());
}
