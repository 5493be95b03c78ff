// Speaks one line of a component's dialogue block: plays the line's voice on
// the voice player, has the speaker talk (through the character manager, or
// on the dialogue stage while the component runs under the mini-game
// player), and after the voice waits the line's delay before the line counts
// as done. Dialogue components and question pages embed one each and drive
// it line by line.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class CComponent;
class CComponentParamIn;

class CTalkComponent : public KdStateGraph {
public:
    static constexpr int32_t kPoseSize = 128;
    // The voice player: player 0 of the sound manager.
    static constexpr int32_t kVoicePlayer = 0;

    CTalkComponent();
    ~CTalkComponent();
    CTalkComponent(const CTalkComponent&) = delete;
    CTalkComponent& operator=(const CTalkComponent&) = delete;

    // Starts the line of the component's step: with speakerChanged the
    // speaker's current pose is taken again as the one it returns to. A
    // block without lines leaves the talk idle.
    void Begin(CComponent* component, int32_t line, bool speakerChanged);
    void Update() { UpdateState(); }
    // Stops voice and delay, restores the speaker's pose and forgets the line.
    void End();
    // The voice was started and its voice and delay are over. A line whose
    // voice did not start never gets there: its owner ends it (validation).
    bool IsVoiceDone() const { return m_started && !m_playing; }
    bool IsPlaying() const { return m_playing; }
    bool IsStarted() const { return m_started; }
    // 0 to 1 through the current voice while playing; 0 otherwise.
    float GetVoiceProgress() const;
    // The line's "Delay" in ms, or the default delay when the line has none.
    float GetLineDelay() const;
    // Poses the stage for a line of a question page without voice (only
    // under the mini-game player).
    void PoseLine(CComponent* page, int32_t line);
    const char* GetBasePose() const { return m_basePose; }
    int32_t GetCharacterSlot() const { return m_characterSlot; }

    // "TalkComponent_DefaultDelay" (seconds, default 0) in ms, read at the
    // application's load; a value that is no finite number reads as 0.
    static void LoadSettings();
    static void UnloadSettings() {}
    static float GetDefaultDelay() { return s_defaultDelay; }
    static void SetDefaultDelay(float milliseconds) { s_defaultDelay = milliseconds; }

private:
    void TalkingEnter();
    void TalkingUpdate();
    void TalkingExit();
    void DelayEnter();
    void DelayUpdate();
    void DelayExit();
    void StopTalking();
    bool IsOnStage() const;
    // The line's camera profile made current on the stage: true when the
    // stage's camera changed (also when the line has no profile).
    bool SelectStageCamera(const char* cameraProfile) const;
    void Reset();

    KdState m_talkingState;
    KdState m_delayState;
    bool m_playing = false;
    bool m_started = false;
    int32_t m_characterSlot = -1;
    char m_basePose[kPoseSize] = {};
    CComponent* m_component = nullptr;
    const char* m_characterId = nullptr;
    const char* m_talkerMood = nullptr;
    const char* m_listenerMood = nullptr;
    int32_t m_line = -1;
    bool m_speakerChanged = false;
    CComponentParamIn* m_paramIn = nullptr;
    KdTimer m_delayTimer;

    static inline float s_defaultDelay = 0.0f;
};
