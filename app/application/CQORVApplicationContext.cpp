/*
 * Takes the program from boot to quit as a chain of states, each with its own callbacks; Update
 * runs the current state, and the callbacks choose the next one. Boot leads to the inherited load
 * state, after which OnLoaded picks UserState or the title, and then Menu and Game follow each
 * other until a finish is wanted. UserState, Menu and Game each put something above this context,
 * and their updates wait until it is on top again. The way out is the inherited unload, whose last
 * steps destroy the managers and pop this context from its parent.
 */
#include "app/application/CQORVApplicationContext.h"

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaMenu.h"
#include "app/context/CContextGuideServices.h"
#include "app/context/CContextUserState.h"
#include "app/screens/CFade.h"
#include "app/screens/CScreenLoad.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdOSManager.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};

// Posts the start of an area at layer 0; a missing area is skipped.
void StartArea(CContext* area)
{
    if (!area || !area->GetParent())
        return;
    area->GetParent()->PostStart(area->GetChildIndex(), 0);
}

} // namespace

CQORVApplicationContext::CQORVApplicationContext(CQORVApplication& application) : m_application(application)
{
    SetName(kName);
    m_bootState.Init(this, &CQORVApplicationContext::BootEnter, &CQORVApplicationContext::BootUpdate,
                     &CQORVApplicationContext::BootExit);
    // UserState has no exit callback: its enter only plays the sequence, and its update leaves
    // once that is over.
    m_userState.Init(this, &CQORVApplicationContext::UserStateEnter,
                     &CQORVApplicationContext::UserStateUpdate, nullptr);
    m_menuState.Init(this, &CQORVApplicationContext::MenuEnter, &CQORVApplicationContext::MenuUpdate,
                     &CQORVApplicationContext::MenuExit);
    m_gameState.Init(this, &CQORVApplicationContext::GameEnter, &CQORVApplicationContext::GameUpdate,
                     &CQORVApplicationContext::GameExit);
    SetLoadCallbacks(&CQORVApplication::OnLoad, &CQORVApplication::OnUnload);
    SetCallbackArgument(&application);
    SetShowLoadScreen(true);
    SetLoadScreenOption(true);
}

// The state is left in this body because the four state objects are members: they are already
// destroyed when the base destructor runs.
CQORVApplicationContext::~CQORVApplicationContext()
{
    // The states' callbacks reach the application, which is going too.
    LeaveState();
}

void CQORVApplicationContext::Update()
{
    UpdateState();
}

void CQORVApplicationContext::Activate(bool flag)
{
    CContextLoaded::Activate(flag);
    if (flag) {
        // Each activation starts again from Boot, whatever state was current before.
        SetState(&m_bootState);
        return;
    }
    LeaveState();
    m_application.SetQuit();
}

void CQORVApplicationContext::SetForeground(bool flag)
{
    CContextLoaded::SetForeground(flag);
    // Only gaining the foreground moves the machine's event context here; losing it changes
    // nothing, and a missing machine is passed over.
    KdLSVirtualMachineQORV* machine = m_application.GetVirtualMachine();
    if (flag && machine && machine->GetEventContext() != this)
        machine->SetEventContext(this);
}

// Idle means waiting beneath another context, but not during Boot or UserState. With the menu area
// on top in the Menu state the answer is true if the base agrees; with the user-state sequence on
// top it is false.
bool CQORVApplicationContext::IsIdle() const
{
    if (!CContextLoaded::IsIdle() || IsOnTop())
        return false;
    const KdState* state = GetLoadedState();
    return state != &m_bootState && state != &m_userState;
}

// ---- Boot ----

void CQORVApplicationContext::BootEnter()
{
    // BootUpdate takes a lowered flag for a finished boot, so the flag goes up before the job
    // starts.
    SetLoading(true);
    m_application.StartBoot();
}

void CQORVApplicationContext::BootUpdate()
{
    if (!IsLoading())
        EnterLoadState();
}

void CQORVApplicationContext::BootExit()
{
    // The join comes first, so the debug settings are applied after the boot job rather than
    // beside it.
    m_application.JoinBoot();
    m_application.ApplyDebugSettings();
}

