/*
 * Runs the music and effect players over small bank files, with a sound system that moves on 40 ms
 * per update. A player turns a sound's name into a bank, plays it through a played record, and the
 * record's channel gets its volume from the player, the fade and the balance. KdSoundPlayerOne
 * works with a current and a partner slot, while KdSoundPlayerMultiple fills its slots with
 * records from a pool that its instances share. The sound system is updated before the players,
 * since they react to what its channels have done.
 */
#include "framework/media/KdSound.h"
#include "framework/media/KdSoundBank.h"
#include "framework/media/KdSoundPlayed.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "tests/framework/media/SoundTestSupport.h"

#include <memory>

using namespace soundtest;

namespace {

// A music player "BGM" (looping, no sub-folders) and an effect player "SFX"
// (sub-folders), made as the game's manager makes them, over banks of 8 kHz
// tones: two 2-second themes and two 100 ms effects.
class KdSoundPlayerTest : public SoundTest {
protected:
    KdSoundPlayerTest()
    {
        WriteBank("Sound/BGM/ThemeA.fsb", {Tone("ThemeA", 2000)});
        WriteBank("Sound/BGM/ThemeB.fsb", {Tone("ThemeB", 2000)});
        // m_sfx uses sub-folders, so "Menu_Change" is split at its underscore and its bank has to
        // lie at Sound/SFX/Menu/Change.fsb.
        WriteBank("Sound/SFX/Menu/Change.fsb", {Tone("Change", 100)});
        WriteBank("Sound/SFX/Menu/Validate.fsb", {Tone("Validate", 100)});
        // Effect plays take their records from this pool, so it is made before m_sfx can play
        // anything.
        KdSoundPlayerMultiple::CreatePlayedPool();
        m_bgm = std::make_unique<KdSoundPlayerOne>();
        m_bgm->SetName("BGM");
        m_bgm->SetLoop(true);
        // A fade asked for with a length of -1 takes this time instead.
        m_bgm->SetFadeTime(1000.0f);
        m_bgm->CreateGroupList();
        m_sfx = std::make_unique<KdSoundPlayerMultiple>();
        m_sfx->SetName("SFX");
        m_sfx->SetSubFolder(true);
        m_sfx->SetFadeTime(1000.0f);
        m_sfx->CreateGroupList();
    }
    ~KdSoundPlayerTest() override
    {
        // The players go before the pool, since one that is still playing holds records of it.
        // Left to the destruction of the members, they would outlive the pool.
        m_bgm.reset();
        m_sfx.reset();
        KdSoundPlayerMultiple::DeletePlayedPool();
    }

    // One frame as the game runs it: the sound system, then the players.
    void Frame(int count = 1)
    {
        // With the sound system first, a player sees the end of a channel in the same frame: a 100
        // ms effect runs out in the third 40 ms update and its record goes back in that frame, not
        // the next.
        for (int i = 0; i < count; ++i) {
            m_manager.Update();
            m_bgm->Update();
            m_sfx->Update();
        }
    }
    // Reads the volume from the channel itself, so it shows what was applied and not what a player
    // or record has stored. It stays -1 without a record, sound or channel, so a missing channel
    // cannot pass for a muted one.
    static float Volume(const KdSoundPlayed* played)
    {
        float volume = -1.0f;
        if (played && played->GetSound() && played->GetSound()->GetChannel())
            played->GetSound()->GetChannel()->getVolume(&volume);
        return volume;
    }

    std::unique_ptr<KdSoundPlayerOne> m_bgm;
    std::unique_ptr<KdSoundPlayerMultiple> m_sfx;
};

} // namespace

