/*
 * Plays a mini-game, or the choice of a theme that leads to one, as a context with its own load,
 * fades and end. Play and PlayTheme only record a request and post the start; Activate turns the
 * request into the current game and lets the script fill the step group. After the load and
 * fade-in, OnFadedIn picks the question, the intro or the group's steps, and a won game may add an
 * extro. The player's own steps are driven here through m_ownStepIndex, the group's by m_runner,
 * and m_mode decides which of them exist. The end records the win, may show a result and offer a
 * replay, then unloads and chains to what follows. The natives at the end expose this to scripts.
 */
#include "game/components/minigame/CComponentPlayerMiniGame.h"

#include <cstdio>
#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/CScenario.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CManagerNatives.h"
#include "app/managers/CMiniGameManager.h"
#include "app/screens/CFade.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"

namespace {

// Serves as the context's name, the name of its effects group and the first parameter of the
// script events raised here.
constexpr const char* kContextName = "ComponentPlayerMiniGame";
constexpr const char* kThemeChoiceFormat = "mgdThemeChoice%s";

// Null without a sound manager, as VoicePlayer is, so each caller tests the answer.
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

bool IsText(const char* text)
{
    return text && text[0];
}

} // namespace

CComponentPlayerMiniGame::CComponentPlayerMiniGame() : m_runner(*this)
{
    // The question, intro and extro share UpdateOwnStep, which tells them apart by the loaded
    // state. The run and result states have no exit handler because nothing has to be detached
    // after them.
    m_questionState.Init(this, &CComponentPlayerMiniGame::QuestionEnter,
                         &CComponentPlayerMiniGame::UpdateOwnStep, &CComponentPlayerMiniGame::QuestionExit);
    m_introState.Init(this, &CComponentPlayerMiniGame::IntroEnter, &CComponentPlayerMiniGame::UpdateOwnStep,
                      &CComponentPlayerMiniGame::ExitOwnStep);
    m_runState.Init(this, &CComponentPlayerMiniGame::RunEnter, &CComponentPlayerMiniGame::RunUpdate, nullptr);
    m_extroState.Init(this, &CComponentPlayerMiniGame::ExtroEnter, &CComponentPlayerMiniGame::UpdateOwnStep,
                      &CComponentPlayerMiniGame::ExitOwnStep);
    m_resultState.Init(this, &CComponentPlayerMiniGame::ResultEnter, &CComponentPlayerMiniGame::ResultUpdate,
                       nullptr);
    // The name has to be set before the effects group is added below, since the group is
    // registered, paused and removed under GetName().
    SetName(kContextName);
    SetCallbackArgument(this);
    SetLoadCallbacks(&CComponentPlayerMiniGame::OnLoadCallback, &CComponentPlayerMiniGame::OnUnloadCallback);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->AddGroup(GetName());
    CMiniGame::SetOwner(this);
    if (CGuideLayoutParam* layout = GetGuideLayout()) {
        // Both groups start disabled. Main is kept in a member because QuestionEnter and
        // QuestionExit switch it on and off.
        m_mainGroup = layout->AddGroup("Main", 0, 0, 0, nullptr);
        if (m_mainGroup)
            m_mainGroup->SetEnabled(false);
        if (CGuideGroupParam* action = layout->AddGroup("ComponentAction", 0, 5, 0, nullptr)) {
            action->SetSlotStyle(2);
            action->SetSide(1);
            action->SetEnabled(false);
        }
    }
}

CComponentPlayerMiniGame::~CComponentPlayerMiniGame()
{
    // Leaving the state runs its exit handler while the own steps still exist. The loading thread
    // works on this object through the callback argument, so it has to be over before anything is
    // freed.
    LeaveState();
    WaitForLoadingThread();
    DestroyOwnSteps();
    KdLSVirtualMachineQORV* machine = GetMachine();
    // Cleared only while it still points here, so that a context which has since taken over the
    // machine keeps its place; the stage's dialogue source follows the same rule.
    if (machine && machine->GetEventContext() == this)
        machine->SetEventContext(nullptr);
    if (CStageComponentPlayer* stage = GetStage(); stage && stage->GetDialogSource() == this)
        stage->SetDialogSource(nullptr);
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
    // RemoveAllGroups has just dropped the group this pointer referred to.
    m_mainGroup = nullptr;
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->RemoveGroup(GetName());
}

