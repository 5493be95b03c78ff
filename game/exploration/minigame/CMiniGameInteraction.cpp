#include "game/exploration/minigame/CMiniGameInteraction.h"

#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/CScenario.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/exploration/minigame/CMiniGameResult.h"
#include "game/exploration/selector/CSelector.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/scene/CScene.h"

namespace {

constexpr const char* kCommonGlobals = "mgiCommon";
constexpr const char* kGroupMain = "Main";
constexpr const char* kGroupObservation = "Observation";
constexpr const char* kGroupManipulation = "Manipulation";
// The placements the groups are made with (alignment, anchor) and come back to.
constexpr int32_t kMainAlignment = 3;
constexpr int32_t kMainAnchor = 0;
constexpr int32_t kObservationAlignment = 3;
constexpr int32_t kObservationAnchor = 4;
constexpr int32_t kManipulationAlignment = 0;
constexpr int32_t kManipulationAnchor = 5;
constexpr int32_t kCommandInformerHelp = 24;

KdSoundPlayerMultiple* EffectsPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

KdSoundPlayerOne* VoicePlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetVoicePlayer() : nullptr;
}

CIBackWorld* Backdrop()
{
    CWorldInteraction* world = CWorldInteraction::GetInstance();
    return world ? world->GetBackWorld() : nullptr;
}

void CopyModeText(KdString& out, const char* text, const char* what)
{
    const char* value = text ? text : "";
    if (std::strlen(value) >= size_t(CMiniGameInteraction::kModeIdSize))
        KdLog::Printf("CMiniGameInteraction: a %s of more than %d characters is cut\n", what,
                      CMiniGameInteraction::kModeIdSize - 1);
    out.Assign(value);
}

void DisableAndUnbuild(CGuideGroupParam* group)
{
    if (!group)
        return;
    group->SetEnabled(false);
    group->RemoveAllSlots();
}

} // namespace

CMiniGameInteraction::CMiniGameInteraction() : m_observation(*this), m_manipulation(*this)
{
    m_introState.Init(this, &CMiniGameInteraction::IntroEnter, &CMiniGameInteraction::IntroUpdate,
                      &CMiniGameInteraction::IntroExit);
    m_manipulationModeState.Init(this, &CMiniGameInteraction::ManipulationModeEnter,
                                 &CMiniGameInteraction::ModeUpdate, nullptr);
    m_modeChangeState.Init(this, &CMiniGameInteraction::ModeChangeEnter,
                           &CMiniGameInteraction::ModeChangeUpdate, nullptr);
    m_observationModeState.Init(this, &CMiniGameInteraction::ObservationModeEnter,
                                &CMiniGameInteraction::ModeUpdate,
                                &CMiniGameInteraction::ObservationModeExit);
    m_extroState.Init(this, &CMiniGameInteraction::ExtroEnter, &CMiniGameInteraction::ExtroUpdate, nullptr);
    m_resultState.Init(this, &CMiniGameInteraction::ResultEnter, &CMiniGameInteraction::ResultUpdate,
                       nullptr);
    CMiniGame::SetOwner(this);
    SetName(kName);
    m_chrono.SetCountDown(false);
    m_chrono.SetDuration(kChronoDuration);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->AddGroup(GetName());
    SetCallbackArgument(this);
    SetLoadCallbacks(&CMiniGameInteraction::OnLoadCallback, &CMiniGameInteraction::OnUnloadCallback);
    if (CGuideLayoutParam* layout = GetGuideLayout()) {
        layout->SetSceneContext(this);
        m_mainGroup = layout->AddGroup(kGroupMain, kMainAlignment, kMainAnchor, 0, nullptr);
        m_observationGroup =
            layout->AddGroup(kGroupObservation, kObservationAlignment, kObservationAnchor, 1, nullptr);
        m_manipulationGroup =
            layout->AddGroup(kGroupManipulation, kManipulationAlignment, kManipulationAnchor, 0, nullptr);
    }
    QORVSoundManager::SetMiniGameScreen(this);
}

