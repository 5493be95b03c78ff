/*
 * Runs a cutscene as a mini-game context. A start request stores the wanted modes, activation
 * adopts them and begins the load, and the load callback builds the timeline, HUD, scene and phase
 * player. Once loaded, pooled actors and sounds are fetched, and the states go through fade-in and
 * running to an optional result screen and the unload. While it plays, the timeline raises named
 * events whose handlers start sounds, show subtitles, switch the camera or hide actors. The load
 * and unload callbacks may run on the loading thread, so pooled objects are handled outside them
 * and are given back before the scene goes.
 */
#include "game/scene/cutscene/CQORVCutscenePlayer.h"

#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CQORVContextManager.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CMiniGameManager.h"
#include "app/screens/CFade.h"
#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/network/PAnimationEventController.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdString.h"
#include "framework/core/KdTextParser.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/cutscene/CHCut.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayer.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayerQTE.h"
#include "game/scene/scene/CScene.h"

namespace {

constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};
constexpr float kResultFade = 1000.0f;
constexpr const char* kEventKind = "Cutscene";

// The players a preloaded sound lives on.
enum SoundPlayerIndex : int32_t { kSoundSFX = 0, kSoundBGM, kSoundAmbience, kSoundGlobal, kSoundVoice };
// Indexed by SoundPlayerIndex, so the two lists must keep the same order and length.
const char* const kSoundPlayerNames[] = {"SFX", "BGM", "Ambience", "Global", "Voice"};

QORVSoundManager* Sounds()
{
    return QORVSoundManager::GetInstance();
}

// Gives null for kSoundSFX as well as for unknown indices: effects live on a player of another
// type, reached through SFXPlayer().
KdSoundPlayerOne* OnePlayer(int32_t index)
{
    QORVSoundManager* sounds = Sounds();
    if (!sounds)
        return nullptr;
    switch (index) {
    case kSoundBGM:
        return sounds->GetBGMPlayer();
    case kSoundAmbience:
        return sounds->GetAmbiencePlayer();
    case kSoundGlobal:
        return sounds->GetGlobalPlayer();
    case kSoundVoice:
        return sounds->GetVoicePlayer();
    default:
        return nullptr;
    }
}

KdSoundPlayerMultiple* SFXPlayer()
{
    QORVSoundManager* sounds = Sounds();
    return sounds ? sounds->GetSFXPlayer() : nullptr;
}

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

// The text of the list's attribute of that name; null when the list has
// none or it holds no text.
const char* NamedText(const Zaviz::PUserAttributeList* list, const char* name)
{
    // Attributes are looked up by semantic, so a name that no semantic carries ends in null before
    // the list is searched.
    const Zaviz::PUserAttributeSemantic* semantic = Zaviz::PUserAttributeSemantic::find(name);
    Zaviz::PUserAttribute* attribute = semantic ? list->findAttribute(semantic) : nullptr;
    const char* text = nullptr;
    if (!attribute || attribute->getStringValue(&text) != Zaviz::P_OK)
        return nullptr;
    return text;
}

} // namespace

// UnregisterEvents() works from this list alone: an event registered in RegisterEvents() but
// absent here would keep a handler that points to a destroyed player.
const char* const CQORVCutscenePlayer::EventMethods[] = {"PlayRumble",   "PlaySoundAmbience", "PlaySoundBGM",
                                                         "PlaySoundSFX", "PlaySoundGlobal",   "PlayDialog",
                                                         "StopDialog",   "SetCamera",         "SetVisible"};
const int32_t CQORVCutscenePlayer::EventMethodCount = int32_t(sizeof(EventMethods) / sizeof(EventMethods[0]));

CQORVCutscenePlayer::CQORVCutscenePlayer()
{
    SetName(kName);
    // The load callbacks are static functions; this argument is how they get the player back.
    SetCallbackArgument(this);
    SetLoadCallbacks(&CQORVCutscenePlayer::OnLoad, &CQORVCutscenePlayer::OnUnload);
    SetOwner(this);
    // The running state has no enter step and the result state no exit step, hence the null
    // entries.
    m_runningState.Init(this, nullptr, &CQORVCutscenePlayer::RunningUpdate,
                        &CQORVCutscenePlayer::RunningExit);
    m_resultState.Init(this, &CQORVCutscenePlayer::ResultEnter, &CQORVCutscenePlayer::ResultUpdate, nullptr);
    // The group gathers the cutscene's effects so that they can be paused, stopped and unloaded
    // without touching others; the destructor removes it.
    if (KdSoundPlayerMultiple* sfx = SFXPlayer())
        sfx->AddGroup(kName);
    // Both phase players live as long as this object. OnLoad() points m_phasePlayer at one of
    // them, so that pointer owns nothing and must not be deleted.
    m_phaseSimple = new CQORVPhasePlayerSimple(this);
    m_phaseQTE = new CQORVPhasePlayerQTE(this);
    RegisterEvents();
}

CQORVCutscenePlayer::~CQORVCutscenePlayer()
{
    // The order matters: the loading thread may still be writing m_scene and m_hud, so it is
    // waited for before anything is freed, and the actors go back before the scene they live in is
    // deleted.
    LeaveState();
    WaitForLoadingThread();
    ReleaseActors();
    UnloadSounds();
    UnregisterEvents();
    // The base player must let go of m_timeline before this object's members are destroyed.
    SetTimeline(nullptr);
    if (m_scene) {
        m_scene->Unload();
        delete m_scene;
    }
    if (m_hud) {
        m_hud->Release();
        delete m_hud;
    }
    delete m_phaseQTE;
    delete m_phaseSimple;
    if (KdSoundPlayerMultiple* sfx = SFXPlayer())
        sfx->RemoveGroup(kName);
}