KdLSVirtualMachineQORV* CComponentPlayerMiniGame::GetMachine() const
{
    // A machine set on the player wins over the game area's. The answer is null when neither
    // exists, so callers have to test it.
    if (m_machine)
        return m_machine;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

CStageComponentPlayer* CComponentPlayerMiniGame::GetStage() const
{
    return m_stage ? m_stage : CStageComponentPlayer::GetInstance();
}

// ---- starts ----

void CComponentPlayerMiniGame::Prepare(const char* miniGameId, const char* mainCharacter,
                                       const char* interlocutor, const char* stageId)
{
    // Only the request changes here. The current mode and characters stay as they are until
    // Activate copies them, so a game still running keeps its own names. The stage id has no such
    // second copy and is replaced at once.
    m_requestedMode = kModeMain;
    m_requestedCharacters[0] = mainCharacter ? mainCharacter : "";
    m_requestedCharacters[1] = interlocutor ? interlocutor : "";
    m_stageId = stageId ? stageId : "";
    SetWantedMiniGameName(miniGameId);
}

namespace {

// The player's start after the context the chain goes on from.
bool PostPlayerStart(CContext& player)
{
    CQORVContextManager* contexts = CQORVContextManager::GetInstance();
    // A negative child index means the player is no child that could be started, and nothing is
    // posted.
    const int32_t child = player.GetChildIndex();
    const int32_t after = contexts ? contexts->GetTopToChainAfter() : -1;
    // The theme choice chains its mini-game after its own stop.
    const bool posted = contexts && child >= 0 &&
                        (after == child ? contexts->PostStartAfterOwnStop(child, 0)
                                        : contexts->PostStartAfter(child, after, 0));
    if (!posted) {
        // Reached without a context manager, without a child index, or when the context manager
        // refuses the start.
        KdLog::Printf("CComponentPlayerMiniGame: the player's start cannot be posted\n");
        return false;
    }
    return true;
}

} // namespace

bool CComponentPlayerMiniGame::Play(const char* miniGameId, const char* mainCharacter,
                                    const char* interlocutor, const char* stageId)
{
    // The request has to be complete before the start is posted, since Activate reads it.
    Prepare(miniGameId, mainCharacter, interlocutor, stageId);
    CScenario* scenario = CScenario::GetInstance();
    // A scenario that is on the stack is asked to finish, and the player's start is posted whether
    // or not there is one.
    if (scenario && scenario->GetStackPosition() >= 0)
        scenario->SetFinishedWanted(true);
    return PostPlayerStart(*this);
}

bool CComponentPlayerMiniGame::PlayTheme(const char* interlocutor, const char* stageId)
{
    // In theme mode the mini-game is not known yet, so its name is cleared; the answer to the
    // question, or a single available theme, supplies it later.
    m_requestedMode = kModeTheme;
    m_requestedCharacters[0] = kMainCharacter;
    m_requestedCharacters[1] = interlocutor ? interlocutor : "";
    m_stageId = stageId ? stageId : "";
    SetWantedMiniGameName("");
    return PostPlayerStart(*this);
}

// ---- names ----

const char* CComponentPlayerMiniGame::GetScriptGlobalName() const
{
    // A mini-game's script global carries the mini-game's own name; a theme choice derives one
    // from the interlocutor, so "Ann" gives "mgdThemeChoiceAnn". That text sits in m_routingName
    // and is overwritten by the next call.
    if (m_mode != kModeTheme)
        return GetMiniGameName();
    m_routingName.Format(kThemeChoiceFormat, m_currentCharacters[1].GetText());
    return m_routingName.GetText();
}

const char* CComponentPlayerMiniGame::GetCharacterName(int32_t slot) const
{
    const CStageComponentPlayer* stage = GetStage();
    if (slot < 0 || slot >= CStageComponentPlayer::kSlotCount) {
        KdLog::Printf("ComponentPlayerMiniGame::GetCharacterName: no character slot %d\n", int(slot));
        return "";
    }
    // The stage's name for the slot comes first; the player's own copy answers only when there is
    // no stage.
    return stage ? stage->GetCharacterName(slot) : m_currentCharacters[slot].GetText();
}

const char* CComponentPlayerMiniGame::GetThemeIdFromMiniGameId(const char* miniGameId)
{
    const size_t prefix = std::strlen(kThemePrefix);
    // Only the length is compared. The answer points into miniGameId instead of being a copy, so
    // it is valid only as long as the argument; an id exactly as long as the prefix gives an empty
    // text.
    if (!miniGameId || std::strlen(miniGameId) < prefix) {
        KdLog::Printf("ComponentPlayerMiniGame::GetThemeIdFromMiniGameId: \"%s\" is shorter than \"%s\"\n",
                      miniGameId ? miniGameId : "", kThemePrefix);
        return "";
    }
    return miniGameId + prefix;
}

void CComponentPlayerMiniGame::SetPlayerModeText(const char* text)
{
    int32_t mode = ParsePlayerMode(text);
    if (mode < 0) {
        // Any other mode would leave the player without an end after Close.
        KdLog::Printf("ComponentPlayerMiniGame::SetPlayerMode: \"%s\" is no player mode; \"Gameplay\" is "
                      "played\n",
                      text ? text : "");
        mode = 0;
    }
    SetPlayerMode(mode);
}

const char* CComponentPlayerMiniGame::MakeThemeDialogName(const char* suffix, char* out, uint32_t size) const
{
    // For the interlocutor "Ann" and the suffix "Question" this writes "Ann_Theme_Question". A
    // longer text is cut to size, and out is returned so the call can be used as an argument.
    std::snprintf(out, size, "%s_Theme_%s", m_currentCharacters[1].GetText(), suffix ? suffix : "");
    return out;
}

// ---- steps ----

CStepComponent* CComponentPlayerMiniGame::GetOwnStep(int32_t index) const
{
    return index >= 0 && index < kOwnStepCount ? m_ownSteps[index] : nullptr;
}

CStepComponent* CComponentPlayerMiniGame::GetShownStep() const
{
    // The loaded state decides, not m_ownStepIndex. In every state other than the three own ones
    // the runner's current step is answered, which may be null.
    const KdState* state = GetLoadedState();
    if (state == &m_extroState)
        return m_ownSteps[kOwnExtro];
    if (state == &m_introState)
        return m_ownSteps[kOwnIntro];
    if (state == &m_questionState)
        return m_ownSteps[kOwnQuestion];
    return m_runner.GetCurrentStep();
}

CStepComponent* CComponentPlayerMiniGame::GetFirstDialogStep() const
{
    if (m_mode == kModeTheme)
        return m_ownSteps[kOwnQuestion];
    // The intro exists only if its dialogue was found; otherwise the first dialogue is that of the
    // group's first step.
    if (m_ownSteps[kOwnIntro])
        return m_ownSteps[kOwnIntro];
    const CStepComponentGroup* group = m_runner.GetGroup();
    return group ? group->GetStep(0) : nullptr;
}

CComponent* CComponentPlayerMiniGame::GetOwnComponent() const
{
    // No own step is active between ExitOwnStep and the next EnterOwnStep; the answer is then null
    // and the callers skip their work.
    const CStepComponent* step = GetOwnStep(m_ownStepIndex);
    return step ? step->GetComponent() : nullptr;
}

void CComponentPlayerMiniGame::CreateOwnStep(int32_t index)
{
    CComponentManager* manager = CComponentManager::GetInstance();
    CDialogManager* dialogs = CDialogManager::GetInstance();
    // A slot that is already filled is kept, so a second call neither leaks nor replaces a step.
    if (!manager || !dialogs || m_ownSteps[index])
        return;
    DialogLineRef line;
    if (index == kOwnQuestion) {
        CStepComponent* step = manager->MakeStep("MultipleChoice");
        CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
        if (!in) {
            // A step without input parameters cannot carry the question, so it goes back to its
            // component. DestroyStep accepts null too, which covers a failed MakeStep.
            manager->DestroyStep(step);
            return;
        }
        char name[CDialogManager::kNameSize];
        in->SetLayout("R");
        in->SetBlock(MakeThemeDialogName("Question", name, sizeof name));
        const CInfoManager* info = CInfoManager::GetInstance();
        const char* interlocutor = m_currentCharacters[1].GetText();
        int32_t themes = info ? info->GetThemeCount(interlocutor) : 0;
        // Themes beyond kMaxThemes are not offered.
        themes = themes < kMaxThemes ? themes : kMaxThemes;
        // A theme without its dialogue is not offered: every answer line is a theme's own.
        int32_t lines = 1;
        for (int32_t i = 0; i < themes; ++i) {
            MakeThemeDialogName(info->GetThemeId(interlocutor, i), name, sizeof name);
            if (!dialogs->FindFirstLine(name, line)) {
                KdLog::Printf("CComponentPlayerMiniGame: the theme dialogue \"%s\" is missing; the theme is "
                              "not offered\n",
                              name);
                continue;
            }
            // The count is raised first, so that the index written next lies inside it.
            in->SetLineCount(lines + 1);
            in->SetLineRef(lines++, line);
        }
        // Also sets the count to 1 when no theme was offered, as the loop then never touched it.
        in->SetLineCount(lines);
        m_ownSteps[index] = step;
        return;
    }
    const char* name = dialogs->MakeDialogName(m_dialogMachine.GetText(), m_dialogListener.GetText(),
                                               index == kOwnIntro ? "Intro" : "Extro");
    // Copied before the dialogue manager is called again, so the step's block does not depend on
    // what a later call does with the returned text.
    char dialog[CDialogManager::kNameSize];
    std::snprintf(dialog, sizeof dialog, "%s", name);
    // Without the dialogue the slot stays null, and OnFadedIn or AfterSteps then passes over the
    // intro or extro.
    if (!dialogs->FindFirstLine(dialog, line))
        return;
    CStepComponent* step = manager->MakeStep("Dialog");
    if (step && step->GetParamIn())
        step->GetParamIn()->SetBlock(dialog);
    m_ownSteps[index] = step;
}

void CComponentPlayerMiniGame::DestroyOwnStep(int32_t index)
{
    CStepComponent* step = m_ownSteps[index];
    if (!step)
        return;
    // The slot is emptied before the step is freed, so the getters never answer a step that is on
    // its way back to its component.
    m_ownSteps[index] = nullptr;
    CComponent* component = step->GetComponent();
    // The component may have moved on to another step in the meantime; it is detached only from
    // this one.
    if (component && component->GetStep() == step)
        component->SetStep(nullptr);
    if (component)
        component->DestroyStep(step);
}

void CComponentPlayerMiniGame::DestroyOwnSteps()
{
    for (int32_t index = 0; index < kOwnStepCount; ++index)
        DestroyOwnStep(index);
}

// ---- script ----

void CComponentPlayerMiniGame::RaiseEvent(const char* eventName)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return;
    // A handler receives two texts: the player's context name, then the name of the mini-game or
    // theme choice concerned.
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, kContextName);
    machine->SetTriggerParamString(1, GetScriptGlobalName());
    // The trigger is continued only when RaiseEvent reports success.
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(true);
}

