/*
 * Runs the menu as a loaded context: it loads its back scene and scripts, shows a presentation if
 * a script handles one, fades in, plays until it is told to finish, then fades out, closes,
 * unloads and has its parent stop it. Along the way it raises script events on the application's
 * virtual machine, which it does not own. Scenes live in fixed slots whose name, owner and scene
 * pointer are kept in step. The load callback may run on a loading thread, so the scenes are
 * updated and drawn only in the running state.
 */
#include "app/areas/CAreaMenu.h"

#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/areas/CAreaMenuScene.h"
#include "app/context/CContextManager.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CContextSoundPlayers.h"
#include "app/platform/KdPresenceManager.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CAreaMenu::CAreaMenu()
{
    SetName("AreaMenu");
    CContextSoundPlayers::GiveMenu(*this);
    // OnLoad and OnUnload are static and cast this argument back to CAreaMenu, so the pointer
    // given here must be of that type.
    SetCallbackArgument(this);
    SetLoadCallbacks(&CAreaMenu::OnLoad, &CAreaMenu::OnUnload);
    m_presentationState.Init(this, &CAreaMenu::PresentationEnter, &CAreaMenu::PresentationUpdate, nullptr);
    m_menuPlayState.Init(this, &CAreaMenu::MenuPlayEnter, &CAreaMenu::MenuPlayUpdate,
                         &CAreaMenu::MenuPlayExit);
}

CAreaMenu::~CAreaMenu()
{
    // The state is left first, while the scenes still exist: leaving play, for instance, raises
    // "OnEndPlay", whose handlers may still use them.
    LeaveState();
    for (CAreaMenuScene*& scene : m_scenes) {
        delete scene;
        scene = nullptr;
    }
}

KdLSVirtualMachineQORV* CAreaMenu::GetMachine()
{
    CQORVApplication* application = CQORVApplication::GetInstance();
    return application ? application->GetVirtualMachine() : nullptr;
}

void CAreaMenu::RaiseMenuEvent(const char* eventName)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return;
    // The parameters are set before the raise, since handlers are matched against the event then.
    // RaiseEvent tells whether one matched, and ContinueTrigger runs it at once instead of at a
    // later update.
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, GetName());
    machine->SetTriggerParamString(1, "");
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(true);
}

// ---- activation ----

void CAreaMenu::Activate(bool flag)
{
    if (!flag) {
        // Exit handlers run before the base class deactivates the context.
        LeaveState();
        CContextLoaded::Activate(false);
        return;
    }
    // A slow first load of the application shows the loading screen for
    // the menu too.
    CQORVApplication* application = CQORVApplication::GetInstance();
    // A factor of 0.4 shows the loading screen, 0.5 does not, and neither does a missing
    // application. It is decided before the load state is entered.
    SetShowLoadScreen(application && application->GetLoadTimeFactor() < 0.5f);
    CContextLoaded::Activate(true);
    if (KdPresenceManager* presence = KdPresenceManager::GetInstance())
        presence->SetActiveUserPresence("InMenu");
    if (KdLSVirtualMachineQORV* machine = GetMachine())
        machine->SetEventContext(this);
    // Clears the choice Finish left on an earlier visit, so that it cannot decide where this one
    // leads.
    m_goToGame = false;
    EnterLoadState();
}

void CAreaMenu::SetForeground(bool flag)
{
    CContextLoaded::SetForeground(flag);
    if (!flag)
        return;
    // Written only when it changes: the menu's load may be raising events
    // on its loading thread right now.
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (machine && machine->GetEventContext() != this)
        machine->SetEventContext(this);
    // Back on top after a context above it (the input listener the title
    // waits on, say): its scripts hear "OnForeground" with that context's name.
    RaiseOnForeground("", machine);
}

void CAreaMenu::Suspend(bool flag)
{
    // Only the sounds stop; the menu's state is not frozen here.
    SetSoundsPaused(flag);
}

// The menu's scenes are read only while it runs: its load, on the loading
// thread, replaces them meanwhile.
void CAreaMenu::Update()
{
    // The state goes first, so a change it makes in this update already counts for the test below.
    UpdateState();
    if (GetState() == kStateRunning) {
        if (CAreaMenuScene* back = GetBackScene())
            back->Update();
    }
    CContextLoaded::Update();
}

void CAreaMenu::Render()
{
    // The back scene is drawn before the base class draws, so it lies behind.
    if (GetState() == kStateRunning) {
        if (CAreaMenuScene* back = GetBackScene())
            back->Render();
    }
    CContextLoaded::Render();
}

