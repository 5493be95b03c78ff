#include "framework/media/CSoundPlayerAmbienceSFX.h"

#include "framework/core/KdRandom.h"
#include "tests/framework/media/GameSoundTestSupport.h"

#include <string>
#include <vector>

namespace {

// The ambience set "Manor" of the game's player 3, its effects' banks below
// "Sound/Ambience/Manor", with the table given.
class AmbienceTest : public soundtest::GameSoundTest {
protected:
    static constexpr const char* kHeader = "Set\tEffect\tPeriod\tChance\r\n";

    AmbienceTest()
    {
        WriteBank("Sound/Ambience/Manor/Birds.fsb", {soundtest::Tone("Birds", 1000)});
        WriteBank("Sound/Ambience/Manor/Hall_Clock.fsb", {soundtest::Tone("Hall_Clock", 4000)});
        WriteBank("Sound/Ambience/Manor/Cellar_Drip.fsb", {soundtest::Tone("Cellar_Drip", 4000)});
        WriteBank("Sound/Ambience/Manor/Door.fsb", {soundtest::Tone("Door", 400)});
        m_player = m_sound->GetAmbienceSFXPlayer();
        SeedRandom(20261214u);
    }
    void Load(const std::string& rows)
    {
        WriteFeatureTable("AmbienceSFX", kHeader + rows);
        m_sound->LoadAmbienceTable();
        m_player->LoadAmbience("Manor");
    }
    bool Playing(const char* sound) const { return m_player->IsSoundPlaying(sound, ""); }
    int32_t UsedSlots() const
    {
        int32_t used = 0;
        for (int32_t i = 0; i < KdSoundPlayerMultiple::kSlotCount; ++i)
            used += m_player->GetSlot(i) ? 1 : 0;
        return used;
    }

    CSoundPlayerAmbienceSFX* m_player = nullptr;
};

} // namespace

TEST_F(AmbienceTest, APartStartsTheEffectsOfTheSetThatFitIt)
{
    Load("Manor\tBirds\t0\t100\r\nManor\tHall_Clock\t0\t100\r\nManor\tCellar_Drip\t0\t100\r\n"
         "Manor\tDoor\t-1\t100\r\nAttic\tWind\t0\t100\r\n");
    // Every effect of the set is loaded, the one that only plays by name too.
    for (const char* name : {"Manor_Birds", "Manor_Hall_Clock", "Manor_Cellar_Drip", "Manor_Door"})
        EXPECT_NE(m_player->FindSound(name, ""), nullptr) << name;
    EXPECT_EQ(m_player->FindSound("Attic_Wind", ""), nullptr);

    m_player->PlayPart("Hall");
    EXPECT_STREQ(m_player->GetPlayingPart(), "Hall");
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 2);
    Frames(1);
    EXPECT_TRUE(Playing("Manor_Birds"));
    EXPECT_TRUE(Playing("Manor_Hall_Clock"));
    EXPECT_FALSE(Playing("Manor_Cellar_Drip"));
    EXPECT_FALSE(Playing("Manor_Door"));

    // An effect with a negative period plays by name, on a plain record.
    EXPECT_NE(m_sound->PlayAmbienceSFX("Manor_Door", false), nullptr);
    EXPECT_TRUE(Playing("Manor_Door"));
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 2);

    m_player->StopAll();
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 0);
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_STREQ(m_player->GetPlayingPart(), "");

    // The game area's unload takes the set's sounds away with the table.
    m_sound->UnloadAmbienceTable();
    EXPECT_EQ(m_player->GetTable(), nullptr);
    EXPECT_EQ(m_player->FindSound("Manor_Birds", ""), nullptr);
    m_player->PlayPart("Hall");
    EXPECT_EQ(UsedSlots(), 0) << "no table, nothing to play";
}

TEST_F(AmbienceTest, AnEffectPlaysAfterItsPeriodAndAgainAPeriodAfterEachEnd)
{
    Load("Manor\tBirds\t5\t100\r\n");
    m_player->PlayPart("Garden");
    std::vector<int> starts;
    std::vector<int> ends;
    bool was = false;
    for (int frame = 1; frame <= 1500; ++frame) { // one minute
        Frames(1);
        const bool playing = Playing("Manor_Birds");
        if (playing && !was)
            starts.push_back(frame);
        if (!playing && was)
            ends.push_back(frame);
        was = playing;
    }
    ASSERT_GE(starts.size(), 5u);
    EXPECT_EQ(starts[0], 125) << "5 s of 40 ms frames";
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - ends[i - 1], 125) << i;
        EXPECT_EQ(ends[i - 1] - starts[i - 1], 25) << "the effect plays whole: 1 s";
    }
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 1) << "one record cycles";
}

TEST_F(AmbienceTest, AChanceOfZeroNeverPlaysAndOneOfAHundredAlwaysDoes)
{
    // A period of one frame: a draw every frame, a thousand draws.
    Load("Manor\tCellar_Drip\t0.04\t0\r\nManor\tDoor\t0.04\t100\r\n");
    m_player->PlayPart("Cellar");
    int doorStarts = 0;
    bool doorWas = false;
    for (int frame = 0; frame < 1000; ++frame) {
        Frames(1);
        EXPECT_FALSE(Playing("Manor_Cellar_Drip")) << frame;
        const bool door = Playing("Manor_Door");
        doorStarts += door && !doorWas ? 1 : 0;
        doorWas = door;
    }
    // The door plays 400 ms, waits one frame and plays again: 1000 frames
    // hold 90 whole rounds of 11 frames and a started one.
    EXPECT_EQ(doorStarts, 91);
}

