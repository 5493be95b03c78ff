// The context in which the player plays a mini-game scene over the blurred
// picture of the world: the scene "<mini-game name without its first three
// characters>" explored with the selector, seen through the mini-game
// camera, driven by the mini-game's scripts. It alternates between the
// observation and manipulation modes as the scripts ask (SetNextMode),
// counts the mini-game's chrono, keeps the button hints of its three guide
// groups ("Main", "Observation", "Manipulation"), and hands its life to the
// scripts through "OnLoad", "OnBegin", "OnIntro", "OnExtro", "OnEnd",
// "OnUnload" and "OnNextContext" (each with "MiniGameInteraction" and the
// mini-game's name). After the fade-out it shows the result screen or
// unloads; a replay from the result starts again at the fade-in without
// loading again.
//
// The load and unload callbacks only load and release the scene (on the
// loading thread when thread loading is on); the script events, the camera
// node, the items' and globals' reset and the context commands are the main
// thread's, from OnLoaded, UnloadEnter and OnUnloaded.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"
#include "framework/core/KdTimer.h"
#include "framework/media/QORVSoundManagerHost.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/common/minigame/CMiniGameCamera.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/minigame/CMiniGameInteractionModes.h"

class CGuideGroupParam;
class KdLSVirtualMachineQORV;