void CComponentPlayerMiniGame::SetScriptGlobalActive(bool flag)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    const char* name = GetScriptGlobalName();
    // The global is looked up first, so a mini-game without one of its own is passed over quietly.
    if (machine && IsText(name) && machine->HasGlobal(name))
        machine->SetGlobalActive(name, flag);
}

void CComponentPlayerMiniGame::BootMiniGame()
{
    SetScriptGlobalActive(true);
    // These are defaults. They have to stand before OnBoot, because the handler can replace them
    // through SetDialogMachine, SetDialogListener and SetPlayerMode, and LoadFromDialog reads the
    // first two.
    m_dialogMachine = GetMiniGameName();
    m_dialogListener = "None";
    SetPlayerMode(0);
    // Steps of an earlier run go before the handler adds new ones; otherwise they would play again
    // in front of them.
    if (CStepComponentGroup* group = m_runner.GetGroup())
        group->Empty();
    // The script builds the step group in its handler.
    RaiseEvent("OnBoot");
}

void CComponentPlayerMiniGame::SetUpTheme()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const char* interlocutor = m_currentCharacters[1].GetText();
    if (info && info->GetThemeCount(interlocutor) == 1) {
        // One theme: no question, its mini-game plays at once.
        char name[kNameSize];
        std::snprintf(name, sizeof name, "%s%s", kThemePrefix, info->GetThemeId(interlocutor, 0));
        SetWantedMiniGameName(name);
        SetMiniGameName(name);
        // The requested mode changes along with the current one, so a later activation without a
        // new request starts the mini-game and not the theme choice.
        m_requestedMode = kModeMain;
        m_mode = kModeMain;
        BootMiniGame();
        return;
    }
    // Reached with no theme, with several, or without the information manager: the question is
    // then played. Player mode 1 makes EnterUnloadState skip the result screen.
    SetScriptGlobalActive(true);
    m_dialogMachine = interlocutor;
    m_dialogListener = "Theme";
    SetPlayerMode(1);
}

