/*
 * Drives a world from loading to unloading. A fresh load goes through Begin and a fade to Intro,
 * Camera and Explore, with ChangeView entered whenever the camera leaves its view; a finish
 * request leads out, and OnUnloaded then either loads the next world or leaves the stack. A world
 * covered by a player, or loaded behind another context, waits in Background and comes back
 * through Begin without the fade. The states steer by the load request, the begin target and the
 * finish request, while the camera runs its own graph and reaches the world through the Host
 * interface.
 */
#include "game/exploration/world/CWorldInteraction.h"

#include <cstdio>
#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CContextSoundPlayers.h"
#include "app/context/CQORVContextManager.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/exploration/selector/CSelector.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/scene/CScene.h"

namespace {

// This lookup and the two below ask the sound manager afresh at each call and give null while
// there is none, so callers test the result.
KdSoundPlayerMultiple* EffectsPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

KdSoundPlayerOne* AmbiencePlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetAmbiencePlayer() : nullptr;
}

CSoundPlayerAmbienceSFX* AmbienceEffectsPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetAmbienceSFXPlayer() : nullptr;
}

void CopyBounded(KdString& out, const char* text, const char* what)
{
    const char* value = text ? text : "";
    if (std::strlen(value) >= size_t(CWorldInteraction::kIdSize))
        KdLog::Printf("CWorldInteraction: a %s of more than %d characters is cut\n", what,
                      CWorldInteraction::kIdSize - 1);
    out.Assign(value);
}

} // namespace

// The camera's constructor stores the host pointer without calling it, so handing over a world
// still under construction does no harm.
CWorldInteraction::CWorldInteraction() : m_camera(this), m_backWorld(this)
{
    m_beginState.Init(this, &CWorldInteraction::BeginEnter, &CWorldInteraction::BeginUpdate, nullptr);
    m_introState.Init(this, &CWorldInteraction::IntroEnter, &CWorldInteraction::IntroUpdate,
                      &CWorldInteraction::IntroExit);
    m_cameraState.Init(this, &CWorldInteraction::CameraEnter, &CWorldInteraction::CameraUpdate, nullptr);
    m_exploreState.Init(this, &CWorldInteraction::ExploreEnter, &CWorldInteraction::ExploreUpdate,
                        &CWorldInteraction::ExploreExit);
    m_changeViewState.Init(this, &CWorldInteraction::ChangeViewEnter, &CWorldInteraction::ChangeViewUpdate,
                           &CWorldInteraction::ChangeViewExit);
    m_backgroundState.Init(this, &CWorldInteraction::BackgroundEnter, &CWorldInteraction::BackgroundUpdate,
                           &CWorldInteraction::BackgroundExit);
    m_extroState.Init(this, &CWorldInteraction::ExtroEnter, &CWorldInteraction::ExtroUpdate, nullptr);
    // The name is set before the effects group is added, since the group is registered under
    // GetName(); the destructor removes it by the same name.
    SetName(kName);
    CContextSoundPlayers::GiveStandard(*this);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->AddGroup(GetName());
    // The argument must be exactly a CWorldInteraction pointer: the callbacks cast the void
    // pointer back to that type, and with several bases a base pointer could hold another address.
    SetCallbackArgument(this);
    SetLoadCallbacks(&CWorldInteraction::OnLoadCallback, &CWorldInteraction::OnUnloadCallback);
}

CWorldInteraction::~CWorldInteraction()
{
    // A load or unload still running ends before the scene goes.
    WaitForLoadingThread();
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->RemoveGroup(GetName());
}

