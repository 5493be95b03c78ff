/*
 * Plays one sound at a time on a current slot, with a partner slot that carries the incoming sound
 * during a cross-fade. CrossFadeTo starts a state whose OnEnter sets both fades going, whose
 * OnUpdate waits for them and whose OnExit swaps the slots and stops the old sound. Play, FadeTo
 * and StopAll cancel a running cross-fade first, which makes that swap early, so they act on the
 * incoming sound. Update drives the state and the slots, and does nothing while the player is
 * paused.
 */
#include "framework/media/KdSoundPlayerOne.h"

#include "framework/media/KdSoundPlayed.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr char kDefaultGroup[] = "";

} // namespace

// ---------------------------------------------------------------- KdSoundCrossFade

KdSoundCrossFade::KdSoundCrossFade(KdSoundPlayerOne* player) : m_player(player)
{
    m_soundName[0] = '\0';
    m_state.Init(this, &KdSoundCrossFade::OnEnter, &KdSoundCrossFade::OnUpdate, &KdSoundCrossFade::OnExit);
}

void KdSoundCrossFade::Start(const char* soundName, float duration)
{
    // Name and duration are stored before the state is set, because OnEnter reads them. A name
    // over 127 characters is cut.
    std::snprintf(m_soundName, sizeof m_soundName, "%s", soundName ? soundName : "");
    m_duration = duration;
    SetState(&m_state);
}

void KdSoundCrossFade::OnEnter()
{
    m_player->m_current->FadeTo(0.0f, false, m_duration);
    m_player->m_partner->SetPlayer(m_player);
    m_player->m_partner->Play(m_soundName, m_player->m_loop, kDefaultGroup);
    m_player->m_partner->FadeTo(1.0f, true, m_duration);
}

void KdSoundCrossFade::OnUpdate()
{
    // The swap waits for the longer of the two fades.
    if (m_player->m_current->IsFading() || m_player->m_partner->IsFading())
        return;
    LeaveState();
}

void KdSoundCrossFade::OnExit()
{
    m_soundName[0] = '\0';
    // After the swap m_partner is the outgoing sound. Stopping it before the swap would silence
    // the new one instead.
    std::swap(m_player->m_current, m_player->m_partner);
    m_player->m_partner->StopNow();
}

// ---------------------------------------------------------------- KdSoundPlayerOne

KdSoundPlayerOne::KdSoundPlayerOne()
    : m_current(new KdSoundPlayed()), m_partner(new KdSoundPlayed()), m_crossFade(this)
{
    m_wanted[0] = '\0';
    m_current->SetPlayer(this);
    m_partner->SetPlayer(this);
}

KdSoundPlayerOne::~KdSoundPlayerOne()
{
    // Cancelled while both slots still exist, since OnExit uses them.
    m_crossFade.Cancel();
    delete m_current;
    delete m_partner;
}

KdSound* KdSoundPlayerOne::LoadSound(const char* soundName, bool is3D, bool stream)
{
    return GetOrLoadSound(soundName, kDefaultGroup, is3D, stream);
}

void KdSoundPlayerOne::UnloadSound(const char* soundName)
{
    UnloadSound(soundName, kDefaultGroup);
}

void KdSoundPlayerOne::SetWantedSound(const char* soundName)
{
    std::snprintf(m_wanted, sizeof m_wanted, "%s", soundName ? soundName : "");
}

void KdSoundPlayerOne::PlayWanted()
{
    // During a cross-fade the current slot still holds the old sound, so wanting the incoming one
    // goes through Play, which completes the swap first.
    if (std::strcmp(m_current->GetCurrentSoundName(), m_wanted) != 0)
        Play(m_wanted);
    else
        SetPaused(false);
}

bool KdSoundPlayerOne::Play(const char* soundName)
{
    CancelCrossFade();
    m_current->SetPlayer(this);
    const bool played = m_current->Play(soundName, m_loop, kDefaultGroup);
    // A failed play leaves the player paused.
    if (m_paused && played)
        SetPaused(false);
    return played;
}

void KdSoundPlayerOne::CrossFadeTo(const char* soundName, float duration)
{
    // If a fade from A to B is interrupted by C, this makes B current and stops A, so B is what
    // fades out as C comes in.
    CancelCrossFade();
    SetWantedSound(soundName);
    m_crossFade.Start(soundName, duration == -1.0f ? GetFadeTime() : duration);
}

void KdSoundPlayerOne::CancelCrossFade()
{
    m_crossFade.Cancel();
}

void KdSoundPlayerOne::SetPaused(bool paused)
{
    m_paused = paused;
    m_current->SetPaused(paused);
    m_partner->SetPaused(paused);
}

void KdSoundPlayerOne::SetSoundVolume(float volume)
{
    m_current->SetFadeVolume(volume);
    m_current->ApplyVolume();
}

const char* KdSoundPlayerOne::GetCurrentSoundName() const
{
    return m_current->GetCurrentSoundName();
}

bool KdSoundPlayerOne::IsPlaying() const
{
    return m_current->IsPlaying() || m_partner->IsPlaying();
}

bool KdSoundPlayerOne::IsFading() const
{
    // During a cross-fade this reports the outgoing sound's fade.
    return m_current->IsFading();
}

float KdSoundPlayerOne::GetProgress() const
{
    return m_current->GetProgress();
}

bool KdSoundPlayerOne::PauseForOwner(const CContext* context, bool paused)
{
    if (context != m_owner)
        return false;
    SetPaused(paused);
    return true;
}

void KdSoundPlayerOne::StopAll()
{
    CancelCrossFade();
    m_current->StopNow();
    m_partner->StopNow();
}

void KdSoundPlayerOne::FadeTo(float target, bool fromZero, float duration)
{
    CancelCrossFade();
    m_current->FadeTo(target, fromZero, duration == -1.0f ? GetFadeTime() : duration);
}

void KdSoundPlayerOne::FadeTo(float target, float duration)
{
    CancelCrossFade();
    m_current->FadeTo(target, duration == -1.0f ? GetFadeTime() : duration);
}

void KdSoundPlayerOne::SetVolume(float volume)
{
    KdSoundPlayer::SetVolume(volume);
    m_current->ApplyVolume();
    m_partner->ApplyVolume();
}

void KdSoundPlayerOne::SetMute(bool mute)
{
    KdSoundPlayer::SetMute(mute);
    m_current->ApplyVolume();
    m_partner->ApplyVolume();
}

void KdSoundPlayerOne::Update()
{
    if (m_paused)
        return;
    // The state runs first, so on the update that ends a cross-fade the slots are already swapped
    // and just the new sound is updated.
    m_crossFade.UpdateState();
    m_current->Update();
    if (m_crossFade.IsRunning())
        m_partner->Update();
}

void KdSoundPlayerOne::StopPlaysOf(const char* groupName, const KdSound* sound)
{
    // Sounds are played here in the default group alone, so a named group has nothing to stop.
    if (!groupName || *groupName != '\0')
        return;
    if (!sound) {
        StopAll();
        return;
    }
    if (m_current->GetSound() != sound && m_partner->GetSound() != sound)
        return;
    // Cancelling can swap the slots, so both are looked at again below: an incoming sound is now
    // in m_current, while an outgoing one has been stopped by OnExit.
    CancelCrossFade();
    for (KdSoundPlayed* slot : {m_current, m_partner}) {
        if (slot->GetSound() == sound)
            slot->StopNow();
    }
}