void CQORVCutscenePlayer::CreateAll()
{
    // The new player is not kept here: GetInstance() finds it from now on, and a second call makes
    // no second player.
    if (!GetInstance())
        new CQORVCutscenePlayer();
    CQORVCutsceneActors::CreatePools();
}

void CQORVCutscenePlayer::DestroyAll()
{
    // The player gives back the actors it still holds before the pools go.
    delete GetInstance();
    CQORVCutsceneActors::DestroyPools();
}

// Ties each timeline event to its handler. An event carries two texts; only PlaySoundBGM uses
// both. The lambdas hold this object's address, so the destructor must unregister them before it
// is gone.
void CQORVCutscenePlayer::RegisterEvents()
{
    RegisterEvent("PlayRumble", [this](const char*, const char*) {
        OnPlayRumble();
        return true;
    });
    RegisterEvent("PlaySoundAmbience", [this](const char* name, const char*) {
        OnPlaySoundAmbience(name);
        return true;
    });
    RegisterEvent("PlaySoundBGM", [this](const char* name, const char* loop) {
        OnPlaySoundBGM(name, loop);
        return true;
    });
    RegisterEvent("PlaySoundSFX", [this](const char* name, const char*) {
        OnPlaySoundSFX(name);
        return true;
    });
    RegisterEvent("PlaySoundGlobal", [this](const char* name, const char*) {
        OnPlaySoundGlobal(name);
        return true;
    });
    RegisterEvent("PlayDialog", [this](const char* dialog, const char*) {
        OnPlayDialog(dialog);
        return true;
    });
    RegisterEvent("StopDialog", [this](const char*, const char*) {
        OnStopDialog();
        return true;
    });
    RegisterEvent("SetCamera", [this](const char* camera, const char*) {
        OnSetCamera(camera);
        return true;
    });
    RegisterEvent("SetVisible", [this](const char* visible, const char*) {
        OnSetVisible(visible);
        return true;
    });
}

void CQORVCutscenePlayer::UnregisterEvents()
{
    // Goes backwards, undoing the registrations last first.
    for (int32_t i = EventMethodCount - 1; i >= 0; --i)
        UnregisterEvent(EventMethods[i]);
}

// ---- playing ---------------------------------------------------------------------

bool CQORVCutscenePlayer::Play(int32_t sceneMode, int32_t phaseMode, const char* name)
{
    // Only asks for the cutscene: the modes are kept as wanted ones and adopted in Activate(true),
    // so a cutscene already running keeps its own modes until then.
    CContextNode* parent = GetParent();
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    if (!parent || !manager) {
        KdLog::Printf(
            "CQORVCutscenePlayer::Play: the cutscene context is in no context tree; \"%s\" does not "
            "play",
            OrEmpty(name));
        return false;
    }
    // The name becomes a folder and a file name of the timeline.
    if (!name || !IsPathComponent(name) || std::strlen(name) >= size_t(CMiniGame::kNameSize)) {
        // The log cuts the name at 63 characters because this branch also takes names that are too
        // long; a null name prints as empty.
        KdLog::Printf("CQORVCutscenePlayer::Play: \"%.63s\" cannot name a cutscene; nothing plays",
                      OrEmpty(name));
        return false;
    }
    // OnLoad() treats any phase mode other than kPhaseQTE as simple, so an unknown value has to be
    // stopped here or it would play as the wrong kind.
    if ((sceneMode != kSceneOwn && sceneMode != kSceneNone) ||
        (phaseMode != kPhaseSimple && phaseMode != kPhaseQTE)) {
        KdLog::Printf("CQORVCutscenePlayer::Play: modes %d and %d are no cutscene's; \"%s\" does not play",
                      int(sceneMode), int(phaseMode), name);
        return false;
    }
    m_wantedSceneMode = sceneMode;
    m_wantedPhaseMode = phaseMode;
    SetWantedMiniGameName(name);
    manager->SetFinishedWantedAboveGameArea(true);
    manager->SetTransitionFlagAboveGameArea(false);
    // The result is the parent's answer to the request; the loading itself starts later.
    return parent->PostStartAfter(GetChildIndex(), manager->GetContextAboveGameArea(1), 0);
}

bool CQORVCutscenePlayer::Play(const char* sequence)
{
    const bool played = KdCutscenePlayer::Play(sequence);
    // The framework starts a sequence at speed 1: a paused or slowed
    // cutscene keeps its speed.
    if (played && GetEffectiveSpeed() != 1.0f)
        KdCutscenePlayer::SetSpeed(GetEffectiveSpeed());
    // The actors take the sequence's name as their state even when the base player did not start
    // it.
    for (int32_t i = 0; i < m_actorCount; ++i)
        m_actors[i]->SetState(sequence);
    return played;
}

// Only remembers the speed. Nothing changes on screen until ApplySpeed(), which SetPlaySpeed()
// calls at once.
void CQORVCutscenePlayer::SetSpeed(float speed)
{
    m_playSpeed = speed;
}

