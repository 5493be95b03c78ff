/*
 * Polls the manager for the guided context to show and moves that context's groups through Idle,
 * Appearing, Shown and Leaving. Appearing takes groups from the manager's pool and begins them;
 * Leaving detaches them and waits until they have all played out, and its exit returns them and
 * hides the HUD. A switch to another context therefore passes through Leaving and Idle, so two
 * layouts are not on screen together. m_current holds the context from the end of Idle until Idle
 * is entered again or the layout stops.
 */
#include "game/menus/guide/CGuideLayoutUI.h"

#include "app/context/CContextGuided.h"
#include "app/context/CContextRole.h"
#include "game/menus/guide/CGuideGroupUI.h"
#include "game/menus/guide/CGuideManager.h"
#include "game/menus/guide/IGuideHud.h"

CGuideLayoutUI::CGuideLayoutUI(CGuideManager& manager) : m_manager(manager)
{
    m_idle.Init(this, &CGuideLayoutUI::IdleEnter, &CGuideLayoutUI::IdleUpdate, nullptr);
    m_appearing.Init(this, &CGuideLayoutUI::AppearingEnter, &CGuideLayoutUI::AppearingUpdate, nullptr);
    m_shown.Init(this, nullptr, &CGuideLayoutUI::ShownUpdate, nullptr);
    m_leaving.Init(this, &CGuideLayoutUI::LeavingEnter, &CGuideLayoutUI::LeavingUpdate,
                   &CGuideLayoutUI::LeavingExit);
}

CGuideLayoutUI::~CGuideLayoutUI()
{
    Stop();
}

void CGuideLayoutUI::Reset()
{
    m_current = nullptr;
}

void CGuideLayoutUI::Start()
{
    SetState(&m_idle);
}

void CGuideLayoutUI::Stop()
{
    // Stopped while appearing or shown, the groups are still out and the
    // HUD visible: they go back and it hides as the exit of Leaving does.
    const bool out = IsAppearing() || IsShown();
    // The flag above is read before this call, as IsAppearing and IsShown test the current state.
    // Leaving is not part of it because LeavingExit already releases the groups.
    LeaveState();
    if (out)
        ReleaseGroups();
    m_current = nullptr;
}

CGuideGroupUI* CGuideLayoutUI::GetGroupUI(int32_t index) const
{
    return static_cast<CGuideGroupUI*>(GetGroup(index));
}

CContextGuided* CGuideLayoutUI::FindGuidedContext() const
{
    return dynamic_cast<CContextGuided*>(m_manager.GetGuidedContext(ContextRequestKind_Guided));
}

void CGuideLayoutUI::UpdateGroups()
{
    for (int32_t index = 0; index < GetGroupCount(); ++index)
        GetGroupUI(index)->UpdateState();
}

void CGuideLayoutUI::ReleaseGroups()
{
    for (int32_t index = 0; index < GetGroupCount(); ++index) {
        CGuideGroupUI* group = GetGroupUI(index);
        group->End();
        m_manager.GiveGroupUI(group);
    }
    // The base Reset is meant: the override in this class only clears m_current and leaves the
    // group list alone.
    CGuideLayout::Reset();
    if (IGuideHud* hud = m_manager.GetHud())
        hud->SetHudVisible(false);
}

// ---- states ----

void CGuideLayoutUI::IdleEnter()
{
    m_current = nullptr;
}

void CGuideLayoutUI::IdleUpdate()
{
    CContextGuided* context = FindGuidedContext();
    if (context && CGuideManager::IsLayoutEnabled(context)) {
        // Set before the state change, since AppearingEnter takes the layout from m_current.
        m_current = context;
        SetState(&m_appearing);
    }
}

void CGuideLayoutUI::AppearingEnter()
{
    if (IGuideHud* hud = m_manager.GetHud())
        hud->SetHudVisible(true);
    const CGuideLayoutParam* layout = m_current ? m_current->GetGuideLayout() : nullptr;
    if (!layout)
        return;
    for (int32_t index = 0; index < layout->GetGroupCount(); ++index) {
        CGuideGroupUI* group = m_manager.TakeGroupUI();
        // With the pool used up, the layout shows the groups it has got so far and drops the rest.
        if (!group)
            break;
        AppendGroup(group);
        // The description must be attached before Begin, which chooses Appearing or Hidden by it.
        group->Attach(layout->GetGroupParam(index));
        group->Begin();
    }
}

void CGuideLayoutUI::AppearingUpdate()
{
    UpdateGroups();
    for (int32_t index = 0; index < GetGroupCount(); ++index) {
        const CGuideGroupUI* group = GetGroupUI(index);
        // A hidden group counts as settled; otherwise one invisible description would hold the
        // layout in Appearing. It can still appear later, as Shown keeps updating the groups.
        if (!group->IsHidden() && !group->IsShown())
            return;
    }
    SetState(&m_shown);
}

void CGuideLayoutUI::ShownUpdate()
{
    CContextGuided* context = FindGuidedContext();
    UpdateGroups();
    // The pointers are compared first, so the layout check reads m_current only while the manager
    // still returns that same context.
    if (context != m_current || !CGuideManager::IsLayoutEnabled(m_current))
        SetState(&m_leaving);
}

void CGuideLayoutUI::LeavingEnter()
{
    // Without a description each group finds its own way out: a hidden one leaves at its next
    // update, a shown one through Disappearing.
    for (int32_t index = 0; index < GetGroupCount(); ++index)
        GetGroupUI(index)->Detach();
}

void CGuideLayoutUI::LeavingUpdate()
{
    UpdateGroups();
    for (int32_t index = 0; index < GetGroupCount(); ++index)
        if (!GetGroupUI(index)->IsIdle())
            return;
    // A layout disabled and enabled again during Leaving reappears directly. If another context
    // has come up instead, Idle picks it up at a later update.
    if (FindGuidedContext() == m_current && CGuideManager::IsLayoutEnabled(m_current))
        SetState(&m_appearing);
    else
        SetState(&m_idle);
}

void CGuideLayoutUI::LeavingExit()
{
    ReleaseGroups();
}
