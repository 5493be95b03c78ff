/*
 * Plays one sound for a player and fades its volume, using two state machines that Update steps in
 * turn. Play stores the requested names and enters the play state, where the sound is found or
 * loaded, watched for its end, and on exit stopped and given back if it was loaded here. The fade
 * only changes m_fadeVolume; ApplyVolume combines it with the player's volume and the balance.
 */
#include "framework/media/KdSoundPlayed.h"

#include "framework/media/KdSound.h"
#include "framework/media/KdSoundManager.h"
#include "framework/media/KdSoundPlayer.h"

#include <cstdio>
#include <cstring>

namespace {

void CopyName(char* to, size_t capacity, const char* from)
{
    // A null name becomes an empty one, and a longer name is cut: a 64-byte buffer keeps 63
    // characters.
    std::snprintf(to, capacity, "%s", from ? from : "");
}

} // namespace

// ---------------------------------------------------------------- KdSoundFade

KdSoundFade::KdSoundFade(KdSoundPlayed* played) : m_played(played)
{
    m_state.Init(this, &KdSoundFade::OnEnter, &KdSoundFade::OnUpdate, &KdSoundFade::OnExit);
    // The timer must count up, because OnUpdate uses its value as the time elapsed since the fade
    // began.
    m_timer.SetCountDown(false);
}

void KdSoundFade::Start(float target, float duration)
{
    m_target = target;
    m_duration = duration;
    if (duration <= 0.0f) {
        // A running fade is ended first, or its next update would overwrite the target. Returning
        // here also keeps a zero duration out of the division in OnUpdate.
        LeaveState();
        m_played->SetFadeVolume(target);
        m_played->ApplyVolume();
        return;
    }
    SetState(&m_state);
}

void KdSoundFade::OnEnter()
{
    m_timer.SetDuration(m_duration);
    m_start = m_played->GetFadeVolume();
    m_timer.Start();
}

void KdSoundFade::OnUpdate()
{
    if (m_timer.IsFinished()) {
        m_played->SetFadeVolume(m_target);
        m_played->ApplyVolume();
        LeaveState();
        return;
    }
    // Fading from 1.0 to 0.0 over 500 ms, the volume at 200 ms is 1.0 - 200 / 500 = 0.6.
    m_played->SetFadeVolume(m_start + (m_target - m_start) * m_timer.GetValue() / m_duration);
    m_played->ApplyVolume();
}

void KdSoundFade::OnExit()
{
    m_timer.Stop();
}

// ---------------------------------------------------------------- KdSoundPlayed

KdSoundPlayed::KdSoundPlayed() : m_fade(this)
{
    m_playState.Init(this, &KdSoundPlayed::OnPlayEnter, &KdSoundPlayed::OnPlayUpdate,
                     &KdSoundPlayed::OnPlayExit);
    // The name buffers have no initialisers, so this call is what first makes them valid strings.
    Reset();
}

KdSoundPlayed::~KdSoundPlayed()
{
    // Leaving the play state gives a loaded sound back through m_player, so the player must still
    // exist here.
    StopNow();
}

void KdSoundPlayed::Reset()
{
    // Only forgets the sound, without stopping or releasing it; a record that is playing needs
    // StopNow first.
    m_player = nullptr;
    m_sound = nullptr;
    m_paused = false;
    m_requestedSound[0] = m_currentSound[0] = m_requestedGroup[0] = m_currentGroup[0] = '\0';
    m_fadeVolume = 1.0f;
}

void KdSoundPlayed::Start()
{
    SetState(&m_playState);
}

void KdSoundPlayed::Finish()
{
    // The manager is told before the state is left, while the sound and its current names can
    // still be read; OnPlayExit clears them.
    if (KdSoundManager* manager = KdSoundManager::GetInstance())
        manager->OnSoundFinished(0, this);
    LeaveState();
}

