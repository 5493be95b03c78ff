// The ambience sound-effect player (player 3 of the game's mix): a multiple
// player driven by the feature table "AmbienceSFX". It loads the effects of
// one ambience set (a place), starts the effects that fit the current part of
// the place, cross-fades from one part to another, and plays each effect
// again and again: an effect's record waits its period, draws its chance and
// plays, then waits again after every end.
//
// Table rows: set name, effect name (the sound is "<set>_<effect>", the set
// being the sub-folder), period in seconds (negative: never started by the
// set, only played by name) and chance in percent.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdSoundPlayed.h"
#include "framework/media/KdSoundPlayerMultiple.h"

class KdDictionary;
class CSoundPlayerAmbienceSFX;

// A recurring effect: Start and the end of its sound both enter the wait
// state; when the wait runs out the chance is drawn, and the effect plays or
// waits again. No "OnSoundFinished" is raised for it.
class CSoundPlayedAmbienceSFX : public KdSoundPlayed {
public:
    CSoundPlayedAmbienceSFX();

    // Period in seconds, chance in percent: the effect plays when a draw of
    // 0..99 is below the chance (0 never plays, 100 always does).
    void Setup(float period, float chance);
    void Start() override;
    void Finish() override;

    bool IsWaiting() const { return GetState() == &m_waitState; }
    float GetChance() const { return m_chance; }
    // Milliseconds left before the next draw.
    float GetTimeLeft() const { return m_timer.GetValue(); }

private:
    void OnWaitEnter();
    void OnWaitUpdate();
    void OnWaitExit();

    KdState m_waitState;
    KdTimer m_timer;
    float m_chance = 0.0f;
};

// The cross-fade from the playing part to another: the records fade out over
// half the duration and are stopped, then the new part starts and fades in
// over the other half.
class CSoundAmbienceCrossFade : public KdStateGraph {
public:
    static constexpr int32_t kPartSize = 128;

    explicit CSoundAmbienceCrossFade(CSoundPlayerAmbienceSFX* player);

    void Start(const char* part, float duration);
    // Leaving a fade-out stops every record; nothing new starts.
    void Cancel() { LeaveState(); }
    bool IsRunning() const { return !IsIdle(); }
    const char* GetPart() const { return m_part; }

private:
    void OnFadeOutEnter();
    void OnFadeOutUpdate();
    void OnFadeOutExit();
    void OnFadeInEnter();
    void OnFadeInUpdate();
    void OnFadeInExit();

    KdState m_fadeOut;
    KdState m_fadeIn;
    char m_part[kPartSize];
    float m_duration = 0.0f;
    CSoundPlayerAmbienceSFX* m_player;
};

class CSoundPlayerAmbienceSFX : public CSoundPlayerMultipleQORV {
public:
    static constexpr int32_t kNameSize = 128;
    static constexpr int32_t kAmbiencePoolSize = 16;

    CSoundPlayerAmbienceSFX();
    ~CSoundPlayerAmbienceSFX() override;

    // The 16 recurring records shared by the ambience players (made and
    // deleted by the game's sound manager, around the players' lives).
    static void CreateAmbiencePool();
    static void DeleteAmbiencePool();
    // Records of the ambience pool in use.
    static int32_t GetAmbiencePoolCount();
    // The pool's record of that index (for tests), null outside the pool.
    static CSoundPlayedAmbienceSFX* GetAmbienceRecord(int32_t index);

    // The table "AmbienceSFX" of the folder "Feature"; unloading it unloads
    // the loaded set first.
    void LoadTable();
    void UnloadTable();
    // Loads (streamed) every effect of the set into the default group; a row
    // whose sound is missing is skipped.
    void LoadAmbience(const char* setName);
    void UnloadAmbience();
    // Only remembers the part.
    void SetWantedPart(const char* part);
    // Plays the wanted part, or only resumes when it is already playing.
    void PlayWantedPart();
    // Starts every recurring effect of the loaded set that fits the part:
    // an effect name without "_" fits every part, another fits the parts
    // its name contains.
    void PlayPart(const char* part);
    // The part becomes the wanted one, brought in over the duration (ms).
    void CrossFadeTo(const char* part, float duration);
    void CancelCrossFade();
    bool IsCrossFading() const { return m_crossFade.IsRunning(); }

    // On the default group, where every record of this player is.
    void PauseAll(bool paused);
    bool IsPaused() const;
    bool IsFading() const;
    void SetFadeVolumeAll(float volume);

    const char* GetLoadedSet() const { return m_loadedSet; }
    const char* GetWantedPart() const { return m_wantedPart; }
    const char* GetPlayingPart() const { return m_playingPart; }
    KdDictionary* GetTable() const { return m_table; }
    // Uses a table made elsewhere, which the caller keeps alive while it is
    // set (LoadTable's own goes back to the dictionary manager when unloaded).
    void SetTable(KdDictionary* table);

    KdSoundPlayed* AllocPlayed(const char* soundName) override;
    void FreePlayed(KdSoundPlayed* played) override;
    // Cancels the cross-fade, stops every record and forgets the playing part.
    void StopAll() override;
    void FadeTo(float target, bool fromZero, float duration) override;
    void FadeTo(float target, float duration) override;
    void Update() override;

private:
    friend class CSoundAmbienceCrossFade;

    // The table row of an effect: its set, effect, period and chance; false
    // for a row that cannot be an effect (its name would not fit).
    struct Row {
        const char* set;
        const char* effect;
        char sound[KdSoundPlayed::kNameSize];
        float period;
        float chance;
    };
    bool ReadRow(int32_t row, Row& out) const;
    // Stops and releases every record, leaving the cross-fade alone.
    void StopRecords();

    KdDictionary* m_table = nullptr;
    bool m_ownsTable = false;
    char m_loadedSet[kNameSize];
    char m_wantedPart[kNameSize];
    char m_playingPart[kNameSize];
    CSoundAmbienceCrossFade m_crossFade;
};