CMiniGameInteraction::~CMiniGameInteraction()
{
    if (QORVSoundManager::GetMiniGameScreen() == this)
        QORVSoundManager::SetMiniGameScreen(nullptr);
    // A load or unload still running ends before the scene goes.
    WaitForLoadingThread();
    m_observation.LeaveState();
    m_manipulation.LeaveState();
    m_camera.DestroyCamera();
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (machine && machine->GetEventContext() == this)
        machine->SetEventContext(nullptr);
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
    m_mainGroup = m_observationGroup = m_manipulationGroup = nullptr;
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->RemoveGroup(GetName());
    if (m_backdropHeld) {
        if (CIBackWorld* backdrop = Backdrop())
            backdrop->ReleasePicture();
    }
    CMiniGame::SetOwner(nullptr);
}

KdLSVirtualMachineQORV* CMiniGameInteraction::GetGameMachine() const
{
    if (m_gameMachine)
        return m_gameMachine;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

const char* CMiniGameInteraction::GetSceneName() const
{
    const char* name = GetMiniGameName();
    return std::strlen(name) > size_t(kScenePrefixLength) ? name + kScenePrefixLength : "";
}

bool CMiniGameInteraction::IsCommandPressed(int32_t command) const
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsCommandPressed(command);
}

// ---- the context ----

void CMiniGameInteraction::Update()
{
    UpdateState();
    CSceneInteractionArena::Update();
    if (GetState() != kStateRunning)
        return;
    if (HasFocus(true, 0, true))
        m_camera.Update();
    if (IsFinishedWanted())
        return;
    m_chrono.Update();
}

void CMiniGameInteraction::Render()
{
    if (GetState() == kStateRunning) {
        if (CIBackWorld* backdrop = Backdrop())
            backdrop->Render();
    }
    CSceneInteractionArena::Render();
}

void CMiniGameInteraction::Activate(bool on)
{
    if (on) {
        if (const CQORVApplication* application = CQORVApplication::GetInstance())
            SetLoadScreenOption(application->GetLoadTimeFactor() < 0.5f);
        SetScriptMachine(GetGameMachine());
        CMiniGame::Reset(true);
        CSceneInteractionArena::Activate(true);
        m_explanation = s_explanation ? s_explanation() : nullptr;
        if (m_explanation)
            TransferChild(m_explanation, true);
        if (CIBackWorld* backdrop = Backdrop(); backdrop && !m_backdropHeld) {
            backdrop->AcquirePicture();
            m_backdropHeld = true;
        }
        m_nextMode = m_currentMode = kModeNone;
        m_sceneRefused = false;
        EnterFirstState();
        return;
    }
    CMiniGame::Reset(false);
    LeaveState();
    m_observation.LeaveState();
    m_manipulation.LeaveState();
    if (m_explanation) {
        TransferChild(m_explanation, false);
        m_explanation = nullptr;
    }
    if (m_backdropHeld) {
        if (CIBackWorld* backdrop = Backdrop())
            backdrop->ReleasePicture();
        m_backdropHeld = false;
    }
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (machine && machine->GetEventContext() == this)
        machine->SetEventContext(nullptr);
    CSceneInteractionArena::Activate(false);
}

void CMiniGameInteraction::FinishFromHere()
{
    SetGiveUp(true);
    CContextLoaded::FinishFromHere();
}

bool CMiniGameInteraction::LaunchPause(bool)
{
    CAreaPause* pause = CAreaPause::GetInstance();
    if (!pause)
        return false;
    const bool gameplay = GetPlayerMode() == kPlayerGameplay;
    // Continue, cancel and replay while the mini-game counts, then leave the
    // game area, quit and save.
    const bool options[CAreaPause::kOptionCount] = {true, gameplay, gameplay, false, true, true, false};
    return pause->Launch(this, options);
}

void CMiniGameInteraction::PauseScene(bool on)
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->PauseGroup(GetName(), on);
    if (KdSoundPlayerOne* voice = VoicePlayer())
        voice->SetPaused(on);
    if (CContextSoundPlayer* bgm = GetBgmPlayer())
        bgm->PauseForOwner(this, on);
    // The ambience the script paused stays paused when the rest resumes.
    if (!m_ambiencePaused) {
        for (CContextSoundPlayer* player : {GetAmbiencePlayer(), GetAmbienceSfxPlayer()}) {
            if (player)
                player->PauseForOwner(this, on);
        }
    }
    CSceneInteractionArena::PauseScene(on);
}

