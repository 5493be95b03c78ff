// One sound being played by a player: a state machine that finds or loads
// its sound, starts it, notices its end, and runs a linear volume fade.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class KdSound;
class KdSoundPlayed;
class KdSoundPlayer;

// A linear fade of a played sound's fade volume, timed by the frame clock.
// It lands on its target when it ends; a fade of no length lands at once.
class KdSoundFade : public KdStateGraph {
public:
    explicit KdSoundFade(KdSoundPlayed* played);

    // Fades from the present fade volume to the target over the duration in
    // milliseconds; a running fade starts again from where it stands.
    void Start(float target, float duration);
    void Stop() { LeaveState(); }
    // Advances the timer by the frame's scaled step.
    void AdvanceTimer() { m_timer.Update(); }
    bool IsFading() const { return !IsIdle(); }
    float GetTarget() const { return m_target; }

private:
    void OnEnter();
    void OnUpdate();
    void OnExit();

    KdState m_state;
    KdSoundPlayed* m_played;
    float m_target = 0.0f;
    float m_start = 0.0f;
    float m_duration = 0.0f;
    KdTimer m_timer;
};

class KdSoundPlayed : public KdStateGraph, public KdAllocationPoolElement<KdSoundPlayed> {
public:
    static constexpr int32_t kNameSize = 64;

    KdSoundPlayed();
    // Stops (and releases a sound it loaded).
    virtual ~KdSoundPlayed();
    KdSoundPlayed(const KdSoundPlayed&) = delete;
    KdSoundPlayed& operator=(const KdSoundPlayed&) = delete;

    // Enters the play state (again: the sound restarts).
    virtual void Start();
    // A sound that does not loop has ended: tells the sound manager, then
    // leaves the play state.
    virtual void Finish();

    // Player and sound null, not paused, names empty, fade volume 1.
    void Reset();
    // The same sound while it is paused stays as it is (true). A sound that is
    // neither loaded in the group nor found as a file stops the record
    // (false); so does one that could not be loaded or started.
    bool Play(const char* soundName, bool loop, const char* groupName);
    bool CanPlay(const char* soundName, const char* groupName) const;
    void StopNow();
    // Nothing while paused; else the play state, then the fade.
    void Update();
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused; }
    bool IsPlaying() const { return GetState() == &m_playState; }
    bool IsFading() const { return m_fade.IsFading(); }
    // Ignored while no sound plays; fromZero sets and applies fade volume 0
    // first.
    void FadeTo(float target, bool fromZero, float duration);
    void FadeTo(float target, float duration);
    void SetFadeVolume(float volume) { m_fadeVolume = volume; }
    float GetFadeVolume() const { return m_fadeVolume; }
    // Channel volume = player volume x fade volume x balance (with a sound).
    void ApplyVolume();
    float GetProgress() const;
    float GetBalance() const;

    void SetPlayer(KdSoundPlayer* player) { m_player = player; }
    KdSoundPlayer* GetPlayer() const { return m_player; }
    KdSound* GetSound() const { return m_sound; }
    bool IsLooping() const { return m_loop; }
    bool IsBorrowed() const { return m_borrowed; }
    const char* GetRequestedSoundName() const { return m_requestedSound; }
    const char* GetCurrentSoundName() const { return m_currentSound; }
    const char* GetRequestedGroupName() const { return m_requestedGroup; }
    const char* GetCurrentGroupName() const { return m_currentGroup; }

private:
    void OnPlayEnter();
    void OnPlayUpdate();
    void OnPlayExit();

    KdState m_playState;
    KdSoundPlayer* m_player = nullptr;
    KdSound* m_sound = nullptr;
    bool m_loop = false;
    bool m_borrowed = false;
    float m_fadeVolume = 1.0f;
    bool m_paused = false;
    char m_requestedSound[kNameSize];
    char m_currentSound[kNameSize];
    char m_requestedGroup[kNameSize];
    char m_currentGroup[kNameSize];
    KdSoundFade m_fade;
};
