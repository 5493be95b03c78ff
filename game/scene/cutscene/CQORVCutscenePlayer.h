// The game's cutscene context "QORVCutscenePlayer", which scripts start with
// "CutscenePlayer::PlaySimple" or "CutscenePlayer::PlayQTE". It loads the
// cutscene's timeline ("Cutscene/<name>/<name>.ZAVZ") and its scene (the
// mini-game table's column 9 for the cutscene's row, else "Cut_<name>"),
// preloads the sounds its events name, binds an actor to each name that has
// animations in the timeline, hands the sequences to the simple or the
// quick-time-event phase player, carries out the timeline's events (sounds,
// subtitles in the HUD "HCut", camera, visibility, rumble) and, as the
// mini-game the cutscene is, records its result and can show the result
// screen and play again.
//
// Threads: the load and unload callbacks, which run on the loading thread
// when thread loading is on, only load and release the timeline, the scene,
// the HUD and the phase player. Script events, script globals, the actor
// pools and the sound players' pools are the main thread's: they are dealt
// with in OnLoaded, before the unload starts, and in OnUnloaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/context/CContextLoaded.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdCutsceneTimeline.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayerHost.h"

class CHCut;
class CQORVPhasePlayer;
class CQORVPhasePlayerQTE;
class CQORVPhasePlayerSimple;
class CScene;
class KdLSVirtualMachineQORV;

class CQORVCutscenePlayer : public KdCutscenePlayer,
                            public KdSingleton<CQORVCutscenePlayer>,
                            public CMiniGame,
                            public CContextLoaded,
                            public CQORVPhasePlayerHost {
public:
    static constexpr const char* kName = "QORVCutscenePlayer";
    static constexpr const char* kTimelineFolder = "Cutscene";
    // The mini-game table's column that names a cutscene's own scene.
    static constexpr int32_t kSceneColumn = 9;
    static constexpr float kRumbleStrength = 0.7f;
    static constexpr float kRumbleMilliseconds = 200.0f;
    // Scene mode 0: the cutscene loads its own scene.
    enum SceneMode : int32_t { kSceneOwn = 0, kSceneNone = 1 };
    enum PhaseMode : int32_t { kPhaseSimple = 0, kPhaseQTE = 1 };
    // The timeline events the player carries out, in registration order.
    static const char* const EventMethods[];
    static const int32_t EventMethodCount;

    // Shows the mini-game result screen for the cutscene; filled by the
    // rewards at boot. False when no screen opened: the cutscene then goes
    // on as if it had closed.
    using ResultScreenHook = bool (*)(CQORVCutscenePlayer* player);

    CQORVCutscenePlayer();
    ~CQORVCutscenePlayer() override;

    // The boot's step: the player, both phase players, the event callbacks
    // and the two actor pools; DestroyAll undoes them in reverse order.
    static void CreateAll();
    static void DestroyAll();

    // Stores the modes and the cutscene's name, asks every context above the
    // game area to finish and posts the cutscene's start after the first of
    // them. False (logged) without a context manager, or a mode or name that
    // cannot play.
    bool Play(int32_t sceneMode, int32_t phaseMode, const char* name);
    // The sequence on the timeline, then on every actor.
    bool Play(const char* sequence) override;
    // Stores the play speed only; ApplySpeed applies it.
    void SetSpeed(float speed) override;
    // Effective speed = pause factor x play speed, to every actor and the timeline.
    void ApplySpeed();
    float GetPlaySpeed() const override { return m_playSpeed; }
    float GetPauseFactor() const { return m_pauseFactor; }
    float GetEffectiveSpeed() const { return m_pauseFactor * m_playSpeed; }
    CScene* GetScene() const { return m_scene; }
    CHCut* GetHud() const { return m_hud; }
    CQORVPhasePlayer* GetPhasePlayer() const { return m_phasePlayer; }
    CQORVPhasePlayerQTE* GetPhasePlayerQTE() const { return m_phaseQTE; }
    int32_t GetActorCount() const { return m_actorCount; }
    CQORVCutsceneActor* GetActor(int32_t index) const;
    int32_t GetSceneMode() const { return m_sceneMode; }
    int32_t GetPhaseMode() const { return m_phaseMode; }
    bool IsRumbleActive() const { return m_rumbleActive; }
    bool IsDevelopmentPaused() const { return m_developmentPause; }
    // The sounds the preload loaded, as "<player>:<name>".
    std::vector<std::string> GetPreloadedSounds() const;

    // The machine the cutscene's events and globals live on: the game
    // area's unless one was set (tests set their own).
    KdLSVirtualMachineQORV* GetScriptMachine() const;
    void SetScriptMachine(KdLSVirtualMachineQORV* machine) { m_machine = machine; }
    static void SetResultScreenHook(ResultScreenHook hook) { s_resultScreen = hook; }

    // ---- the context ----
    using CContext::HasFocus;
    void Update() override;
    void Render() override;
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    void Suspend(bool flag) override;
    bool AcceptsRequest(int32_t kind) const override;
    CContextRole GetContextRole() const override { return CContextRole_CutscenePlayer; }
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_CutscenePlayer; }
    const char* GetEventRoutingName() const override { return CMiniGame::GetMiniGameName(); }
    void OnLoaded() override;
    void OnFadedIn() override;
    void Close() override;
    void EnterUnloadState() override;
    void OnUnloaded() override;
    void PauseSounds() override;
    void LoadEnter() override;
    void LoadExit() override;
    void FadeInEnter() override;
    void UnloadEnter() override;
    void UnloadExit() override;
    bool IsRunning() const { return GetLoadedState() == &m_runningState; }
    bool IsInResult() const { return GetLoadedState() == &m_resultState; }

    // ---- what the phase players ask ----
    bool PlaySequence(const char* sequence) override { return Play(sequence); }
    bool IsSequencePlaying() const override { return IsPlaying(); }
    float GetSequenceTime() const override { return GetTime(); }
    float GetSequenceLength() const override { return GetLength(); }
    Zaviz::PDatabase* GetTimelineDatabase() const override;
    void SetPlaySpeed(float speed) override;
    bool HasFocus() const override { return CContext::HasFocus(true, 0, true); }
    const char* GetMiniGameName() const override { return CMiniGame::GetMiniGameName(); }
    void SetReplayWanted(bool wanted) override { CMiniGame::SetReplayWanted(wanted); }
    void RaiseScriptEvent(const char* event, const char* param1, const char* param2) override;

    // ---- the timeline's events ----
    void OnPlayRumble();
    void OnPlaySoundAmbience(const char* name);
    void OnPlaySoundBGM(const char* name, const char* loop);
    void OnPlaySoundSFX(const char* name);
    void OnPlaySoundGlobal(const char* name);
    void OnPlayDialog(const char* dialog);
    void OnStopDialog();
    void OnSetCamera(const char* camera);
    void OnSetVisible(const char* visible);

