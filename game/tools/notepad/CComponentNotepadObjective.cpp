/*
 * Lists the objectives with their status and sells hints for the open ones against the game score.
 * FillList writes the numbered lines, and ShowEntry picks the help, the offer or the closing text
 * from the status and from whether the hint was bought. Buying takes two steps over separate
 * updates, kept apart by m_buyState: AskToBuy opens the question, and TakeAnswer later reads the
 * reply, books the cost and redraws the entry. The row is found from the focused element's id each
 * time, so both steps depend on the focus being up to date.
 */
#include "game/tools/notepad/CComponentNotepadObjective.h"

#include <cstdio>
#include <cstring>

#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "app/platform/CPopupServices.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridCell.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/hud/CHudText.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/tools/score/CScorePlayer.h"

using NotepadTexts::LookupMenuText;
using NotepadTexts::MakeKey;
using NotepadTexts::Translate;

namespace {

// A null node is passed over, so ShowEntry can hand in the screen's nodes unchecked.
void Show(Zaviz::PNode* node, bool shown)
{
    if (node)
        SetNodeEnabledRecursive(node, shown);
}

// A null text empties the control, so the text of the entry shown before does not remain.
void SetText(KdUIText* control, const char* text)
{
    if (control)
        control->SetText(text ? text : "");
}

bool ValidationPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsValidationPressed();
}

} // namespace

// ---- the screen ----

void CHNotepadObjective::OnInit()
{
    m_helpDescription = FindHudText(*this, "HNObjective_HelpDescription");
    m_helpTitle = FindHudText(*this, "HNObjective_HelpTitle");
    m_help = FindNode("HNObjective_Help");
    m_informerHelp = FindNode("HNObjective_InformerHelp");
    m_informerHelpCost = FindHudText(*this, "HNObjective_InformerHelpCost");
    m_done = FindNode("HNObjective_Done");
    m_doneHelpDescription = FindHudText(*this, "HNObjective_DoneHelpDescription");
    CHList::OnInit();
}

void CHNotepadObjective::OnRelease()
{
    CHList::OnRelease();
    // The getters return null after a release instead of pointers into a scene that is gone.
    m_helpDescription = m_helpTitle = m_informerHelpCost = m_doneHelpDescription = nullptr;
    m_help = m_informerHelp = m_done = nullptr;
}

// ---- the page ----

CComponentNotepadObjective::~CComponentNotepadObjective()
{
    ReleaseFocus();
    if (m_hud) {
        m_hud->Release();
        delete m_hud;
    }
}

void CComponentNotepadObjective::Load()
{
    if (!m_hud) {
        m_hud = new CHNotepadObjective();
        if (!m_hud->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CComponentNotepad: the screen \"HNotepadObjective\" cannot be loaded\n");
    }
    SetHud(m_hud);
}

void CComponentNotepadObjective::Unload()
{
    ReleaseFocus();
    SetHud(nullptr);
    if (m_hud) {
        m_hud->Release();
        delete m_hud;
        m_hud = nullptr;
    }
}

void CComponentNotepadObjective::Start()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    m_objectiveTexts = info ? info->GetTranslationTable(CInfoManager::kObjective) : nullptr;
    // Forgets a question left open when the page last closed, so that no old answer is taken for a
    // new one.
    m_buyState = 0;
    CComponentNotepadList::Start();
}

void CComponentNotepadObjective::ShowGuide()
{
    if (CGuideGroupParam* group = FindGuideGroup("ComponentValidate")) {
        group->AddSlot(KdUserCommandManagerQORV::kValidation, "HBookNotepad_Buy", GuideGesture_None,
                       GetGuideSlotLayout(group->GetSlotStyle(), group->GetSide()));
        // This is the state until an entry is shown; from then on ShowEntry switches the group
        // with the offer.
        group->SetEnabled(true);
    }
    CComponentNotepadList::ShowGuide();
}

void CComponentNotepadObjective::HideGuide()
{
    if (CGuideGroupParam* group = FindGuideGroup("ComponentValidate"))
        group->DisableAndUnbuild();
    CComponentNotepadList::HideGuide();
}

int32_t CComponentNotepadObjective::GetInfoCategory() const
{
    return CInfoManager::kObjective;
}

const char* CComponentNotepadObjective::GetEntryTexts(const char*)
{
    // The titles do not come from here: FillList builds its own lines, because they carry a number
    // and may be masked.
    return nullptr;
}

