// A player of up to 32 sounds at once (sound effects), each addressed by its
// sound name and group name. Its played records come from one pool of 32
// shared by every multiple player.
#pragma once

#include <cstdint>

#include "framework/media/KdSoundPlayer.h"

class CContext;
class KdSoundPlayed;

class KdSoundPlayerMultiple : public KdSoundPlayer {
public:
    static constexpr int32_t kSlotCount = 32;
    static constexpr int32_t kPlayedPoolSize = 32;

    KdSoundPlayerMultiple();
    ~KdSoundPlayerMultiple() override;

    // The shared pool of played records (made and deleted by the game's
    // sound manager, around the players' lives).
    static void CreatePlayedPool(int32_t size = kPlayedPoolSize);
    static void DeletePlayedPool();

    // A record from the shared pool, or null when it is exhausted.
    virtual KdSoundPlayed* AllocPlayed(const char* soundName);
    virtual void FreePlayed(KdSoundPlayed* played);

    KdSoundPlayed* Find(const char* soundName, const char* groupName) const;
    // Plays the sound in the group, again on the record that already has it,
    // else on a new record in the lowest free slot. Null when no slot or
    // record is free, or the sound could not be played.
    KdSoundPlayed* Play(const char* soundName, bool loop, const char* groupName);
    // Plays unless the sound is still in its play state.
    KdSoundPlayed* PlayOnce(const char* soundName, bool loop, const char* groupName);
    void Stop(const char* soundName, const char* groupName);
    void StopGroup(const char* groupName);
    void PauseGroup(const char* groupName, bool paused);
    void PauseSound(const char* soundName, bool paused, const char* groupName);
    void SetSoundVolume(const char* soundName, const char* groupName, float volume);
    float GetSoundVolume(const char* soundName, const char* groupName) const;
    // Sets the fade volumes without applying them.
    void SetGroupFadeVolume(const char* groupName, float volume);
    bool IsSoundPlaying(const char* soundName, const char* groupName) const;
    bool IsGroupFading(const char* groupName) const;
    bool IsGroupPaused(const char* groupName) const;
    // Empties the slot and gives its record back.
    void ReleaseSlot(int32_t index);

    void StopAll() override;
    void FadeTo(float target, bool fromZero, float duration) override;
    void FadeTo(float target, float duration) override;
    void SetVolume(float volume) override;
    void SetMute(bool mute) override;
    // Updates the records that are not paused and releases those that are
    // idle (their play has ended; a record waiting to play again is not).
    void Update() override;

    KdSoundPlayed* GetSlot(int32_t index) const;
    int32_t GetHighestUsedSlot() const { return m_highestSlot; }

protected:
    void StopPlaysOf(const char* groupName, const KdSound* sound) override;

private:
    bool InGroup(const KdSoundPlayed* played, const char* groupName) const;

    KdSoundPlayed* m_slots[kSlotCount] = {};
    int32_t m_highestSlot = -1;
};

// The game's multiple player, with the context that owns it.
class CSoundPlayerMultipleQORV : public KdSoundPlayerMultiple {
public:
    CContext* GetOwner() const { return m_owner; }
    void SetOwner(CContext* owner) { m_owner = owner; }
    // Pauses or resumes the default group, only for the owning context.
    bool PauseForOwner(const CContext* context, bool paused);

private:
    CContext* m_owner = nullptr;
};