void CQORVCutscenePlayer::ApplySpeed()
{
    // The actors and the timeline get the same value, so they stay in step. The base SetSpeed() is
    // named explicitly because this class's own version only stores a number.
    const float speed = GetEffectiveSpeed();
    for (int32_t i = 0; i < m_actorCount; ++i)
        m_actors[i]->SetSpeed(speed);
    KdCutscenePlayer::SetSpeed(speed);
}

void CQORVCutscenePlayer::SetPlaySpeed(float speed)
{
    SetSpeed(speed);
    ApplySpeed();
}

CQORVCutsceneActor* CQORVCutscenePlayer::GetActor(int32_t index) const
{
    // Slots at or past m_actorCount hold no actor of this cutscene, so they are not handed out.
    return index >= 0 && index < m_actorCount ? m_actors[index] : nullptr;
}

Zaviz::PDatabase* CQORVCutscenePlayer::GetTimelineDatabase() const
{
    // Null until OnLoad() has loaded a timeline, and again after the unload; callers have to
    // expect that.
    return m_timelineLoaded ? m_timeline.GetDatabasePointer() : nullptr;
}

KdLSVirtualMachineQORV* CQORVCutscenePlayer::GetScriptMachine() const
{
    // A machine set on the player goes before the game area's. With neither there is no script,
    // and the result is null.
    if (m_machine)
        return m_machine;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

void CQORVCutscenePlayer::RaiseScriptEvent(const char* event, const char* param1, const char* param2)
{
    KdLSVirtualMachineQORV* machine = GetScriptMachine();
    if (!machine)
        return;
    // Both parameters are set each time, a null one as empty text, so the script does not read a
    // value left from an earlier trigger.
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, OrEmpty(param1));
    machine->SetTriggerParamString(1, OrEmpty(param2));
    if (machine->RaiseEvent(event))
        machine->ContinueTrigger(true);
}

void CQORVCutscenePlayer::ResetScriptGlobal()
{
    KdLSVirtualMachineQORV* machine = GetScriptMachine();
    const char* name = CMiniGame::GetMiniGameName();
    // The script's global carries the mini-game's name. A script without one is left alone;
    // otherwise the global is reset first and then made active.
    if (!machine || !machine->HasGlobal(name))
        return;
    machine->ResetGlobal(name);
    machine->SetGlobalActive(name, true);
}

std::vector<std::string> CQORVCutscenePlayer::GetPreloadedSounds() const
{
    std::vector<std::string> names;
    // An effect "Door" is listed as "SFX:Door", so the same name on two players gives two
    // different entries.
    for (const PreloadedSound& sound : m_sounds)
        names.push_back(std::string(kSoundPlayerNames[sound.player]) + ":" + sound.name);
    return names;
}

// ---- the context -----------------------------------------------------------------

void CQORVCutscenePlayer::Activate(bool flag)
{
    // A load time factor of 0.3 turns the option on; 0.5 or more turns it off. Without an
    // application the option stays as it was.
    if (const CQORVApplication* application = CQORVApplication::GetInstance())
        SetLoadScreenOption(application->GetLoadTimeFactor() < 0.5f);
    CContextLoaded::Activate(flag);
    CMiniGame::Reset(flag);
    if (!flag) {
        LeaveState();
        return;
    }
    // From here to the next activation these copies rule; a later Play() changes only the wanted
    // pair.
    m_sceneMode = m_wantedSceneMode;
    m_phaseMode = m_wantedPhaseMode;
    if (KdLSVirtualMachineQORV* machine = GetScriptMachine())
        machine->SetEventContext(this);
    EnterLoadState();
}

void CQORVCutscenePlayer::SetForeground(bool flag)
{
    if (flag) {
        // Another context may have taken the script's events while it was in front, so the player
        // claims them again.
        if (KdLSVirtualMachineQORV* machine = GetScriptMachine())
            machine->SetEventContext(this);
    }
    CContextLoaded::SetForeground(flag);
    // While the loading thread makes or releases them, the scene and the
    // phase player are not there to be told.
    if (IsLoading())
        return;
    // Items of a cutscene that is about to end are left as they are, while the phase player is
    // told in either case.
    if (!IsFinishedWanted() && m_scene)
        m_scene->SetItemsAnimated(flag);
    if (m_phasePlayer)
        m_phasePlayer->SetForeground(flag);
}

void CQORVCutscenePlayer::Suspend(bool flag)
{
    CContextLoaded::Suspend(flag);
    // The rumble is ended, not paused: it does not come back on resume.
    if (flag && m_rumbleActive)
        StopRumble();
    // A load or unload in progress has nothing playing; the fade-in sets the speeds afresh.
    if (!IsFinishedWanted() && !IsLoading())
        SetCutscenePaused(flag);
}

bool CQORVCutscenePlayer::AcceptsRequest(int32_t kind) const
{
    // Adds scene interactions to the kinds of request that the base context takes.
    return kind == ContextRequestKind_SceneInteraction || CContextLoaded::AcceptsRequest(kind);
}

