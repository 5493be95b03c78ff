/*
 * Runs one headquarters tool at a time as a context on the stack, moving two state machines in
 * step: the player's own and the current tool's. Play picks the tool and posts the start; the load
 * callback opens it, OnLoaded tells the scripts, and the fade-in starts it. The player then waits
 * for the tool at two points: it enters Intro only once the tool has reached its waiting state,
 * and it closes only once the tool is idle. Nearly every method works on m_currentTool, which Play
 * alone sets, so it must not change between a load and its unload.
 */
#include "game/tools/hq/CHQToolPlayer.h"

#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CContextSoundPlayers.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/CScenario.h"
#include "app/context/ContextCommand.h"
#include "app/screens/CFade.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/core/CComponent.h"
#include "game/components/hud/CHProgressBar.h"
#include "game/components/manager/CComponentManager.h"
#include "game/tools/hq/CHQTool.h"
#include "game/tools/hq/CHQToolKinds.h"

namespace {

// Null without a sound manager; callers test for it, so the player can be made and destroyed
// without sound.
KdSoundPlayerMultiple* EffectsPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

struct GroupRow {
    const char* name;
    int32_t alignment;
    int32_t anchor;
    int32_t slotStyle;
    int32_t side;
    bool enabled;
};

// The player's five hint groups; the components and book pages fill all
// but "Cancel".
constexpr GroupRow kGroups[] = {
    {"Cancel", 3, 0, 0, 0, true},
    {"ComponentSelect", 5, 1, 1, 0, false},
    {"ComponentValidate", 4, 6, 0, 1, false},
    {"TabPrevGroup", 0, 3, 0, 0, false},
    {"TabNextGroup", 1, 2, 0, 0, false},
};

} // namespace

// Binds the states and makes the tools before touching the guide layout, so that a missing layout
// costs only the hints and the tools still exist.
CHQToolPlayer::CHQToolPlayer()
{
    m_introState.Init(this, &CHQToolPlayer::IntroEnter, &CHQToolPlayer::IntroUpdate, nullptr);
    m_runState.Init(this, &CHQToolPlayer::RunEnter, &CHQToolPlayer::RunUpdate, &CHQToolPlayer::RunExit);
    m_coveredState.Init(this, nullptr, &CHQToolPlayer::CoveredUpdate, nullptr);
    m_closingState.Init(this, &CHQToolPlayer::ClosingEnter, &CHQToolPlayer::ClosingUpdate, nullptr);
    SetName(kName);
    // The name has to be set before this: the effects group is keyed by it, and pausing, stopping
    // and removing the group all look it up by the same name.
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->AddGroup(GetName());
    SetCallbackArgument(this);
    SetLoadCallbacks(&CHQToolPlayer::OnLoadCallback, &CHQToolPlayer::OnUnloadCallback);
    // Each tool sits at the index of its type. FindTool, Load and Unload use the slots without a
    // null test, so all four must be filled here.
    m_tools[HQToolType_Analyzer] = new CHQToolAnalyzer();
    m_tools[HQToolType_Comparator] = new CHQToolComparator();
    m_tools[HQToolType_ArchiveFile] = new CHQToolArchiveFile();
    m_tools[HQToolType_Map] = new CHQToolMap();
    CGuideLayoutParam* layout = GetGuideLayout();
    if (!layout)
        return;
    for (const GroupRow& row : kGroups) {
        CGuideGroupParam* group =
            layout->AddGroup(row.name, row.alignment, row.anchor, GuideEffect_Slide, nullptr);
        if (!group)
            continue;
        group->SetSlotStyle(row.slotStyle);
        group->SetSide(row.side);
        // Only "Cancel" gets its slot here. SetCancelText finds that slot again by the same
        // command and gesture, so the two places must agree.
        if (std::strcmp(row.name, "Cancel") == 0)
            group->AddSlot(kCancelCommand, "HGuide_CancelBack", GuideGesture_None, 3);
        group->SetEnabled(row.enabled);
    }
}

CHQToolPlayer::~CHQToolPlayer()
{
    // The reverse of the order in which the constructor made them.
    for (int32_t index :
         {HQToolType_Map, HQToolType_ArchiveFile, HQToolType_Comparator, HQToolType_Analyzer}) {
        // A tool the load opened and no unload closed (the player deleted
        // while loaded) gives its step back to its component's pool first.
        if (m_tools[index] && m_tools[index]->GetStep())
            m_tools[index]->Close();
        delete m_tools[index];
        m_tools[index] = nullptr;
    }
    delete m_progressBar;
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->RemoveGroup(GetName());
}