// ---- load and unload ----

void CAreaMenu::OnLoad(void* argument)
{
    auto* menu = static_cast<CAreaMenu*>(argument);
    // Every slot is emptied first, so a repeated load starts clean and the back scene gets slot 0.
    for (int32_t slot = 0; slot < kSceneCount; ++slot) {
        delete menu->m_scenes[slot];
        menu->m_scenes[slot] = nullptr;
        menu->m_menuScenes[slot] = "";
        menu->m_menuSceneOwners[slot] = nullptr;
    }
    // The scene is loaded and the scripts are active before "OnLoad" is raised; otherwise its
    // handlers would miss the scene or not run at all.
    menu->m_backSceneIndex = menu->LoadMenuScene(kBackSceneName, nullptr);
    menu->SetMenuScriptsActive(true);
    menu->RaiseMenuEvent("OnLoad");
    // Must stay last: it reports the work as done, after which the main thread may go on and use
    // the scenes.
    menu->SetLoading(false);
}

void CAreaMenu::OnUnload(void* argument)
{
    auto* menu = static_cast<CAreaMenu*>(argument);
    // The reverse of the load: "OnUnload" is raised while the scripts are active and the back
    // scene still exists.
    menu->RaiseMenuEvent("OnUnload");
    menu->SetMenuScriptsActive(false);
    menu->UnloadMenuScene(kBackSceneName);
    menu->m_backSceneIndex = -1;
    menu->SetLoading(false);
}

void CAreaMenu::LoadExit()
{
    // The wanted music is read only when the load ends, so a choice made by an "OnLoad" handler
    // counts.
    if (CContextSoundPlayer* bgm = GetBgmPlayer())
        bgm->SetWantedSound(GetWantedBGM());
    CContextLoaded::LoadExit();
}

void CAreaMenu::OnLoaded()
{
    // With false the event only asks whether a script handles the presentation. PresentationEnter
    // raises it again with true, and that is when the handler runs.
    if (RaisePresentationCallback(false))
        SetState(&m_presentationState);
    else
        EnterFadeInState();
}

void CAreaMenu::FadeInEnter()
{
    // The scene starts to appear before "OnBegin", so the handler finds it already on its way in.
    if (CAreaMenuScene* back = GetBackScene())
        back->Appear();
    RaiseMenuEvent("OnBegin");
    CContextLoaded::FadeInEnter();
}

void CAreaMenu::OnFadedIn()
{
    SetState(&m_menuPlayState);
}

void CAreaMenu::CloseEnter()
{
    PauseSounds();
    if (CAreaMenuScene* back = GetBackScene())
        back->Disappear();
    if (CContextSoundPlayer* bgm = GetBgmPlayer())
        bgm->Stop();
    CContextLoaded::CloseEnter();
}

void CAreaMenu::OnUnloaded()
{
    // The menu never loads again by itself: once unloaded it asks its parent to stop it.
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
}

// ---- states ----

void CAreaMenu::PresentationEnter()
{
    RaisePresentationCallback(true);
}

void CAreaMenu::PresentationUpdate()
{
    // The presentation's screens stand above the menu until they close.
    if (IsOnTop())
        EnterFadeInState();
}

void CAreaMenu::MenuPlayEnter()
{
    RaiseMenuEvent("OnBeginPlay");
}

void CAreaMenu::MenuPlayUpdate()
{
    // A wish to finish waits while another context stands above the menu; the fade-out starts once
    // that one is gone.
    if (IsOnTop() && IsFinishedWanted())
        EnterFadeOutState();
}

void CAreaMenu::MenuPlayExit()
{
    RaiseMenuEvent("OnEndPlay");
}

// ---- scenes and scripts ----

int32_t CAreaMenu::LoadMenuScene(const char* name, CContext* owner)
{
    if (!name || !name[0]) {
        KdLog::Printf("CAreaMenu::LoadMenuScene: no scene name");
        return -1;
    }
    for (int32_t slot = 0; slot < kSceneCount; ++slot) {
        // The name alone marks a slot as used, whatever Make returned for it.
        if (!m_menuScenes[slot].IsEmpty())
            continue;
        size_t length = std::strlen(name);
        // One character is kept for the terminator: with a size of 32, a name of 31 characters
        // fits and one of 32 is cut to 31. A cut scene must later be looked up by its cut name.
        if (length >= size_t(kSceneNameSize)) {
            KdLog::Printf("CAreaMenu::LoadMenuScene: scene name \"%.32s...\" cut to %d characters", name,
                          kSceneNameSize - 1);
            length = kSceneNameSize - 1;
        }
        m_menuScenes[slot].AssignRange(name, 0, int32_t(length));
        m_menuSceneOwners[slot] = owner;
        m_scenes[slot] = CAreaMenuScene::Make(m_menuScenes[slot].GetText(), owner, GetMachine());
        return slot;
    }
    KdLog::Printf("CAreaMenu::LoadMenuScene: all %d scene slots are used; \"%s\" is not loaded", kSceneCount,
                  name);
    return -1;
}