void CQORVCutscenePlayer::Update()
{
    // The development pause stops the states and the playback only. The rumble timer, the pause
    // toggle and the base update go on below; without the toggle the pause could not be lifted.
    if (!m_developmentPause) {
        UpdateState();
        if (IsPlayable() && !IsFinishedWanted() && IsPlaying()) {
            // The time moves first, so the phase player, the timeline's networks and the scene
            // work with this frame's time.
            UpdateTime();
            if (m_phasePlayer)
                m_phasePlayer->Update();
            if (m_timelineLoaded)
                m_timeline.UpdateNetworks();
            if (m_scene)
                m_scene->Update();
            if (m_hud)
                m_hud->UpdateAnimations(true);
        }
    }
    UpdateRumble();
    UpdateDevelopmentPause();
    // The skip takes a click made during the cutscene: a button held down
    // since the screen before is no press.
    KdInputManager* input = KdInputManager::GetInstance();
    // Only a simple cutscene in its running state can be skipped by a click. The click just
    // records the wish; RunningUpdate() acts on it when it next runs.
    if (m_phaseMode == kPhaseSimple && CContext::GetState() == kStateRunning && input &&
        input->IsMouseButtonPressed(0))
        SetFinishedWanted(true);
    CContextLoaded::Update();
}

void CQORVCutscenePlayer::Render()
{
    if (IsPlayable()) {
        if (m_scene)
            m_scene->Render(false);
        if (m_hud)
            m_hud->Render();
        // The class name is needed: a plain Update() would run this class's whole frame update
        // again from within the drawing.
        KdCutscenePlayer::Update();
        if (m_phasePlayer)
            m_phasePlayer->Render();
    }
    CContextLoaded::Render();
}

void CQORVCutscenePlayer::UpdateRumble()
{
    if (!m_rumbleActive)
        return;
    m_rumbleTimer.Update();
    if (m_rumbleTimer.IsFinished())
        StopRumble();
}

void CQORVCutscenePlayer::StopRumble()
{
    // The flag and the timer are cleared even without an input manager, so UpdateRumble() does not
    // try again each frame.
    m_rumbleActive = false;
    m_rumbleTimer.Stop();
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->StopVibration();
}

void CQORVCutscenePlayer::UpdateDevelopmentPause()
{
    // Cheatcode2 held with Cheatcode4 pressed, for developers only.
    const CQORVApplication* application = CQORVApplication::GetInstance();
    auto* commands = static_cast<KdUserCommandManagerQORV*>(KdUserCommandManager::GetInstance());
    if (!application || !application->GetDevCheatCodeActive() || !commands ||
        !commands->IsCheatCodeInput(false, true, false, true))
        return;
    // Each press flips the pause, and Suspend() gets the new value so that sounds and speeds stop
    // or go on with it.
    m_developmentPause = !m_developmentPause;
    Suspend(m_developmentPause);
}

// ---- states ----------------------------------------------------------------------

void CQORVCutscenePlayer::RunningUpdate()
{
    const KdClock* clock = KdClock::GetInstance();
    // The clock's step is in milliseconds. At 16 ms the margin is 3 * 0.016 + 1 = 1.048 seconds,
    // so a 20-second cutscene reaches its end at about 18.952. A length of 0 is at its end at
    // once, since 0 is greater than -1.048.
    const float frameSeconds = clock ? clock->GetStep() / 1000.0f : 0.0f;
    if (GetTime() > GetLength() - (3.0f * frameSeconds + 1.0f) || IsFinishedWanted()) {
        // At the end the cutscene still waits for the phase player to be done, unless a finish was
        // asked for. This branch returns, so the pause menu cannot open in the last second.
        if ((m_phasePlayer && m_phasePlayer->IsDone()) || IsFinishedWanted())
            Leave();
        return;
    }
    UpdateCheatCodes(this);
    auto* commands = static_cast<KdUserCommandManagerQORV*>(KdUserCommandManager::GetInstance());
    CAreaPause* pause = CAreaPause::GetInstance();
    // Pause is ignored while Cheatcode2 is held, because that command belongs to the development
    // pause.
    if (!pause || !commands || !CContext::HasFocus(true, 0, true) ||
        !commands->IsCommandPressed(KdUserCommandManagerQORV::kPause) ||
        commands->IsCommandDown(KdUserCommandManagerQORV::kCheatcode2))
        return;
    // The third entry is the only one that depends on the cutscene: it is on for QTE and off for
    // simple ones.
    const bool options[CAreaPause::kOptionCount] = {true, false, m_phaseMode == kPhaseQTE, false, true,
                                                    true, true};
    pause->Launch(this, options);
}

void CQORVCutscenePlayer::RunningExit()
{
    // Hiding the HUD also empties its line, so a replay does not begin with an old subtitle.
    if (m_hud)
        m_hud->Disappear();
}

void CQORVCutscenePlayer::ResultEnter()
{
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeOut(kResultFade, kBlack);
        fade->Start();
    }
    // The result screen is a function installed from outside. If it is absent or answers false,
    // nothing covers this context, and ResultUpdate() moves on as soon as it finds itself on top.
    if (!s_resultScreen || !s_resultScreen(this))
        KdLog::Printf(
            "CQORVCutscenePlayer::ResultEnter: no result screen shows \"%s\"; the cutscene goes on as "
            "if it had closed",
            CMiniGame::GetMiniGameName());
    const CMiniGameManager* games = CMiniGameManager::GetInstance();
    // Only a won mini-game asks for an automatic save.
    if (games && games->GetWin(GetMiniGameIndex()))
        SetAutoSaveWanted(true);
}

void CQORVCutscenePlayer::ResultUpdate()
{
    // While the result screen lies above this context there is nothing to decide yet.
    if (!IsOnTop())
        return;
    // A replay goes back to the fade-in with everything still loaded. Otherwise the base version
    // is called by name, because this class's EnterUnloadState() could enter the result state
    // again.
    if (IsReplayWanted())
        EnterFadeInState();
    else
        CContextLoaded::EnterUnloadState();
}