TEST_F(AmbienceTest, PlayingTheWantedPartAgainOnlyResumesAndTheTimersGoOn)
{
    Load("Manor\tBirds\t5\t100\r\n");
    m_player->SetWantedPart("Hall");
    EXPECT_EQ(m_player->GetHighestUsedSlot(), -1) << "setting the part plays nothing";
    m_player->PlayWantedPart();
    EXPECT_STREQ(m_player->GetPlayingPart(), "Hall");
    auto* record = static_cast<CSoundPlayedAmbienceSFX*>(m_player->GetSlot(0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, CSoundPlayerAmbienceSFX::GetAmbienceRecord(0));
    Frames(50);
    EXPECT_FLOAT_EQ(record->GetTimeLeft(), 3000.0f);

    m_player->PauseAll(true);
    EXPECT_TRUE(m_player->IsPaused());
    Frames(50);
    EXPECT_FLOAT_EQ(record->GetTimeLeft(), 3000.0f) << "a paused record's wait stands still";

    m_player->PlayWantedPart();
    EXPECT_FALSE(m_player->IsPaused());
    EXPECT_EQ(m_player->GetSlot(0), record);
    EXPECT_EQ(UsedSlots(), 1);
    EXPECT_FLOAT_EQ(record->GetTimeLeft(), 3000.0f);
    Frames(74);
    EXPECT_FALSE(Playing("Manor_Birds"));
    Frames(1);
    EXPECT_TRUE(Playing("Manor_Birds"));
}

TEST_F(AmbienceTest, ACrossFadeBringsTheNextPartInAndCancellingItsFadeOutStopsAll)
{
    Load("Manor\tHall_Clock\t0\t100\r\nManor\tCellar_Drip\t0\t100\r\nManor\tBirds\t5\t100\r\n");
    m_player->PlayPart("Hall");
    Frames(2);
    ASSERT_TRUE(Playing("Manor_Hall_Clock"));

    // Cancelled half-way through its fade-out: every record stops at once and
    // the new part never starts.
    m_player->CrossFadeTo("Cellar", 2000.0f);
    EXPECT_STREQ(m_player->GetWantedPart(), "Cellar");
    Frames(10);
    EXPECT_TRUE(m_player->IsCrossFading());
    EXPECT_TRUE(m_player->IsFading());
    m_player->CancelCrossFade();
    EXPECT_FALSE(m_player->IsCrossFading());
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 0);
    Frames(50);
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_FALSE(Playing("Manor_Cellar_Drip"));

    // Run to its end: 1 s out, the old records stopped, the new part's
    // records taken from the first one in order, 1 s in.
    m_player->PlayPart("Hall");
    Frames(2);
    m_player->CrossFadeTo("Cellar", 2000.0f);
    int frames = 0;
    while (m_player->IsCrossFading() && frames < 200) {
        Frames(1);
        ++frames;
    }
    EXPECT_FALSE(m_player->IsCrossFading());
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 60);
    EXPECT_STREQ(m_player->GetPlayingPart(), "Cellar");
    EXPECT_TRUE(Playing("Manor_Cellar_Drip"));
    EXPECT_FALSE(Playing("Manor_Hall_Clock"));
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 2);
    EXPECT_EQ(m_player->GetSlot(0), CSoundPlayerAmbienceSFX::GetAmbienceRecord(0));
    EXPECT_EQ(m_player->GetSlot(1), CSoundPlayerAmbienceSFX::GetAmbienceRecord(1));
    EXPECT_FLOAT_EQ(m_player->GetSoundVolume("Manor_Cellar_Drip", ""), 1.0f) << "faded in whole";

    // A fade asked of the player cancels a cross-fade too.
    m_player->CrossFadeTo("Hall", 2000.0f);
    m_player->FadeTo(0.0f, 100.0f);
    EXPECT_FALSE(m_player->IsCrossFading());
}

TEST_F(AmbienceTest, TheAmbiencePoolNeverHandsOutARecordInUseAndRefusesTheSeventeenth)
{
    // The first effect's file is missing: its record is given back at the
    // next update while the two taken after it are still in use.
    Load("Manor\tGhost\t0\t100\r\nManor\tBirds\t5\t100\r\nManor\tHall_Clock\t5\t100\r\n"
         "Manor\tCellar_Drip\t5\t100\r\n");
    m_player->PlayPart("Hall");
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 3);
    Frames(1);
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 2);
    EXPECT_STREQ(CSoundPlayerAmbienceSFX::GetAmbienceRecord(1)->GetRequestedSoundName(), "Manor_Birds");
    EXPECT_STREQ(CSoundPlayerAmbienceSFX::GetAmbienceRecord(2)->GetRequestedSoundName(), "Manor_Hall_Clock");

    KdSoundPlayed* next = m_sound->PlayAmbienceSFX("Manor_Cellar_Drip", false);
    EXPECT_EQ(next, CSoundPlayerAmbienceSFX::GetAmbienceRecord(0)) << "the free record, not one in use";
    EXPECT_STREQ(CSoundPlayerAmbienceSFX::GetAmbienceRecord(2)->GetRequestedSoundName(), "Manor_Hall_Clock");

    // Each play by name of a waiting effect takes a record of its own, up to 16.
    int32_t refused = 0;
    for (int i = 0; i < 20; ++i)
        refused += m_sound->PlayAmbienceSFX("Manor_Birds", false) ? 0 : 1;
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), CSoundPlayerAmbienceSFX::kAmbiencePoolSize);
    EXPECT_EQ(refused, 20 - (CSoundPlayerAmbienceSFX::kAmbiencePoolSize - 3));
    EXPECT_EQ(UsedSlots(), CSoundPlayerAmbienceSFX::kAmbiencePoolSize);
    m_sound->StopAll();
    EXPECT_EQ(CSoundPlayerAmbienceSFX::GetAmbiencePoolCount(), 0);
    EXPECT_EQ(UsedSlots(), 0);
}