// ---- the context ----

void CComponentPlayerMiniGame::Activate(bool flag)
{
    const CQORVApplication* application = CQORVApplication::GetInstance();
    // The load screen is wanted only when an application exists and its load time factor lies
    // below 0.5; a factor of exactly 0.5 gives none.
    SetShowLoadScreen(application && application->GetLoadTimeFactor() < 0.5f);
    CContextQORV::Activate(flag);
    CMiniGame::Reset(flag);
    // The explanation context is fetched on activation only. The same pointer is used on
    // deactivation, so the child that was taken over is the one handed back.
    if (flag)
        m_explanation = s_explanation ? s_explanation() : nullptr;
    if (m_explanation)
        TransferChild(m_explanation, flag);
    CStageComponentPlayer* stage = GetStage();
    if (!flag) {
        // The state is left and the runner stopped before the group is cleared and the own steps
        // destroyed, because both may still refer to those steps. The script global is switched
        // off while m_mode and the names still describe this game.
        LeaveState();
        m_runner.Stop();
        SetScriptGlobalActive(false);
        KdLSVirtualMachineQORV* machine = GetMachine();
        if (machine && machine->GetEventContext() == this)
            machine->SetEventContext(nullptr);
        if (stage) {
            stage->ReleaseBackground();
            if (stage->GetDialogSource() == this)
                stage->SetDialogSource(nullptr);
        }
        // Only a mini-game fills the group, so a theme choice leaves it untouched.
        if (m_mode == kModeMain && m_runner.GetGroup())
            m_runner.GetGroup()->Clear();
        DestroyOwnSteps();
        return;
    }
    // The request becomes the current game here. BootMiniGame and SetUpTheme below already work
    // with these copies.
    m_mode = m_requestedMode;
    m_currentCharacters[0] = m_requestedCharacters[0];
    m_currentCharacters[1] = m_requestedCharacters[1];
    // Set before the boot, so that this player is the machine's event context when OnBoot is
    // raised.
    if (KdLSVirtualMachineQORV* machine = GetMachine())
        machine->SetEventContext(this);
    m_chosenTheme = "";
    DestroyOwnSteps();
    // Arms OnUnloaded for this activation; its work is done once each time.
    m_unloadDone = false;
    // SetUpTheme may change m_mode to the main mode, so later code has to read m_mode again
    // instead of relying on this branch.
    if (m_mode == kModeMain)
        BootMiniGame();
    else
        SetUpTheme();
    m_ownStepIndex = kOwnNone;
    if (stage) {
        // The stage gets its source and characters before the go-dialogue request, and its id
        // before the background is prepared.
        stage->SetDialogSource(this);
        stage->SetCharacters(m_currentCharacters[0].GetText(), m_currentCharacters[1].GetText());
        stage->RequestGoDialog();
        stage->SetStageId(m_stageId.GetText());
        stage->PrepareBackground();
    }
    // Comes last because the states read the mode, the step group and the stage set up above.
    EnterFirstState();
}

void CComponentPlayerMiniGame::SetForeground(bool flag)
{
    CContext::SetForeground(flag);
    // Another context may have taken over the script machine; coming back to the front takes it
    // back, but only while this player is on top.
    if (flag && IsOnTop()) {
        if (KdLSVirtualMachineQORV* machine = GetMachine())
            machine->SetEventContext(this);
    }
}

void CComponentPlayerMiniGame::Suspend(bool flag)
{
    CContext::Suspend(flag);
    m_runner.Pause(flag);
    if (CComponent* own = GetOwnComponent())
        own->Pause(flag);
    // Once the end is wanted, the media are left as they are, while the runner and the own
    // component still follow the suspension.
    if (!IsFinishedWanted())
        PauseMedia(flag);
}

void CComponentPlayerMiniGame::PauseMedia(bool paused)
{
    if (CStageComponentPlayer* stage = GetStage())
        stage->PauseCharacters(paused);
    if (KdSoundPlayerOne* voice = VoicePlayer())
        voice->SetPaused(paused);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->PauseGroup(GetName(), paused);
    SetSoundsPaused(paused);
}

void CComponentPlayerMiniGame::PauseSounds()
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        // Stopped before the pause is lifted, so no paused effect is heard again for a moment.
        effects->StopGroup(GetName());
        effects->PauseGroup(GetName(), false);
    }
    // The voice is stopped and left unpaused, as the effects are: a voice
    // player left paused would silence the dialogues that follow.
    if (KdSoundPlayerOne* voice = VoicePlayer()) {
        voice->StopAll();
        voice->SetPaused(false);
    }
    CContextLoaded::PauseSounds();
}

void CComponentPlayerMiniGame::FinishFromHere()
{
    KdLog::Printf("CComponentPlayerMiniGame: \"%s\" is given up\n", GetScriptGlobalName());
    // OnUnloaded reads this flag: a theme choice that was given up starts no mini-game.
    SetGiveUp(true);
    CContextLoaded::FinishFromHere();
}

void CComponentPlayerMiniGame::Update()
{
    // State changes and the own step stand still while another context lies on top, but the runner
    // below is updated in either case.
    if (IsOnTop()) {
        CContextNode::Update();
        UpdateState();
        if (CComponent* own = GetOwnComponent())
            own->Update();
    }
    m_runner.Update();
    CStageComponentPlayer* stage = GetStage();
    // The stage is updated only while its dialogue comes from this player, so two contexts cannot
    // both drive it.
    if (!IsFinishedWanted() && IsOnTop() && stage && stage->GetDialogSource() == this)
        stage->Update();
}