void CQORVCutscenePlayer::OnFadedIn()
{
    SetState(&m_runningState);
}

void CQORVCutscenePlayer::Close()
{
    // A QTE cutscene's script global is reset when it is to be replayed. A simple cutscene has
    // nothing to lose, so closing it counts as a win, provided the table has a row for it.
    if (m_phaseMode == kPhaseQTE) {
        if (IsReplayWanted())
            ResetScriptGlobal();
    } else {
        CMiniGameManager* games = CMiniGameManager::GetInstance();
        const int32_t row = GetMiniGameIndex();
        if (games && row >= 0)
            games->SetWin(row, true);
    }
    CContextLoaded::Close();
}

void CQORVCutscenePlayer::EnterUnloadState()
{
    CMiniGameManager* games = CMiniGameManager::GetInstance();
    // Stays -1 without a manager, so the row tests below also guard the use of games.
    const int32_t row = games ? GetMiniGameIndex() : -1;
    if (GetPlayerMode() == 0) {
        if (row >= 0) {
            // In mode 0 a wish to replay means a loss, unless the win was forced by a cheat:
            // replay without cheat is lost, replay with cheat is won, no replay is won.
            const bool won = IsCheatWin() || !IsReplayWanted();
            games->SetWin(row, won);
            KdLog::Printf("CQORVCutscenePlayer::EnterUnloadState: the mini-game \"%s\" is %s",
                          CMiniGame::GetMiniGameName(), won ? "won" : "lost");
        }
        // The result state comes in between and the unload is put off; ResultUpdate() starts it
        // later.
        if (ShowsResult()) {
            SetState(&m_resultState);
            return;
        }
    } else if (GetPlayerMode() == 1) {
        // A suspended or covered cutscene has frozen items and a pause factor of 0; both are
        // undone for the replay.
        if (IsReplayWanted()) {
            if (m_scene)
                m_scene->SetItemsAnimated(true);
            SetCutscenePaused(false);
        } else if (row >= 0) {
            games->SetWin(row, true);
        }
    }
    CContextLoaded::EnterUnloadState();
}

void CQORVCutscenePlayer::PauseSounds()
{
    CContextLoaded::PauseSounds();
    if (KdSoundPlayerOne* ambience = OnePlayer(kSoundAmbience)) {
        ambience->StopAll();
        // The wanted sound is emptied along with the stop, so the player no longer has an ambience
        // to ask for.
        ambience->SetWantedSound("");
    }
    if (KdSoundPlayerOne* music = OnePlayer(kSoundBGM))
        music->StopAll();
    if (KdSoundPlayerOne* voice = OnePlayer(kSoundVoice)) {
        voice->SetPaused(true);
        voice->StopAll();
    }
    if (KdSoundPlayerOne* global = OnePlayer(kSoundGlobal))
        global->StopAll();
    if (KdSoundPlayerMultiple* sfx = SFXPlayer()) {
        // The group is unpaused after it is stopped; otherwise a pause set by SetCutscenePaused()
        // would carry over to effects played in it later.
        sfx->StopGroup(kName);
        sfx->PauseGroup(kName, false);
    }
    // Goes further than the name tells: playback, the scene's entities and the phase player are
    // stopped as well.
    StopPlaying();
    if (m_scene)
        m_scene->StopEntities();
    if (m_phasePlayer)
        m_phasePlayer->Stop();
}

void CQORVCutscenePlayer::SetCutscenePaused(bool paused)
{
    // Effects are paused by the cutscene's group and not for the whole player.
    if (KdSoundPlayerMultiple* sfx = SFXPlayer())
        sfx->PauseGroup(kName, paused);
    if (KdSoundPlayerOne* voice = OnePlayer(kSoundVoice))
        voice->SetPaused(paused);
    if (KdSoundPlayerOne* global = OnePlayer(kSoundGlobal))
        global->SetPaused(paused);
    SetSoundsPaused(paused);
    if (m_phasePlayer)
        m_phasePlayer->SetPaused(paused);
    // The pause has a factor of its own and m_playSpeed is not touched, so a speed chosen before
    // the pause is still known on resume.
    m_pauseFactor = paused ? 0.0f : 1.0f;
    ApplySpeed();
}

void CQORVCutscenePlayer::LoadEnter()
{
    // Cleared before the base class begins the load: OnLoad() may run on another thread and set it
    // to true, which a later clearing would wipe out.
    m_timelineLoaded = false;
    CContextLoaded::LoadEnter();
    // During a cutscene the animation clock follows the measured frame time,
    // so that the timeline keeps pace with its sounds.
    CQORVApplication::SetAnimationStepCapped(false);
}

void CQORVCutscenePlayer::LoadExit()
{
    // Music wanted during the load is dropped before the cutscene's own sounds begin.
    if (CContextSoundPlayer* music = GetBgmPlayer())
        music->SetWantedSound("");
    CContextLoaded::LoadExit();
}

void CQORVCutscenePlayer::FadeInEnter()
{
    // This state opens the first play and each replay. The wish for a replay has been read by now,
    // so it is cleared here, or the next ending would repeat the cutscene again.
    CMiniGame::SetReplayWanted(false);
    if (m_hud)
        m_hud->Appear();
    if (m_scene)
        m_scene->StartEntities();
    // Both values go back to 1 because the last play may have ended paused or slowed; ApplySpeed()
    // below hands the result to the actors and the timeline.
    m_pauseFactor = 1.0f;
    m_playSpeed = 1.0f;
    if (m_phasePlayer)
        m_phasePlayer->Start();
    ApplySpeed();
    CContextLoaded::FadeInEnter();
}