void CMiniGameInteraction::SetPauseAmbienceSound(bool paused)
{
    for (CContextSoundPlayer* player : {GetAmbiencePlayer(), GetAmbienceSfxPlayer()}) {
        if (player)
            player->PauseForOwner(this, paused);
    }
    m_ambiencePaused = paused;
}

bool CMiniGameInteraction::CanInteract(bool requireIdle)
{
    return CSceneInteractionArena::CanInteract(requireIdle) && !m_changeModeWanted;
}

// ---- requests ----

bool CMiniGameInteraction::Play(const char* miniGameName)
{
    SetWantedMiniGameName(miniGameName);
    CScenario* scenario = CScenario::GetInstance();
    if (scenario && scenario->GetStackPosition() >= 0)
        scenario->SetFinishedWanted(true);
    CQORVContextManager* contexts = CQORVContextManager::GetInstance();
    const int32_t child = GetChildIndex();
    const int32_t after = contexts ? contexts->GetTopToChainAfter() : -1;
    const bool posted = contexts && child >= 0 &&
                        (after == child ? contexts->PostStartAfterOwnStop(child, 0)
                                        : contexts->PostStartAfter(child, after, 0));
    if (!posted)
        KdLog::Printf("CMiniGameInteraction::Play: the start of \"%s\" cannot be posted\n",
                      GetWantedMiniGameName());
    return posted;
}

int32_t CMiniGameInteraction::ParseMode(const char* name)
{
    if (name && std::strcmp(name, "Observation") == 0)
        return kModeObservation;
    if (name && std::strcmp(name, "Manipulation") == 0)
        return kModeManipulation;
    return kModeNone;
}

bool CMiniGameInteraction::SetNextMode(int32_t mode, const char* cameraName, const char* modeId)
{
    if (m_changeModeWanted)
        return false;
    // A mode of neither kind would leave the context without a state.
    if (mode != kModeObservation && mode != kModeManipulation) {
        KdLog::Printf("CMiniGameInteraction::SetNextMode: %d is no mode; the mini-game keeps its own\n",
                      int(mode));
        return false;
    }
    m_nextMode = mode;
    m_camera.SetNextCameraName(cameraName);
    CopyModeText(m_nextModeId, modeId, "mode id");
    m_changeModeWanted = true;
    return true;
}

bool CMiniGameInteraction::CanCancel() const
{
    if (IsNoCancel() || !m_cancelAvailable)
        return false;
    if (m_currentMode == kModeObservation)
        return true;
    return m_currentMode == kModeManipulation && !m_manipulation.IsBackAvailable();
}

bool CMiniGameInteraction::CanShowHelp() const
{
    const CInfoManager* info = CInfoManager::GetInstance();
    return m_informerHelpAvailable && info && info->CountApplicableIndications(GetMiniGameName()) > 0;
}

bool CMiniGameInteraction::IsChangeModeReady()
{
    return (IsFinishedWanted() || m_changeModeWanted) && IsIdleAndEnabled() && IsOnTop();
}

void CMiniGameInteraction::Finish()
{
    if (IsCheatWin()) {
        if (CMiniGameManager* manager = CMiniGameManager::GetInstance())
            manager->SetWin(GetMiniGameIndex(), true);
    }
    if (IsReplayWanted() || IsExitWanted())
        Leave();
    else
        KdStateGraph::SetState(&m_extroState);
}

void CMiniGameInteraction::UpdateInput()
{
    if (!HasFocus(false, 4, true))
        return;
    if (HandleShortcuts(false, false))
        return;
    if (!HasFocus(true, 0, true))
        return;
    CMiniGame::UpdateInput(CanCancel(), true, CanShowHelp());
}