KdLSVirtualMachineQORV* CWorldInteraction::GetGameMachine() const
{
    if (m_gameMachine)
        return m_gameMachine;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

KdMultiAnimObject* CWorldInteraction::GetWorldResource()
{
    CScene* scene = GetScene();
    return scene ? scene->GetAnimatedObject() : nullptr;
}

void CWorldInteraction::SetNextWorldId(const char* worldId)
{
    CopyBounded(m_nextWorldId, worldId, "world id");
}

// ---- the context ----

void CWorldInteraction::Update()
{
    CContextNode* parent = GetParent();
    const int32_t position = GetStackPosition();
    if (!parent || position < 0)
        return;
    if (parent->IsUncovered(position, true, false)) {
        // The camera runs before the states, so they see its new state in the same update: when it
        // leaves its view, Explore turns to ChangeView at once. After a finish request it stands
        // still, so a view id meant for the next world starts no transition in this one.
        if (GetState() == kStateRunning && !IsFinishedWanted() && IsOnTop())
            m_camera.Update();
        UpdateState();
        CSceneInteractionArena::Update();
        return;
    }
    // A world loading behind the context above ("WorldInteraction::Load")
    // goes on loading; its load's end leads it to Background.
    if (IsIn(&m_loadState)) {
        UpdateState();
        return;
    }
    const CQORVContextManager* manager = CQORVContextManager::GetInstance();
    if (manager && manager->IsPlayerAboveWorld() && IsInWorldState() && !IsIn(&m_backgroundState))
        KdStateGraph::SetState(&m_backgroundState);
}

bool CWorldInteraction::IsInWorldState() const
{
    // Background is left out because Update uses the answer to decide whether to go there. Load,
    // fade and close states also give false, so a covering player does not break them off.
    for (const KdState* state :
         {&m_beginState, &m_introState, &m_cameraState, &m_exploreState, &m_changeViewState, &m_extroState})
        if (IsIn(state))
            return true;
    return false;
}

void CWorldInteraction::Render()
{
    CContextNode* parent = GetParent();
    const int32_t position = GetStackPosition();
    if (parent && position >= 0 && parent->IsUncovered(position, false, false))
        CSceneInteractionArena::Render();
}

void CWorldInteraction::Activate(bool on)
{
    if (on) {
        // A load time factor of 0.4 turns the option on; 0.5 already turns it off.
        if (const CQORVApplication* application = CQORVApplication::GetInstance())
            SetLoadScreenOption(application->GetLoadTimeFactor() < 0.5f);
        // The machine is handed over before the arena is activated and the load begins.
        SetScriptMachine(GetGameMachine());
        CSceneInteractionArena::Activate(true);
        EnterLoadState();
        return;
    }
    CSceneInteractionArena::Activate(false);
    LeaveState();
}

// Two overloads with different meanings: a const world answers with this one, a non-const world
// with the next, which also needs the camera to rest in a view.
bool CWorldInteraction::IsIdle() const
{
    return CContextLoadedTransition::IsIdle() && !IsIn(&m_beginState);
}

bool CWorldInteraction::IsIdle()
{
    return CSceneInteraction::IsIdle() && m_camera.IsInView();
}

bool CWorldInteraction::LaunchPause(bool argument)
{
    CAreaPause* pause = CAreaPause::GetInstance();
    if (!pause)
        return false;
    const bool options[CAreaPause::kOptionCount] = {true, false, false, true, true, true, argument};
    return pause->Launch(this, options);
}

void CWorldInteraction::PauseScene(bool on)
{
    SetSoundsPaused(on);
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance()) {
        if (KdSoundPlayerOne* voice = sound->GetVoicePlayer())
            voice->SetPaused(on);
    }
    // Pausing by group leaves effects that belong to other groups alone.
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->PauseGroup(GetName(), on);
    m_camera.SetPaused(on);
    CSceneInteractionArena::PauseScene(on);
}

// ---- loading and unloading ----

void CWorldInteraction::OnLoadCallback(void* argument)
{
    auto* world = static_cast<CWorldInteraction*>(argument);
    // The next world id is only written on the main thread while no load
    // runs: the loading flag orders the two accesses.
    world->m_currentWorldId.Assign(world->m_nextWorldId);
    world->LoadScene(CScene::kKindWorld, world->m_currentWorldId.GetText(), true);
    // Cleared last: from here on the main thread may write the next world id again.
    world->SetLoading(false);
}

void CWorldInteraction::OnUnloadCallback(void* argument)
{
    auto* world = static_cast<CWorldInteraction*>(argument);
    world->UnloadScene();
    world->SetLoading(false);
}