bool CComponentNotepadObjective::IsEntryRead(int32_t row) const
{
    const CInfoManager* info = CInfoManager::GetInstance();
    // Without an info manager a row counts as read. A closed one does too, whatever its displayed
    // flag says, so a masked line does not draw attention as new.
    return !info || info->GetObjectiveStatus(row) == kClose ||
           info->IsNotepadDisplayed(CInfoManager::kObjective, row);
}

void CComponentNotepadObjective::FillList()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!info)
        return;
    int32_t count = info->GetCount(CInfoManager::kObjective, false);
    // Objectives beyond the list's row count are logged and left out.
    if (count > kRowCount) {
        KdLog::Printf("CComponentNotepadObjective::FillList: %d objectives; the first %d are listed\n", count,
                      kRowCount);
        count = kRowCount;
    }
    for (int32_t row = 0; row < count; ++row) {
        const char* id = info->GetItemId(CInfoManager::kObjective, row);
        const int32_t status = info->GetObjectiveStatus(row);
        // Masking changes the text alone. The element keeps the real id, so FocusedRow and
        // ShowEntry still find a closed objective's row and status.
        const char* title = status == kClose ? LookupMenuText("NOT_Unknown")
                                             : Translate(m_objectiveTexts, MakeKey(m_title, id, "_Title"));
        // The title from the table is a value of the line, never its format.
        std::snprintf(m_line, sizeof m_line, "%d. %s", row + 1, title);
        CGridFocusElement* element = AddEntry(row, id, m_line, IsEntryRead(row));
        // AddEntry may give no element, and the row then gets no colour. Done objectives take the
        // focus's active colour, open and closed ones the inactive colour.
        if (element)
            element->SetProperty(CGridFocusElement::kPropertyColor, status == kDone
                                                                        ? GetFocus().GetActiveColor()
                                                                        : GetFocus().GetInactiveColor());
    }
}

void CComponentNotepadObjective::OnListEvent(int32_t event)
{
    if (event == kGridFocusEventCountdown) {
        const CInfoManager* info = CInfoManager::GetInstance();
        const int32_t row = FocusedRow();
        // A closed objective is not marked when the countdown ends. It counts as read by its
        // status for now, and once open it should still be able to appear as new.
        if (info && row >= 0 && info->GetObjectiveStatus(row) != kClose)
            MarkRead();
        return;
    }
    CComponentNotepadList::OnListEvent(event);
}

CVectorInt2 CComponentNotepadObjective::GetStartCell()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const int32_t last = info ? info->GetLastEnabled(CInfoManager::kObjective) : -1;
    // With no objective enabled yet the first cell is the start, unless it is empty too; then
    // there is no start cell and (-1, -1) says so.
    if (last < 0)
        return GetFocus().IsEmptyElement(CVectorInt2(0, 0)) ? CVectorInt2(-1, -1) : CVectorInt2(0, 0);
    CVectorInt2 cell(-1, -1);
    if (!GetFocus().FindElementById(info->GetItemId(CInfoManager::kObjective, last), cell))
        return CVectorInt2(-1, -1);
    return cell;
}

CVectorInt2 CComponentNotepadObjective::GetScrollOrigin()
{
    const CVectorInt2 start = GetStartCell();
    if (start.y < 0)
        return CComponentNotepadList::GetScrollOrigin();
    CVectorInt2 origin(0, 0);
    GetFocus().ComputeOriginFor(start, origin);
    return origin;
}

int32_t CComponentNotepadObjective::FocusedRow() const
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const char* id = GetFocus().GetFocusedElementId();
    // A missing or empty id gives -1, the same as a missing manager, and the callers stop on a
    // negative row.
    return info && id && *id ? info->FindItem(CInfoManager::kObjective, id) : -1;
}

