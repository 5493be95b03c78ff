/*
 * Plays many named sounds at once for one player, each held by a played record in one of a fixed
 * array of slots. Play reuses the record that already has the sound and group, or takes one from
 * the pool shared by the players and puts it in the lowest free slot. Update advances the records
 * and gives idle ones back through ReleaseSlot, which the stop methods use too. m_highestSlot
 * bounds some of the scans, so no occupied slot may lie above it. The shared pool has to exist
 * before Play can fill a slot.
 */
#include "framework/media/KdSoundPlayerMultiple.h"

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSoundPlayed.h"

#include <cstring>

namespace {

// The players keep plain pointers into this pool in their slots. While it is null, AllocPlayed
// yields null.
KdAllocationPool<KdSoundPlayed>* g_playedPool = nullptr;

// Null and empty names count as equal, so a null group name addresses the default group.
bool SameName(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

} // namespace

KdSoundPlayerMultiple::KdSoundPlayerMultiple() = default;

KdSoundPlayerMultiple::~KdSoundPlayerMultiple()
{
    // Records still in slots belong to the shared pool; once that is gone,
    // so are they.
    if (g_playedPool)
        StopAll();
}

void KdSoundPlayerMultiple::CreatePlayedPool(int32_t size)
{
    // The old pool goes first and its records with it, so the players' slots must be empty by now.
    DeletePlayedPool();
    g_playedPool = new KdAllocationPool<KdSoundPlayed>(size > 0 ? uint32_t(size) : 0u, "KdSoundPlayed");
}

void KdSoundPlayerMultiple::DeletePlayedPool()
{
    delete g_playedPool;
    // The null tells a player destroyed later to leave the pointers in its slots alone.
    g_playedPool = nullptr;
}

KdSoundPlayed* KdSoundPlayerMultiple::AllocPlayed(const char*)
{
    return g_playedPool ? g_playedPool->Allocate() : nullptr;
}

void KdSoundPlayerMultiple::FreePlayed(KdSoundPlayed* played)
{
    if (!played)
        return;
    // Stopped and reset before it goes back, because another player may be the next to take it.
    played->StopNow();
    played->Reset();
    if (g_playedPool)
        g_playedPool->Free(played);
}

KdSoundPlayed* KdSoundPlayerMultiple::GetSlot(int32_t index) const
{
    return index >= 0 && index < kSlotCount ? m_slots[index] : nullptr;
}

bool KdSoundPlayerMultiple::InGroup(const KdSoundPlayed* played, const char* groupName) const
{
    return played && SameName(played->GetCurrentGroupName(), groupName);
}

KdSoundPlayed* KdSoundPlayerMultiple::Find(const char* soundName, const char* groupName) const
{
    for (KdSoundPlayed* played : m_slots) {
        // InGroup is false for an empty slot, so it has to come before the sound name is read from
        // the record.
        if (InGroup(played, groupName) && SameName(played->GetCurrentSoundName(), soundName))
            return played;
    }
    return nullptr;
}

KdSoundPlayed* KdSoundPlayerMultiple::Play(const char* soundName, bool loop, const char* groupName)
{
    KdSoundPlayed* played = Find(soundName, groupName);
    if (!played) {
        // With slots 0, 1 and 3 taken the search stops at 2 and m_highestSlot stays 3. With all 32
        // taken it ends at kSlotCount, and no record is allocated.
        int32_t slot = 0;
        while (slot < kSlotCount && m_slots[slot])
            ++slot;
        if (slot == kSlotCount) {
            KdLog::Printf("KdSoundPlayerMultiple::Play: \"%s\": every slot of \"%s\" is in use\n",
                          soundName ? soundName : "", GetName());
            return nullptr;
        }
        played = AllocPlayed(soundName);
        if (!played) {
            KdLog::Printf("KdSoundPlayerMultiple::Play: \"%s\": no played record is free\n",
                          soundName ? soundName : "");
            return nullptr;
        }
        played->Reset();
        m_slots[slot] = played;
        if (slot > m_highestSlot)
            m_highestSlot = slot;
    }
    played->SetPlayer(this);
    // A record that did not play stays in its slot until the next Update.
    return played->Play(soundName, loop, groupName) ? played : nullptr;
}

KdSoundPlayed* KdSoundPlayerMultiple::PlayOnce(const char* soundName, bool loop, const char* groupName)
{
    KdSoundPlayed* played = Find(soundName, groupName);
    if (!played)
        return Play(soundName, loop, groupName);
    // Unlike Play, this leaves a sound that is playing alone. A record that is present but not
    // playing starts again in its own slot, with the player that Play set on it.
    if (played->IsPlaying())
        return played;
    return played->Play(soundName, loop, groupName) ? played : nullptr;
}

void KdSoundPlayerMultiple::Stop(const char* soundName, const char* groupName)
{
    for (int32_t i = 0; i <= m_highestSlot; ++i) {
        KdSoundPlayed* played = m_slots[i];
        if (InGroup(played, groupName) && SameName(played->GetCurrentSoundName(), soundName)) {
            played->StopNow();
            ReleaseSlot(i);
            // Play reuses a matching record instead of adding a second, so the search ends at the
            // first match.
            return;
        }
    }
}

void KdSoundPlayerMultiple::StopGroup(const char* groupName)
{
    // ReleaseSlot may lower m_highestSlot while the loop runs. The slots that drop out of the
    // range are empty, so none is missed.
    for (int32_t i = 0; i <= m_highestSlot && i < kSlotCount; ++i) {
        if (InGroup(m_slots[i], groupName)) {
            m_slots[i]->StopNow();
            ReleaseSlot(i);
        }
    }
}

void KdSoundPlayerMultiple::PauseGroup(const char* groupName, bool paused)
{
    for (KdSoundPlayed* played : m_slots) {
        if (InGroup(played, groupName))
            played->SetPaused(paused);
    }
}

void KdSoundPlayerMultiple::PauseSound(const char* soundName, bool paused, const char* groupName)
{
    if (KdSoundPlayed* played = Find(soundName, groupName))
        played->SetPaused(paused);
}

void KdSoundPlayerMultiple::SetSoundVolume(const char* soundName, const char* groupName, float volume)
{
    if (KdSoundPlayed* played = Find(soundName, groupName)) {
        played->SetFadeVolume(volume);
        played->ApplyVolume();
    }
}

float KdSoundPlayerMultiple::GetSoundVolume(const char* soundName, const char* groupName) const
{
    const KdSoundPlayed* played = Find(soundName, groupName);
    // A sound without a record reads 0, the same as one whose fade volume is 0.
    return played ? played->GetFadeVolume() : 0.0f;
}

void KdSoundPlayerMultiple::SetGroupFadeVolume(const char* groupName, float volume)
{
    for (KdSoundPlayed* played : m_slots) {
        if (InGroup(played, groupName))
            played->SetFadeVolume(volume);
    }
}

bool KdSoundPlayerMultiple::IsSoundPlaying(const char* soundName, const char* groupName) const
{
    for (const KdSoundPlayed* played : m_slots) {
        if (InGroup(played, groupName) && SameName(played->GetCurrentSoundName(), soundName) &&
            played->IsPlaying())
            return true;
    }
    return false;
}

bool KdSoundPlayerMultiple::IsGroupFading(const char* groupName) const
{
    for (const KdSoundPlayed* played : m_slots) {
        if (InGroup(played, groupName) && played->IsFading())
            return true;
    }
    return false;
}

bool KdSoundPlayerMultiple::IsGroupPaused(const char* groupName) const
{
    for (const KdSoundPlayed* played : m_slots) {
        if (InGroup(played, groupName) && played->IsPaused())
            return true;
    }
    return false;
}

void KdSoundPlayerMultiple::ReleaseSlot(int32_t index)
{
    if (index < 0 || index >= kSlotCount || !m_slots[index])
        return;
    KdSoundPlayed* played = m_slots[index];
    // Emptied before the record is freed, so the slot never points at a record already back in the
    // pool.
    m_slots[index] = nullptr;
    // Walks down past empty slots: releasing 5 while 0 and 2 are in use moves it from 5 to 2. It
    // stops at 0 even when slot 0 is empty, so it does not return to -1 once a slot has been used,
    // and scans must still test for null.
    while (m_highestSlot > 0 && !m_slots[m_highestSlot])
        --m_highestSlot;
    FreePlayed(played);
}

void KdSoundPlayerMultiple::StopAll()
{
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (m_slots[i]) {
            m_slots[i]->StopNow();
            ReleaseSlot(i);
        }
    }
}