void CWorldInteraction::OnLoaded()
{
    CSceneInteractionArena::OnLoaded();
    GetSelector()->ResetCursor();
    RaiseWorldEvent("OnLoad", true);
    // The sound players are the main thread's.
    if (CSoundPlayerAmbienceSFX* ambience = AmbienceEffectsPlayer())
        ambience->LoadAmbience(GetCurrentWorldId());
    if (!m_loadRequest) {
        // BeginUpdate reads this target once the world is on top; the fade then ends in OnFadedIn,
        // which goes on to Intro.
        m_beginNext = kBeginNextFadeIn;
        KdStateGraph::SetState(&m_beginState);
        return;
    }
    // Loaded behind the covering context: running, without a fade.
    SetFinishedWanted(false);
    SetExitWanted(false);
    SetState(kStateRunning);
    // The load request is still set here, which makes BackgroundEnter raise "OnBackground". The
    // qualified call changes the world's state graph, whereas the plain SetState above sets the
    // context's own state.
    KdStateGraph::SetState(&m_backgroundState);
}

void CWorldInteraction::LoadExit()
{
    // Gives the scene its camera without raising "OnEnterView"; that event waits for CameraEnter.
    // It also makes the view current, which the ambience choice at the end of this method depends
    // on.
    m_camera.BindNextView();
    if (CScene* scene = GetScene())
        scene->StartLifeAnimations();
    GetSelector()->SetAllowed(true);
    CSceneInteractionArena::LoadExit();
    if (CContextSoundPlayer* bgm = GetBgmPlayer())
        bgm->SetWantedSound(GetWantedBGM());
    SetWantedAmbience(m_camera.GetCurrentViewId());
}

void CWorldInteraction::OnFadedIn()
{
    KdStateGraph::SetState(&m_introState);
}

void CWorldInteraction::PauseSounds()
{
    // Raised first, while the entities, the camera and the sounds have not yet been stopped by
    // this method.
    RaiseWorldEvent("OnEnd", true);
    if (CScene* scene = GetScene())
        scene->StopEntities();
    m_camera.Stop();
    CSelector* selector = GetSelector();
    selector->SetForceUsage(false);
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance()) {
        if (KdSoundPlayerOne* voice = sound->GetVoicePlayer()) {
            voice->SetPaused(true);
            voice->StopAll();
        }
    }
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        effects->StopGroup(GetName());
        // The group lives as long as this object, not one world, so a pause left on it would carry
        // over to the effects of the next world.
        effects->PauseGroup(GetName(), false);
    }
    for (CContextSoundPlayer* player : {GetAmbiencePlayer(), GetAmbienceSfxPlayer()}) {
        if (player) {
            player->Stop();
            player->SetWantedSound("");
        }
    }
    selector->Hide();
    CSceneInteractionArena::PauseSounds();
}

void CWorldInteraction::UnloadEnter()
{
    // Counterpart of the LoadAmbience call in OnLoaded.
    if (CSoundPlayerAmbienceSFX* ambience = AmbienceEffectsPlayer())
        ambience->UnloadAmbience();
    CSceneInteractionArena::UnloadEnter();
}

void CWorldInteraction::OnUnloaded()
{
    // The current id still names the world just released; the next load's callback is what
    // replaces it.
    RaiseWorldEvent("OnUnload", true);
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->UnloadAllCharacters();
    // After GoToWorld("attic") from "hall" the ids differ and the new load starts here. Equal ids
    // mean that no other world is wanted, and the context leaves its parent's stack.
    if (std::strcmp(GetCurrentWorldId(), GetNextWorldId()) != 0) {
        // The next world loads without leaving the stack.
        EnterLoadState();
        return;
    }
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
}

// ---- requests ----

void CWorldInteraction::Start(const char* worldId, const char* viewId, bool load)
{
    // The ids and the load flag are stored before the start is posted, because the load and
    // OnLoaded read them later.
    SetNextWorldId(worldId);
    m_camera.SetNextViewId(viewId);
    m_loadRequest = load;
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    if (!manager)
        return;
    manager->SetFinishedWantedAboveGameArea(true);
    manager->SetTransitionFlagAboveGameArea(false);
    // A world already on the stack is not posted again; it just keeps the new ids and the flag.
    if (GetStackPosition() < 0 && GetParent() == manager)
        manager->PostStartAfter(GetChildIndex(), manager->GetContextAboveGameArea(1), 0);
}

void CWorldInteraction::GoToWorld(const char* worldId, const char* viewId)
{
    SetNextWorldId(worldId);
    // The finish request closes the present world through its states; OnUnloaded then finds the
    // changed id and loads the new one.
    SetFinishedWanted(true);
    m_camera.SetNextViewId(viewId);
    // Makes the new world come up through the fade instead of waiting in Background.
    m_loadRequest = false;
}