TEST_F(KdSoundPlayerTest, ThePlayerVolumeFollowsTheCurveTheGainAndTheMute)
{
    struct Case {
        float volume;
        float curve;
        // The gain multiplies the volume after the curve, so 0.3 on the straight curve with gain
        // 0.5 gives 0.15. The mute comes on top of both and turns 0.8 into 0.
        float gain;
        bool mute;
        float expected;
    };
    const Case cases[] = {
        {0.3f, 0.5f, 1.0f, false, 0.3f},                                   // linear
        {0.3f, 0.0f, 1.0f, false, 0.0f},                                   // 2 x 0.09 - 0.3 is held at 0
        {1.0f, 1.0f, 1.0f, false, 1.0f},  {0.5f, 1.0f, 1.0f, false, 1.0f}, // -2 x 0.25 + 3 x 0.5 is held at 1
        {0.3f, 0.5f, 0.5f, false, 0.15f}, {0.8f, 0.5f, 1.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        m_bgm->SetVolume(c.volume);
        m_bgm->SetCurve(c.curve);
        m_bgm->SetGain(c.gain);
        m_bgm->SetMute(c.mute);
        EXPECT_FLOAT_EQ(m_bgm->GetVolume(), c.expected) << c.volume << " " << c.curve;
    }

    // The channel gets player volume x fade volume x balance (1 for a named
    // sound), whatever the fades when muted.
    m_bgm->SetCurve(0.5f);
    m_bgm->SetGain(1.0f);
    m_bgm->SetMute(false);
    m_bgm->SetVolume(0.3f);
    ASSERT_TRUE(m_bgm->Play("ThemeA"));
    EXPECT_FLOAT_EQ(Volume(m_bgm->GetCurrentSlot()), 0.3f);
    // The fade volume reaches the channel at once: 0.3 x 0.5 = 0.15.
    m_bgm->SetSoundVolume(0.5f);
    EXPECT_FLOAT_EQ(Volume(m_bgm->GetCurrentSlot()), 0.15f);
    // Muting sets the channel to 0 but keeps the player and fade volumes, so taking the mute off
    // brings back 0.15.
    m_bgm->SetMute(true);
    EXPECT_EQ(Volume(m_bgm->GetCurrentSlot()), 0.0f);
    m_bgm->SetMute(false);
    EXPECT_FLOAT_EQ(Volume(m_bgm->GetCurrentSlot()), 0.15f);
}

TEST_F(KdSoundPlayerTest, TheSameSoundWhilePausedStaysPausedAndWhilePlayingRestarts)
{
    // This record sits in no slot of m_bgm, so the sound system's updates alone move it on and the
    // player's Update is not needed.
    KdSoundPlayed played;
    played.SetPlayer(m_bgm.get());
    ASSERT_TRUE(played.Play("ThemeA", true, ""));
    m_manager.Update();
    m_manager.Update(); // 80 of 2000 ms
    EXPECT_FLOAT_EQ(played.GetProgress(), 0.04f);

    played.SetPaused(true);
    // The record already holds this sound and is paused, so Play succeeds without resuming or
    // restarting it, and the progress stays at 0.04 through the next update.
    EXPECT_TRUE(played.Play("ThemeA", true, ""));
    EXPECT_TRUE(played.GetSound()->IsPaused());
    m_manager.Update();
    EXPECT_FLOAT_EQ(played.GetProgress(), 0.04f);

    played.SetPaused(false);
    KdSound* before = played.GetSound();
    // Now that the sound is playing, the same call starts it again from 0. The old channel must
    // end with it, which is why one channel is counted and not two.
    EXPECT_TRUE(played.Play("ThemeA", true, ""));
    EXPECT_EQ(played.GetProgress(), 0.0f);
    EXPECT_FALSE(played.IsBorrowed());
    EXPECT_EQ(played.GetSound(), before); // the pool hands the released sound back
    EXPECT_EQ(PlayingChannels(), 1);

    // Neither loaded nor found: the record stops and says so.
    EXPECT_FALSE(played.Play("Missing", true, ""));
    EXPECT_FALSE(played.IsPlaying());
    EXPECT_EQ(PlayingChannels(), 0);
}

TEST_F(KdSoundPlayerTest, PlayWantedPlaysAnotherSoundButOnlyResumesTheCurrentOne)
{
    // This only notes the name; nothing plays until PlayWanted is called.
    m_bgm->SetWantedSound("ThemeA");
    EXPECT_STREQ(m_bgm->GetCurrentSoundName(), "");
    m_bgm->PlayWanted();
    EXPECT_STREQ(m_bgm->GetCurrentSoundName(), "ThemeA");
    Frame(5);
    m_bgm->SetPaused(true);
    Frame(5);
    const float progress = m_bgm->GetProgress();
    // Only the five frames before the pause count: 200 of 2000 ms is 0.1.
    EXPECT_FLOAT_EQ(progress, 0.1f);

    m_bgm->PlayWanted();
    EXPECT_FALSE(m_bgm->IsPaused());
    EXPECT_FALSE(m_bgm->GetCurrentSlot()->GetSound()->IsPaused());
    EXPECT_FLOAT_EQ(m_bgm->GetProgress(), progress); // resumed, not restarted

    m_bgm->SetWantedSound("ThemeB");
    // The wanted name now differs from the current one, so this starts ThemeB from 0 in place of
    // ThemeA.
    m_bgm->PlayWanted();
    EXPECT_STREQ(m_bgm->GetCurrentSoundName(), "ThemeB");
    EXPECT_EQ(m_bgm->GetProgress(), 0.0f);
    EXPECT_EQ(PlayingChannels(), 1);
}

TEST_F(KdSoundPlayerTest, ACrossFadeSwapsTheSlotsAndACancelledOneKeepsTheNewSoundWhereItStood)
{
    m_bgm->SetVolume(1.0f);
    ASSERT_TRUE(m_bgm->Play("ThemeA"));
    // Both themes play during the fade. ThemeB starts in the partner slot at volume 0, and ThemeA
    // stays in the current slot until the slots are swapped at the end.
    m_bgm->CrossFadeTo("ThemeB", 400.0f);
    EXPECT_STREQ(m_bgm->GetWantedSound(), "ThemeB");
    EXPECT_EQ(PlayingChannels(), 2);
    EXPECT_EQ(Volume(m_bgm->GetPartnerSlot()), 0.0f);
    Frame(5); // half-way
    // Five frames are 200 of the 400 ms, so the two fades meet at 0.5. The player volume is 1, so
    // the channel gets the same value.
    EXPECT_FLOAT_EQ(m_bgm->GetCurrentSlot()->GetFadeVolume(), 0.5f);
    EXPECT_FLOAT_EQ(m_bgm->GetPartnerSlot()->GetFadeVolume(), 0.5f);
    EXPECT_FLOAT_EQ(Volume(m_bgm->GetPartnerSlot()), 0.5f);
    // Ten frames make up the 400 ms, and the eleventh gives the player time to swap the slots and
    // stop the old theme.
    Frame(6); // the fades land, then the cross-fade ends
    EXPECT_FALSE(m_bgm->IsCrossFading());
    EXPECT_STREQ(m_bgm->GetCurrentSoundName(), "ThemeB");
    EXPECT_EQ(m_bgm->GetCurrentSlot()->GetFadeVolume(), 1.0f);
    EXPECT_EQ(Volume(m_bgm->GetCurrentSlot()), 1.0f);
    EXPECT_EQ(PlayingChannels(), 1);

    m_bgm->CrossFadeTo("ThemeA", -1.0f); // the fade time, 1000 ms
    Frame(5);
    // Cancelling swaps the slots at once and leaves the new theme at the 0.2 it had reached after
    // 200 of 1000 ms; it does not jump to 1.
    m_bgm->CancelCrossFade();
    EXPECT_STREQ(m_bgm->GetCurrentSoundName(), "ThemeA");
    EXPECT_FLOAT_EQ(m_bgm->GetCurrentSlot()->GetFadeVolume(), 0.2f);
    EXPECT_FALSE(m_bgm->GetPartnerSlot()->IsPlaying());
    EXPECT_EQ(PlayingChannels(), 1);
}

TEST_F(KdSoundPlayerTest, FadesLandOnTheirTargetAndPausingFreezesThem)
{
    ASSERT_TRUE(m_bgm->Play("ThemeA"));
    KdSoundPlayed* slot = m_bgm->GetCurrentSlot();

    // 1000 ms in 40 ms frames: the last frame brings it to 1, not 0.96.
    m_bgm->FadeTo(1.0f, true, 1000.0f);
    // The true argument makes the fade start from 0, before a frame has run. The calls without it
    // go on from the volume the slot has.
    EXPECT_EQ(slot->GetFadeVolume(), 0.0f);
    Frame(24);
    EXPECT_FLOAT_EQ(slot->GetFadeVolume(), 0.96f);
    Frame(1);
    EXPECT_EQ(slot->GetFadeVolume(), 1.0f);
    EXPECT_FALSE(m_bgm->IsFading());

    // A fade out leaves no residue; a zero-length fade lands at once.
    m_bgm->FadeTo(0.0f, 100.0f);
    // Three frames are 120 ms, longer than the fade, so the value has to be held at the target and
    // not run below 0.
    Frame(3);
    EXPECT_EQ(slot->GetFadeVolume(), 0.0f);
    EXPECT_EQ(Volume(slot), 0.0f);
    m_bgm->FadeTo(1.0f, true, 0.0f);
    EXPECT_EQ(slot->GetFadeVolume(), 1.0f);
    EXPECT_FALSE(m_bgm->IsFading());

    m_bgm->FadeTo(0.0f, 400.0f);
    Frame(5);
    EXPECT_FLOAT_EQ(slot->GetFadeVolume(), 0.5f);
    m_bgm->SetPaused(true);
    Frame(5);
    EXPECT_FLOAT_EQ(slot->GetFadeVolume(), 0.5f);
    m_bgm->SetPaused(false);
    // The paused frames do not count. With these four, 360 of the 400 ms have gone by and 0.1 is
    // left.
    Frame(4);
    EXPECT_FLOAT_EQ(slot->GetFadeVolume(), 0.1f);
    Frame(1);
    EXPECT_EQ(slot->GetFadeVolume(), 0.0f);
}

TEST_F(KdSoundPlayerTest, AnEffectEndsItsRecordAndPlayOnceLeavesAPlayingEffectAlone)
{
    KdSoundPlayed* played = m_sfx->Play("Menu_Change", false, "");
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(m_sfx->GetHighestUsedSlot(), 0);
    Frame(1);
    const float progress = played->GetProgress();
    EXPECT_GT(progress, 0.0f);
    // PlayOnce finds the effect still playing and returns its record untouched, 40 ms into the 100
    // ms tone.
    EXPECT_EQ(m_sfx->PlayOnce("Menu_Change", false, ""), played);
    EXPECT_EQ(played->GetProgress(), progress);
    EXPECT_EQ(m_sfx->Play("Menu_Change", false, ""), played); // Play restarts it
    EXPECT_EQ(played->GetProgress(), 0.0f);

    Frame(3); // 120 ms: the 100 ms effect ended and its record went back
    EXPECT_FALSE(m_sfx->IsSoundPlaying("Menu_Change", ""));
    EXPECT_EQ(m_sfx->GetSlot(0), nullptr);
    // The highest used slot is also 0 when no slot is in use, so it is the empty slot 0 above that
    // shows the record has gone.
    EXPECT_EQ(m_sfx->GetHighestUsedSlot(), 0);
    // There is one entry for two plays: the restart by Play is not reported as an end.
    EXPECT_EQ(m_manager.finished, (std::vector<std::string>{"Menu_Change"}));
    EXPECT_NE(m_sfx->PlayOnce("Menu_Change", false, ""), nullptr);
    EXPECT_TRUE(m_sfx->IsSoundPlaying("Menu_Change", ""));
}

TEST_F(KdSoundPlayerTest, AGroupFadeVolumeWaitsForTheNextVolumeApplication)
{
    m_sfx->AddGroup("Screen");
    KdSoundPlayed* change = m_sfx->Play("Menu_Change", true, "Screen");
    KdSoundPlayed* validate = m_sfx->Play("Menu_Validate", true, "Screen");
    ASSERT_TRUE(change && validate);
    EXPECT_FLOAT_EQ(Volume(change), 0.5f);
    // The new fade volume goes into the group's records but not yet to their channels. SetVolume
    // then applies both factors, 0.5 x 0.2 = 0.1.
    m_sfx->SetGroupFadeVolume("Screen", 0.2f);
    EXPECT_FLOAT_EQ(m_sfx->GetSoundVolume("Menu_Change", "Screen"), 0.2f);
    EXPECT_FLOAT_EQ(Volume(change), 0.5f);
    m_sfx->SetVolume(0.5f);
    EXPECT_FLOAT_EQ(Volume(change), 0.1f);
    EXPECT_FLOAT_EQ(Volume(validate), 0.1f);
    // Unlike the call for the whole group, this one sets the channel at once: 0.5 x 1.
    m_sfx->SetSoundVolume("Menu_Change", "Screen", 1.0f);
    EXPECT_FLOAT_EQ(Volume(change), 0.5f);
    // No group "Other" was added, and the answer for a sound that is not found is 0.
    EXPECT_EQ(m_sfx->GetSoundVolume("Menu_Change", "Other"), 0.0f);

    m_sfx->PauseGroup("Screen", true);
    EXPECT_TRUE(m_sfx->IsGroupPaused("Screen"));
    // The -1 takes the player's 1000 ms. The fade is set on the group's records although they are
    // paused, and StopGroup has to end them in that state.
    m_sfx->FadeTo(0.0f, -1.0f);
    EXPECT_TRUE(m_sfx->IsGroupFading("Screen"));
    m_sfx->StopGroup("Screen");
    EXPECT_EQ(PlayingChannels(), 0);
    EXPECT_EQ(m_sfx->GetSlot(1), nullptr);
}

TEST_F(KdSoundPlayerTest, GroupsRefuseLoadsThatNameNoGroupAndRemovingOneReleasesItsSounds)
{
    // A group has to be added before it is named: both the load and the play are refused, and no
    // channel is started.
    EXPECT_EQ(m_sfx->LoadSound("SFX", "Menu_Change", "Nowhere", false), nullptr);
    EXPECT_EQ(m_sfx->Play("Menu_Change", true, "Nowhere"), nullptr);
    EXPECT_EQ(PlayingChannels(), 0);
    Frame(1);

    m_sfx->AddGroup("Screen");
    KdSound* preloaded = m_sfx->GetOrLoadSound("Menu_Change", "Screen", false, false);
    ASSERT_NE(preloaded, nullptr);
    // The second call returns the sound the group already holds and does not load it again.
    EXPECT_EQ(m_sfx->GetOrLoadSound("Menu_Change", "Screen", false, false), preloaded);
    EXPECT_EQ(m_sfx->GetOrLoadSound("Menu_Missing", "Screen", false, false), nullptr);
    // Menu_Change is loaded in the group, so its record borrows that sound. Menu_Validate is not,
    // so its record loads one of its own. Removing the group has to stop both.
    KdSoundPlayed* borrowed = m_sfx->Play("Menu_Change", true, "Screen");
    KdSoundPlayed* own = m_sfx->Play("Menu_Validate", true, "Screen");
    ASSERT_TRUE(borrowed && own);
    EXPECT_TRUE(borrowed->IsBorrowed());
    EXPECT_FALSE(own->IsBorrowed());
    EXPECT_EQ(PlayingChannels(), 2);

    m_sfx->RemoveGroup("Screen");
    EXPECT_EQ(m_sfx->FindGroup("Screen"), nullptr);
    EXPECT_EQ(PlayingChannels(), 0);
    EXPECT_EQ(m_sfx->GetSlot(0), nullptr);
    // Every sound went back: the whole pool can be taken again.
    std::vector<KdSound*> sounds;
    // The pool holds 64 sounds, so a single one kept back by the removed group would make a Create
    // here return null.
    for (int i = 0; i < 64; ++i)
        sounds.push_back(KdSound::Create("SFX", "Menu_Change", false, false, true, nullptr));
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), nullptr), 0);
    for (KdSound* sound : sounds)
        KdSound::Release(sound);
}