void CComponentPlayerMiniGame::Render()
{
    if (GetState() != kStateRunning)
        return;
    CContextNode::Render();
    CStageComponentPlayer* stage = GetStage();
    // The stage is drawn first, and the steps follow so that their HUD lies over the characters.
    if (stage && stage->GetDialogSource() == this)
        stage->Render(false);
    m_runner.Render();
    if (CComponent* own = GetOwnComponent())
        own->Render();
}

// ---- load ----

void CComponentPlayerMiniGame::LoadEnter()
{
    // The own steps come from the pools, which only the main thread uses.
    if (m_mode == kModeMain) {
        // Which own steps exist follows the mode: intro and extro for a mini-game, the question
        // for a theme choice.
        CreateOwnStep(kOwnIntro);
        CreateOwnStep(kOwnExtro);
    } else {
        CreateOwnStep(kOwnQuestion);
    }
    // The dialogue manager is the main thread's too: the stage's fallback
    // lines are chosen here, and the load only reads them.
    if (CStageComponentPlayer* stage = GetStage())
        stage->SelectFallbackLines();
    // The base goes on with the load, so the steps and fallback lines have to be ready before this
    // call.
    CContextLoadedTransition::LoadEnter();
}

void CComponentPlayerMiniGame::OnLoadCallback(void* argument)
{
    // The argument is the player itself, as registered in the constructor.
    auto* player = static_cast<CComponentPlayerMiniGame*>(argument);
    CStepComponentGroup* group = player->m_runner.GetGroup();
    if (player->m_mode == kModeMain && group) {
        group->LoadPictures();
        // Room for one entry per kind is enough for a list of components, and the same number is
        // passed as the limit.
        CComponent* components[CComponentManager::kComponentCount];
        int32_t count = 0;
        group->CollectComponents(components, count, CComponentManager::kComponentCount);
        CStepComponentGroup::OpenComponents(components, count);
    }
    if (CStageComponentPlayer* stage = player->GetStage())
        stage->LoadForPlayer();
    // Lowered last, once pictures, components and stage are loaded, since it reports the end of
    // the load.
    player->SetLoading(false);
}

void CComponentPlayerMiniGame::OnLoaded()
{
    // Raised on the main thread once the load is over.
    RaiseEvent("OnLoad");
    EnterFadeInState();
}

void CComponentPlayerMiniGame::LoadExit()
{
    if (CContextSoundPlayer* bgm = GetBgmPlayer())
        bgm->SetWantedSound(GetWantedBGM());
    CContextLoadedTransition::LoadExit();
    if (CStageComponentPlayer* stage = GetStage()) {
        // The characters are placed before the stage is shown, so they do not appear in an old
        // position.
        stage->PlaceCharacters();
        stage->Show();
    }
}

void CComponentPlayerMiniGame::FadeInEnter()
{
    // A replay also comes through here, from ResultUpdate, and its request is used up at this
    // point; left standing, it would start another replay at the next end.
    SetReplayWanted(false);
    // Needed again for a replay, which returns to the fade-in without passing LoadExit.
    if (CStageComponentPlayer* stage = GetStage())
        stage->PlaceCharacters();
    SetSoundVolume(kSoundVolume);
    CContextLoadedTransition::FadeInEnter();
}

void CComponentPlayerMiniGame::OnFadedIn()
{
    // The own steps survive until the unload, so a replay plays the intro again.
    if (m_mode == kModeTheme)
        SetState(&m_questionState);
    else if (m_ownSteps[kOwnIntro])
        SetState(&m_introState);
    else
        SetState(&m_runState);
}

// ---- own steps ----

void CComponentPlayerMiniGame::EnterOwnStep(int32_t index)
{
    m_ownStepIndex = index;
    CComponent* component = GetOwnComponent();
    // Without a component the index stays set and nothing is started; UpdateOwnStep then finds no
    // component and moves on at the next update.
    if (!component)
        return;
    // The step, owner and player mode have to be in place before Start, which begins playing with
    // them.
    component->SetStep(m_ownSteps[index]);
    component->SetOwner(this, GetGuideLayout());
    component->SetPlayerMode(CComponent::kPlayerMiniGame);
    component->Start();
    component->SetAdvance(true);
}

void CComponentPlayerMiniGame::UpdateOwnStep()
{
    CComponent* component = GetOwnComponent();
    // While the step plays, only interruptions are checked. A wanted finish ends this phase even
    // if the step itself is not over.
    if (component && !IsFinishedWanted() && !component->IsFinished()) {
        CheckInterrupt();
        return;
    }
    if (component) {
        // Repeated on each update until the component is idle, so the state does not change under
        // a closing animation.
        component->RequestClose(true);
        if (!component->IsIdle())
            return;
    }
    const KdState* state = GetLoadedState();
    if (IsFinishedWanted() || state == &m_extroState) {
        Leave();
    } else if (state == &m_introState) {
        SetState(&m_runState);
    } else {
        const CStepComponent* question = m_ownSteps[kOwnQuestion];
        const CComponentParamIn* in = question ? question->GetParamIn() : nullptr;
        const CComponentParamOut* out = question ? question->GetParamOut() : nullptr;
        CDialogManager* dialogs = CDialogManager::GetInstance();
        const int32_t answer = out ? out->GetResult() : -1;
        if (in && dialogs && answer >= 0 && answer + 1 < in->GetLineCount())
            m_chosenTheme = dialogs->GetLineBlock(in->GetLineRef(answer + 1));
        Leave();
    }
}

