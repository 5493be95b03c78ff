/*
 * Checks how contexts borrow the sound manager's players through CContextSoundPlayer objects. Two
 * recording contexts are handed their players, then the world's music and effects players are
 * driven while the results are read back from the underlying sound players. The single test is one
 * running story: later checks rely on the sound, fade level and owner left by earlier ones. Near
 * its end the sound manager is taken away to show that the same objects tolerate its absence.
 */
#include "app/context/CContextSoundPlayers.h"

#include "app/context/CContextSoundPlayer.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/framework/media/GameSoundTestSupport.h"

namespace {

// A started game sound manager with a music bank, and the context manager.
class CContextSoundPlayersTest : public soundtest::GameSoundTest {
protected:
    CContextSoundPlayersTest()
    {
        CreateContextCommandPool();
        CreateContextManager();
    }
    ~CContextSoundPlayersTest() override
    {
        // Teardown runs against the order of construction: contexts first, while the manager and
        // the command pool they were made under still exist.
        m_contexts.clear();
        DestroyContextManager();
        DestroyContextCommandPool();
    }
    RecordingContext& Make(const char* name)
    {
        // Held by unique_ptr so that references returned earlier stay valid when the vector grows.
        m_contexts.push_back(std::make_unique<RecordingContext>(m_journal, name));
        return *m_contexts.back();
    }

    ContextJournal m_journal;
    std::vector<std::unique_ptr<RecordingContext>> m_contexts;
};

} // namespace

TEST_F(CContextSoundPlayersTest, ContextsTakeTheMixsPlayersAndDriveThem)
{
    RecordingContext& world = Make("World");
    RecordingContext& menu = Make("Menu");
    // The two sets differ: the standard one fills all three places, while the menu gets just the
    // second music slot and leaves both ambience places null.
    CContextSoundPlayers::GiveStandard(world);
    CContextSoundPlayers::GiveMenu(menu);
    ASSERT_EQ(world.GetBgmPlayer(), CContextSoundPlayers::Get(QORVSoundManager::kSlotBgm));
    EXPECT_EQ(world.GetAmbiencePlayer(), CContextSoundPlayers::Get(QORVSoundManager::kSlotAmbience));
    EXPECT_EQ(world.GetAmbienceSfxPlayer(), CContextSoundPlayers::Get(QORVSoundManager::kSlotAmbienceSfx));
    EXPECT_EQ(menu.GetBgmPlayer(), CContextSoundPlayers::Get(QORVSoundManager::kSlotSecondBgm));
    EXPECT_EQ(menu.GetAmbiencePlayer(), nullptr);
    EXPECT_EQ(menu.GetAmbienceSfxPlayer(), nullptr);
    EXPECT_EQ(CContextSoundPlayers::Get(QORVSoundManager::kSlotSfx), nullptr);

    // The music: wanted, played (the paused player starts), faded, stopped.
    CContextSoundPlayer* bgm = world.GetBgmPlayer();
    KdSoundPlayerOne* music = m_sound->GetBGMPlayer();
    EXPECT_TRUE(bgm->IsPaused());
    bgm->SetWantedSound("Theme");
    EXPECT_STREQ(music->GetWantedSound(), "Theme");
    bgm->PlayWanted();
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_FALSE(bgm->IsPaused());
    bgm->FadeVolumeTo(1.0f, true, -1.0f);
    Frames(5);
    EXPECT_TRUE(bgm->IsFading());
    bgm->StopFade();
    EXPECT_FALSE(bgm->IsFading());
    // The fade was cut short somewhere between its ends, so the level reached is measured here and
    // serves as the base for the volume check below.
    const float stood = music->GetCurrentSlot()->GetFadeVolume();
    EXPECT_GT(stood, 0.0f);
    EXPECT_LT(stood, 1.0f);
    bgm->SetVolumeFactor(0.5f);
    // With the factor at 0.5 the channel plays at a quarter of the fade level: a fade stopped at
    // 0.4 would give 0.1.
    EXPECT_FLOAT_EQ(ChannelVolume(music->GetCurrentSlot()), 0.25f * stood);

    // The owner lives in the player: a pause for another context is ignored.
    bgm->SetOwner(&world);
    EXPECT_EQ(music->GetOwner(), &world);
    EXPECT_FALSE(bgm->PauseForOwner(&menu, true));
    EXPECT_FALSE(bgm->IsPaused());
    EXPECT_TRUE(bgm->PauseForOwner(&world, true));
    EXPECT_TRUE(bgm->IsPaused());
    bgm->Stop();
    EXPECT_FALSE(music->IsPlaying());

    // The ambience effects: the wanted sound is the wanted part.
    CContextSoundPlayer* effects = world.GetAmbienceSfxPlayer();
    effects->SetWantedSound("Hall");
    EXPECT_STREQ(m_sound->GetAmbienceSFXPlayer()->GetWantedPart(), "Hall");
    EXPECT_STREQ(effects->GetWantedSound(), "Hall");
    effects->PlayWanted();
    EXPECT_STREQ(m_sound->GetAmbienceSFXPlayer()->GetPlayingPart(), "Hall");
    effects->SetOwner(&world);
    EXPECT_EQ(m_sound->GetAmbienceSFXPlayer()->GetOwner(), &world);
    effects->Stop();
    EXPECT_STREQ(m_sound->GetAmbienceSFXPlayer()->GetPlayingPart(), "");

    // Without the sound manager the players answer nothing and do nothing.
    m_sound->Release();
    m_sound.reset();
    // These are the pointers obtained before the release, so the objects must outlive the manager
    // and cope without it.
    EXPECT_STREQ(bgm->GetWantedSound(), "");
    EXPECT_FALSE(bgm->IsPaused());
    EXPECT_EQ(bgm->GetOwner(), nullptr);
    bgm->PlayWanted();
    effects->SetPaused(true);
    EXPECT_FALSE(effects->PauseForOwner(&world, true));
    RecordingContext& later = Make("Later");
    CContextSoundPlayers::GiveStandard(later);
    EXPECT_FALSE(later.HasAnyPlayer());
    // A new manager fills m_sound again, so the fixture is not torn down around a null pointer.
    m_sound = std::make_unique<QORVSoundManager>();
}