bool CMiniGameInteraction::CloseRun()
{
    if (!HasActiveChildren())
        return true;
    SetFinishedWantedFrom(GetTopPosition(), true);
    return false;
}

// ---- events ----

void CMiniGameInteraction::RaiseContextEvent(const char* eventName, bool runNow)
{
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (!machine)
        return;
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, kName);
    machine->SetTriggerParamString(1, GetMiniGameName());
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(runNow);
}

void CMiniGameInteraction::RaiseModeEvent(const char* eventName)
{
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (!machine)
        return;
    machine->SetTriggerParamCount(1);
    machine->SetTriggerParamString(0, GetCurrentModeId());
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(false);
}

bool CMiniGameInteraction::RaiseBackRequest()
{
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (!machine)
        return false;
    machine->SetTriggerParamCount(0);
    if (!machine->RaiseEvent("OnManipulationBackRequest"))
        return false;
    machine->ContinueTrigger(true);
    return true;
}

void CMiniGameInteraction::ResetMiniGameState()
{
    const char* name = GetMiniGameName();
    if (CItemManager* items = CItemManager::GetInstance()) {
        const int32_t group = items->FindGroup("ItemGame");
        if (group >= 0)
            items->ResetItemState(group, name);
    }
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (!machine || !name[0])
        return;
    machine->ResetGlobalsContaining(name);
    machine->ResetGlobalsContaining(kCommonGlobals);
    if (machine->HasGlobal(name))
        machine->SetGlobalActive(name, true);
}

void CMiniGameInteraction::BindGuideGlobals()
{
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (!machine)
        return;
    const struct {
        const char* global;
        CGuideGroupParam* group;
    } bindings[] = {{"GuideMainGroup", m_mainGroup},
                    {"GuideObservationGroup", m_observationGroup},
                    {"GuideManipulationGroup", m_manipulationGroup}};
    for (const auto& binding : bindings) {
        if (binding.group && machine->HasGlobal(binding.global))
            machine->SetGlobalNativeData(binding.global, binding.group);
    }
}

// ---- loading and unloading ----

void CMiniGameInteraction::OnLoadCallback(void* argument)
{
    auto* miniGame = static_cast<CMiniGameInteraction*>(argument);
    // The name is only written on the main thread while no load runs: the
    // loading flag orders the two accesses.
    const char* scene = miniGame->GetSceneName();
    if (!scene[0])
        KdLog::Printf(
            "CMiniGameInteraction: the mini-game \"%s\" names no scene (fewer than %d characters)\n",
            miniGame->GetMiniGameName(), kScenePrefixLength + 1);
    else
        miniGame->LoadScene(CScene::kKindMiniGame, scene, true);
    miniGame->SetLoading(false);
}

void CMiniGameInteraction::OnUnloadCallback(void* argument)
{
    auto* miniGame = static_cast<CMiniGameInteraction*>(argument);
    miniGame->UnloadScene();
    miniGame->SetLoading(false);
}

void CMiniGameInteraction::OnLoaded()
{
    CSceneInteractionArena::OnLoaded();
    CScene* scene = GetScene();
    if (!scene) {
        // Without its scene the mini-game cannot be played: it stops.
        KdLog::Printf("CMiniGameInteraction: \"%s\" has no scene; the mini-game stops\n", GetMiniGameName());
        m_sceneRefused = true;
        KdStateGraph::SetState(&m_unloadState);
        return;
    }
    m_nextMode = kModeObservation;
    SetPlayerMode(kPlayerGameplay);
    m_camera.Create(scene->GetAnimatedObject());
    m_manipulation.ResetBack();
    ResetMiniGameState();
    SetWantedBGM("");
    CMiniGameManager* manager = CMiniGameManager::GetInstance();
    const int32_t row = GetMiniGameIndex();
    m_chronoStart = 0;
    if (manager && row >= 0 && !IsFirstOfGroup())
        m_chronoStart = manager->GetChrono(row);
    BindGuideGlobals();
    if (KdLSVirtualMachineQORV* machine = GetGameMachine()) {
        machine->SetEventContext(this);
        GetControllerContainer()->BindScriptGlobals(*machine);
    }
    RaiseContextEvent("OnLoad", true);
    if (manager && GetPlayerMode() == kPlayerGameplay)
        manager->SetWin(row, false);
    EnterFadeInState();
}