void CComponentPlayerMiniGame::ExitOwnStep()
{
    // The component is found through m_ownStepIndex, so it has to be detached before the index is
    // reset.
    if (CComponent* component = GetOwnComponent())
        component->SetStep(nullptr);
    m_ownStepIndex = kOwnNone;
}

void CComponentPlayerMiniGame::QuestionEnter()
{
    if (m_mainGroup) {
        // The cancel slot carries its going-back text while the question is up; QuestionExit
        // disables the whole group again.
        m_mainGroup->SetSlotTextId("Cancel", nullptr, "HGuide_CancelBack", false);
        m_mainGroup->SetEnabled(true);
    }
    SetGuideLayoutEnabled(true);
    EnterOwnStep(kOwnQuestion);
}

void CComponentPlayerMiniGame::QuestionExit()
{
    if (m_mainGroup)
        m_mainGroup->SetEnabled(false);
    // The shared exit still detaches the component, whatever happened to the guide group.
    ExitOwnStep();
}

// ---- the steps of the group ----

void CComponentPlayerMiniGame::RunEnter()
{
    m_runner.Start();
}

void CComponentPlayerMiniGame::RunUpdate()
{
    // Cheat codes and interruptions count only while steps are playing; once the runner is idle,
    // the update decides how to go on.
    if (m_runner.IsBusy()) {
        UpdateCheatCodes(this);
        CheckInterrupt();
        return;
    }
    if (IsFinishedWanted())
        Leave();
    else
        AfterSteps();
}

void CComponentPlayerMiniGame::AfterSteps()
{
    const CStepComponentGroup* group = m_runner.GetGroup();
    const CFade* fade = CFade::GetInstance();
    // The extro is a reward: it needs its dialogue, a won group and a run that was neither aborted
    // nor asked to exit. If the screen is already black, the player closes directly and does not
    // fade out a second time.
    if (!IsExitWanted() && m_ownSteps[kOwnExtro] && group && !m_runner.IsAborted() && group->GetWin())
        SetState(&m_extroState);
    else if (fade && fade->IsFadedOut())
        EnterCloseState();
    else
        Leave();
}

bool CComponentPlayerMiniGame::CheckInterrupt()
{
    // Without the focus nothing is interrupted, so a context in front keeps the input to itself.
    if (!HasFocus(true, 0, true))
        return false;
    CAreaPause* pause = CAreaPause::GetInstance();
    const bool gameplay = GetPlayerMode() == 0;
    // Continue, cancel and replay while the mini-game counts, then leave the
    // game area, quit and save.
    const bool options[CAreaPause::kOptionCount] = {true, gameplay, gameplay, false, true, true, true};
    if (pause && pause->Launch(this, options))
        return true;
    // Reached when the pause did not open. Only a theme choice goes on to read input of its own;
    // in a mini-game that is left to the steps.
    if (m_mode == kModeTheme)
        return UpdateInput(true, false, false);
    return false;
}

// ---- the end ----

void CComponentPlayerMiniGame::FadeOutEnter()
{
    // The characters stand still during the fade and are released in Close, so a replay does not
    // begin with frozen figures.
    if (CStageComponentPlayer* stage = GetStage())
        stage->PauseCharacters(true);
    CContextLoadedTransition::FadeOutEnter();
}

void CComponentPlayerMiniGame::Close()
{
    if (CStageComponentPlayer* stage = GetStage())
        stage->PauseCharacters(false);
    // A replay keeps everything loaded, so the old results have to be reset here; otherwise the
    // last win would still count.
    if (IsReplayWanted()) {
        if (CStepComponentGroup* group = m_runner.GetGroup())
            group->ResetResults();
        PauseMedia(false);
    }
    CContextLoadedTransition::Close();
}

void CComponentPlayerMiniGame::EnterUnloadState()
{
    CMiniGameManager* manager = CMiniGameManager::GetInstance();
    // The row is -1 without a manager or an entry. Every SetWin below tests it first, which also
    // guards the manager pointer.
    const int32_t row = manager ? manager->FindMiniGame(GetMiniGameName()) : -1;
    // Mode 1 has nothing to lose: it is recorded as won and goes straight to the unload without a
    // result.
    if (GetPlayerMode() == 1) {
        if (row >= 0)
            manager->SetWin(row, true);
        CContextLoadedTransition::EnterUnloadState();
        return;
    }
    // Any mode other than "NoGameplay" ends as a played mini-game.
    const CStepComponentGroup* group = m_runner.GetGroup();
    // A cheat wins even an aborted run; otherwise the group has to be won and the runner must not
    // have been aborted.
    const bool win = IsCheatWin() || (group && !m_runner.IsAborted() && group->GetWin());
    if (row >= 0)
        manager->SetWin(row, win);
    // The result state holds the unload back until ResultUpdate lets it go on.
    if (ShowsResult())
        SetState(&m_resultState);
    else
        CContextLoadedTransition::EnterUnloadState();
}

void CComponentPlayerMiniGame::ResultEnter()
{
    if (s_resultScreen)
        s_resultScreen(GetMiniGameName());
    else
        KdLog::Printf("CComponentPlayerMiniGame: no result screen for \"%s\"\n", GetMiniGameName());
    const CMiniGameManager* manager = CMiniGameManager::GetInstance();
    // Reads back the win that EnterUnloadState has just recorded, so the save is wanted only after
    // a success.
    if (manager && manager->GetWin(manager->FindMiniGame(GetMiniGameName())))
        SetAutoSaveWanted(true);
}

