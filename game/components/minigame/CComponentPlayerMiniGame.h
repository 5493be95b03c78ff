// The mini-game component player: the loaded context that plays a dialogue
// mini-game, a step group of components (dialogues, multiple choices,
// carousels, profilers and their results) shown on the dialogue stage,
// framed by an optional intro and extro dialogue and followed by the
// mini-game's result screen. Its second use, the theme choice, asks which
// conversation theme to take up with an interlocutor and then plays that
// theme's mini-game ("mgd" and the theme id).
//
// Threads: the load and unload callbacks, which run on the loading thread
// when thread loading is on, only load and unload (the stage, the steps'
// pictures, the components' own parts). Everything that touches the script
// machine, the context tree or the component pools runs on the main thread:
// the own steps are made before the load starts, "OnLoad" is raised once the
// load is over (OnLoaded), "OnUnload" before the unload starts, and the
// own steps' return, the theme chain and "OnNextContext" follow once the
// unload is over (OnUnloaded).
#pragma once

#include <cstdint>

#include "app/context/CContextLoadedTransition.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/components/minigame/CMiniGameStepRunner.h"
#include "game/components/stage/IStageDialogSource.h"

class CGuideGroupParam;
class CStageComponentPlayer;

class CComponentPlayerMiniGame : public CContextLoadedTransition,
                                 public CMiniGame,
                                 public KdSingleton<CComponentPlayerMiniGame>,
                                 public IStageDialogSource,
                                 private CMiniGameStepRunner::Owner {
public:
    static constexpr int32_t kNameSize = 64;
    static constexpr int32_t kRoutingNameSize = 256;
    enum Mode : int32_t { kModeMain = 0, kModeTheme = 1 };
    enum OwnStep : int32_t { kOwnQuestion = 0, kOwnIntro = 1, kOwnExtro = 2, kOwnNone = 4 };
    // The theme question offers this many themes at most.
    static constexpr int32_t kMaxThemes = 3;
    static constexpr float kSoundVolume = 0.3f;
    static constexpr const char* kMainCharacter = "Kelm";
    static constexpr const char* kThemePrefix = "mgd";

    // The result screen of a mini-game, and the explanation context that
    // moves between the player and the context below it. Filled by the
    // libraries that own them; unfilled, the player goes without (logged).
    using ResultScreenHook = void (*)(const char* miniGameName);
    using ExplanationHook = CContext* (*)();

    // Named "ComponentPlayerMiniGame", a child of the context manager, with
    // a sound group of its name and the guide groups "Main" and
    // "ComponentAction" (both disabled).
    CComponentPlayerMiniGame();
    ~CComponentPlayerMiniGame() override;

    // ---- starts ----
    // Main use of the mini-game with those characters on that stage; starts nothing.
    void Prepare(const char* miniGameId, const char* mainCharacter, const char* interlocutor,
                 const char* stageId);
    // Prepare, the scenario asked to finish when it is on the stack, and the
    // player's start posted after the top context to chain after. False
    // (logged) when the start cannot be posted.
    bool Play(const char* miniGameId, const char* mainCharacter, const char* interlocutor,
              const char* stageId);
    // The theme choice with the interlocutor.
    bool PlayTheme(const char* interlocutor, const char* stageId);

    // ---- what the script and the stage read ----
    // The mini-game name in main use, "mgdThemeChoice<interlocutor>" in the
    // theme choice: the script global the player's events are for.
    const char* GetScriptGlobalName() const;
    int32_t GetMode() const { return m_mode; }
    int32_t GetRequestedMode() const { return m_requestedMode; }
    const char* GetCharacterName(int32_t slot) const;
    const char* GetStageId() const { return m_stageId.GetText(); }
    const char* GetDialogMachine() const { return m_dialogMachine.GetText(); }
    const char* GetDialogListener() const { return m_dialogListener.GetText(); }
    void SetDialogMachine(const char* name) { m_dialogMachine = name ? name : ""; }
    void SetDialogListener(const char* name) { m_dialogListener = name ? name : ""; }
    const char* GetChosenThemeBlock() const { return m_chosenTheme.GetText(); }
    int32_t GetOwnStepIndex() const { return m_ownStepIndex; }
    // "GetThemeIdFromMiniGameId": the id without "mgd"; "" for a shorter id.
    static const char* GetThemeIdFromMiniGameId(const char* miniGameId);
    // The player mode from a script's text: "Gameplay" 0, "NoGameplay" 1;
    // any other text plays as 0 (logged).
    void SetPlayerModeText(const char* text);
    CMiniGameStepRunner& GetRunner() { return m_runner; }
    const CMiniGameStepRunner& GetRunner() const { return m_runner; }

    // IStageDialogSource
    CStepComponentGroup* GetStepGroup() const override { return m_runner.GetGroup(); }
    CStepComponent* GetOwnStep(int32_t index) const override;
    CStepComponent* GetShownStep() const override;
    CStepComponent* GetFirstDialogStep() const override;
    const char* GetCurrentInterlocutor() const override { return m_currentCharacters[1].GetText(); }
    bool IsRunning() const override { return GetState() == kStateRunning; }

    // ---- the context ----
    void Update() override;
    void Render() override;
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    void Suspend(bool flag) override;
    CContextRole GetContextRole() const override { return CContextRole_MiniGamePlayer; }
    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_MiniGameComponentPlayer;
    }
    const char* GetEventRoutingName() const override { return GetScriptGlobalName(); }
    // Gives up the mini-game, then finishes from here.
    void FinishFromHere() override;
    void OnLoaded() override;
    void OnFadedIn() override;
    void Close() override;
    // Chooses what follows Close: the result screen or the unload.
    void EnterUnloadState() override;
    void OnUnloaded() override;
    void PauseSounds() override;
    void LoadEnter() override;
    void LoadExit() override;
    void FadeInEnter() override;
    void FadeOutEnter() override;
    void UnloadEnter() override;

    // Opens the pause screen when the player has the focus (true), or in the
    // theme choice lets Cancel finish it.
    bool CheckInterrupt();

    // The machine events are raised on (null: the game area's).
    void SetMachine(KdLSVirtualMachineQORV* machine) { m_machine = machine; }
    KdLSVirtualMachineQORV* GetMachine() const;
    void SetStage(CStageComponentPlayer* stage) { m_stage = stage; }
    CStageComponentPlayer* GetStage() const;

    static void SetResultScreenHook(ResultScreenHook hook) { s_resultScreen = hook; }
    static void SetExplanationHook(ExplanationHook hook) { s_explanation = hook; }
    // The 17 "ComponentPlayerMiniGame::" natives.
    static void RegisterNatives(KdLSVirtualMachineQORV* vm);

    static void OnLoadCallback(void* argument);
    static void OnUnloadCallback(void* argument);

    const KdState* GetQuestionState() const { return &m_questionState; }
    const KdState* GetIntroState() const { return &m_introState; }
    const KdState* GetRunState() const { return &m_runState; }
    const KdState* GetExtroState() const { return &m_extroState; }
    const KdState* GetResultState() const { return &m_resultState; }

