/*
 * Shows the enabled locations as a list beside a map that moves to the focused location. List
 * events do not change state themselves: they note the wanted cell or a wanted validation, and
 * UpdateMain turns those notes into a state change. The move state blends the map from where it
 * stands to the pin and records the shown cell on leaving. The validate state writes the focused
 * id into the step's result and waits for the finished flag to be cleared. Both return to the main
 * state, so entering and leaving main has to tell such a detour from a real opening or closing.
 */
#include "game/tools/notepad/CComponentNotepadMap.h"

#include "app/episode/CEpisodeServices.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/tools/notepad/CHNotepadMap.h"

using NotepadTexts::LookupMenuText;
using NotepadTexts::MakeKey;
using NotepadTexts::Translate;

CComponentNotepadMap::CComponentNotepadMap()
{
    SetName(kName);
    m_moveState.Init(this, &CComponentNotepadMap::MoveEnter, &CComponentNotepadMap::MoveUpdate,
                     &CComponentNotepadMap::MoveExit);
    m_validateState.Init(this, &CComponentNotepadMap::ValidateEnter, &CComponentNotepadMap::ValidateUpdate,
                         nullptr);
    // Counting down means the timer's value is the time left, which MoveUpdate has to turn round
    // to get the progress.
    m_moveTimer.SetCountDown(true);
    m_moveTimer.SetDuration(kMoveDuration);
    // Validation on this page only: the focus reports it.
    GetFocus().SetValidationEnabled(true);
}

CComponentNotepadMap::~CComponentNotepadMap()
{
    // The focus is released while the screen still exists. After an Unload m_hud is null and the
    // rest is skipped.
    ReleaseFocus();
    if (m_hud) {
        m_hud->Release();
        delete m_hud;
    }
}

CStepComponent* CComponentNotepadMap::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kStrID, CComponentParamOutKind::kStrResult);
}

void CComponentNotepadMap::Load()
{
    if (!m_hud) {
        m_hud = new CHNotepadMap();
        // A failed load is logged but the object stays, so a non-null m_hud does not prove that
        // the scene was loaded.
        if (!m_hud->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CComponentNotepad: the screen \"HNotepadMap\" cannot be loaded\n");
    }
    SetHud(m_hud);
}

void CComponentNotepadMap::Unload()
{
    ReleaseFocus();
    // The base class is given null before the screen is deleted, so it is not left with the old
    // pointer. Clearing m_hud afterwards lets a later Load build a new screen.
    SetHud(nullptr);
    if (m_hud) {
        m_hud->Release();
        delete m_hud;
        m_hud = nullptr;
    }
}

void CComponentNotepadMap::Start()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    m_locationTexts = info ? info->GetTranslationTable(CInfoManager::kLocation) : nullptr;
    CStepComponent* step = GetStep();
    CEpisodeServices* services = CEpisodeServices::Get();
    if (CComponentParamIn* in = step ? step->GetParamIn() : nullptr)
        in->SetId(services ? services->GetCurrentWorldId() : "");
    // Slot 0 is reset here and written again by ValidateEnter, so a result from an earlier opening
    // does not pass for a new one.
    if (CComponentParamOut* out = step ? step->GetParamOut() : nullptr)
        out->SetStrResult(0, "");
    CComponentNotepadList::Start();
}

void CComponentNotepadMap::ShowGuide()
{
    if (CGuideGroupParam* group = FindGuideGroup("ComponentValidate")) {
        group->AddSlot(KdUserCommandManagerQORV::kValidation, "HBookNotepad_Reach", GuideGesture_None,
                       GetGuideSlotLayout(group->GetSlotStyle(), group->GetSide()));
        group->SetEnabled(true);
    }
    CComponentNotepadList::ShowGuide();
}

void CComponentNotepadMap::HideGuide()
{
    if (CGuideGroupParam* group = FindGuideGroup("ComponentValidate"))
        group->DisableAndUnbuild();
    CComponentNotepadList::HideGuide();
}