void CComponentPlayerMiniGame::ResultUpdate()
{
    // Waits while something lies over the player, such as a result screen opened in ResultEnter.
    // Without one, the next update goes straight on.
    if (!IsOnTop())
        return;
    if (IsReplayWanted()) {
        if (CStepComponentGroup* group = m_runner.GetGroup())
            group->ResetResults();
        // A replay skips unload and load and starts again at the fade-in with the same steps.
        EnterFadeInState();
        return;
    }
    // The base version is named on purpose: this class's own override would enter the result state
    // again.
    CContextLoadedTransition::EnterUnloadState();
}

void CComponentPlayerMiniGame::UnloadEnter()
{
    // Hidden before OnUnload is raised and before the base starts the unload, so the stage is not
    // shown while its data is released.
    if (CStageComponentPlayer* stage = GetStage())
        stage->Hide();
    // Raised on the main thread before the unload starts.
    RaiseEvent("OnUnload");
    CContextLoadedTransition::UnloadEnter();
}

void CComponentPlayerMiniGame::OnUnloadCallback(void* argument)
{
    auto* player = static_cast<CComponentPlayerMiniGame*>(argument);
    // The stage is unloaded first, then the pictures and components: the reverse of
    // OnLoadCallback.
    if (CStageComponentPlayer* stage = player->GetStage())
        stage->UnloadForPlayer();
    CStepComponentGroup* group = player->m_runner.GetGroup();
    if (player->m_mode == kModeMain && group) {
        group->UnloadPictures();
        CComponent* components[CComponentManager::kComponentCount];
        int32_t count = 0;
        group->CollectComponents(components, count, CComponentManager::kComponentCount);
        CStepComponentGroup::CloseComponents(components, count);
    }
    // Reports the end of the unload, so it has to stay the last statement.
    player->SetLoading(false);
}

void CComponentPlayerMiniGame::OnUnloaded()
{
    // May be called more than once for one unload; the flag keeps the steps from being destroyed
    // and the next game from being started twice.
    if (!m_unloadDone) {
        // The pools, the context tree and the machine are the main thread's.
        m_unloadDone = true;
        DestroyOwnSteps();
        if (m_mode == kModeTheme) {
            // A theme leads to its mini-game only after a real choice: not after an exit, a cheat
            // win or a give-up.
            if (!IsExitWanted() && !IsCheatWin() && !IsGiveUp() && IsText(m_chosenTheme.GetText())) {
                char id[kNameSize];
                std::snprintf(id, sizeof id, "%s%s", kThemePrefix, m_chosenTheme.GetText());
                // Play ends up assigning m_stageId from its argument, so it gets copies and not
                // the player's own texts.
                const KdStringStatic<kNameSize> main(m_currentCharacters[0]);
                const KdStringStatic<kNameSize> interlocutor(m_currentCharacters[1]);
                const KdStringStatic<kNameSize> stage(m_stageId);
                // The player follows itself here. When the chain goes on from this same context,
                // PostPlayerStart posts the start after its own stop.
                Play(id, main.GetText(), interlocutor.GetText(), stage.GetText());
            }
        } else if (!IsBelowFinishedWanted()) {
            // Only a mini-game announces the next context; a theme choice continues through Play
            // above instead.
            KdLSVirtualMachineQORV* machine = GetMachine();
            if (machine) {
                machine->SetTriggerParamCount(2);
                machine->SetTriggerParamString(0, GetName());
                machine->SetTriggerParamString(1, GetMiniGameName());
                if (machine->RaiseEvent("OnNextContext"))
                    machine->ContinueTrigger(true);
            }
        }
    }
    CContextLoadedTransition::OnUnloaded();
}

// ---- natives ----

namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// The player; null (logged) when there is none.
CComponentPlayerMiniGame* Player(const char* native)
{
    CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
    if (!player)
        KdLog::Printf("ComponentPlayerMiniGame::%s: there is no mini-game player\n", native);
    return player;
}

// The natives that answer leave the arguments to the answer, which releases them.
int32_t IntArgument(KdLSValueStack* stack, int32_t depth)
{
    // Peeks without popping, so the argument is still on the stack when the native returns its
    // answer.
    return stack->PeekInt(depth);
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The script object is only a handle to the one existing player, which is why the destructor
    // native just pops its arguments. A missing player is returned as null.
    stack->ReturnAddress(Player("constructor"));
}

void NativePlay(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy id, interlocutor, stageId;
    // The texts are copied before PopArguments, which releases what the stack holds. The other
    // natives without an answer follow the same order.
    CopyText(stack, 0, id);
    CopyText(stack, 1, interlocutor);
    CopyText(stack, 2, stageId);
    stack->PopArguments();
    if (CComponentPlayerMiniGame* player = Player("Play"))
        player->Play(id.GetText(), CComponentPlayerMiniGame::kMainCharacter, interlocutor.GetText(),
                     stageId.GetText());
}

void NativePlayTheme(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy interlocutor, stageId;
    CopyText(stack, 0, interlocutor);
    CopyText(stack, 1, stageId);
    stack->PopArguments();
    if (CComponentPlayerMiniGame* player = Player("PlayTheme"))
        player->PlayTheme(interlocutor.GetText(), stageId.GetText());
}

void NativePlayExtended(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy id, main, interlocutor, stageId;
    // Unlike Play, the script names the main character here, so the interlocutor and the stage
    // move one place back.
    CopyText(stack, 0, id);
    CopyText(stack, 1, main);
    CopyText(stack, 2, interlocutor);
    CopyText(stack, 3, stageId);
    stack->PopArguments();
    if (CComponentPlayerMiniGame* player = Player("PlayExtended"))
        player->Play(id.GetText(), main.GetText(), interlocutor.GetText(), stageId.GetText());
}

void NativeSetPlayerMode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy text;
    CopyText(stack, 0, text);
    stack->PopArguments();
    if (CComponentPlayerMiniGame* player = Player("SetPlayerMode"))
        player->SetPlayerModeText(text.GetText());
}