bool KdSoundPlayed::Play(const char* soundName, bool loop, const char* groupName)
{
    const char* name = soundName ? soundName : "";
    if (m_sound && std::strcmp(m_currentSound, name) == 0 && m_sound->IsPaused())
        return true;
    if (!CanPlay(name, groupName)) {
        StopNow();
        return false;
    }
    // The new names wait in the requested pair because the old sound, if one is playing, is still
    // released under the current pair.
    CopyName(m_requestedSound, sizeof m_requestedSound, name);
    CopyName(m_requestedGroup, sizeof m_requestedGroup, groupName);
    m_loop = loop;
    Start();
    // A record whose Start waits before it plays is under way too.
    return !IsIdle();
}

bool KdSoundPlayed::CanPlay(const char* soundName, const char* groupName) const
{
    return m_player && (m_player->FindSound(soundName, groupName) || m_player->SoundExists(soundName));
}

void KdSoundPlayed::StopNow()
{
    LeaveState();
    m_fade.Stop();
}

void KdSoundPlayed::Update()
{
    if (m_paused)
        return;
    UpdateState();
    // The timer moves first so that the fade sees this frame's time. While paused neither runs,
    // and a fade holds its value.
    m_fade.AdvanceTimer();
    m_fade.UpdateState();
}

void KdSoundPlayed::SetPaused(bool paused)
{
    m_paused = paused;
    if (m_sound)
        m_sound->SetPaused(paused);
}

void KdSoundPlayed::FadeTo(float target, bool fromZero, float duration)
{
    if (!IsPlaying() || !m_sound)
        return;
    if (fromZero) {
        // Set before the fade starts, because OnEnter takes its starting value from m_fadeVolume.
        m_fadeVolume = 0.0f;
        ApplyVolume();
    }
    m_fade.Start(target, duration);
}

void KdSoundPlayed::FadeTo(float target, float duration)
{
    FadeTo(target, false, duration);
}

void KdSoundPlayed::ApplyVolume()
{
    if (!m_sound || !m_player)
        return;
    // Player volume 0.8, fade 0.5 and balance 0.5 give 0.8 * (0.5 * 0.5) = 0.2.
    m_sound->SetVolume(m_player->GetVolume() * (m_fadeVolume * GetBalance()));
}

float KdSoundPlayed::GetProgress() const
{
    return m_sound ? m_sound->GetProgress() : 0.0f;
}

float KdSoundPlayed::GetBalance() const
{
    if (KdSoundManager* manager = KdSoundManager::GetInstance())
        return manager->GetBalance(m_player ? m_player->GetName() : "", m_requestedSound);
    return m_requestedSound[0] ? 1.0f : 0.5f;
}

void KdSoundPlayed::OnPlayEnter()
{
    // A sound already loaded in the group is borrowed and stays loaded after the play. One loaded
    // here, as a stream, is released by OnPlayExit.
    m_sound = m_player ? m_player->FindSound(m_requestedSound, m_requestedGroup) : nullptr;
    m_borrowed = m_sound != nullptr;
    if (!m_sound && m_player)
        m_sound = m_player->LoadSound(m_player->GetName(), m_requestedSound, m_requestedGroup, true);
    CopyName(m_currentSound, sizeof m_currentSound, m_requestedSound);
    CopyName(m_currentGroup, sizeof m_currentGroup, m_requestedGroup);
    if (m_sound)
        m_sound->Play(m_loop);
    // A sound that could not be loaded or started leaves the play state: it
    // would never end.
    if (!m_sound || m_sound->IsStopped()) {
        LeaveState();
        return;
    }
    // Each new sound starts at full fade volume, whatever an earlier fade left behind.
    m_fadeVolume = 1.0f;
    ApplyVolume();
}

void KdSoundPlayed::OnPlayUpdate()
{
    // A looping play is not finished here; it lasts until it is stopped or replaced.
    if ((!m_sound || m_sound->IsStopped()) && !m_loop)
        Finish();
}

void KdSoundPlayed::OnPlayExit()
{
    KdSound* sound = m_sound;
    // Cleared before Stop, so that anything reaching this record during the call finds no sound.
    m_sound = nullptr;
    if (sound) {
        sound->Stop();
        if (!m_borrowed && m_player)
            m_player->ReleaseSound(m_currentSound, m_currentGroup);
    }
    // The names are cleared last because ReleaseSound looks the sound up by them.
    m_currentSound[0] = '\0';
    m_currentGroup[0] = '\0';
}
