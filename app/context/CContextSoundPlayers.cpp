/*
 * Adapts the sound manager's players to the interface that contexts use. Both adapter classes look
 * their player up through the manager on each call and keep no pointer to it, so an adapter can
 * outlive the manager it served. With no player to reach, commands do nothing and queries answer
 * false, null or an empty name. Get hands out one lasting adapter per slot, and GiveStandard and
 * GiveMenu put these adapters into a context.
 */
#include "app/context/CContextSoundPlayers.h"

#include "app/context/CContextQORV.h"
#include "app/context/CContextSoundPlayer.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSoundPlayed.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"

namespace {

// A running fade of the record ends where it stands.
void StopRecordFade(KdSoundPlayed* played)
{
    // The running fade is replaced by one whose target is the volume reached so far: a fade from 1
    // to 0 caught at 0.4 gets 0.4 as its new target. A null record is accepted, so callers need
    // not check for one.
    if (played && played->IsFading())
        played->FadeTo(played->GetFadeVolume(), 0.0f);
}

// A one-sound player of the mix.
class OnePlayer : public CContextSoundPlayer {
public:
    explicit OnePlayer(int32_t slot) : m_slot(slot) {}

    void SetWantedSound(const char* name) override
    {
        if (KdSoundPlayerOne* player = Player())
            player->SetWantedSound(name);
    }
    const char* GetWantedSound() const override
    {
        const KdSoundPlayerOne* player = Player();
        // An empty name rather than null, so that a caller can compare the result without a check.
        return player ? player->GetWantedSound() : "";
    }
    void PlayWanted() override
    {
        if (KdSoundPlayerOne* player = Player())
            player->PlayWanted();
    }
    void FadeVolumeTo(float volume, bool start, float time) override
    {
        if (KdSoundPlayerOne* player = Player())
            player->FadeTo(volume, start, time);
    }
    void StopFade() override
    {
        if (KdSoundPlayerOne* player = Player())
            StopRecordFade(player->GetCurrentSlot());
    }
    void Stop() override
    {
        if (KdSoundPlayerOne* player = Player())
            player->StopAll();
    }
    void SetPaused(bool paused) override
    {
        if (KdSoundPlayerOne* player = Player())
            player->SetPaused(paused);
    }
    bool IsPaused() const override
    {
        const KdSoundPlayerOne* player = Player();
        return player && player->IsPaused();
    }
    bool IsFading() const override
    {
        const KdSoundPlayerOne* player = Player();
        return player && player->IsFading();
    }
    bool PauseForOwner(const CContext* context, bool paused) override
    {
        KdSoundPlayerOne* player = Player();
        return player && player->PauseForOwner(context, paused);
    }
    void SetVolumeFactor(float factor) override
    {
        if (KdSoundPlayerOne* player = Player()) {
            // The factor goes in as a gain, and the player's own volume setting is then handed
            // back to it unchanged. The two stay separate: with a setting of 0.8 and a factor of
            // 0.5, SetVolume still gets 0.8, so repeated calls do not shrink the setting.
            player->SetGain(factor);
            player->SetVolume(player->GetVolumeSetting());
        }
    }
    CContext* GetOwner() const override
    {
        const KdSoundPlayerOne* player = Player();
        return player ? player->GetOwner() : nullptr;
    }
    void SetOwner(CContext* owner) override
    {
        if (KdSoundPlayerOne* player = Player())
            player->SetOwner(owner);
    }

private:
    // The cast is unchecked, so m_slot must name a slot whose player really is a KdSoundPlayerOne.
    // A null player stays null through the cast.
    KdSoundPlayerOne* Player() const
    {
        QORVSoundManager* sound = QORVSoundManager::GetInstance();
        return sound ? static_cast<KdSoundPlayerOne*>(sound->GetPlayer(m_slot)) : nullptr;
    }