// ---- the application's load ----

void CHQToolPlayer::Load()
{
    // A second Load keeps the existing bar. A bar that fails to load is kept too, so a non-null
    // m_progressBar does not prove that it loaded.
    if (!m_progressBar) {
        m_progressBar = new CHProgressBar();
        if (!m_progressBar->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CHQToolPlayer::Load: the progress bar \"HProgressBar\" cannot be loaded\n");
    }
    // The bar is made first, so GetProgressBar already returns it while the tools load. The
    // archive file is in neither this list nor Unload's; a tool added to one must be added to the
    // other.
    for (int32_t index : {HQToolType_Analyzer, HQToolType_Comparator, HQToolType_Map})
        m_tools[index]->Load();
}

void CHQToolPlayer::Unload()
{
    // The tools go before the bar because the machines keep a pointer to a progress bar.
    for (int32_t index : {HQToolType_Map, HQToolType_Comparator, HQToolType_Analyzer})
        m_tools[index]->Unload();
    if (m_progressBar) {
        m_progressBar->Release();
        delete m_progressBar;
        // Cleared so that a later Load makes a new bar and the destructor has nothing left to
        // delete.
        m_progressBar = nullptr;
    }
}

// ---- tools ----

CHQTool* CHQToolPlayer::GetTool(int32_t index) const
{
    return index >= 0 && index < kToolCount ? m_tools[index] : nullptr;
}

int32_t CHQToolPlayer::FindTool(const char* name) const
{
    if (!name)
        return -1;
    // The comparison is case-sensitive, and the lowest index wins if two names are equal.
    for (int32_t index = 0; index < kToolCount; ++index)
        if (std::strcmp(m_tools[index]->GetName(), name) == 0)
            return index;
    return -1;
}

bool CHQToolPlayer::Play(int32_t index)
{
    CHQTool* tool = GetTool(index);
    if (!tool) {
        KdLog::Printf("CHQToolPlayer::Play: no tool of index %d; nothing is started\n", index);
        return false;
    }
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    if (!manager || GetChildIndex() < 0) {
        KdLog::Printf("CHQToolPlayer::Play: the player is not on the context tree\n");
        return false;
    }
    // A use still running or on its way keeps its tool.
    ContextCommand pending;
    // In use means already on the stack, waiting in the start queue, or named by the pending
    // command. Replacing m_currentTool in any of these cases would make the unload close a tool
    // that was never opened and leave the opened one behind.
    if (GetStackPosition() >= 0 || manager->IsStartQueued(GetChildIndex()) ||
        (manager->GetPending(pending) && pending.child == GetChildIndex())) {
        KdLog::Printf("CHQToolPlayer::Play: \"%s\" is refused while a tool is in use\n", tool->GetName());
        return false;
    }
    // Set before the start is posted, since the load callback opens whatever is current by then.
    // It stays set even if the post fails.
    m_currentTool = tool;
    // Both transition flags are set anew for each start, so a value left from an earlier use does
    // not carry over. Flag 1 is the one BackToWorld clears to skip a transition-out.
    SetTransitionFlag(0, true);
    SetTransitionFlag(1, true);
    return manager->PostStartAfter(GetChildIndex(), manager->GetTopScenarioOrMiniGame(), 0);
}

bool CHQToolPlayer::PlayNamed(const char* name)
{
    CHQToolPlayer* player = GetInstance();
    if (!player)
        return false;
    const int32_t index = player->FindTool(name);
    if (index < 0) {
        // The name is cut to 64 characters in the log, and a null is printed as an empty string
        // because "%s" must not receive one.
        KdLog::Printf("CHQToolPlayer::Play: no tool is named \"%.64s\"\n", name ? name : "");
        return false;
    }
    return player->Play(index);
}

void CHQToolPlayer::SetCancelText(const char* text)
{
    CGuideLayoutParam* layout = GetGuideLayout();
    CGuideGroupParam* group = layout ? layout->FindGroup("Cancel") : nullptr;
    CGuideSlotParam* slot = group ? group->FindSlot(kCancelCommand, GuideGesture_None) : nullptr;
    // A null text leaves the present hint as it is.
    if (!slot || !text)
        return;
    // "Leave" becomes "HGuide_Leave", while "HGuide_CancelBack" already holds an underscore and is
    // used unchanged.
    if (std::strchr(text, '_')) {
        slot->SetTextId(text);
        return;
    }
    char textId[kTextIdSize];
    // The prefix takes 7 of the 63 usable characters, so a text beyond 56 is cut, still
    // terminated.
    std::snprintf(textId, sizeof textId, "HGuide_%s", text);
    slot->SetTextId(textId);
}