private:
    // CMiniGameStepRunner::Owner
    CContext* GetRunnerContext() override { return this; }
    CGuideLayoutParam* GetRunnerGuideLayout() override { return GetGuideLayout(); }
    void SetRunnerGuideEnabled(bool enabled) override { SetGuideLayoutEnabled(enabled); }
    bool IsRunnerOnTop() const override { return IsOnTop(); }
    bool IsRunnerFinishing() const override { return IsFinishedWanted(); }
    const char* GetRunnerMiniGameName() const override { return GetScriptGlobalName(); }
    const char* GetRunnerInterlocutor() const override { return GetCurrentInterlocutor(); }
    KdLSVirtualMachineQORV* GetRunnerMachine() const override { return GetMachine(); }

    void BootMiniGame();
    void SetUpTheme();
    // Raises the event with ("ComponentPlayerMiniGame", the routing name) and
    // runs a matched trigger at once.
    void RaiseEvent(const char* eventName);
    void SetScriptGlobalActive(bool flag);
    void CreateOwnStep(int32_t index);
    void DestroyOwnStep(int32_t index);
    void DestroyOwnSteps();
    // "<interlocutor>_Theme_<suffix>".
    const char* MakeThemeDialogName(const char* suffix, char* out, uint32_t size) const;
    void PauseMedia(bool paused);
    void AfterSteps();
    CComponent* GetOwnComponent() const;

    // The own-step states share one pattern.
    void EnterOwnStep(int32_t index);
    void UpdateOwnStep();
    void ExitOwnStep();
    void QuestionEnter();
    void QuestionExit();
    void IntroEnter() { EnterOwnStep(kOwnIntro); }
    void ExtroEnter() { EnterOwnStep(kOwnExtro); }
    void RunEnter();
    void RunUpdate();
    void ResultEnter();
    void ResultUpdate();

    int32_t m_mode = kModeMain;
    int32_t m_requestedMode = kModeMain;
    CMiniGameStepRunner m_runner;
    KdStringStatic<kNameSize> m_requestedCharacters[2];
    KdStringStatic<kNameSize> m_currentCharacters[2];
    KdStringStatic<kNameSize> m_dialogMachine;
    KdStringStatic<kNameSize> m_dialogListener;
    KdStringStatic<kNameSize> m_stageId;
    KdStringStatic<kNameSize> m_chosenTheme;
    mutable KdStringStatic<kRoutingNameSize> m_routingName;
    CStepComponent* m_ownSteps[kOwnStepCount] = {};
    int32_t m_ownStepIndex = kOwnNone;
    CGuideGroupParam* m_mainGroup = nullptr;
    KdState m_questionState;
    KdState m_introState;
    KdState m_runState;
    KdState m_extroState;
    KdState m_resultState;
    // The unload's end has run its work (the theme chain, "OnNextContext").
    bool m_unloadDone = false;
    KdLSVirtualMachineQORV* m_machine = nullptr;
    CStageComponentPlayer* m_stage = nullptr;
    CContext* m_explanation = nullptr;

    static inline ResultScreenHook s_resultScreen = nullptr;
    static inline ExplanationHook s_explanation = nullptr;
};