bool CAreaMenu::UnloadMenuScene(const char* name)
{
    const int32_t slot = FindMenuScene(name);
    if (slot < 0) {
        KdLog::Printf("CAreaMenu::UnloadMenuScene: no scene \"%s\" is loaded", name ? name : "");
        return false;
    }
    delete m_scenes[slot];
    m_scenes[slot] = nullptr;
    m_menuScenes[slot] = "";
    m_menuSceneOwners[slot] = nullptr;
    return true;
}

CAreaMenuScene* CAreaMenu::GetMenuScene(const char* name) const
{
    const int32_t slot = FindMenuScene(name);
    return slot < 0 ? nullptr : m_scenes[slot];
}

CAreaMenuScene* CAreaMenu::GetBackScene() const
{
    // The range test covers the -1 of a failed load and of an unloaded menu.
    return m_backSceneIndex >= 0 && m_backSceneIndex < kSceneCount ? m_scenes[m_backSceneIndex] : nullptr;
}

int32_t CAreaMenu::FindMenuScene(const char* name) const
{
    if (!name || !name[0])
        return -1;
    // Loading does not refuse a name already in use, so with duplicates the lowest slot is found,
    // and unloading removes one at a time.
    for (int32_t slot = 0; slot < kSceneCount; ++slot) {
        if (!m_menuScenes[slot].IsEmpty() && m_menuScenes[slot].IsEqual(name))
            return slot;
    }
    return -1;
}

int32_t CAreaMenu::GetMenuSceneCount() const
{
    int32_t count = 0;
    for (const auto& scene : m_menuScenes)
        count += scene.IsEmpty() ? 0 : 1;
    return count;
}

void CAreaMenu::SetMenuScriptsActive(bool flag)
{
    if (KdLSVirtualMachineQORV* machine = GetMachine())
        machine->SetGlobalActiveWithPlatform(kScriptGlobal, flag);
}

void CAreaMenu::Finish(bool towardsGame)
{
    // The choice is stored even when the menu is on no stack and the rest is skipped.
    m_goToGame = towardsGame;
    CContextNode* parent = GetParent();
    const int32_t position = GetStackPosition();
    if (!parent || position < 0)
        return;
    // Marks the menu and the contexts above it, so those close first and MenuPlayUpdate can then
    // start the fade-out.
    parent->SetFinishedWantedFrom(position, true);
    parent->SetTransitionFlagFrom(position, 1, false);
}

bool CAreaMenu::RaisePresentationCallback(bool resume)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return false;
    machine->SetTriggerParamCount(3);
    machine->SetTriggerParamString(0, "Presentation");
    machine->SetTriggerParamString(1, "");
    machine->SetTriggerParamString(2, "");
    const bool handled = machine->RaiseEvent("OnCallback");
    if (handled && resume)
        machine->ContinueTrigger(true);
    return handled;
}

void CAreaMenu::SetWantedLaunchMode(const char* mode)
{
    if (!mode)
        mode = "";
    size_t length = std::strlen(mode);
    // The buffer holds one character less than its size, so the terminator written below always
    // fits.
    if (length >= sizeof m_wantedLaunchMode) {
        KdLog::Printf("CAreaMenu::SetWantedLaunchMode: mode cut to %d characters", kLaunchModeSize - 1);
        length = sizeof m_wantedLaunchMode - 1;
    }
    std::memcpy(m_wantedLaunchMode, mode, length);
    m_wantedLaunchMode[length] = '\0';
}

void CreateAreaMenu()
{
    // The pointer is not kept here, as the singleton base records the instance. A second call does
    // nothing.
    if (!CAreaMenu::GetInstance())
        new CAreaMenu();
}

void DestroyAreaMenu()
{
    // Without a menu this deletes null, which does nothing.
    delete CAreaMenu::GetInstance();
}