    int32_t m_slot;
};

// The ambience effects' player: the wanted sound is the wanted part of the
// place, and every operation acts on its records.
class AmbiencePlayer : public CContextSoundPlayer {
public:
    void SetWantedSound(const char* name) override
    {
        if (CSoundPlayerAmbienceSFX* player = Player())
            player->SetWantedPart(name);
    }
    const char* GetWantedSound() const override
    {
        const CSoundPlayerAmbienceSFX* player = Player();
        return player ? player->GetWantedPart() : "";
    }
    void PlayWanted() override
    {
        if (CSoundPlayerAmbienceSFX* player = Player())
            player->PlayWantedPart();
    }
    void FadeVolumeTo(float volume, bool start, float time) override
    {
        if (CSoundPlayerAmbienceSFX* player = Player())
            player->FadeTo(volume, start, time);
    }
    void StopFade() override
    {
        CSoundPlayerAmbienceSFX* player = Player();
        // Each slot is visited, since a fade may run in more than one record, whereas OnePlayer
        // has a single current record to stop. Without a player the condition fails before the
        // first pass.
        for (int32_t i = 0; player && i < KdSoundPlayerMultiple::kSlotCount; ++i)
            StopRecordFade(player->GetSlot(i));
    }
    void Stop() override
    {
        if (CSoundPlayerAmbienceSFX* player = Player())
            player->StopAll();
    }
    void SetPaused(bool paused) override
    {
        if (CSoundPlayerAmbienceSFX* player = Player())
            player->PauseAll(paused);
    }
    bool IsPaused() const override
    {
        const CSoundPlayerAmbienceSFX* player = Player();
        return player && player->IsPaused();
    }
    bool IsFading() const override
    {
        const CSoundPlayerAmbienceSFX* player = Player();
        return player && player->IsFading();
    }
    bool PauseForOwner(const CContext* context, bool paused) override
    {
        CSoundPlayerAmbienceSFX* player = Player();
        return player && player->PauseForOwner(context, paused);
    }
    void SetVolumeFactor(float factor) override
    {
        if (CSoundPlayerAmbienceSFX* player = Player()) {
            // Gain first, then the unchanged setting, as in OnePlayer::SetVolumeFactor.
            player->SetGain(factor);
            player->SetVolume(player->GetVolumeSetting());
        }
    }
    CContext* GetOwner() const override
    {
        const CSoundPlayerAmbienceSFX* player = Player();
        return player ? player->GetOwner() : nullptr;
    }
    void SetOwner(CContext* owner) override
    {
        if (CSoundPlayerAmbienceSFX* player = Player())
            player->SetOwner(owner);
    }

private:
    // Needs no slot number and no cast, because the manager gives out this player by its own type.
    static CSoundPlayerAmbienceSFX* Player()
    {
        QORVSoundManager* sound = QORVSoundManager::GetInstance();
        return sound ? sound->GetAmbienceSFXPlayer() : nullptr;
    }
};

} // namespace

namespace CContextSoundPlayers {

CContextSoundPlayer* Get(int32_t slot)
{
    // Never destroyed: contexts may still name them at exit.
    static OnePlayer* const bgm = new OnePlayer(QORVSoundManager::kSlotBgm);
    // The first call builds all four adapters, whichever slot it asks for, and needs no manager to
    // do so. Later calls return the same pointers.
    static OnePlayer* const ambience = new OnePlayer(QORVSoundManager::kSlotAmbience);
    static AmbiencePlayer* const ambienceSfx = new AmbiencePlayer();
    static OnePlayer* const menuBgm = new OnePlayer(QORVSoundManager::kSlotSecondBgm);
    switch (slot) {
    case QORVSoundManager::kSlotBgm:
        return bgm;
    case QORVSoundManager::kSlotAmbience:
        return ambience;
    case QORVSoundManager::kSlotAmbienceSfx:
        return ambienceSfx;
    case QORVSoundManager::kSlotSecondBgm:
        return menuBgm;
    default:
        return nullptr;
    }
}

// Call this and GiveMenu while the context is inactive. Deactivation gives back whatever players
// are set at that moment, so swapping them in between would hand one player's saved owner to
// another.
void GiveStandard(CContextQORV& context)
{
    // Without a manager the context keeps the players it had, so a fresh one still answers false
    // from HasAnyPlayer.
    if (!QORVSoundManager::GetInstance())
        return;
    context.SetPlayers(Get(QORVSoundManager::kSlotBgm), Get(QORVSoundManager::kSlotAmbience),
                       Get(QORVSoundManager::kSlotAmbienceSfx));
}

void GiveMenu(CContextQORV& context)
{
    if (!QORVSoundManager::GetInstance())
        return;
    // The menus' music takes the place of the background music, and the nulls drop any ambience
    // players set before.
    context.SetPlayers(Get(QORVSoundManager::kSlotSecondBgm), nullptr, nullptr);
}

} // namespace CContextSoundPlayers