void CQORVCutscenePlayer::UnloadEnter()
{
    // The pools of actors and sounds are the main thread's: they are given
    // back before the unload, which may run on the loading thread, releases
    // the scene the actors live in.
    ReleaseActors();
    UnloadSounds();
    // Armed again for this unload, so OnUnloaded() can post its one stop.
    m_stopPosted = false;
    CContextLoaded::UnloadEnter();
}

void CQORVCutscenePlayer::UnloadExit()
{
    // Takes back what LoadEnter() switched off, so the uncapped step lasts from the load to the
    // end of the unload.
    CQORVApplication::SetAnimationStepCapped(true);
    // A PlaySoundBGM event with "No" leaves the shared music player not looping; other contexts
    // get it back looping.
    if (KdSoundPlayerOne* music = OnePlayer(kSoundBGM))
        music->SetLoop(true);
    CContextLoaded::UnloadExit();
}

void CQORVCutscenePlayer::OnLoaded()
{
    KdLSVirtualMachineQORV* machine = GetScriptMachine();
    // The scene was loaded by the callback and may be absent, either by its mode or because it
    // failed to load.
    if (m_scene)
        m_scene->SetScriptObject(machine);
    // The preload reads the timeline's events, so it has to wait until the timeline is loaded;
    // without one it returns at once.
    PreloadSounds();
    m_actorCount = CQORVCutsceneActors::Create(GetTimelineDatabase(), m_scene, m_actors,
                                               CQORVCutsceneActors::kMaxActors);
    // The global is reset and active before "OnLoad" is raised, so the script's handler starts
    // with a fresh one.
    ResetScriptGlobal();
    // Set ahead of the script event, so a mode chosen by the script during "OnLoad" would not be
    // overwritten.
    SetPlayerMode(1);
    RaiseScriptEvent("OnLoad", kEventKind, CMiniGame::GetMiniGameName());
    EnterFadeInState();
}

void CQORVCutscenePlayer::OnUnloaded()
{
    // Until the stop is processed the unload state calls this once a frame.
    if (m_stopPosted)
        return;
    m_stopPosted = true;
    const char* name = CMiniGame::GetMiniGameName();
    RaiseScriptEvent("OnUnload", kEventKind, name);
    // "OnNextContext" is raised only when the context below is not finishing as well.
    if (!IsBelowFinishedWanted())
        RaiseScriptEvent("OnNextContext", kEventKind, name);
    if (m_phaseMode == kPhaseQTE) {
        // The counterpart of ResetScriptGlobal(): the QTE script's global is switched off so that
        // it does not stay active after its cutscene.
        KdLSVirtualMachineQORV* machine = GetScriptMachine();
        if (machine && machine->HasGlobal(name))
            machine->SetGlobalActive(name, false);
    }
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->UnbindAllRenderData();
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
}

// ---- load and unload -------------------------------------------------------------

void CQORVCutscenePlayer::OnLoad(void* argument)
{
    // Builds the pieces one by one. A piece that fails is logged and the load goes on, so the
    // context still gets through its states to the unload.
    auto* player = static_cast<CQORVCutscenePlayer*>(argument);
    const char* name = player->CMiniGame::GetMiniGameName();
    KdStringCopy folder;
    // The name serves twice: a cutscene "Intro" is read from the folder "Intro" under
    // kTimelineFolder, with "Intro" as the file name too.
    folder.Format("%s/%s", kTimelineFolder, name);
    if (IsPathComponent(name) && player->m_timeline.Load(folder.GetText(), name)) {
        player->SetTimeline(&player->m_timeline);
        player->m_timelineLoaded = true;
    } else {
        KdLog::Printf(
            "CQORVCutscenePlayer::OnLoad: the timeline of \"%s\" did not load; the cutscene ends at "
            "once",
            name);
    }
    // Unlike the scene, the HUD object is kept when its load fails; it is released and deleted in
    // OnUnload() like a loaded one.
    player->m_hud = new CHCut();
    if (!player->m_hud->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CQORVCutscenePlayer::OnLoad: the HUD \"%s\" did not load", CHCut::kName);
    // Its device data stay while it is hidden between two plays.
    player->m_hud->SetDisappearHookEnabled(false);
    // With kSceneNone m_scene stays null, as it does after a failed load, so the frame code tests
    // it before use.
    if (player->m_sceneMode == kSceneOwn) {
        const std::string sceneName = player->FindSceneName();
        player->m_scene = new CScene();
        if (!player->m_scene->Load(CScene::kKindWorld, sceneName.c_str(), player,
                                   player->GetScriptMachine())) {
            KdLog::Printf("CQORVCutscenePlayer::OnLoad: the scene \"%s\" of \"%s\" did not load",
                          sceneName.c_str(), name);
            delete player->m_scene;
            player->m_scene = nullptr;
        }
    }
    player->m_phasePlayer = player->m_phaseMode == kPhaseQTE
                                ? static_cast<CQORVPhasePlayer*>(player->m_phaseQTE)
                                : static_cast<CQORVPhasePlayer*>(player->m_phaseSimple);
    player->m_phasePlayer->Load();
    // Must come last: the main thread takes IsLoading() as the sign that the pointers set above
    // may be used.
    player->SetLoading(false);
}

