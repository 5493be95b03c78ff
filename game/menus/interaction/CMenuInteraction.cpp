/*
 * Takes a menu from activation through appearing, playing and disappearing to the stop it posts
 * for itself. Activation binds the scene and enters the appear state; each later step waits for
 * the screen's animation or for the script's finish wish. Derived menus join in through the scene
 * hooks and GetMenuScene, so the order of calls in Activate matters to them.
 */
#include "game/menus/interaction/CMenuInteraction.h"

#include "app/context/CQORVContextManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdResourceUserInterface.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/scene/CScene.h"

CMenuInteraction::CMenuInteraction(const char* contextName) : CUIInteraction(contextName)
{
    m_appearState.Init(this, &CMenuInteraction::AppearEnter, &CMenuInteraction::AppearUpdate, nullptr);
    m_disappearState.Init(this, &CMenuInteraction::DisappearEnter, &CMenuInteraction::DisappearUpdate,
                          &CMenuInteraction::DisappearExit);
    SetCallbackArgument(this);
}

CMenuInteraction::~CMenuInteraction()
{
    LeaveStateQuietly();
}

bool CMenuInteraction::Play(const char* menuName, int32_t layer)
{
    SetMenuName(menuName);
    CContextNode* parent = GetParent();
    if (!parent) {
        KdLog::Printf("CMenuInteraction::Play: \"%s\" is on no context tree", GetName());
        return false;
    }
    const CQORVContextManager* manager = CQORVContextManager::GetInstance();
    // Only the context manager knows the current area; under another parent, -1 gives the start no
    // context to wait behind.
    const int32_t after = manager && parent == manager ? manager->GetContextAboveCurrentArea() : -1;
    return parent->PostStartAfter(GetChildIndex(), after, layer);
}

void CMenuInteraction::Activate(bool on)
{
    if (!on) {
        // The state is left while scene and screen are still bound, and the entities are stopped
        // before OnMenuSceneUnload, where the generic menu forgets its scene.
        LeaveState();
        if (CScene* scene = GetMenuScene())
            scene->StopEntities();
        CUIInteraction::Activate(false);
        OnMenuSceneUnload();
        SetMenuUserInterface(nullptr);
        return;
    }
    // Reset for each run; left set from the last one, it would keep DisappearUpdate from posting
    // the stop.
    m_stopPosted = false;
    CUIInteraction::Activate(true);
    // The scene a load left waiting is bound here, on the main thread.
    BindLoadedScene();
    // Must come before GetMenuScene, as the generic menu picks its scene in this hook.
    OnMenuSceneLoad();
    CScene* scene = GetMenuScene();
    if (scene) {
        SetMenuUserInterface(scene->GetUserInterface());
        scene->GetGridContainer().ReloadCellData();
        if (KdLSVirtualMachineQORV* machine = GetScriptMachine())
            scene->SetScriptObject(machine);
        if (CItemManager* items = CItemManager::GetInstance()) {
            const int32_t group = items->FindGroup("ItemMenu");
            if (group >= 0)
                items->ResetItemState(group, GetCurrentMenuName());
        }
        scene->StartEntities();
    }
    SetGuideContinuity(false);
    KdStateGraph::SetState(&m_appearState);
}

void CMenuInteraction::AppearUpdate()
{
    KdUserInterface* screen = GetMenuUserInterface();
    // A menu without a screen has no animation to wait for and plays at once.
    if (!screen || screen->IsInIdle())
        EnterPlayState();
}

void CMenuInteraction::UpdatePlay()
{
    // This override replaces the base version, so the advert check is repeated; finishing leads to
    // the disappear state instead of the base's fade-out.
    FinishAdvertOnCommand();
    if (GetStackPosition() >= 0 && IsOnTop() && IsFinishedWanted())
        KdStateGraph::SetState(&m_disappearState);
}

void CMenuInteraction::BeginAppear()
{
    OnBeginAppear();
    if (KdUserInterface* screen = GetMenuUserInterface())
        screen->Appear();
}

void CMenuInteraction::BeginDisappear()
{
    OnEndAppear();
    if (KdUserInterface* screen = GetMenuUserInterface())
        screen->Disappear();
}

void CMenuInteraction::DisappearUpdate()
{
    KdUserInterface* screen = GetMenuUserInterface();
    if (m_stopPosted || (screen && !screen->IsIdle()))
        return;
    // Children must be gone first; OnEndAppear has asked them to finish.
    if (GetStackPosition() < 0 || !IsOnTop() || HasActiveChildren())
        return;
    // A refused stop leaves the flag false, so the next update tries again; an accepted one is not
    // posted twice.
    if (CContextNode* parent = GetParent())
        m_stopPosted = parent->PostStop(GetChildIndex());
}