void CHQToolPlayer::BackToWorld()
{
    CContextNode* parent = GetParent();
    const int32_t position = GetStackPosition();
    if (!parent || position < 0)
        return;
    // With the player at position 2 and the top at 4, contexts 2 to 4 are marked finished and 3
    // and 4 lose their transition-out, while the player keeps its own. Nothing closes here: the
    // player's states see the mark in a later update.
    parent->SetFinishedWantedFrom(position, true);
    if (parent->GetTopPosition() > position)
        parent->SetTransitionFlagFrom(position + 1, 1, false);
}

bool CHQToolPlayer::IsSomethingOpenAbove() const
{
    const CScenario* scenario = CScenario::GetInstance();
    return HasActiveChildren() || (scenario && scenario->HasActiveChildren());
}

KdLSVirtualMachineQORV* CHQToolPlayer::GetMachine() const
{
    // A machine given through SetMachine wins over the game area's. The result can be null, so
    // callers test it.
    if (m_machine)
        return m_machine;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

const char* CHQToolPlayer::GetEventRoutingName() const
{
    return m_currentTool ? m_currentTool->GetName() : "";
}

void CHQToolPlayer::RaiseToolEvent(const char* event, bool runNow)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return;
    // The parameters must be in place before the event is raised, because the handler reads them
    // from the machine.
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, kName);
    machine->SetTriggerParamString(1, m_currentTool ? m_currentTool->GetName() : "");
    // The trigger is continued only when RaiseEvent reports success; otherwise there is nothing to
    // run or hand on.
    if (machine->RaiseEvent(event))
        machine->ContinueTrigger(runNow);
}

// ---- the context ----

void CHQToolPlayer::Update()
{
    CContextNode* parent = GetParent();
    const int32_t position = GetStackPosition();
    // The player's state moves before the tool's, and both stand still while something covers the
    // player.
    if (parent && position >= 0 && parent->IsUncovered(position, true, true)) {
        UpdateState();
        if (m_currentTool)
            m_currentTool->Update();
    } else if (parent && position >= 0 && GetLoadedState() != &m_coveredState) {
        // Only the context directly above decides. A mini-game, its interaction or the conclusion
        // book moves the player to Covered, which leaves Run and hides the guide; under any other
        // context the state is merely frozen. The state test above keeps Covered from being
        // entered again on each update.
        const CContext* above = parent->GetActive(position + 1);
        const CContextRole role = above ? above->GetContextRole() : CContextRole_Other;
        if (role == CContextRole_MiniGameInteraction || role == CContextRole_ConclusionBookPlayer ||
            role == CContextRole_MiniGamePlayer)
            KdStateGraph::SetState(&m_coveredState);
    }
    CContextNode::Update();
}

void CHQToolPlayer::Render()
{
    CContextNode* parent = GetParent();
    const int32_t position = GetStackPosition();
    if (!parent || position < 0 || !parent->IsUncovered(position, true, false))
        return;
    // Drawn first so that the tool appears over it, and only while this player holds a reference.
    if (m_backdropHeld && CHQToolBackdrop::Get().render)
        CHQToolBackdrop::Get().render();
    if (m_currentTool)
        m_currentTool->Render();
    CContextNode::Render();
}

void CHQToolPlayer::Activate(bool flag)
{
    const CQORVApplication* application = CQORVApplication::GetInstance();
    SetShowLoadScreen(application && application->GetLoadTimeFactor() < 0.5f);
    CContextQORV::Activate(flag);
    const CHQToolBackdrop& backdrop = CHQToolBackdrop::Get();
    if (flag) {
        // The held flag keeps a repeated activation from taking a second reference, as
        // deactivation gives back just one.
        if (!m_backdropHeld && backdrop.acquire)
            backdrop.acquire();
        // Without an acquire hook nothing was taken, so the flag stays false and nothing is drawn
        // or released.
        m_backdropHeld = backdrop.acquire != nullptr;
        EnterFirstState();
    } else {
        LeaveState();
        if (m_backdropHeld && backdrop.release)
            backdrop.release();
        m_backdropHeld = false;
    }
}