void CQORVCutscenePlayer::OnUnload(void* argument)
{
    auto* player = static_cast<CQORVCutscenePlayer*>(argument);
    // The phase player is only unloaded and unlinked, because the object belongs to the
    // constructor's pair and serves the next cutscene.
    if (player->m_phasePlayer) {
        player->m_phasePlayer->Unload();
        player->m_phasePlayer = nullptr;
    }
    if (player->m_scene) {
        player->m_scene->Unload();
        delete player->m_scene;
        player->m_scene = nullptr;
    }
    if (player->m_hud) {
        player->m_hud->Release();
        delete player->m_hud;
        player->m_hud = nullptr;
    }
    // The base player lets go of the timeline before its data are unloaded, so it does not keep a
    // pointer to freed data.
    player->SetTimeline(nullptr);
    player->m_timeline.Unload();
    player->m_timelineLoaded = false;
    player->SetLoading(false);
}

// Takes the scene's name from the mini-game table. Without a manager, table, row or filled cell it
// is built from the mini-game's name: "Intro" gives "Cut_Intro".
std::string CQORVCutscenePlayer::FindSceneName() const
{
    const char* name = CMiniGame::GetMiniGameName();
    const CMiniGameManager* games = CMiniGameManager::GetInstance();
    const KdTextParser* table = games ? games->GetTable(CMiniGameManager::kMiniGame) : nullptr;
    const int32_t row = games ? games->FindRow(name) : -1;
    const char* cell = table && row >= 0 ? table->GetCell(row, kSceneColumn) : nullptr;
    if (cell && cell[0])
        return cell;
    return std::string("Cut_") + name;
}

void CQORVCutscenePlayer::ReleaseActors()
{
    // With the count at 0 a second call gives back nothing, which lets the destructor call this
    // after UnloadEnter() already has.
    CQORVCutsceneActors::Release(m_actors, m_actorCount);
    m_actorCount = 0;
}

// ---- sounds ----------------------------------------------------------------------

void CQORVCutscenePlayer::PreloadSounds()
{
    m_sounds.clear();
    Zaviz::PDatabase* database = GetTimelineDatabase();
    if (!database || !Sounds())
        return;
    // Sounds no player found: each is looked for and told once, however
    // many events name it.
    std::vector<PreloadedSound> missing;
    // A sound counts as seen only if both player and name match: "Door" as an effect and "Door" as
    // a global sound are loaded separately, but ten events with the same pair cause one load or
    // one log line.
    auto load = [this, &missing](int32_t player, const char* name) {
        for (const std::vector<PreloadedSound>* seen : {&m_sounds, &missing}) {
            for (const PreloadedSound& sound : *seen) {
                if (sound.player == player && sound.name == name)
                    return;
            }
        }
        bool loaded = false;
        if (player == kSoundSFX) {
            KdSoundPlayerMultiple* sfx = SFXPlayer();
            // Loaded under the cutscene's group; UnloadSounds() has to name the same group to
            // release it.
            loaded = sfx && sfx->GetOrLoadSound(name, kName, false, false);
        } else if (KdSoundPlayerOne* one = OnePlayer(player)) {
            loaded = one->LoadSound(name, false, false) != nullptr;
        }
        if (loaded) {
            m_sounds.push_back({player, name});
            return;
        }
        missing.push_back({player, name});
        KdLog::Printf("CQORVCutscenePlayer::PreloadSounds: no sound \"%s\" on the player \"%s\"", name,
                      kSoundPlayerNames[player]);
    };
    using Zaviz::PAnimationEventController;
    // Goes through all event controllers in the timeline's database and the user data of their
    // event lists, so sounds are loaded before the first event asks for them.
    for (Zaviz::PDatabaseListableIterator<PAnimationEventController> walk(database); walk.isValid();
         walk.preIncrement()) {
        Zaviz::PAnimationEventList* events = walk.current()->getEventList();
        for (Zaviz::PObject* data = events ? events->getFirstUserData() : nullptr; data;
             data = events->getNextUserData(data)) {
            const Zaviz::PUserAttributeList* list = Zaviz::PUserAttributeList::asUserAttributeList(data);
            const char* method = list ? NamedText(list, "Method") : nullptr;
            // Events without a first parameter, such as a rumble, name no sound and are skipped.
            const char* param1 = method ? NamedText(list, "Param1") : nullptr;
            if (!param1 || !param1[0])
                continue;
            // A missing second parameter becomes empty text so it can be compared. Only dialogs
            // marked exactly "Yes" have a voice loaded ahead.
            const char* param2 = OrEmpty(NamedText(list, "Param2"));
            if (std::strcmp(method, "PlaySoundSFX") == 0)
                load(kSoundSFX, param1);
            else if (std::strcmp(method, "PlaySoundBGM") == 0)
                load(kSoundBGM, param1);
            else if (std::strcmp(method, "PlaySoundAmbience") == 0)
                load(kSoundAmbience, param1);
            else if (std::strcmp(method, "PlaySoundGlobal") == 0)
                load(kSoundGlobal, param1);
            else if (std::strcmp(method, "PlayDialog") == 0 && std::strcmp(param2, "Yes") == 0)
                load(kSoundVoice, param1);
        }
    }
}

