/*
 * Fills a HUD copy with one hint's pictures, text and highlight and keeps it in step with its
 * description. The group attaches a description, calls Build, then Update while it is shown, and
 * Unbuild at the end. Text is looked up again only when the description's text id differs from the
 * one last shown, and the highlight has a two-state machine of its own. Detaching the description
 * freezes the hint, while the copy stays held until Unbuild.
 */
#include "game/menus/guide/CGuideSlotUI.h"

#include <cstring>

#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdUIManager.h"
#include "game/menus/guide/IGuideHud.h"

// ---- selection ----

CGuideSlotUI::Selection::Selection()
{
    m_selected.Init(this, &Selection::SelectedEnter, &Selection::SelectedUpdate, nullptr);
    m_unselected.Init(this, &Selection::UnselectedEnter, &Selection::UnselectedUpdate, nullptr);
}

void CGuideSlotUI::Selection::Begin(IGuideHudSlot* instance, CGuideSlotParam* description)
{
    m_instance = instance;
    m_description = description;
    // The instance is stored first because the state's enter function switches its highlight. Both
    // states set it explicitly, so a reused copy does not keep the highlight of its last hint.
    SetState(description && description->IsSelected() ? &m_selected : &m_unselected);
}

void CGuideSlotUI::Selection::End()
{
    LeaveState();
    m_instance = nullptr;
    m_description = nullptr;
}

void CGuideSlotUI::Selection::SelectedEnter()
{
    if (m_instance)
        m_instance->SetSelectionVisible(true);
}

void CGuideSlotUI::Selection::SelectedUpdate()
{
    if (!m_description || !m_description->IsSelected())
        SetState(&m_unselected);
}

void CGuideSlotUI::Selection::UnselectedEnter()
{
    if (m_instance)
        m_instance->SetSelectionVisible(false);
}

void CGuideSlotUI::Selection::UnselectedUpdate()
{
    if (m_description && m_description->IsSelected())
        SetState(&m_selected);
}

// ---- the slot ----

CGuideSlotUI::CGuideSlotUI()
{
    CGuideSlotUI::Reset();
}

void CGuideSlotUI::Reset()
{
    // The instance and the HUD are left alone; Unbuild is what returns them.
    m_description = nullptr;
    m_shownTextId[0] = '\0';
}

bool CGuideSlotUI::Build(IGuideHud* hud, IGuideHudAnchor* anchor)
{
    if (!hud || !m_description)
        return false;
    IGuideHudSlot* instance = hud->TakeSlotInstance(m_description->GetSlotLayout());
    if (!instance) {
        KdLog::Printf("CGuideSlotUI::Build: no free hint of slot layout %d; the hint \"%s\" is not shown",
                      m_description->GetSlotLayout(), m_description->GetTextId());
        return false;
    }
    m_hud = hud;
    m_instance = instance;
    // This must come before the icon, gesture and selection calls: CGuideSlotUIInst::SetVisible
    // enables every node of the copy, and would undo their hiding.
    instance->SetVisible(true);

    const int32_t command = m_description->GetCommand();
    bool iconReplaced = false;
    if (m_description->GetGesture() == GuideGesture_None) {
        instance->SetGestureTexture(nullptr);
        instance->SetGestureVisible(false);
    } else {
        // The HUD reports through iconReplaced whether the gesture picture takes the icon's place.
        // If it does, the icon is hidden and its texture cleared; without a gesture the flag stays
        // false and the command's icon shows.
        instance->SetGestureTexture(
            hud->GetGestureTexture(m_description->GetGesture(), command, iconReplaced));
        instance->SetGestureVisible(true);
    }
    if (iconReplaced) {
        instance->SetIconVisible(false);
        instance->SetIconTexture(nullptr);
    } else {
        instance->SetIconVisible(true);
        instance->SetIconTexture(hud->GetCommandIconTexture(command));
    }
    ApplyText();
    instance->AttachTo(anchor);
    m_selection.Begin(instance, m_description);
    return true;
}

void CGuideSlotUI::Unbuild()
{
    if (m_instance) {
        // The copy leaves its anchor and is hidden before the HUD gets it back and can hand it out
        // again. The description is not needed here, so a detached slot unbuilds as well, and a
        // second call finds no instance.
        m_instance->Detach();
        m_instance->SetVisible(false);
        if (m_hud)
            m_hud->ReleaseSlotInstance(m_instance);
    }
    m_instance = nullptr;
    m_hud = nullptr;
    m_selection.End();
}

void CGuideSlotUI::Update()
{
    if (!m_description)
        return;
    // Compared by content, not by pointer, against the slot's own copy of the id.
    if (std::strcmp(m_description->GetTextId(), m_shownTextId) != 0)
        ApplyText();
    m_selection.UpdateState();
}

void CGuideSlotUI::ApplyText()
{
    CopyGuideText(m_shownTextId, m_description->GetTextId(), "CGuideSlotUI::Build");
    // The id itself is the fallback: with no dictionary manager, or no entry for the id in the
    // table, the hint shows the raw id. Callers make sure that m_description is set.
    const char* text = m_shownTextId;
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance()) {
        const char* found = nullptr;
        if (dictionaries->LookupString(KdUIManager::GetTextTableName(), m_shownTextId, found) && found)
            text = found;
    }
    if (m_instance)
        m_instance->SetText(text);
}