void KdSoundPlayerMultiple::FadeTo(float target, bool fromZero, float duration)
{
    // Exactly -1 selects the player's fade time, resolved here so that the records get the actual
    // duration.
    const float time = duration == -1.0f ? GetFadeTime() : duration;
    for (KdSoundPlayed* played : m_slots) {
        if (played)
            played->FadeTo(target, fromZero, time);
    }
}

void KdSoundPlayerMultiple::FadeTo(float target, float duration)
{
    FadeTo(target, false, duration);
}

void KdSoundPlayerMultiple::SetVolume(float volume)
{
    // The base stores the new setting first, so that the records are re-applied against it and not
    // the old one.
    KdSoundPlayer::SetVolume(volume);
    for (KdSoundPlayed* played : m_slots) {
        if (played)
            played->ApplyVolume();
    }
}

void KdSoundPlayerMultiple::SetMute(bool mute)
{
    KdSoundPlayer::SetMute(mute);
    for (KdSoundPlayed* played : m_slots) {
        if (played)
            played->ApplyVolume();
    }
}

void KdSoundPlayerMultiple::Update()
{
    // Copied because ReleaseSlot can lower m_highestSlot during the loop.
    const int32_t highest = m_highestSlot;
    for (int32_t i = 0; i <= highest && i < kSlotCount; ++i) {
        KdSoundPlayed* played = m_slots[i];
        if (!played)
            continue;
        // A paused record is not advanced, but it still goes through the idle test below.
        if (!played->IsPaused())
            played->Update();
        // A record that waits to play again (an ambience effect) is still
        // in use; one whose play has ended is not.
        if (played->IsIdle())
            ReleaseSlot(i);
    }
}

void KdSoundPlayerMultiple::StopPlaysOf(const char* groupName, const KdSound* sound)
{
    for (int32_t i = 0; i < kSlotCount; ++i) {
        // The sound is matched by pointer, not by name. A null sound matches every record of the
        // group.
        if (InGroup(m_slots[i], groupName) && (!sound || m_slots[i]->GetSound() == sound)) {
            m_slots[i]->StopNow();
            ReleaseSlot(i);
        }
    }
}

bool CSoundPlayerMultipleQORV::PauseForOwner(const CContext* context, bool paused)
{
    if (context != m_owner)
        return false;
    PauseGroup("", paused);
    return true;
}