class CMiniGameInteraction : public KdSingleton<CMiniGameInteraction>,
                             public CSceneInteractionArena,
                             public CMiniGame,
                             public QORVSoundMiniGameScreen {
public:
    static constexpr const char* kName = "MiniGameInteraction";
    // Mode ids hold at most 127 characters; a longer one is cut.
    static constexpr int32_t kModeIdSize = 128;
    // The chrono stops at 99 minutes.
    static constexpr float kChronoDuration = 5940000.0f;
    static constexpr float kSoundVolume = 0.3f;
    // The mini-game's scene is its name without this many characters ("MG_").
    static constexpr int32_t kScenePrefixLength = 3;
    enum Mode : int32_t { kModeNone = -1, kModeObservation = 0, kModeManipulation = 1 };
    enum PlayerMode : int32_t { kPlayerGameplay = 0, kPlayerNoGameplay = 1 };
    // The commands and guide commands of the hints.
    static constexpr int32_t kCommandSelectorMagnify = 3;
    static constexpr int32_t kCommandSelectorUV = 4;
    static constexpr int32_t kGuideSelectorControl = 29;
    static constexpr int32_t kGuideCameraControl = 32;
    static constexpr int32_t kGestureLeftRight = 4;
    static constexpr int32_t kGestureUpDown = 5;
    static constexpr int32_t kGestureAll = 10;

    // The explanation context that moves under the mini-game while it plays;
    // filled by the library that owns it. Unfilled, none moves.
    using ExplanationHook = CContext* (*)();

    // Named, a child of the context manager, with a sound group of its name
    // on the effects' player, the camera, the chrono and the three guide
    // groups (disabled).
    CMiniGameInteraction();
    ~CMiniGameInteraction() override;

    // ---- the context ----
    CContextRole GetContextRole() const override { return CContextRole_MiniGameInteraction; }
    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_MiniGameInteraction;
    }
    // Events go to the globals named like the mini-game (then "mgiCommon").
    const char* GetEventRoutingName() const override { return GetMiniGameName(); }
    // The states, the arena; while running the camera (with the focus) and,
    // unless finishing, the chrono.
    void Update() override;
    // While running the world's backdrop; then the arena.
    void Render() override;
    void Activate(bool on) override;
    // Gives up, then finishes from here.
    void FinishFromHere() override;
    void OnLoaded() override;
    void OnFadedIn() override;
    void Close() override;
    // Result or Unload by the player mode.
    void EnterUnloadState() override;
    void OnUnloaded() override;
    void PauseSounds() override;
    void LoadExit() override;
    void FadeInEnter() override;
    void FadeOutEnter() override;
    void UnloadEnter() override;
    void PauseScene(bool on) override;
    // The scene interaction's answer, and no mode change wanted.
    bool CanInteract(bool requireIdle) override;
    // The shortcut check's pause.
    bool CanInteractWith(bool argument) override { return LaunchPause(argument); }
    bool IsUVLampAvailable() override { return CMiniGame::IsUVLampAvailable(); }

    // ---- the sound manager's view ----
    const char* GetMiniGameContextName() const override { return kName; }
    bool IsMiniGameFinishWanted() const override { return IsFinishedWanted(); }

    // ---- its own ----
    // Opens the pause screen over the mini-game; true when it opened.
    bool LaunchPause(bool argument);
    // The wanted name, the scenario asked to finish when it is on the stack,
    // and the start posted after the top context to chain after. False
    // (logged) when the start cannot be posted.
    bool Play(const char* miniGameName);
    // Refused (false) while a change is wanted, and for a mode other than
    // observation and manipulation (logged); else the next mode, camera and
    // mode id, and a change is wanted.
    bool SetNextMode(int32_t mode, const char* cameraName, const char* modeId);
    // 0 "Observation", 1 "Manipulation", -1 any other name.
    static int32_t ParseMode(const char* name);
    // The mini-game's own cancel: not with the no-cancel column or
    // cancelAvailable clear; offered in observation, in manipulation only
    // without the back, never between modes.
    bool CanCancel() const;
    bool CanShowHelp() const;
    // Finishing or a change wanted, idle and enabled, on top.
    bool IsChangeModeReady();
    // A cheat win is marked won; Leave when replaying or exiting, else Extro.
    void Finish();
    // The common input step of the states: the shortcut check, then the
    // mini-game's cheat, help and cancel input.
    void UpdateInput();

    // ---- the guide ----
    void BuildMainGroup(bool unbuildFirst);
    void BuildObservationGroup();
    void RebuildGuides();
    void ClearGuides();
    void SetCancelHintSelected(bool selected);
    CGuideGroupParam* GetMainGroup() const { return m_mainGroup; }
    CGuideGroupParam* GetObservationGroup() const { return m_observationGroup; }
    CGuideGroupParam* GetManipulationGroup() const { return m_manipulationGroup; }

    // ---- the script's switches ----
    void SetPauseAmbienceSound(bool paused);
    bool IsAmbiencePaused() const { return m_ambiencePaused; }
    void SetAutoBuildObservationGroup(bool flag) { m_autoBuildObservationGroup = flag; }
    void SetAutoBuildMainGroup(bool flag) { m_autoBuildMainGroup = flag; }
    bool IsAutoBuildObservationGroup() const { return m_autoBuildObservationGroup; }
    bool IsAutoBuildMainGroup() const { return m_autoBuildMainGroup; }
    void SetInformerHelpAvailable(bool flag) { m_informerHelpAvailable = flag; }
    void SetCancelAvailable(bool flag) { m_cancelAvailable = flag; }

    // ---- what the modes and tests read ----
    int32_t GetNextMode() const { return m_nextMode; }
    int32_t GetCurrentMode() const { return m_currentMode; }
    const char* GetNextModeId() const { return m_nextModeId.GetText(); }
    const char* GetCurrentModeId() const { return m_currentModeId.GetText(); }
    bool IsChangeModeWanted() const { return m_changeModeWanted; }
    int32_t GetChronoStart() const { return m_chronoStart; }
    const KdTimer& GetChrono() const { return m_chrono; }
    CMiniGameCamera& GetCamera() { return m_camera; }
    CMiniGameInteractionObservation& GetObservation() { return m_observation; }
    CMiniGameInteractionManipulation& GetManipulation() { return m_manipulation; }
    // The scene's name: the mini-game's name without its first three
    // characters; "" for a name of fewer than four.
    const char* GetSceneName() const;

    // The machine events go to: the one set, else the game area's.
    void SetGameMachine(KdLSVirtualMachineQORV* machine) { m_gameMachine = machine; }
    KdLSVirtualMachineQORV* GetGameMachine() const;
    // A mode event with the current mode id; continued through the scenario.
    void RaiseModeEvent(const char* eventName);
    // "OnManipulationBackRequest", without parameters; true when a trigger
    // took it (and ran at once).
    bool RaiseBackRequest();
    // The mode's run is over: the top child of the mini-game's own stack is
    // asked to finish first (false: wait); true when none is left.
    bool CloseRun();
    // Whether the user command was pressed this frame.
    virtual bool IsCommandPressed(int32_t command) const;

    bool IsIn(const KdState* state) const { return GetLoadedState() == state; }
    const KdState* GetIntroState() const { return &m_introState; }
    const KdState* GetObservationModeState() const { return &m_observationModeState; }
    const KdState* GetManipulationModeState() const { return &m_manipulationModeState; }
    const KdState* GetModeChangeState() const { return &m_modeChangeState; }
    const KdState* GetExtroState() const { return &m_extroState; }
    const KdState* GetResultState() const { return &m_resultState; }

    static void SetExplanationHook(ExplanationHook hook) { s_explanation = hook; }

    // The callbacks: load or release the scene, nothing else.
    static void OnLoadCallback(void* argument);
    static void OnUnloadCallback(void* argument);