TEST_F(KdSoundPlayerTest, FullPoolsAndSlotsRefuseThePlay)
{
    // 32 slots: a 33rd effect of one player is refused.
    for (int i = 0; i < 32; ++i) {
        // A second play of the same name in the same group would restart its record, so each play
        // gets its own group to take up a new slot.
        const std::string group = "G" + std::to_string(i);
        m_sfx->AddGroup(group.c_str());
        ASSERT_NE(m_sfx->Play("Menu_Change", true, group.c_str()), nullptr) << i;
    }
    m_sfx->AddGroup("G32");
    EXPECT_EQ(m_sfx->Play("Menu_Change", true, "G32"), nullptr);
    EXPECT_EQ(m_sfx->GetHighestUsedSlot(), 31);

    // The 32 records are shared: another multiple player gets none.
    KdSoundPlayerMultiple other;
    other.SetName("SFX");
    other.SetSubFolder(true);
    other.CreateGroupList();
    EXPECT_EQ(other.Play("Menu_Change", true, ""), nullptr);
    // One record given back by m_sfx is enough for the other player's next play.
    m_sfx->Stop("Menu_Change", "G5");
    EXPECT_NE(other.Play("Menu_Change", true, ""), nullptr);
    other.StopAll();
    m_sfx->StopAll();
    EXPECT_EQ(PlayingChannels(), 0);
    EXPECT_EQ(m_sfx->GetHighestUsedSlot(), 0);

    // With every sound of the pool taken, nothing can be loaded to play.
    std::vector<KdSound*> sounds;
    for (int i = 0; i < 64; ++i)
        sounds.push_back(KdSound::Create("SFX", "Menu_Change", false, false, true, nullptr));
    // Neither sound was loaded beforehand, so a play has to take one from the empty pool. Both
    // kinds of player refuse it, and music plays again once the sounds are released.
    EXPECT_EQ(m_sfx->Play("Menu_Validate", false, ""), nullptr);
    EXPECT_FALSE(m_bgm->Play("ThemeA"));
    for (KdSound* sound : sounds)
        KdSound::Release(sound);
    EXPECT_TRUE(m_bgm->Play("ThemeA"));
}