void CQORVCutscenePlayer::UnloadSounds()
{
    // Releases just the sounds PreloadSounds() managed to load, once each. The list is emptied
    // afterwards, so a second call does nothing.
    for (const PreloadedSound& sound : m_sounds) {
        if (sound.player == kSoundSFX) {
            if (KdSoundPlayerMultiple* sfx = SFXPlayer())
                sfx->UnloadSound(sound.name.c_str(), kName);
        } else if (KdSoundPlayerOne* one = OnePlayer(sound.player)) {
            one->UnloadSound(sound.name.c_str());
        }
    }
    m_sounds.clear();
}

// ---- the timeline's events -------------------------------------------------------

void CQORVCutscenePlayer::OnPlayRumble()
{
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->SetVibration(0, kRumbleStrength);
    // A second rumble event during the first restarts the time; UpdateRumble() ends it when the
    // timer runs out.
    m_rumbleTimer.SetDuration(kRumbleMilliseconds);
    m_rumbleTimer.Start();
    m_rumbleActive = true;
}

void CQORVCutscenePlayer::OnPlaySoundAmbience(const char* name)
{
    KdSoundPlayerOne* ambience = OnePlayer(kSoundAmbience);
    // A sound that cannot play is only logged, and the cutscene goes on without it.
    if (!ambience || !ambience->Play(name))
        KdLog::Printf("CQORVCutscenePlayer::PlaySoundAmbience: \"%s\" does not play", OrEmpty(name));
}

void CQORVCutscenePlayer::OnPlaySoundBGM(const char* name, const char* loop)
{
    KdSoundPlayerOne* music = OnePlayer(kSoundBGM);
    if (!music) {
        KdLog::Printf("CQORVCutscenePlayer::PlaySoundBGM: there is no music player for \"%s\"",
                      OrEmpty(name));
        return;
    }
    // Only the exact text "No" turns looping off: a missing parameter, "Yes" and "no" all loop.
    music->SetLoop(std::strcmp(OrEmpty(loop), "No") != 0);
    if (!music->Play(name))
        KdLog::Printf("CQORVCutscenePlayer::PlaySoundBGM: \"%s\" does not play", OrEmpty(name));
}

void CQORVCutscenePlayer::OnPlaySoundSFX(const char* name)
{
    QORVSoundManager* sounds = Sounds();
    if (!sounds || !sounds->PlaySFX(name, false, false))
        KdLog::Printf("CQORVCutscenePlayer::PlaySoundSFX: \"%s\" does not play", OrEmpty(name));
}

void CQORVCutscenePlayer::OnPlaySoundGlobal(const char* name)
{
    KdSoundPlayerOne* global = OnePlayer(kSoundGlobal);
    if (!global || !global->Play(name))
        KdLog::Printf("CQORVCutscenePlayer::PlaySoundGlobal: \"%s\" does not play", OrEmpty(name));
}

void CQORVCutscenePlayer::OnPlayDialog(const char* dialog)
{
    // Starts out as the event's own text, so a dialog the tables do not know is shown by its
    // identifier instead of leaving the subtitle empty.
    std::string subtitle = OrEmpty(dialog);
    CDialogManager* dialogs = CDialogManager::GetInstance();
    DialogLineRef line;
    if (dialogs && dialog && dialogs->FindFirstLine(dialog, line)) {
        subtitle = OrEmpty(dialogs->GetLineText(line));
        // The voice is off unless the configuration turns it on; the subtitle is shown either way.
        bool voice = false;
        if (const CConfigManager* config = CConfigManager::GetInstance())
            config->GetBoolDefault(CConfigKeys::QORVCutscenePlayerDialogVoiceEnabled, voice, false);
        KdSoundPlayerOne* voices = OnePlayer(kSoundVoice);
        if (voice && voices)
            voices->Play(dialogs->GetLineUID(line));
    }
    if (m_hud)
        m_hud->SetText(subtitle.c_str());
}

void CQORVCutscenePlayer::OnStopDialog()
{
    // Clears the subtitle only; a voice line already playing is not stopped here.
    if (m_hud)
        m_hud->SetText("");
}

void CQORVCutscenePlayer::OnSetCamera(const char* camera)
{
    // Without a scene or its animated object no camera can be found, so the event ends in the log
    // and the view stays as it is.
    KdMultiAnimObject* object = m_scene ? m_scene->GetAnimatedObject() : nullptr;
    Zaviz::PCameraNode* found = object && camera ? object->FindCamera(camera) : nullptr;
    if (!found) {
        KdLog::Printf("CQORVCutscenePlayer::SetCamera: the cutscene's scene has no camera \"%s\"; the camera "
                      "stays",
                      OrEmpty(camera));
        return;
    }
    object->SetCamera(found);
}

void CQORVCutscenePlayer::OnSetVisible(const char* visible)
{
    // The event gives only the new visibility; the actor it concerns is the last one the base
    // player recorded. Anything but the exact text "True", including "true", hides the actor.
    const std::string& actor = GetLastActor();
    const bool shown = std::strcmp(OrEmpty(visible), "True") == 0;
    bool found = false;
    // The loop does not stop at the first match, so actors that share a name change together.
    for (int32_t i = 0; i < m_actorCount; ++i) {
        if (actor == m_actors[i]->GetName()) {
            m_actors[i]->SetVisible(shown);
            found = true;
        }
    }
    if (!found)
        KdLog::Printf("CQORVCutscenePlayer::SetVisible: the cutscene has no actor \"%s\"", actor.c_str());
}
