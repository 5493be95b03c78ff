/*
 * Runs a result screen through four states: fade-in, intro, wait and fade-out. Activation calls
 * BeginShow, which by default enters the fade-in; the update functions then poll the fade, the HUD
 * and the player's command to move on, until the fade-out calls Close. A derived screen makes the
 * HUD and hands it over with SetHud, and ReleaseHUD deletes it. The script machine and the episode
 * come from their setters or, when these are null, from the game area.
 */
#include "game/tools/reward/CReward.h"

#include <cstdio>

#include "app/areas/CAreaGame.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/managers/CMiniGameManager.h"
#include "app/screens/CFade.h"
#include "framework/core/KdDictionary.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/GuideTables.h"
#include "game/tools/reward/CHReward.h"

namespace {

KdSoundPlayerMultiple* EffectsPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

void PlaySound(const char* name)
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    if (sound && name && *name)
        sound->PlaySFX(name, false, false);
}

} // namespace

CReward::CReward(const char* name)
{
    m_rewardFadeInState.Init(this, &CReward::RewardFadeInEnter, &CReward::RewardFadeInUpdate,
                             &CReward::RewardFadeInExit);
    m_introState.Init(this, &CReward::IntroEnter, &CReward::IntroUpdate, &CReward::IntroExit);
    // Wait has no enter function: the guide it needs is switched on by IntroExit.
    m_waitState.Init(this, nullptr, &CReward::WaitUpdate, &CReward::WaitExit);
    m_rewardFadeOutState.Init(this, &CReward::RewardFadeOutEnter, &CReward::RewardFadeOutUpdate,
                              &CReward::RewardFadeOutExit);
    // The name must be set before the sound group is added, because the group is registered under
    // GetName and the destructor removes it by that same name.
    SetName(name);
    SetCallbackArgument(this);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->AddGroup(GetName());
    SetWantedBGM("");
    CContext::SetState(kStateLoading);
    CGuideLayoutParam* layout = GetGuideLayout();
    CGuideGroupParam* group = layout ? layout->AddGroup("LeftGroup", GuideAlignment_BottomCenter,
                                                        GuideAnchor_BottomCenter, GuideEffect_Slide, nullptr)
                                     : nullptr;
    if (group) {
        group->AddSlot(kGuideExtendedValidation, "HGuide_Continue", GuideGesture_None,
                       GuideSlotLayout_NormalLeft);
        group->SetEnabled(true);
    }
}

CReward::~CReward()
{
    // A loading thread still running is waited for before its HUD goes.
    WaitForLoadingThread();
    LeaveState();
    // A virtual call in a destructor reaches CReward's own version, so an override of ReleaseHUD
    // in a derived screen would not run here.
    ReleaseHUD();
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->RemoveGroup(GetName());
}

void CReward::ReleaseHUD()
{
    if (!m_hud)
        return;
    m_hud->Release();
    delete m_hud;
    // Cleared so that a second release does nothing, Update and Render skip the HUD, and a later
    // LoadHUD makes a new one.
    m_hud = nullptr;
}

bool CReward::IsHUDInTransition() const
{
    return m_hud && m_hud->IsInTransition();
}

const char* CReward::GetMiniGameName() const
{
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    return miniGames ? miniGames->GetId(m_miniGameRow) : "";
}

void CReward::SetFadeInSound(const char* name)
{
    // Names longer than 63 characters are cut; null is stored as "", which PlaySound skips.
    std::snprintf(m_fadeInSound, sizeof m_fadeInSound, "%s", name ? name : "");
}

KdLSVirtualMachineQORV* CReward::GetMachine() const
{
    if (m_machine)
        return m_machine;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

const char* CReward::UIText(const char* key)
{
    const KdUIManager* ui = KdUIManager::GetInstance();
    const KdDictionary* table = ui ? ui->GetTextTable() : nullptr;
    const char* text = key;
    if (table)
        table->LookupString(key, text);
    return text ? text : key;
}

CEpisode* CReward::GetEpisode() const
{
    if (m_episode)
        return m_episode;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetEpisode() : nullptr;
}

void CReward::RaiseNow(const char* event, const char* text)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return;
    // The count and both parameters are put in place before RaiseEvent, so that the script finds
    // them when it takes the event. ContinueTrigger is called just when the event was taken.
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, GetName());
    machine->SetTriggerParamString(1, text ? text : "");
    if (machine->RaiseEvent(event))
        machine->ContinueTrigger(true);
}