TEST_F(KdSoundPlayerTest, ASharedBankServesEverySoundOfItsPlayer)
{
    WriteBank("Sound/VoicePack.fsb", {Tone("Hello", 100), Tone("Bye", 100)});
    // The whole sound name is looked up here, with no split at the underscore: Voice_Bye matches
    // VOICE_BYE, whose index 1 is the sub-sound "Bye".
    m_root.Write("Sound/VoicePack_Index.txt", "Name\tIndex\r\nVOICE_HELLO\t0\r\nVOICE_BYE\t1\r\n");
    KdSoundPlayerOne voice;
    voice.SetName("Voice");
    voice.SetSubFolder(true);
    voice.CreateGroupList();
    EXPECT_FALSE(voice.OpenSharedBank("", "Missing"));
    ASSERT_TRUE(voice.OpenSharedBank("", "VoicePack"));
    EXPECT_TRUE(voice.SoundExists("Voice_Bye"));
    EXPECT_FALSE(voice.SoundExists("Voice_Nothing"));
    ASSERT_TRUE(voice.Play("Voice_Bye"));
    char name[64];
    voice.GetCurrentSlot()->GetSound()->GetFmodSound()->getName(name, sizeof name);
    EXPECT_STREQ(name, "Bye");
    Frame(3);
    // Frame does not update this local player, so it needs its own Update to notice that the 100
    // ms tone ran out.
    voice.Update();
    EXPECT_FALSE(voice.IsPlaying()); // played once and ended
    EXPECT_EQ(m_manager.finished, (std::vector<std::string>{"Voice_Bye"}));
    voice.CloseSharedBank();
    // There is no bank under Sound/Voice to fall back on, so the name is lost with the shared
    // bank.
    EXPECT_FALSE(voice.SoundExists("Voice_Bye"));
}