// ---- the loaded-context overrides ----

void CQORVApplicationContext::LoadEnter()
{
    // The screen goes black at once and stays so under the loading screen.
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeOut(-1.0f, kBlack);
        fade->Start();
    }
    if (CScreenLoad* screen = CScreenLoad::GetInstance())
        screen->SetCurrentType(CScreenLoad::kTypeCombined);
    CContextLoaded::LoadEnter();
    m_application.m_wipShown = true;
}

void CQORVApplicationContext::LoadExit()
{
    CContextLoaded::LoadExit();
    if (CScreenLoad* screen = CScreenLoad::GetInstance()) {
        screen->DeleteType(CScreenLoad::kTypeLogo);
        screen->DeleteType(CScreenLoad::kTypeCombined);
        screen->SetCurrentType(CScreenLoad::kTypeLoad);
    }
}

void CQORVApplicationContext::OnLoaded()
{
    // The common effects take sounds from the sound manager's pool, which
    // is the main thread's: they load here, once the loading thread is done.
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->LoadCommonSFX();
    // With the shortcut setting the path is UserState, then GoToTitle, then Game, so the menu is
    // not entered first.
    if (m_application.IsShortcut() || KdOSManager::GetPlatformCode() == KdOSManager::kPlatformPS3)
        SetState(&m_userState);
    else
        GoToTitle();
}

void CQORVApplicationContext::OnUnloaded()
{
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->UnloadCommonSFX();
    if (CContextNode* parent = GetParent())
        parent->PopTop();
}

void CQORVApplicationContext::UnloadExit()
{
    CContextLoaded::UnloadExit();
    m_application.DestroyManagersFirstHalf();
    m_application.DestroyManagersSecondHalf();
}

void CQORVApplicationContext::GoToTitle()
{
    if (m_application.IsShortcut()) {
        SetState(&m_gameState);
        return;
    }
    // The launch mode is set before the state changes, since MenuEnter reads it.
    if (CAreaMenu* menu = CAreaMenu::GetInstance())
        menu->SetWantedLaunchMode("ITitle");
    SetState(&m_menuState);
}

// ---- UserState ----

void CQORVApplicationContext::UserStateEnter()
{
    if (CContextUserState* userState = CContextUserState::GetInstance())
        userState->Play();
}

void CQORVApplicationContext::UserStateUpdate()
{
    if (IsOnTop())
        GoToTitle();
}

// ---- Menu ----

void CQORVApplicationContext::MenuEnter()
{
    CAreaMenu* menu = CAreaMenu::GetInstance();
    if (menu)
        KdLog::Printf("CQORVApplication: the menu area starts (launch mode \"%s\")",
                      menu->GetWantedLaunchMode());
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->Start();
    StartArea(menu);
}

void CQORVApplicationContext::MenuUpdate()
{
    // While the area lies above this context there is nothing to decide.
    if (!IsOnTop())
        return;
    if (IsFinishedWanted()) {
        EnterCloseState();
        return;
    }
    CAreaMenu* menu = CAreaMenu::GetInstance();
    // A menu that ended without asking for the game, or a missing one, leads to the Menu state
    // again.
    SetState(menu && menu->IsGoToGame() ? &m_gameState : &m_menuState);
}

void CQORVApplicationContext::MenuExit()
{
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->Stop();
}

// ---- Game ----

void CQORVApplicationContext::GameEnter()
{
    CQORVApplication::SetAnimationClock(0.0);
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->Start();
    StartArea(CAreaGame::GetInstance());
}

void CQORVApplicationContext::GameUpdate()
{
    if (!IsOnTop())
        return;
    // A wanted finish goes straight to the unload here, where MenuUpdate goes to the close state.
    // Otherwise the menu comes next, even in a run that the shortcut setting started in the game.
    if (IsFinishedWanted())
        EnterUnloadState();
    else
        SetState(&m_menuState);
}

void CQORVApplicationContext::GameExit()
{
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->Stop();
}