void CWorldInteraction::ChangeView()
{
    // Goes straight to EnterView, without "OnExitView" or a clip. The next view becomes current
    // there, so the ambience below is chosen for the new view.
    m_camera.Start();
    if (CContextSoundPlayer* effects = GetAmbienceSfxPlayer())
        effects->Stop();
    SetWantedAmbience(m_camera.GetCurrentViewId());
}

void CWorldInteraction::GetAmbienceName(const char* viewId, KdString& out) const
{
    // Two ids of 127 characters, "_", "_Ambience" and the terminator need 265 of the 272 bytes.
    // World "manor" and view "hall" give "manor_hall_Ambience", or "manor_Ambience" as the
    // fallback.
    char name[2 * kIdSize + 16];
    std::snprintf(name, sizeof name, "%s_%s_Ambience", GetCurrentWorldId(), viewId ? viewId : "");
    const KdSoundPlayerOne* player = AmbiencePlayer();
    if (player && !player->SoundExists(name))
        std::snprintf(name, sizeof name, "%s_Ambience", GetCurrentWorldId());
    out.Assign(name);
}

void CWorldInteraction::SetWantedAmbience(const char* viewId)
{
    KdStringCopy name;
    GetAmbienceName(viewId, name);
    if (CContextSoundPlayer* ambience = GetAmbiencePlayer())
        ambience->SetWantedSound(name.GetText());
    // The effects player is given the bare view id, not the composed ambience name.
    if (CContextSoundPlayer* effects = GetAmbienceSfxPlayer())
        effects->SetWantedSound(viewId);
}

void CWorldInteraction::RaiseWorldEvent(const char* eventName, bool runNow)
{
    KdLSVirtualMachineQORV* machine = GetGameMachine();
    if (!machine)
        return;
    // The parameters are filled in before the event is raised, so that they belong to it; without
    // a machine the event is dropped silently.
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, kName);
    machine->SetTriggerParamString(1, GetCurrentWorldId());
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(runNow);
}

void CWorldInteraction::CheckShortcuts(bool sameArgument)
{
    const bool idle = IsIdleAndEnabled();
    // When idle, true passes (true, true) and false passes (true, false); when not idle both
    // values are false.
    HandleShortcuts(idle, sameArgument ? idle : false);
}

void CWorldInteraction::AskInfoMonitor()
{
    const CWorldInfoMonitor& monitor = CWorldInfoMonitor::Get();
    // The members are function pointers: the first two tests ask whether they are filled, the last
    // one calls hasNews. The others are optional and tested where they are used.
    if (!monitor.hasNews || !monitor.isEnabled || !monitor.hasNews())
        return;
    if (monitor.isEnabled()) {
        if (monitor.play && !(monitor.isOnStack && monitor.isOnStack()))
            monitor.play(1);
    } else if (monitor.markAllAnnounced) {
        // News for a disabled monitor is marked as announced instead of being shown.
        monitor.markAllAnnounced();
    }
}

// ---- the world states ----

void CWorldInteraction::BeginEnter()
{
    if (KdLSVirtualMachineQORV* machine = GetGameMachine()) {
        // The event context and the script globals are bound before "OnBegin", whose trigger runs
        // at once and may use them.
        machine->SetEventContext(this);
        GetControllerContainer()->BindScriptGlobals(*machine);
    }
    RaiseWorldEvent("OnBegin", true);
    if (CScene* scene = GetScene())
        scene->StartEntities();
}

void CWorldInteraction::BeginUpdate()
{
    if (!IsOnTop())
        return;
    // A fresh load fades in; a return from Background is already loaded and goes directly to
    // Intro.
    if (m_beginNext == kBeginNextFadeIn)
        EnterFadeInState();
    else if (m_beginNext == kBeginNextIntro)
        KdStateGraph::SetState(&m_introState);
}

void CWorldInteraction::IntroEnter()
{
    if (CInfoManager* info = CInfoManager::GetInstance())
        info->SetLocationVisited(GetCurrentWorldId(), true);
    RaiseWorldEvent("OnIntro", false);
}