void CHQToolPlayer::SetForeground(bool flag)
{
    CContext::SetForeground(flag);
    if (m_currentTool)
        m_currentTool->SetForeground(flag);
    if (!flag)
        return;
    if (KdLSVirtualMachineQORV* machine = GetMachine()) {
        // The event context must be this player before the foreground event is raised on the
        // machine.
        machine->SetEventContext(this);
        RaiseOnForeground("", machine);
    }
}

void CHQToolPlayer::Suspend(bool flag)
{
    // Once a finish is wanted the player's own sounds are left alone, but the base class and the
    // tool are still told.
    if (!IsFinishedWanted())
        PauseOwnSounds(flag);
    CContext::Suspend(flag);
    if (m_currentTool)
        m_currentTool->Pause(flag);
}

void CHQToolPlayer::PauseOwnSounds(bool paused)
{
    SetSoundsPaused(paused);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->PauseGroup(GetName(), paused);
}

void CHQToolPlayer::PauseSounds()
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        // The effects are stopped, not paused, and the group's pause is then lifted; otherwise a
        // pause set by Suspend would carry over to the next use of the same group.
        effects->StopGroup(GetName());
        effects->PauseGroup(GetName(), false);
    }
    CContextLoaded::PauseSounds();
}

void CHQToolPlayer::Close()
{
    // An idle tool allows closing at once; a busy one is first asked to finish and awaited in
    // Closing.
    if (!m_currentTool || m_currentTool->IsIdle())
        EnterCloseState();
    else
        KdStateGraph::SetState(&m_closingState);
}

// ---- load, fades, unload ----

void CHQToolPlayer::OnLoadCallback(void* argument)
{
    auto* player = static_cast<CHQToolPlayer*>(argument);
    if (player->m_currentTool)
        player->m_currentTool->Open();
    // Cleared last, when the tool is open, and also without a tool, since the flag would otherwise
    // stay set.
    player->SetLoading(false);
}

void CHQToolPlayer::OnUnloadCallback(void* argument)
{
    auto* player = static_cast<CHQToolPlayer*>(argument);
    if (player->m_currentTool)
        player->m_currentTool->Close();
    player->SetLoading(false);
}

void CHQToolPlayer::OnLoaded()
{
    // The script side of the load, on the main thread.
    m_cancelAvailable = true;
    // Both flags return to their defaults before "OnLoad" is raised, so a script that switches one
    // off in that event keeps it off for this use.
    m_guideLayoutAuto = true;
    if (KdLSVirtualMachineQORV* machine = GetMachine()) {
        // The global is named after the tool's dialog prefix, such as "hqAnalyzer", and is active
        // before "OnLoad" so that the handler can use it.
        if (m_currentTool && machine->HasGlobal(m_currentTool->GetDialogPrefix()))
            machine->SetGlobalActive(m_currentTool->GetDialogPrefix(), true);
        if (GetGuideLayout() && machine->HasGlobal("GuideLayout"))
            machine->SetGlobalNativeData("GuideLayout", GetGuideLayout());
    }
    RaiseToolEvent("OnLoad", true);
    EnterFadeInState();
}

void CHQToolPlayer::OnUnloaded()
{
    // Raised while the tool's global is still active; it is switched off only after both events
    // have run.
    RaiseToolEvent("OnUnload", true);
    if (!IsBelowFinishedWanted())
        RaiseToolEvent("OnNextContext", true);
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (machine && m_currentTool && machine->HasGlobal(m_currentTool->GetDialogPrefix()))
        machine->SetGlobalActive(m_currentTool->GetDialogPrefix(), false);
    CContextLoadedTransition::OnUnloaded();
}

void CHQToolPlayer::LoadExit()
{
    // Adopts the music wanted by the context below, so that opening a tool does not change it.
    SetWantedBGM(GetWantedBGMBelow());
    if (CContextSoundPlayer* music = GetBgmPlayer())
        music->SetWantedSound(GetWantedBGM());
    CContextLoadedTransition::LoadExit();
}

bool CHQToolPlayer::IsFadeBusy() const
{
    const CFade* fade = CFade::GetInstance();
    if (fade && fade->IsFading())
        return true;
    // A sound slot without a player counts as not fading.
    for (int32_t slot :
         {QORVSoundManager::kSlotBgm, QORVSoundManager::kSlotAmbience, QORVSoundManager::kSlotAmbienceSfx}) {
        const CContextSoundPlayer* player = CContextSoundPlayers::Get(slot);
        if (player && player->IsFading())
            return true;
    }
    return false;
}