private:
    // A sound the preload loaded, and the player that holds it.
    struct PreloadedSound {
        int32_t player = 0;
        std::string name;
    };

    static void OnLoad(void* argument);
    static void OnUnload(void* argument);
    void RegisterEvents();
    void UnregisterEvents();

    void RunningUpdate();
    void RunningExit();
    void ResultEnter();
    void ResultUpdate();

    // The context runs and no loading thread is at work on what it plays.
    bool IsPlayable() const { return CContext::GetState() == kStateRunning && !IsLoading(); }
    // Pauses (true) or resumes the cutscene's sounds, the phase player and
    // the speeds.
    void SetCutscenePaused(bool paused);
    void StopRumble();
    void UpdateRumble();
    void UpdateDevelopmentPause();
    // The script global named after the cutscene, reset and activated again.
    void ResetScriptGlobal();
    // The name of the scene the cutscene loads.
    std::string FindSceneName() const;
    void PreloadSounds();
    void UnloadSounds();
    void ReleaseActors();

    KdCutsceneTimeline m_timeline;
    CQORVCutsceneActor* m_actors[CQORVCutsceneActors::kMaxActors] = {};
    int32_t m_actorCount = 0;
    CScene* m_scene = nullptr;
    CHCut* m_hud = nullptr;
    bool m_developmentPause = false;
    bool m_rumbleActive = false;
    KdTimer m_rumbleTimer;
    int32_t m_wantedSceneMode = kSceneNone;
    int32_t m_wantedPhaseMode = kPhaseSimple;
    int32_t m_sceneMode = kSceneNone;
    int32_t m_phaseMode = kPhaseSimple;
    CQORVPhasePlayer* m_phasePlayer = nullptr;
    CQORVPhasePlayerSimple* m_phaseSimple = nullptr;
    CQORVPhasePlayerQTE* m_phaseQTE = nullptr;
    float m_playSpeed = 1.0f;
    float m_pauseFactor = 1.0f;
    // Whether the load's timeline and scene are there; written by the
    // loading thread before it clears the loading flag.
    bool m_timelineLoaded = false;
    std::vector<PreloadedSound> m_sounds;
    // Set once the unload has raised its events and posted the stop.
    bool m_stopPosted = false;
    KdLSVirtualMachineQORV* m_machine = nullptr;

    KdState m_runningState;
    KdState m_resultState;

    static inline ResultScreenHook s_resultScreen = nullptr;
};