void CMiniGameInteraction::LoadExit()
{
    if (CContextSoundPlayer* bgm = GetBgmPlayer())
        bgm->SetWantedSound(GetWantedBGM());
    CSceneInteractionArena::LoadExit();
}

void CMiniGameInteraction::FadeInEnter()
{
    EnableInfoObject();
    SetReplayWanted(false);
    m_changeModeWanted = false;
    m_currentMode = kModeNone;
    m_nextMode = kModeNone;
    m_informerHelpAvailable = true;
    m_autoBuildObservationGroup = m_autoBuildMainGroup = true;
    m_cancelAvailable = true;
    CScene* scene = GetScene();
    if (scene) {
        ReloadCellData();
        scene->ResetControlledNodes();
    }
    RaiseContextEvent("OnBegin", true);
    CSelector* selector = GetSelector();
    selector->ResetCursor();
    selector->SetAllowed(true);
    if (scene) {
        scene->StartLifeAnimations();
        scene->StartEntities();
    }
    m_camera.BindCamera();
    m_ambiencePaused = false;
    SetSoundVolume(kSoundVolume);
    CSceneInteractionArena::FadeInEnter();
}

void CMiniGameInteraction::OnFadedIn()
{
    KdStateGraph::SetState(&m_introState);
}

void CMiniGameInteraction::FadeOutEnter()
{
    m_camera.Stop();
    if (GetPlayerMode() == kPlayerGameplay) {
        if (CMiniGameManager* manager = CMiniGameManager::GetInstance())
            manager->SetChrono(GetMiniGameIndex(), int32_t(m_chrono.GetValue()));
        m_chrono.Stop();
    }
    CSceneInteractionArena::FadeOutEnter();
}

void CMiniGameInteraction::Close()
{
    if (IsReplayWanted()) {
        // The scene moves again behind the replay.
        SetItemsAnimated(true);
        PauseScene(false);
    }
    CSceneInteractionArena::Close();
}

void CMiniGameInteraction::PauseSounds()
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        effects->StopGroup(GetName());
        effects->PauseGroup(GetName(), false);
    }
    if (KdSoundPlayerOne* voice = VoicePlayer()) {
        voice->SetPaused(true);
        voice->StopAll();
    }
    if (CScene* scene = GetScene())
        scene->StopEntities();
    RaiseContextEvent("OnEnd", true);
    RestoreGroupPlacement();
    GetSelector()->Hide();
    CSceneInteractionArena::PauseSounds();
}

void CMiniGameInteraction::EnterUnloadState()
{
    CMiniGameManager* manager = CMiniGameManager::GetInstance();
    int32_t mode = GetPlayerMode();
    if (mode != kPlayerGameplay && mode != kPlayerNoGameplay) {
        // Any other mode would hold the context in Close for ever.
        KdLog::Printf("CMiniGameInteraction: player mode %d ends \"%s\" as \"NoGameplay\"\n", int(mode),
                      GetMiniGameName());
        mode = kPlayerNoGameplay;
    }
    if (mode == kPlayerGameplay && ShowsResult()) {
        KdStateGraph::SetState(&m_resultState);
        return;
    }
    if (mode == kPlayerNoGameplay && manager)
        manager->SetWin(GetMiniGameIndex(), true);
    KdStateGraph::SetState(&m_unloadState);
}

void CMiniGameInteraction::UnloadEnter()
{
    if (!m_sceneRefused) {
        // The script side of the unload, here on the main thread.
        RaiseContextEvent("OnUnload", true);
        KdLSVirtualMachineQORV* machine = GetGameMachine();
        const char* name = GetMiniGameName();
        if (machine && name[0]) {
            if (machine->HasGlobal(name))
                machine->SetGlobalActive(name, false);
            machine->ResetGlobalsContaining(name);
            machine->ResetGlobalsContaining(kCommonGlobals);
        }
    }
    // The camera node goes while its scene is still loaded.
    m_camera.DestroyCamera();
    CSceneInteractionArena::UnloadEnter();
}