void NativeLoadFromDialog(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy component, layout;
    CopyText(stack, 0, component);
    CopyText(stack, 1, layout);
    const float duration = stack->PeekFloat(2);
    // Popped before the early return below, so the stack is balanced even without a player or
    // group.
    stack->PopArguments();
    CComponentPlayerMiniGame* player = Player("LoadFromDialog");
    CStepComponentGroup* group = player ? player->GetStepGroup() : nullptr;
    if (!group)
        return;
    // The dialogue comes from the machine and listener set at this moment, so a script has to set
    // them before it adds the step.
    group->AddStepWithCompanions(player->GetDialogMachine(), player->GetDialogListener(), component.GetText(),
                                 layout.GetText(), duration, false);
}

void NativeSetDialogMachine(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CComponentPlayerMiniGame* player = Player("SetDialogMachine"))
        player->SetDialogMachine(name.GetText());
}

void NativeSetDialogListener(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CComponentPlayerMiniGame* player = Player("SetDialogListener"))
        player->SetDialogListener(name.GetText());
}

// A new "StepComponent" around the group's step; null (logged) outside the group.
void ReturnStep(KdLSValueStack* stack, const char* native, int32_t index)
{
    CComponentPlayerMiniGame* player = Player(native);
    CStepComponentGroup* group = player ? player->GetStepGroup() : nullptr;
    CStepComponent* step = group ? group->GetStep(index) : nullptr;
    if (!step) {
        KdLog::Printf("ComponentPlayerMiniGame::%s: no step %d in the group of %d steps\n", native,
                      int(index), group ? int(group->GetCount()) : 0);
        // Null is still returned as an object, so the script receives exactly one answer on either
        // path.
        stack->ReturnObject(nullptr);
        return;
    }
    // The new script object wraps the group's own step and does not copy it, so it must not be
    // used after the group is emptied.
    stack->ReturnNewObject("StepComponent", step);
}

void NativeGetStep(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t index = IntArgument(stack, 0);
    ReturnStep(stack, "GetStep", index);
}

void NativeGetLastStep(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
    CStepComponentGroup* group = player ? player->GetStepGroup() : nullptr;
    // A group of three steps asks for index 2. An empty group gives 0 - 1 = -1, the same as no
    // group, and ends in the logged null of ReturnStep.
    ReturnStep(stack, "GetLastStep", group ? group->GetCount() - 1 : -1);
}

void NativeGetThemeIdFromMiniGameId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy id;
    CopyText(stack, 0, id);
    KdStringCopy theme;
    // The theme id points into the text of id, so it is copied before ReturnString releases the
    // arguments.
    theme = CComponentPlayerMiniGame::GetThemeIdFromMiniGameId(id.GetText());
    ReturnString(stack, theme.GetText());
}

void NativeSetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CComponentPlayerMiniGame* player = Player("SetWantedBGM"))
        player->SetWantedBGM(name.GetText());
}

void NativeGetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CComponentPlayerMiniGame* player = Player("GetWantedBGM");
    ReturnString(stack, player ? player->GetWantedBGM() : "");
}

void NativeCancel(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    // The same path as giving up, so a cancelled theme choice does not lead to a mini-game.
    if (CComponentPlayerMiniGame* player = Player("Cancel"))
        player->FinishFromHere();
}

void NativeSetMustAutoSave(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    // A static of the base context, so this works without a player.
    CContextLoaded::SetAutoSaveWanted(flag);
}

void NativeGetCharacterName(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t slot = IntArgument(stack, 0);
    CComponentPlayerMiniGame* player = Player("GetCharacterName");
    KdStringCopy name;
    // Copied because the text may belong to the stage; without a player the answer is an empty
    // text.
    name = player ? player->GetCharacterName(slot) : "";
    ReturnString(stack, name.GetText());
}

} // namespace

void CComponentPlayerMiniGame::RegisterNatives(KdLSVirtualMachineQORV* vm)
{
    // The script sees exactly these names, so a changed one breaks the scripts that call it. The
    // table is static, so it stays valid after this call, and its length is taken from the array.
    static const KdLSNativeBinding Bindings[] = {
        {"ComponentPlayerMiniGame::constructor", Constructor},
        {"ComponentPlayerMiniGame::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"ComponentPlayerMiniGame::Play", NativePlay},
        {"ComponentPlayerMiniGame::PlayTheme", NativePlayTheme},
        {"ComponentPlayerMiniGame::PlayExtended", NativePlayExtended},
        {"ComponentPlayerMiniGame::SetPlayerMode", NativeSetPlayerMode},
        {"ComponentPlayerMiniGame::LoadFromDialog", NativeLoadFromDialog},
        {"ComponentPlayerMiniGame::SetDialogMachine", NativeSetDialogMachine},
        {"ComponentPlayerMiniGame::SetDialogListener", NativeSetDialogListener},
        {"ComponentPlayerMiniGame::GetStep", NativeGetStep},
        {"ComponentPlayerMiniGame::GetLastStep", NativeGetLastStep},
        {"ComponentPlayerMiniGame::GetThemeIdFromMiniGameId", NativeGetThemeIdFromMiniGameId},
        {"ComponentPlayerMiniGame::SetWantedBGM", NativeSetWantedBGM},
        {"ComponentPlayerMiniGame::GetWantedBGM", NativeGetWantedBGM},
        {"ComponentPlayerMiniGame::Cancel", NativeCancel},
        {"ComponentPlayerMiniGame::SetMustAutoSave", NativeSetMustAutoSave},
        {"ComponentPlayerMiniGame::GetCharacterName", NativeGetCharacterName},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}