int32_t CComponentNotepadMap::GetInfoCategory() const
{
    return CInfoManager::kLocation;
}

const char* CComponentNotepadMap::GetEntryTexts(const char* id)
{
    return Translate(m_locationTexts, MakeKey(m_title, id, "_Title"));
}

void CComponentNotepadMap::OnListEvent(int32_t event)
{
    if (event == kGridFocusEventEntered) {
        // The texts change at once, but the map follows later: UpdateMain compares this cell with
        // m_shownCell and starts the glide.
        m_wantedCell = GetFocus().GetCurrent();
        ShowEntry(m_wantedCell);
    } else if (event == kGridFocusEventValidated) {
        m_validateWanted = true;
    } else {
        CComponentNotepadList::OnListEvent(event);
    }
}

CVectorInt2 CComponentNotepadMap::GetStartCell()
{
    const CStepComponent* step = GetStep();
    const CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
    CVectorInt2 cell(-1, -1);
    // A failed search returns a fresh (-1, -1), so the result does not depend on what the search
    // left in cell.
    if (!in || !GetFocus().FindElementById(in->GetId(), cell))
        return CVectorInt2(-1, -1);
    return cell;
}

CVectorInt2 CComponentNotepadMap::GetScrollOrigin()
{
    const CVectorInt2 start = GetStartCell();
    // A negative y is GetStartCell's sign for no start location; the list's own origin is used
    // then.
    if (start.y < 0)
        return CComponentNotepadList::GetScrollOrigin();
    CVectorInt2 origin(0, 0);
    GetFocus().ComputeOriginFor(start, origin);
    return origin;
}

void CComponentNotepadMap::ShowEntry(const CVectorInt2& cell)
{
    const char* id = GetElementId(cell);
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!id || !m_hud)
        return;
    const char* title = GetEntryTexts(id);
    // An unvisited location keeps its title but gets a general text as description. The same text
    // is used when there is no info manager to ask.
    const char* description = info && info->IsLocationVisited(id)
                                  ? Translate(m_locationTexts, MakeKey(m_description, id, "_Description"))
                                  : LookupMenuText("NOT_MapLocationNotVisited");
    m_hud->SetTexts(title, description);
    m_hud->HighlightPin(id);
}

void CComponentNotepadMap::FillPins()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!m_hud)
        return;
    m_hud->ResetPins();
    const int32_t count =
        info ? info->CountEnabled(CInfoManager::kLocation, "", CInfoManager::kMatchEqual) : 0;
    // The index n counts locations and pins alike, so a location skipped below leaves its pin
    // unset. With no position for location 2, pins 0, 1 and 3 are set and pin 2 stays as ResetPins
    // left it.
    for (int32_t n = 0; n < count && n < CHNotepadMap::kPinCount; ++n) {
        const char* id = info->GetEnabledItemId(CInfoManager::kLocation, "", CInfoManager::kMatchEqual, n);
        int32_t x = 0;
        int32_t y = 0;
        if (!id || !info->GetLocationMapPosition(id, x, y))
            continue;
        m_hud->SetPin(n, id, x, y, true, info->IsLocationLocked(id));
    }
}

void CComponentNotepadMap::SlideIn()
{
    CComponentNotepadList::SlideIn();
    FillPins();
    // Setting both cells alike keeps UpdateMain from starting a glide on opening. The map is
    // snapped to the pin instead, which needs the pins filled first.
    m_shownCell = m_wantedCell = GetStartCell();
    const char* id = GetElementId(m_shownCell);
    if (id && m_hud)
        m_hud->SnapToPin(m_hud->FindPin(id));
    ShowEntry(m_shownCell);
    m_previousCell = CVectorInt2(-1, -1);
    m_validateWanted = false;
    // Lets the next EnterMain run the list's own entry once; later entries in the same opening
    // skip it.
    m_firstEntry = true;
    m_pinlessLogged = false;
}