private:
    void IntroEnter();
    void IntroUpdate();
    void IntroExit();
    void ObservationModeEnter();
    void ManipulationModeEnter();
    // Both mode states: the mode's machine, then the input or the next step.
    void ModeUpdate();
    void ObservationModeExit();
    void ModeChangeEnter();
    void ModeChangeUpdate();
    void ExtroEnter();
    void ExtroUpdate();
    void ResultEnter();
    void ResultUpdate();

    // Enters the state of the mode; false (the state kept) for none.
    bool EnterModeState(int32_t mode);
    // The context event with "MiniGameInteraction" and the mini-game's name.
    void RaiseContextEvent(const char* eventName, bool runNow);
    // The mini-game's "ItemGame" rows, its globals and the "mgiCommon" ones
    // back to their defaults; its global active.
    void ResetMiniGameState();
    void BindGuideGlobals();
    // The main and observation groups' alignment and anchor of construction.
    void RestoreGroupPlacement();
    int32_t GetDefaultSlotLayout(const CGuideGroupParam* group) const;

    KdState m_introState;
    KdState m_manipulationModeState;
    KdState m_modeChangeState;
    KdState m_observationModeState;
    KdState m_extroState;
    KdState m_resultState;
    CMiniGameInteractionObservation m_observation;
    CMiniGameInteractionManipulation m_manipulation;
    CMiniGameCamera m_camera;
    int32_t m_nextMode = kModeNone;
    int32_t m_currentMode = kModeNone;
    KdStringStatic<kModeIdSize> m_nextModeId;
    KdStringStatic<kModeIdSize> m_currentModeId;
    KdTimer m_chrono;
    int32_t m_chronoStart = -1;
    bool m_ambiencePaused = false;
    bool m_changeModeWanted = false;
    bool m_informerHelpAvailable = true;
    bool m_cancelAvailable = false;
    CGuideGroupParam* m_mainGroup = nullptr;
    CGuideGroupParam* m_observationGroup = nullptr;
    CGuideGroupParam* m_manipulationGroup = nullptr;
    bool m_autoBuildObservationGroup = true;
    bool m_autoBuildMainGroup = true;
    // The scene of the mini-game was loaded (a refused load stops the context).
    bool m_sceneRefused = false;
    bool m_backdropHeld = false;
    CContext* m_explanation = nullptr;
    KdLSVirtualMachineQORV* m_gameMachine = nullptr;

    static inline ExplanationHook s_explanation = nullptr;
};