TEST_F(KdSoundPlayerTest, UnloadingASoundStopsTheRecordsThatBorrowedIt)
{
    // Loaded ahead, the sound belongs to the player and the play below borrows it. Unloading
    // therefore has to stop that record, or it would keep a sound that was given back.
    KdSound* theme = m_bgm->LoadSound("ThemeA", false, true);
    ASSERT_NE(theme, nullptr);
    ASSERT_TRUE(m_bgm->Play("ThemeA"));
    EXPECT_TRUE(m_bgm->GetCurrentSlot()->IsBorrowed());
    m_bgm->UnloadSound("ThemeA");
    EXPECT_FALSE(m_bgm->IsPlaying());
    EXPECT_EQ(m_bgm->FindSound("ThemeA", ""), nullptr);

    m_sfx->GetOrLoadSound("Menu_Change", "", false, false);
    KdSoundPlayed* borrowed = m_sfx->Play("Menu_Change", true, "");
    KdSoundPlayed* other = m_sfx->Play("Menu_Validate", true, "");
    ASSERT_TRUE(borrowed && other);
    m_sfx->UnloadSound("Menu_Change", "");
    EXPECT_EQ(m_sfx->GetSlot(0), nullptr);
    // Slots do not move up when an earlier one empties, so the other effect keeps slot 1.
    EXPECT_EQ(m_sfx->GetSlot(1), other);
    EXPECT_EQ(PlayingChannels(), 1);
    Frame(1);
    EXPECT_TRUE(m_sfx->IsSoundPlaying("Menu_Validate", ""));
}