void CComponentNotepadMap::EnterMain()
{
    // Back from a move or a validation the focus goes on where it was.
    if (!m_firstEntry)
        return;
    m_firstEntry = false;
    CComponentNotepadList::EnterMain();
}

void CComponentNotepadMap::UpdateMain()
{
    if (!IsOwnerOnTop())
        return;
    GetFocus().Update();
    // Validation goes before closing, and closing before a glide. A glide passed over here is not
    // lost, because the two cells still differ at the next update in main.
    if (m_validateWanted)
        SetState(&m_validateState);
    else if (IsCloseRequested())
        EnterClosingState();
    else if (m_shownCell != m_wantedCell)
        SetState(&m_moveState);
}

void CComponentNotepadMap::ExitMain()
{
    // Counterpart of the check in EnterMain: leaving for a glide or a validation skips the list's
    // exit, which runs when the page is closing.
    if (IsCloseRequested())
        CComponentNotepadList::ExitMain();
}

CHList* CComponentNotepadMap::GetListHud() const
{
    return m_hud;
}

// ---- the glide ----

void CComponentNotepadMap::MoveEnter()
{
    // Keeps the cell this glide is heading for, since m_wantedCell can change while it runs.
    // MoveExit marks this one as shown, so a newer wish still differs and starts the next glide.
    m_previousCell = m_wantedCell;
    const int32_t pin = m_hud ? m_hud->FindPin(GetElementId(m_wantedCell)) : -1;
    m_moveStart = m_hud ? m_hud->GetMapPosition() : Vector3::constructSplat(0.0f);
    if (pin < 0) {
        // No pin to glide to: the location is shown where the map stands.
        if (!m_pinlessLogged)
            KdLog::Printf("CComponentNotepadMap: the location \"%s\" has no pin; the map stays\n",
                          GetElementId(m_wantedCell) ? GetElementId(m_wantedCell) : "");
        m_pinlessLogged = true;
        m_moveTarget = m_moveStart;
        // With the timer stopped, the next MoveUpdate goes straight back to main. MoveExit still
        // marks the cell as shown; otherwise UpdateMain would enter this state again and again.
        m_moveTimer.Stop();
        return;
    }
    m_moveTarget = m_hud->GetPinTarget(pin);
    m_moveTimer.Start();
}

void CComponentNotepadMap::MoveUpdate()
{
    GetFocus().Update();
    m_moveTimer.Update();
    if (!m_moveTimer.IsRunning() || m_moveTimer.IsFinished()) {
        EnterMainState();
        return;
    }
    // Progress runs from 0 to 1 as the time left falls from 500 to 0. With 125 left, t is 0.75 and
    // the map stands three quarters of the way to the target.
    const float t = 1.0f - m_moveTimer.GetValue() / kMoveDuration;
    if (m_hud)
        m_hud->SetMapPosition(
            Vector3::add(Vector3::scale(m_moveStart, 1.0f - t), Vector3::scale(m_moveTarget, t)));
}

void CComponentNotepadMap::MoveExit()
{
    // The last blended step usually falls short of the end, so the exact target is set here.
    if (m_hud)
        m_hud->SetMapPosition(m_moveTarget);
    m_shownCell = m_previousCell;
}

// ---- the validation ----

void CComponentNotepadMap::ValidateEnter()
{
    CStepComponent* step = GetStep();
    if (CComponentParamOut* out = step ? step->GetParamOut() : nullptr)
        out->SetStrResult(0, GetFocus().GetFocusedElementId());
    SetFinished(true);
    // Cleared on entry, or UpdateMain would validate again as soon as the page is back in main.
    m_validateWanted = false;
}

void CComponentNotepadMap::ValidateUpdate()
{
    // The page waits here until its finished flag has been cleared or a close is requested. The
    // close itself is left to UpdateMain, and neither counts while the owner is not on top.
    if (IsOwnerOnTop() && (IsCloseRequested() || !IsFinished()))
        EnterMainState();
}