void CWorldInteraction::IntroUpdate()
{
    // While something lies on top of the world, Intro stays and only the shortcuts are checked. A
    // finish request then skips Camera and Explore.
    if (!IsOnTop())
        CheckShortcuts(false);
    else if (IsFinishedWanted())
        KdStateGraph::SetState(&m_extroState);
    else
        KdStateGraph::SetState(&m_cameraState);
}

void CWorldInteraction::IntroExit()
{
    GetSelector()->Show();
}

void CWorldInteraction::CameraEnter()
{
    m_camera.Start();
}

void CWorldInteraction::CameraUpdate()
{
    if (!IsOnTop())
        return;
    // Tested before the view: the camera gets no updates once a finish is wanted, so waiting for
    // it to reach its view could last forever.
    if (IsFinishedWanted())
        KdStateGraph::SetState(&m_extroState);
    else if (m_camera.IsInView())
        KdStateGraph::SetState(&m_exploreState);
}

void CWorldInteraction::ExploreEnter()
{
    GetSelector()->SetEnabled(true);
}

void CWorldInteraction::ExploreUpdate()
{
    // A finish request stops the shortcut and view checks at once, but Extro waits until the world
    // is on top.
    if (IsFinishedWanted()) {
        if (IsOnTop())
            KdStateGraph::SetState(&m_extroState);
        return;
    }
    CheckShortcuts(true);
    if (!IsOnTop())
        return;
    AskInfoMonitor();
    if (!m_camera.IsInView())
        KdStateGraph::SetState(&m_changeViewState);
}

void CWorldInteraction::ExploreExit()
{
    GetSelector()->SetEnabled(false);
}

void CWorldInteraction::ChangeViewEnter()
{
    GetSelector()->Hide();
    // The next id is used because the current one still names the view being left; the new
    // ambience thus fades in during the transition.
    const char* view = m_camera.GetNextViewId();
    KdStringCopy name;
    GetAmbienceName(view, name);
    if (KdSoundPlayerOne* ambience = AmbiencePlayer()) {
        // Two views without an ambience of their own share "<world>_Ambience"; the test lets that
        // sound play on instead of fading it into itself.
        if (std::strcmp(ambience->GetCurrentSoundName(), name.GetText()) != 0)
            ambience->CrossFadeTo(name.GetText(), kAmbienceCrossFade);
    }
    if (CSoundPlayerAmbienceSFX* effects = AmbienceEffectsPlayer())
        effects->CrossFadeTo(view, kAmbienceCrossFade);
}

void CWorldInteraction::ChangeViewUpdate()
{
    // A finish in the middle of a view change leaves directly, without Extro and its event.
    if (IsFinishedWanted()) {
        if (IsOnTop())
            Leave();
        return;
    }
    CheckShortcuts(true);
    if (m_camera.IsInView())
        KdStateGraph::SetState(&m_exploreState);
}

void CWorldInteraction::ChangeViewExit()
{
    GetSelector()->Show();
}

void CWorldInteraction::BackgroundEnter()
{
    // A world loaded behind another context has not started its entities yet, so it just tells the
    // scripts. A world that was being explored stops them, and BeginEnter starts them again on
    // return.
    if (m_loadRequest)
        RaiseWorldEvent("OnBackground", true);
    else if (CScene* scene = GetScene())
        scene->StopEntities();
}

void CWorldInteraction::BackgroundUpdate()
{
    if (IsFinishedWanted()) {
        if (IsOnTop())
            EnterCloseState();
        return;
    }
    // Update does not run this state while the world is covered, so getting here means the cover
    // is gone. "OnBegin" and "OnIntro" are raised again on the way back.
    m_beginNext = kBeginNextIntro;
    KdStateGraph::SetState(&m_beginState);
}

void CWorldInteraction::BackgroundExit()
{
    // The request counts for one stay; a later cover is then handled as an interruption and raises
    // no "OnBackground".
    m_loadRequest = false;
}

void CWorldInteraction::ExtroEnter()
{
    RaiseWorldEvent("OnExtro", false);
}

void CWorldInteraction::ExtroUpdate()
{
    // Anything the "OnExtro" scripts put on top holds the world here until it is gone.
    if (IsOnTop())
        Leave();
    else
        CheckShortcuts(true);
}
