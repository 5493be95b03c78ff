// A player of one sound at a time (music, ambience, voice): it plays the
// sound a screen wants and cross-fades from one sound to the next with two
// played-sound slots. Its sounds live in the default group.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/media/KdSoundPlayer.h"

class CContext;
class KdSoundPlayed;
class KdSoundPlayerOne;

// The cross-fade of a one-sound player: the current slot fades out while the
// partner slot brings the new sound in; then the slots swap roles.
class KdSoundCrossFade : public KdStateGraph {
public:
    static constexpr int32_t kNameSize = 128;

    explicit KdSoundCrossFade(KdSoundPlayerOne* player);

    void Start(const char* soundName, float duration);
    // Leaving the state completes the swap at once.
    void Cancel() { LeaveState(); }
    bool IsRunning() const { return !IsIdle(); }

private:
    void OnEnter();
    void OnUpdate();
    void OnExit();

    KdState m_state;
    char m_soundName[kNameSize];
    float m_duration = 0.0f;
    KdSoundPlayerOne* m_player;
};

class KdSoundPlayerOne : public KdSoundPlayer {
public:
    static constexpr int32_t kWantedSize = 128;

    KdSoundPlayerOne();
    ~KdSoundPlayerOne() override;

    using KdSoundPlayer::LoadSound;
    using KdSoundPlayer::UnloadSound;
    // The default group's sound, loaded when it exists.
    virtual KdSound* LoadSound(const char* soundName, bool is3D, bool stream);
    virtual void UnloadSound(const char* soundName);

    void SetLoop(bool loop) { m_loop = loop; }
    bool GetLoop() const { return m_loop; }
    // Only remembers the name (at most 127 characters).
    void SetWantedSound(const char* soundName);
    const char* GetWantedSound() const { return m_wanted; }
    // Plays the wanted sound, or only resumes when it is already the current one.
    void PlayWanted();
    // Cancels a cross-fade and plays the sound on the current slot; a paused
    // player is resumed when the play succeeds (so the sound it already had,
    // paused, goes on where it stood instead of restarting).
    bool Play(const char* soundName);
    // The wanted sound becomes the name, brought in over the duration (-1:
    // the fade time).
    void CrossFadeTo(const char* soundName, float duration);
    void CancelCrossFade();
    bool IsCrossFading() const { return m_crossFade.IsRunning(); }
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused; }
    // The current slot's fade volume, applied at once.
    void SetSoundVolume(float volume);
    const char* GetCurrentSoundName() const;
    bool IsPlaying() const;
    bool IsFading() const;
    float GetProgress() const;

    CContext* GetOwner() const { return m_owner; }
    void SetOwner(CContext* owner) { m_owner = owner; }
    // Pauses or resumes only for the owning context.
    bool PauseForOwner(const CContext* context, bool paused);

    void StopAll() override;
    void FadeTo(float target, bool fromZero, float duration) override;
    void FadeTo(float target, float duration) override;
    void SetVolume(float volume) override;
    void SetMute(bool mute) override;
    void Update() override;

    KdSoundPlayed* GetCurrentSlot() const { return m_current; }
    KdSoundPlayed* GetPartnerSlot() const { return m_partner; }

protected:
    void StopPlaysOf(const char* groupName, const KdSound* sound) override;

private:
    friend class KdSoundCrossFade;

    char m_wanted[kWantedSize];
    bool m_paused = false;
    KdSoundPlayed* m_current;
    KdSoundPlayed* m_partner;
    bool m_loop = false;
    KdSoundCrossFade m_crossFade;
    CContext* m_owner = nullptr;
};
