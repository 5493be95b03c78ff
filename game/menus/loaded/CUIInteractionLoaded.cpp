/*
 * Runs a user-interface screen whose scene is loaded on demand. Play stores the screen name, mode
 * and transition flags and posts the start; Activate then enters the first state, the load
 * callback loads the scene of the stored name, and OnLoaded binds it and moves on to the fade-in.
 * On the way out the script hears of the unload while the screen is still bound.
 */
#include "game/menus/loaded/CUIInteractionLoaded.h"

#include <cstring>

#include "app/context/CQORVContextManager.h"
#include "app/screens/CFade.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdUserInterface.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/scene/CScene.h"

CUIInteractionLoaded::CUIInteractionLoaded() : CUIInteraction(kName)
{
    SetLoadCallbacks(&CUIInteractionLoaded::OnLoadCallback, &CUIInteractionLoaded::OnUnloadCallback);
    SetShowLoadScreen(false);
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->SetSceneContext(this);
    SetCallbackArgument(this);
}

CUIInteractionLoaded::~CUIInteractionLoaded()
{
    LeaveState();
}

bool CUIInteractionLoaded::Play(const char* menuName, const char* mode, bool immediate)
{
    const CFade* fade = CFade::GetInstance();
    const bool transitions = !(fade && fade->IsFadedOut());
    // Both flags are written on each Play, so a choice made through SetStackTransitionByName lasts
    // only until the next Play and has to be made after it.
    SetTransitionFlag(kTransitionEnter, transitions);
    SetTransitionFlag(kTransitionExit, transitions);
    SetMenuName(menuName);
    m_mode = mode ? mode : "";
    CContextNode* parent = GetParent();
    if (!parent) {
        KdLog::Printf("CUIInteractionLoaded::Play: the screen belongs to no context");
        return false;
    }
    if (immediate)
        return parent->PostStart(GetChildIndex(), 0);
    const CQORVContextManager* manager = CQORVContextManager::GetInstance();
    // The position above the area belongs to the context manager's own stack; under another
    // parent, or without a manager, -1 is passed instead.
    const int32_t after = manager && parent == manager ? manager->GetContextAboveCurrentArea() : -1;
    return parent->PostStartAfter(GetChildIndex(), after, 0);
}

void CUIInteractionLoaded::SetStackTransitionByName(const char* name, bool value)
{
    if (!name)
        return;
    if (std::strcmp(name, "Exit") == 0)
        SetTransitionFlag(kTransitionExit, value);
    else if (std::strcmp(name, "Enter") == 0)
        SetTransitionFlag(kTransitionEnter, value);
}

void CUIInteractionLoaded::Activate(bool on)
{
    if (on) {
        CUIInteraction::Activate(true);
        EnterFirstState();
        return;
    }
    // The state is left while the context is still active and its user interface still bound, the
    // reverse of the order used when turning on.
    LeaveState();
    CUIInteraction::Activate(false);
    SetMenuUserInterface(nullptr);
}

void CUIInteractionLoaded::OnLoadCallback(void* argument)
{
    auto* screen = static_cast<CUIInteractionLoaded*>(argument);
    // Loading only: the binding and the events wait for the main thread.
    screen->LoadScene(CScene::kKindUserInterface, screen->GetCurrentMenuName(), false);
    // Cleared last, once LoadScene has returned, so the flag does not report the end of a load
    // still under way.
    screen->SetLoading(false);
}

void CUIInteractionLoaded::OnUnloadCallback(void* argument)
{
    auto* screen = static_cast<CUIInteractionLoaded*>(argument);
    screen->UnloadScene();
    screen->SetLoading(false);
}

void CUIInteractionLoaded::OnLoaded()
{
    CUIInteraction::OnLoaded();
    CScene* scene = GetScene();
    if (scene) {
        // Bound before "OnLoad" is raised, so that a handler finds the screen in place. Without a
        // scene the event and the fade-in still follow.
        SetMenuUserInterface(scene->GetUserInterface());
        scene->GetGridContainer().ReloadCellData();
    }
    if (CItemManager* items = CItemManager::GetInstance()) {
        const int32_t group = items->FindGroup("ItemMenu");
        if (group >= 0)
            items->ResetItemState(group, GetCurrentMenuName());
    }
    BindGuideGroupGlobals();
    RaiseMenuEvent("OnLoad");
    EnterFadeInState();
}

void CUIInteractionLoaded::UnloadEnter()
{
    RaiseMenuEvent("OnUnload");
    // Dropped after the event and before the base class goes on with the unload, so no pointer to
    // a released screen is kept.
    SetMenuUserInterface(nullptr);
    CUIInteraction::UnloadEnter();
}

void CUIInteractionLoaded::FadeInEnter()
{
    CUIInteraction::FadeInEnter();
    CScene* scene = GetScene();
    if (scene)
        scene->GetGridContainer().ReloadCellData();
    OnBeginAppear();
    if (KdUserInterface* screen = GetMenuUserInterface())
        screen->Appear();
    // The entities start after the screen's Appear; PauseSounds stops them again.
    if (scene)
        scene->StartEntities();
}

void CUIInteractionLoaded::FadeOutEnter()
{
    OnEndAppear();
    CUIInteraction::FadeOutEnter();
}

void CUIInteractionLoaded::PauseSounds()
{
    if (KdUserInterface* screen = GetMenuUserInterface())
        screen->Disappear();
    CUIInteraction::PauseSounds();
    if (CScene* scene = GetScene())
        scene->StopEntities();
}