void CMiniGameInteraction::OnUnloaded()
{
    if (!m_sceneRefused && !IsBelowFinishedWanted())
        RaiseContextEvent("OnNextContext", true);
    CSceneInteractionArena::OnUnloaded();
}

// ---- the guide ----

int32_t CMiniGameInteraction::GetDefaultSlotLayout(const CGuideGroupParam* group) const
{
    const int32_t anchor = group->GetAnchor();
    return anchor >= 0 && anchor < kGuideAnchorCount ? GuideAnchorDefaultSlotLayouts[anchor] : 0;
}

void CMiniGameInteraction::BuildMainGroup(bool unbuildFirst)
{
    if (!m_mainGroup)
        return;
    if (unbuildFirst)
        DisableAndUnbuild(m_mainGroup);
    const int32_t layout = GetDefaultSlotLayout(m_mainGroup);
    if (CanCancel() || (m_currentMode == kModeManipulation && m_manipulation.IsBackAvailable()))
        m_mainGroup->AddSlot(kGuideCancelCommand, "HGuide_CancelBack", GuideGesture_None, layout);
    if (CanShowHelp())
        m_mainGroup->AddSlot(kCommandInformerHelp, "HGuide_Help", GuideGesture_None, layout);
}

void CMiniGameInteraction::BuildObservationGroup()
{
    if (!m_observationGroup)
        return;
    const int32_t layout = GetDefaultSlotLayout(m_observationGroup);
    if (IsUVLampAvailable())
        m_observationGroup->AddSlot(kCommandSelectorUV, "HGuide_UV", GuideGesture_None, layout);
    m_observationGroup->AddSlot(kCommandSelectorMagnify, "HGuide_Magnify", GuideGesture_None, layout);
    float longitudeMin = 0.0f, latitudeMin = 0.0f, longitudeMax = 0.0f, latitudeMax = 0.0f;
    m_camera.GetLimits(longitudeMin, latitudeMin, longitudeMax, latitudeMax);
    const bool longitudeOpen = longitudeMin != longitudeMax;
    const bool latitudeOpen = latitudeMin != latitudeMax;
    if (longitudeOpen || latitudeOpen) {
        const int32_t gesture = longitudeOpen && latitudeOpen ? kGestureAll
                                : longitudeOpen               ? kGestureLeftRight
                                                              : kGestureUpDown;
        m_observationGroup->AddSlot(kGuideCameraControl, "HGuide_Camera", gesture, layout);
    }
    m_observationGroup->AddSlot(kGuideSelectorControl, "HGuide_Observe", kGestureAll, layout);
}

void CMiniGameInteraction::RebuildGuides()
{
    if (m_autoBuildObservationGroup && m_currentMode == kModeObservation && m_observationGroup) {
        BuildObservationGroup();
        m_observationGroup->SetEnabled(true);
    }
    if (m_autoBuildMainGroup && m_mainGroup) {
        BuildMainGroup(false);
        m_mainGroup->SetEnabled(true);
    }
}

void CMiniGameInteraction::ClearGuides()
{
    if (IsFinishedWanted()) {
        DisableAndUnbuild(m_manipulationGroup);
        if (m_mainGroup) {
            m_mainGroup->SetAnchorIndex(kMainAnchor);
            m_mainGroup->SetAlignment(kMainAlignment);
        }
    }
    if (m_currentMode == kModeObservation) {
        DisableAndUnbuild(m_observationGroup);
        m_autoBuildObservationGroup = true;
    }
    // The main group is built in both modes: it is cleared in both.
    DisableAndUnbuild(m_mainGroup);
    m_autoBuildMainGroup = true;
}

void CMiniGameInteraction::SetCancelHintSelected(bool selected)
{
    CGuideSlotParam* slot = m_mainGroup ? m_mainGroup->GetCancelSlot() : nullptr;
    if (slot)
        slot->SetSelected(selected);
}

