/*
 * Runs a notepad page as a cycle of slide-in, main state and slide-out, and lists one info
 * category in a focus grid. SlideIn prepares the focus, whose events come back through
 * OnFocusEvent to OnListEvent, which fills the table, shows the focused entry or marks it read.
 * The grid belongs to the page's screen while the elements belong to m_focus, so ReleaseFocus has
 * to run before that screen goes. Derived pages supply the category, the texts and the screen.
 */
#include "game/tools/notepad/CComponentNotepadList.h"

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/context/CContext.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdLog.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/hud/CHList.h"
#include "game/menus/focus/CGridFocusElement.h"

// ---- the page ----

CStepComponent* CComponentNotepadBase::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kNone, CComponentParamOutKind::kNone);
}

void CComponentNotepadBase::Start()
{
    CComponentBookPage::Start();
    EnterSlideInState();
}

void CComponentNotepadBase::OnSlideOutDone()
{
    // Only a requested close ends the page; after a mere turn it slides in again with new content.
    if (IsCloseRequested()) {
        Stop();
        return;
    }
    EnterSlideInState();
    SetAdvance(true);
}

bool CComponentNotepadBase::IsOwnerOnTop() const
{
    const CContext* owner = GetOwner();
    return owner && owner->IsOnTop();
}

bool CComponentNotepadBase::OwnerHasFocus() const
{
    const CContext* owner = GetOwner();
    return owner && owner->HasFocus(true, 0, true);
}

// ---- the list ----

CComponentNotepadList::CComponentNotepadList()
{
    // Allocated once for the page's life; FillList must stay within these rows.
    m_focus.AllocateElements(CVectorInt2(1, kRowCount));
}

CComponentNotepadList::~CComponentNotepadList()
{
    // The pages released the focus with their screens.
    m_focus.FreeElements();
}

void CComponentNotepadList::ReleaseFocus()
{
    // Stopped before it is unprepared, the reverse of how SlideIn and EnterMain set it up.
    m_focus.Stop();
    m_focus.Unprepare();
}

void CComponentNotepadList::Start()
{
    CComponentNotepadBase::Start();
    m_focus.SetSoundGroup(CGridFocus::kSoundChange, "Common");
    m_focus.SetSoundName(CGridFocus::kSoundChange, "Menu_Change");
    m_focus.SetSoundGroup(CGridFocus::kSoundValidate, "Common");
    m_focus.SetSoundName(CGridFocus::kSoundValidate, "Menu_Validate");
}

void CComponentNotepadList::SetForeground(bool flag)
{
    CComponentNotepadBase::SetForeground(flag);
    if (flag)
        m_focus.SetAcceptedCommand(CGridFocus::kAcceptedNone);
}

void CComponentNotepadList::ShowGuide()
{
    CGuideGroupParam* group = FindGuideGroup("ComponentSelect");
    if (!group)
        return;
    group->AddSlot(kSelectCommand, "HGuide_Select", kSelectGesture,
                   GetGuideSlotLayout(group->GetSlotStyle(), group->GetSide()));
    group->SetEnabled(true);
}

void CComponentNotepadList::HideGuide()
{
    if (CGuideGroupParam* group = FindGuideGroup("ComponentSelect"))
        group->DisableAndUnbuild();
}

// The order matters: Prepare raises the event that fills the table, and the scroll origin and
// start cell are then read from the filled table. Without the grid the focus is never prepared
// here, so no entries are added.
void CComponentNotepadList::SlideIn()
{
    CComponentNotepadBase::SlideIn();
    CHList* hud = GetListHud();
    if (!hud || !hud->GetList()) {
        KdLog::Printf("CComponentNotepadList::SlideIn: \"%s\" has no grid \"List\"; the list stays empty\n",
                      GetName());
        return;
    }
    m_focus.Prepare(hud->GetList(), CVectorInt2(0, 0), this, false, hud, true, true, true);
    m_focus.SetOrigin(GetScrollOrigin());
    m_focus.RefreshCells();
    ShowEntry(GetStartCell());
}

void CComponentNotepadList::EnterMain()
{
    // For an empty list the start cell is (-1, -1), so no entry is focused.
    m_focus.Start(GetStartCell());
}

void CComponentNotepadList::UpdateMain()
{
    // While another context lies on top the focus stands still, and a close request waits too.
    if (!IsOwnerOnTop())
        return;
    if (IsCloseRequested())
        EnterClosingState();
    else
        m_focus.Update();
}

void CComponentNotepadList::ExitMain()
{
    // Only stops the focus; it stays prepared over the grid until ResetSlideSide.
    m_focus.Stop();
}