void CHQToolPlayer::FadeInEnter()
{
    // FadeInUpdate waits for the state this start leads to, so without it the player would never
    // reach Intro.
    if (m_currentTool)
        m_currentTool->Start();
    SetSoundVolume(kSoundVolume);
    CContextLoadedTransition::FadeInEnter();
}

void CHQToolPlayer::FadeInUpdate()
{
    if (IsFadeBusy() || !ArePlayersDone())
        return;
    if (!m_currentTool || m_currentTool->IsInState(m_currentTool->GetWaitingState()))
        KdStateGraph::SetState(&m_introState);
}

void CHQToolPlayer::FadeOutEnter()
{
    if (m_currentTool)
        m_currentTool->SetFinishRequested(true);
    CContextLoadedTransition::FadeOutEnter();
}

void CHQToolPlayer::FadeOutUpdate()
{
    // Holds the fade-out until the tool has acted on the finish request, so the unload that
    // follows closes an idle tool.
    if (m_currentTool && !m_currentTool->IsIdle())
        return;
    CContextLoadedTransition::FadeOutUpdate();
}

// ---- the player's own states ----

void CHQToolPlayer::OfferPause()
{
    CAreaPause* pause = CAreaPause::GetInstance();
    // Called on each update from Intro and Run; without the focus it does nothing and is simply
    // tried again.
    if (!pause || !HasFocus(false, kPauseFocusLayer, true))
        return;
    // Continue, leave the game area and quit, with saving enabled.
    const bool options[CAreaPause::kOptionCount] = {true, false, false, false, true, true, true};
    pause->Launch(this, options);
}

void CHQToolPlayer::IntroEnter()
{
    // Handed to the scenario instead of run at once. Since Covered returns through Intro, the
    // event is raised again each time a covering context closes, not just once per load.
    RaiseToolEvent("OnIntro", false);
}

void CHQToolPlayer::IntroUpdate()
{
    // Whatever the event opened above the player is waited for here; Run starts only when the
    // player is back on top.
    if (!IsOnTop())
        OfferPause();
    else if (IsFinishedWanted())
        Leave();
    else
        KdStateGraph::SetState(&m_runState);
}

void CHQToolPlayer::RunEnter()
{
    if (CComponent* component = m_currentTool ? m_currentTool->GetComponent() : nullptr)
        component->ShowGuide();
    // With the flag off, a script decides when the hints appear; RunExit hides them in either
    // case.
    if (m_guideLayoutAuto)
        SetGuideLayoutEnabled(true);
}

bool CHQToolPlayer::TryCancel()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    // The tool and the scripts can each veto a cancel: the tool through CanCancel, the scripts
    // through m_cancelAvailable.
    if (!commands || !commands->IsCommandPressed(kCancelCommand) || !HasFocus(true, 0, true) ||
        !m_currentTool || !m_currentTool->CanCancel() || !m_cancelAvailable)
        return false;
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->PlaySFX("Menu_Back", false, false);
    FinishFromHere();
    return true;
}

void CHQToolPlayer::RunUpdate()
{
    if (IsOnTop()) {
        TryCancel();
        // Tested after TryCancel, and instead of its result, so a finish asked for elsewhere, as
        // by BackToWorld, leaves the same way as a cancel.
        if (IsFinishedWanted()) {
            // Extro is never entered: the player leaves straight from Run.
            Leave();
            return;
        }
    }
    OfferPause();
}

void CHQToolPlayer::RunExit()
{
    if (CComponent* component = m_currentTool ? m_currentTool->GetComponent() : nullptr)
        component->HideGuide();
    SetGuideLayoutEnabled(false);
}

void CHQToolPlayer::CoveredUpdate()
{
    if (!IsOnTop())
        return;
    // A finish asked for while covered goes straight to Closing, without passing through Intro and
    // raising "OnIntro" again.
    if (IsFinishedWanted())
        KdStateGraph::SetState(&m_closingState);
    else
        KdStateGraph::SetState(&m_introState);
}

void CHQToolPlayer::ClosingEnter()
{
    if (m_currentTool)
        m_currentTool->SetFinishRequested(true);
}

void CHQToolPlayer::ClosingUpdate()
{
    // The request made on entry takes effect over the tool's own updates, so this may wait for
    // several updates; without a tool it closes as soon as the player is on top.
    if (IsOnTop() && (!m_currentTool || m_currentTool->IsIdle()))
        EnterCloseState();
}