void CComponentNotepadObjective::ShowEntry(const CVectorInt2& cell)
{
    const char* id = GetElementId(cell);
    const CInfoManager* info = CInfoManager::GetInstance();
    const int32_t row = id && info ? info->FindItem(CInfoManager::kObjective, id) : -1;
    // For a cell without an objective the screen is left as it was.
    if (row < 0 || !m_hud)
        return;
    const int32_t status = info->GetObjectiveStatus(row);
    const bool bought = info->IsHintBought(row);
    CGuideGroupParam* group = FindGuideGroup("ComponentValidate");
    // At most one of the three nodes is shown: the offer for an open objective without its hint,
    // the help for an open one with it, the closing part for a done one whether or not its hint
    // was bought. A closed objective hides all three.
    const bool offer = status == kOpen && !bought;
    Show(m_hud->GetInformerHelp(), offer);
    Show(m_hud->GetHelp(), status == kOpen && bought);
    Show(m_hud->GetDone(), status == kDone);
    // The buy command is displayed just when there is a hint to sell.
    if (group)
        group->SetEnabled(offer);
    if (status == kOpen && bought) {
        SetText(m_hud->GetHelpDescription(),
                Translate(m_objectiveTexts, MakeKey(m_description, id, "_Description")));
        SetText(m_hud->GetHelpTitle(), Translate(m_objectiveTexts, MakeKey(m_title, id, "_Title")));
    } else if (offer) {
        // The offer stands beside the focused row: its own x, the row's y.
        const CGrid* list = m_hud->GetList();
        const CGridCell* shown = list ? list->GetCellAt(GetFocus().GetCurrentCell()) : nullptr;
        if (shown && shown->GetNode() && m_hud->GetInformerHelp()) {
            float x = 0.0f;
            float y = 0.0f;
            float rowX = 0.0f;
            float rowY = 0.0f;
            KdUIManager::GetNodeScreenPosition(m_hud->GetInformerHelp(), x, y);
            KdUIManager::GetNodeScreenPosition(shown->GetNode(), rowX, rowY);
            // With the offer at (900, 200) and the row at (120, 340), the offer moves to (900,
            // 340).
            KdUIManager::SetNodeScreenPosition(m_hud->GetInformerHelp(), x, rowY);
        }
        CMiniGameManager::FormatScore(info->GetHintCost(row), m_cost, sizeof m_cost);
        SetText(m_hud->GetInformerHelpCost(), m_cost);
    } else if (status == kDone) {
        SetText(m_hud->GetDoneHelpDescription(),
                Translate(m_objectiveTexts, MakeKey(m_description, id, "_Description")));
    }
}

void CComponentNotepadObjective::UpdateMain()
{
    if (!IsOwnerOnTop())
        return;
    // The focus is updated first, so the buying step below works with the row focused in this
    // update.
    GetFocus().Update();
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    // Non-zero means a question was asked. As this code runs only with the owner on top, the
    // answer is read at the first such update after the question.
    if (m_buyState == 0)
        AskToBuy();
    else
        TakeAnswer();
}

void CComponentNotepadObjective::AskToBuy()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    const int32_t row = FocusedRow();
    if (!ValidationPressed() || !OwnerHasFocus() || !info || row < 0)
        return;
    // Closed and done objectives have no hint for sale, and a bought hint is not sold twice.
    if (info->GetObjectiveStatus(row) != kOpen || info->IsHintBought(row))
        return;
    const int32_t score = miniGames ? miniGames->GetGameScore() : 0;
    CPopupServices* popup = CPopupServices::Get();
    // A score equal to the cost is enough: with a cost of 300, a score of 300 leaves 0 and passes,
    // while 299 gives -1 and is refused. The refusal leaves m_buyState at 0, since it has no
    // answer to wait for.
    if (score - info->GetHintCost(row) < 0) {
        if (popup)
            popup->Play(CPopupServices::kModeOk, "NOT_ObjectiveInformerHelpPopupCantBuy",
                        "ObjectiveInformerHelpCantBuy");
        return;
    }
    m_buyState = 1;
    if (popup)
        popup->Play(CPopupServices::kModeYesNo, "NOT_ObjectiveInformerHelpPopupBuy",
                    "ObjectiveInformerHelpBuy");
}

void CComponentNotepadObjective::TakeAnswer()
{
    // Reset before the checks, so that each way out of this method leaves the page ready to ask
    // again.
    m_buyState = 0;
    CInfoManager* info = CInfoManager::GetInstance();
    CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    const CPopupServices* popup = CPopupServices::Get();
    const char* answer = popup ? popup->GetChosenAnswer() : nullptr;
    const int32_t row = FocusedRow();
    // Nothing is booked unless the answer is exactly "Yes"; no answer counts as a refusal.
    if (!answer || std::strcmp(answer, "Yes") != 0 || !info || !miniGames || row < 0)
        return;
    const int32_t cost = info->GetHintCost(row);
    info->SetHintBought(row, true);
    // The score is noted before the cost is taken, because the score display needs the value to
    // start from. With a score of 1000 and a cost of 300 it gets 1000 and -300, while the stored
    // score is already 700.
    const int32_t noted = miniGames->GetGameScore();
    miniGames->AddGameScore(-cost);
    // Has to follow SetHintBought: ShowEntry reads the flag again, replaces the offer by the hint
    // and switches the buy command off.
    ShowEntry(GetFocus().GetCurrent());
    if (CScorePlayer* score = CScorePlayer::GetInstance())
        score->Play(noted, -cost);
}

CHList* CComponentNotepadObjective::GetListHud() const
{
    return m_hud;
}