void CMiniGameInteraction::RestoreGroupPlacement()
{
    if (m_mainGroup) {
        m_mainGroup->SetAlignment(kMainAlignment);
        m_mainGroup->SetAnchorIndex(kMainAnchor);
    }
    if (m_observationGroup) {
        m_observationGroup->SetAlignment(kObservationAlignment);
        m_observationGroup->SetAnchorIndex(kObservationAnchor);
    }
}

// ---- the mini-game states ----

bool CMiniGameInteraction::EnterModeState(int32_t mode)
{
    if (mode == kModeObservation)
        KdStateGraph::SetState(&m_observationModeState);
    else if (mode == kModeManipulation)
        KdStateGraph::SetState(&m_manipulationModeState);
    else
        return false;
    return true;
}

void CMiniGameInteraction::IntroEnter()
{
    RaiseContextEvent("OnIntro", false);
}

void CMiniGameInteraction::IntroUpdate()
{
    if (!IsOnTop()) {
        UpdateInput();
        return;
    }
    if (IsFinishedWanted()) {
        Finish();
        return;
    }
    // Until the script chooses the first mode, Intro keeps listening.
    if (!EnterModeState(m_nextMode))
        UpdateInput();
}

void CMiniGameInteraction::IntroExit()
{
    if (GetPlayerMode() == kPlayerGameplay) {
        m_chrono.Start();
        m_chrono.SetValue(m_chronoStart < kChronoDuration ? float(m_chronoStart) : kChronoDuration);
    }
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->ClearGroupVisibility();
    SetGuideLayoutEnabled(true);
    GetSelector()->Show();
}

void CMiniGameInteraction::ObservationModeEnter()
{
    m_currentMode = kModeObservation;
    m_currentModeId.Assign(m_nextModeId);
    m_changeModeWanted = false;
    m_observation.Start();
    m_camera.StartObservation();
}

void CMiniGameInteraction::ManipulationModeEnter()
{
    m_currentMode = kModeManipulation;
    m_currentModeId.Assign(m_nextModeId);
    m_changeModeWanted = false;
    m_manipulation.Start();
    m_camera.StartFixed();
}

void CMiniGameInteraction::ModeUpdate()
{
    const bool observing = IsIn(&m_observationModeState);
    KdStateGraph& mode = observing ? static_cast<KdStateGraph&>(m_observation) : m_manipulation;
    if (observing)
        m_observation.Update();
    else
        m_manipulation.Update();
    if (!mode.IsIdle()) {
        UpdateInput();
        return;
    }
    if (!IsOnTop())
        return;
    if (IsFinishedWanted())
        Finish();
    else
        KdStateGraph::SetState(&m_modeChangeState);
}

void CMiniGameInteraction::ObservationModeExit()
{
    GetSelector()->SetForceUsage(false);
}

void CMiniGameInteraction::ModeChangeEnter()
{
    m_currentMode = kModeNone;
    m_camera.StartSettle();
}

void CMiniGameInteraction::ModeChangeUpdate()
{
    if (m_camera.IsSettled() && EnterModeState(m_nextMode))
        return;
    UpdateInput();
}

void CMiniGameInteraction::ExtroEnter()
{
    RaiseContextEvent("OnExtro", false);
}

void CMiniGameInteraction::ExtroUpdate()
{
    if (IsOnTop())
        Leave();
    else
        UpdateInput();
}

void CMiniGameInteraction::ResultEnter()
{
    const CMiniGameResult& result = CMiniGameResult::Get();
    if (!result.play || !result.play(GetMiniGameName()))
        KdLog::Printf("CMiniGameInteraction: no result screen for \"%s\"; the mini-game closes\n",
                      GetMiniGameName());
    const CMiniGameManager* manager = CMiniGameManager::GetInstance();
    if (manager && manager->GetWin(GetMiniGameIndex()))
        SetAutoSaveWanted(true);
}

void CMiniGameInteraction::ResultUpdate()
{
    if (!IsOnTop())
        return;
    if (IsReplayWanted()) {
        // The mini-game starts again without loading again.
        ResetMiniGameState();
        EnterFadeInState();
        return;
    }
    KdStateGraph::SetState(&m_unloadState);
}
