// The quick-time-event phase player: plays "Progress0", "Progress1", ... and,
// near the end of each, asks the player for a timed input (a button, a stick
// movement or a shake) shown by the HUD "HQuickTimeEvent". A correct input
// goes on with the next Progress sequence, a wrong or late one plays the
// matching "Fail" sequence and asks for a replay. While the input is awaited
// the cutscene slows down (bullet time). The last Progress sequence asks for
// nothing; the cutscene may end with it.
#pragma once

#include <cstdint>
#include <string>

#include "framework/core/KdTimer.h"
#include "framework/media/patterns/CInputPatternRef.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayer.h"

namespace Zaviz {
class PDatabase;
} // namespace Zaviz

class CHQuickTimeEvent;

class CQORVPhasePlayerQTE : public CQORVPhasePlayer, public KdStateGraph {
public:
    // The three input kinds, in the order of the references.
    enum InputKind : int32_t { kKindButton = 0, kKindTranslation, kKindSensorShake, kKindCount };
    static const char* const InputKindNames[kKindCount];

    // "Progress0" to "Progress31": a higher number is refused.
    static constexpr int32_t kMaxProgressSequences = 32;
    static constexpr float kDefaultInputTime = 1000.0f;
    static constexpr const char* kDefaultKind = "Button";
    static constexpr const char* kDefaultCommand = "Square";
    static constexpr const char* kDefaultActionMusic = "BGM_Action";
    static constexpr const char* kDefaultFailureMusic = "BGM_Crime";
    // Bullet time: the play speed starts at 0.5 and falls by 0.01 a frame to
    // 0.1; after the answer it climbs back by 0.01 a frame, then jumps to 1.
    static constexpr float kBulletSpeed = 0.5f;
    static constexpr float kBulletStep = 0.01f;
    static constexpr float kBulletFloor = 0.1f;
    // The lead time counts bullet-time frames of 1/30 s, 41 at most.
    static constexpr float kLeadFrame = 1.0f / 30.0f;
    static constexpr int32_t kLeadFrames = 41;
    // The shake pattern must last this long, in seconds.
    static constexpr float kShakeTimeRequired = 0.5f;

    explicit CQORVPhasePlayerQTE(CQORVPhasePlayerHost* host);
    ~CQORVPhasePlayerQTE() override;

    // The HUD, the last progress index of the timeline, the music defaults.
    void Load() override;
    void Unload() override;
    // The three references set to their kinds, progress 0, then Progress.
    void Start() override;
    void Stop() override;
    // The input timer, the HUD's animations, then the state.
    void Update() override;
    void Render() override;
    void SetPaused(bool paused) override;

    // The input time in milliseconds; false (logged, the time kept) for a
    // negative or not finite time.
    bool SetTime(float milliseconds);
    // A script's time t asks for (t x 3) seconds; refused as SetTime.
    bool SetScriptTime(float time);
    // A "QteButton" whose command is "Random" gets one of "QteButton1" to
    // "QteButton4" from the program's random numbers.
    void SetKind(const char* kind, const char* direction, const char* command);
    void SetMusic(const char* action, const char* failure);
    void SetBulletTime(bool enabled) { m_bulletTime = enabled; }

    // 1 the input asked was given, 0 another one was, -1 none yet.
    int32_t CheckInput() const;
    // The seconds of sequence time the input will take: its time, or with
    // bullet time the slowed frames counted at 30 a second.
    float GetLeadTime() const;
    // The highest number that follows "Progress" in the names of the
    // database's animations; -1 when none.
    static int32_t FindLastProgressIndex(Zaviz::PDatabase* database);
    // The index of the input kind for the input check: "QteButton" and the
    // default "Button" are the button kind; -1 for another name.
    static int32_t FindInputKind(const char* kind);

    bool IsInProgress() const { return GetState() == &m_progress; }
    bool IsInInput() const { return GetState() == &m_input; }
    bool IsInFail() const { return GetState() == &m_fail; }
    int32_t GetProgressIndex() const { return m_progressIndex; }
    int32_t GetLastProgressIndex() const { return m_lastProgressIndex; }
    const char* GetPhaseName() const { return m_phaseName.c_str(); }
    float GetInputTime() const { return m_inputTime; }
    const char* GetKind() const { return m_kind.c_str(); }
    const char* GetDirection() const { return m_direction.c_str(); }
    const char* GetCommand() const { return m_command.c_str(); }
    bool IsBulletTime() const { return m_bulletTime; }
    bool IsAnswered() const { return m_answered; }
    bool IsFailed() const { return m_failed; }
    const char* GetActionMusic() const { return m_actionMusic.c_str(); }
    const char* GetFailureMusic() const { return m_failureMusic.c_str(); }
    CHQuickTimeEvent* GetHud() const { return m_hud; }
    CInputPatternRef& GetReference(int32_t kind) { return m_references[kind]; }
    const KdTimer& GetInputTimer() const { return m_inputTimer; }

private:
    void ProgressEnter();
    void ProgressUpdate();
    void ProgressExit();
    void InputEnter();
    void InputUpdate();
    void InputExit();
    void FailEnter();
    void FailUpdate();
    void FailExit();

    // Names the phase, plays it with its sound effect and music, and raises
    // the phase's event; a sequence the timeline lacks ends the cutscene.
    void BeginPhase(const char* prefix, const char* event, const std::string& music, bool loopMusic);
    void SetPlaySpeed(float speed);
    void Answer(bool correct);

    KdState m_progress;
    KdState m_input;
    KdState m_fail;
    int32_t m_progressIndex = -1;
    int32_t m_lastProgressIndex = -1;
    std::string m_phaseName;
    bool m_bulletTime = false;
    float m_inputTime = kDefaultInputTime;
    std::string m_kind;
    std::string m_direction;
    std::string m_command;
    CInputPatternRefWin32 m_references[kKindCount];
    KdTimer m_inputTimer;
    CHQuickTimeEvent* m_hud = nullptr;
    bool m_answered = false;
    bool m_failed = false;
    std::string m_failureMusic;
    std::string m_actionMusic;
};