// Raised like the events of RaiseNow, with the mini-game name as second parameter, but
// ContinueTrigger gets false here where RaiseNow passes true.
void CReward::OnIntro()
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return;
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, GetName());
    machine->SetTriggerParamString(1, GetMiniGameName());
    if (machine->RaiseEvent("OnIntro"))
        machine->ContinueTrigger(false);
}

// ---- the context ----

void CReward::Update()
{
    // The state advances first, so the check below sees a change of context state made in this
    // same update.
    UpdateState();
    if (GetState() == kStateRunning && m_hud)
        m_hud->UpdateAnimations(true);
    CContextNode::Update();
}

void CReward::Render()
{
    if (GetState() == kStateRunning && m_hud)
        m_hud->Render();
    CContextNode::Render();
}

void CReward::Activate(bool flag)
{
    CContextQORV::Activate(flag);
    // Showing starts through the virtual BeginShow, so a loaded screen can load first;
    // deactivation leaves the current screen state wherever it stands.
    if (flag)
        BeginShow();
    else
        LeaveState();
    if (m_explanation)
        TransferChild(m_explanation, flag);
}

void CReward::SetForeground(bool flag)
{
    CContext::SetForeground(flag);
    if (!flag)
        return;
    if (KdLSVirtualMachineQORV* machine = GetMachine()) {
        // The machine is given this screen as event context before the foreground event is raised.
        // Losing the foreground raises nothing here.
        machine->SetEventContext(this);
        RaiseOnForeground(GetMiniGameName(), machine);
    }
}

// Nothing is released here, so the HUD stays ready for the next show. CRewardLoaded overrides this
// to go through the unload state.
void CReward::EnterUnloadState()
{
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
}

void CReward::PauseSounds()
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        effects->StopGroup(GetName());
        effects->PauseGroup(GetName(), false);
    }
    CContextLoaded::PauseSounds();
    // Set after the base call, so this is the state that remains. It is the one the constructor
    // chose, and Update and Render leave the HUD alone in it.
    CContext::SetState(kStateLoading);
}

// ---- the screen's states ----

bool CReward::IsFadeDone() const
{
    // Without a fade object the fade counts as done, so the screen does not wait for something
    // that cannot end.
    const CFade* fade = CFade::GetInstance();
    return !fade || !fade->IsFading();
}

void CReward::RewardFadeInEnter()
{
    if (CContextSoundPlayer* music = GetBgmPlayer())
        music->SetWantedSound(GetWantedBGM());
    if (m_hud)
        m_hud->Appear();
    // Must come before PlaySound, because FillResults chooses the sound: a won mini-game stores
    // "Reward_Win", while a screen without a row stores "" and stays silent.
    FillResults();
    PlaySound(m_fadeInSound);
    CContextLoaded::FadeInEnter();
}

void CReward::RewardFadeInUpdate()
{
    // The intro waits until the screen fade is over, ArePlayersDone agrees and the HUD has come
    // in. Without a HUD the last condition holds at once, so the screen still moves on.
    if (IsFadeDone() && ArePlayersDone() && !IsHUDInTransition())
        KdStateGraph::SetState(&m_introState);
}

void CReward::RewardFadeInExit()
{
    CContextLoaded::FadeInExit();
}

void CReward::IntroEnter()
{
    OnIntro();
}

void CReward::IntroUpdate()
{
    // The intro lasts until its first update: its work is the event raised in IntroEnter, and this
    // step does not wait for the script to finish.
    KdStateGraph::SetState(&m_waitState);
}

void CReward::IntroExit()
{
    // The guide is enabled here and disabled in WaitExit, so the hint covers the time in which the
    // player's command is listened to.
    SetGuideLayoutEnabled(true);
}

void CReward::WaitUpdate()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    const bool validated =
        commands && commands->IsSpecialCommandPressed(kSpecialExtendedValidation) && HasFocus(true, 0, true);
    // A finish asked from outside needs no focus, whereas the player's command counts only while
    // this screen has it.
    if (IsFinishedWanted() || validated)
        KdStateGraph::SetState(&m_rewardFadeOutState);
}

void CReward::WaitExit()
{
    SetGuideLayoutEnabled(false);
}

void CReward::RewardFadeOutEnter()
{
    if (m_hud)
        m_hud->Disappear();
    PlaySound("Reward_Disappear");
    CContextLoaded::FadeOutEnter();
}

void CReward::RewardFadeOutUpdate()
{
    // Unlike the fade-in, this does not ask ArePlayersDone, so the disappear sound does not hold
    // the screen open.
    if (IsFadeDone() && !IsHUDInTransition())
        Close();
}

void CReward::RewardFadeOutExit()
{
    FadeOutExit();
}