void CComponentNotepadList::ResetSlideSide()
{
    CComponentNotepadBase::ResetSlideSide();
    m_focus.Unprepare();
}

void CComponentNotepadList::OnFocusEvent(CGridFocus*, int32_t event, const CVectorInt2&)
{
    OnListEvent(event);
}

bool CComponentNotepadList::AcceptsInput()
{
    // A closing page refuses input even while the notepad still has the focus.
    return OwnerHasFocus() && !IsCloseRequested();
}

int32_t CComponentNotepadList::GetUnreadSizeOffset()
{
    // The default also serves when there is no config manager.
    int32_t offset = CConfigKeys::ComponentNotepadListSizeOffsetDefault;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetIntDefault(CConfigKeys::ComponentNotepadListSizeOffset, offset,
                              CConfigKeys::ComponentNotepadListSizeOffsetDefault);
    return offset;
}

void CComponentNotepadList::SetReadLook(CGridFocusElement* element, bool read)
{
    // AddEntry passes its result on unchecked, and that is null for a row past the table.
    if (!element)
        return;
    element->SetPropertyValue(CGridFocusElement::kPropertyBold, read ? 0.0f : 1.0f);
    element->SetPropertyValue(CGridFocusElement::kPropertySizeOffset,
                              read ? 0.0f : float(GetUnreadSizeOffset()));
}

bool CComponentNotepadList::IsEntryRead(int32_t row) const
{
    const CInfoManager* info = CInfoManager::GetInstance();
    return info && info->IsNotepadDisplayed(GetInfoCategory(), row);
}

CGridFocusElement* CComponentNotepadList::AddEntry(int32_t n, const char* id, const char* text, bool read)
{
    CGridFocusElement* element = m_focus.AddTextElement(CVectorInt2(0, n), id, text, true, false, 0);
    SetReadLook(element, read);
    return element;
}

// Lists the enabled entries from row 0 down without gaps, which GetScrollOrigin relies on. With
// 130 entries, 128 are listed and a message is logged.
void CComponentNotepadList::FillList()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!info)
        return;
    const int32_t category = GetInfoCategory();
    int32_t count = info->CountEnabled(category, "", CInfoManager::kMatchEqual);
    if (count > kRowCount) {
        KdLog::Printf("CComponentNotepadList::FillList: \"%s\" has %d entries; the first %d are listed\n",
                      GetName(), count, kRowCount);
        count = kRowCount;
    }
    for (int32_t n = 0; n < count; ++n) {
        const char* id = info->GetEnabledItemId(category, "", CInfoManager::kMatchEqual, n);
        if (!id)
            break;
        // n counts enabled entries and is the grid row, while the read flag is kept by the
        // manager's own row, so the id is looked up again.
        const int32_t row = info->FindItem(category, id);
        AddEntry(n, id, GetEntryTexts(id), IsEntryRead(row));
    }
}

void CComponentNotepadList::OnListEvent(int32_t event)
{
    if (event == kGridFocusEventEntered)
        ShowEntry(m_focus.GetCurrent());
    else if (event == kGridFocusEventPrepared)
        FillList();
    else if (event == kGridFocusEventCountdown)
        MarkRead();
}

CVectorInt2 CComponentNotepadList::GetStartCell()
{
    return GetScrollOrigin();
}

CVectorInt2 CComponentNotepadList::GetScrollOrigin()
{
    // Testing the first cell is enough to tell an empty list, as filling starts there.
    return m_focus.IsEmptyElement(CVectorInt2(0, 0)) ? CVectorInt2(-1, -1) : CVectorInt2(0, 0);
}

const char* CComponentNotepadList::GetElementId(const CVectorInt2& cell) const
{
    // Catches the (-1, -1) that stands for no entry before it reaches the element table.
    if (cell.y < 0)
        return nullptr;
    const CGridFocusElement* element = m_focus.GetElement(cell);
    return element ? element->GetId() : nullptr;
}

// Sets the flag in the info manager, then the element's look, so the row changes at once without
// refilling the list.
void CComponentNotepadList::MarkRead()
{
    CInfoManager* info = CInfoManager::GetInstance();
    const char* id = m_focus.GetFocusedElementId();
    if (!info || !id || !*id)
        return;
    const int32_t row = info->FindItem(GetInfoCategory(), id);
    // An unknown id or an entry already read needs no redraw.
    if (row < 0 || info->IsNotepadDisplayed(GetInfoCategory(), row))
        return;
    info->SetNotepadDisplayed(GetInfoCategory(), row, true);
    SetReadLook(m_focus.GetElement(m_focus.GetCurrent()), true);
    // The new look is only a property of the element until the cells are refreshed.
    m_focus.RefreshCells();
}
