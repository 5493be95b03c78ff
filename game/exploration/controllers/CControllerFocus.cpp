/*
 * Puts a CGridFocus on one of the scene's grids and works between it and the scripts. Either
 * PrepareAndStart and StopAndUnprepare do the whole job, or a caller goes step by step through
 * Prepare, StartAt, Stop and Unprepare. m_mode records which way the focus was prepared, and so
 * whether elements must still be given back, while m_started tells whether it was started. What
 * happens in the focus comes back through OnFocusEvent and goes out as script events.
 */
#include "game/exploration/controllers/CControllerFocus.h"

#include "framework/core/KdLog.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"
#include "game/common/guide/GuideTables.h"
#include "game/exploration/controllers/ControllerFocusNatives.h"
#include "game/menus/focus/CGridFocusElement.h"

namespace {

constexpr const char* kCommonGroup = "Common";

CController* MakeFocusController(int focusColumns, int focusRows)
{
    return new CControllerFocus(focusColumns, focusRows);
}

} // namespace

CControllerFocus::CControllerFocus(int focusColumns, int focusRows)
{
    m_focus.AllocateElements(CVectorInt2(focusColumns, focusRows));
}

CControllerFocus::~CControllerFocus()
{
    // The elements go back to their pools, when the pools are still there.
    if (FocusElementPoolsExist())
        m_focus.Unprepare();
    // Frees the table made in the constructor, pools or not; the elements have to be given back
    // before it goes.
    m_focus.FreeElements();
}

void CControllerFocus::Install()
{
    ControllerKindTable::SetFactory(ControllerKindFocus, &MakeFocusController);
    ControllerKindTable::SetRegistrar(ControllerKindFocus, &ControllerFocusNatives::Register);
}

bool CControllerFocus::IsMenuScene() const
{
    // No scene counts as no menu.
    return m_scene && m_scene->IsMenuScene();
}

void CControllerFocus::Init(IControllerScene* scene, KdLSVirtualMachineQORV* machine)
{
    // Comes first, since IsMenuScene reads the scene; the reset then precedes the set-up, so that
    // nothing set below is lost to it.
    CController::Init(scene, machine);
    m_focus.Reset();
    const bool menu = IsMenuScene();
    m_focus.SetValidationEnabled(menu);
    m_focus.SetSoundGroup(CGridFocus::kSoundChange, kCommonGroup);
    m_focus.SetSoundName(CGridFocus::kSoundChange,
                         menu ? "Menu_Change" : "MiniGameInteraction_Default_Change");
    m_focus.SetSoundGroup(CGridFocus::kSoundValidate, kCommonGroup);
    m_focus.SetSoundName(CGridFocus::kSoundValidate, menu ? "Menu_Validate" : "");
}

void CControllerFocus::Uninit()
{
    // Idle means that no elements are held: they went back through Unprepare or StopAndUnprepare,
    // or none were taken.
    if (m_mode != kModeIdle) {
        // Without the pools (see Stop), the elements they held are forgotten.
        if (FocusElementPoolsExist())
            m_focus.Unprepare();
        else
            m_focus.ClearElements();
        m_mode = kModeIdle;
    }
    CController::Uninit();
}

void CControllerFocus::Stop()
{
    // A menu that outlives the focus's element pools (one still playing
    // when the program ends) has no element left to leave.
    if (FocusElementPoolsExist())
        m_focus.Stop();
    // m_mode is left alone: the grid stays prepared, and StartAt can run the focus again.
    m_started = false;
}

void CControllerFocus::SetForeground(bool foreground)
{
    if (foreground)
        m_focus.SetAcceptedCommand(CGridFocus::kAcceptedNone);
}

void CControllerFocus::SetModeActive(bool active)
{
    // The m_started test also lets through untouched a focus that was prepared but not started;
    // its elements go back in Uninit.
    if (active || !m_started || !m_scene || !m_scene->IsOwnerFinishedWanted())
        return;
    if (m_mode == kModeStarted) {
        StopAndUnprepare();
    } else if (m_mode == kModePrepared) {
        Stop();
        Unprepare();
    }
}

void CControllerFocus::Update()
{
    m_focus.Update();
}

void CControllerFocus::GetGuideSlot(int& commandIndex, int& gestureIndex)
{
    if (m_mode == kModeIdle) {
        CController::GetGuideSlot(commandIndex, gestureIndex);
        return;
    }
    // The focus fills int32_t values and the caller wants int, hence the locals; the presets stand
    // for whatever the focus leaves unset.
    int32_t command = -1;
    int32_t gesture = GuideGesture_Unknown;
    m_focus.GetGuideSlot(command, gesture);
    commandIndex = command;
    gestureIndex = gesture;
}

CGrid* CControllerFocus::FindGrid(const char* gridName, const char* operation) const
{
    CGridContainer* container = m_scene ? m_scene->GetGridContainer() : nullptr;
    // A null name is looked up as an empty one; operation serves just the log line.
    CGrid* grid = container ? container->FindGrid(gridName ? gridName : "") : nullptr;
    if (!grid)
        KdLog::Printf("CControllerFocus::%s: the scene has no grid \"%s\"", operation,
                      gridName ? gridName : "");
    return grid;
}

// Needs a grid prepared before, and leaves m_mode as Prepare set it.
void CControllerFocus::StartAt(int32_t x, int32_t y)
{
    m_focus.Start(CVectorInt2(x, y));
    m_started = true;
}

bool CControllerFocus::PrepareAndStart(const char* gridName, int32_t x, int32_t y)
{
    CGrid* grid = FindGrid(gridName, "PrepareAndStart");
    if (!grid)
        return false;
    m_started = true;
    m_mode = kModeStarted;
    const bool menu = IsMenuScene();
    // m_scene needs no test here, because FindGrid can find a grid through it alone. The start
    // position goes to Start below, not to this call.
    m_focus.Prepare(grid, CVectorInt2(-1, -1), this, true, m_scene->GetResource(), menu, menu, true);
    m_focus.Start(CVectorInt2(x, y));
    return true;
}

void CControllerFocus::StopAndUnprepare()
{
    m_focus.Stop();
    m_focus.Unprepare();
    m_started = false;
    m_mode = kModeIdle;
}

// StartAt has to follow before the focus runs. A missing grid returns early and leaves the mode
// and an earlier preparation as they were.
bool CControllerFocus::Prepare(const char* gridName, int32_t x, int32_t y, bool autoElements, bool wrap)
{
    CGrid* grid = FindGrid(gridName, "Prepare");
    if (!grid)
        return false;
    m_mode = kModePrepared;
    const bool menu = IsMenuScene();
    m_focus.Prepare(grid, CVectorInt2(x, y), this, autoElements, m_scene->GetResource(), menu, menu, wrap);
    return true;
}

void CControllerFocus::Unprepare()
{
    // m_started is not cleared here, so Stop has to come first.
    m_focus.Unprepare();
    m_mode = kModeIdle;
}

void CControllerFocus::OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2& vector)
{
    KdLSVirtualMachineQORV* machine = m_machine;
    if (!machine || !focus)
        return;
    const char* gridName = focus->GetGrid() ? focus->GetGrid()->GetName() : "";
    const char* id = focus->GetFocusedElementId();
    const char* eventName = nullptr;
    switch (event) {
    case kGridFocusEventPrepared:
        eventName = "OnPrepareFocus";
        machine->SetTriggerParamCount(1);
        machine->SetTriggerParamString(0, gridName);
        break;
    case kGridFocusEventExited:
        // A closing screen runs no exit handlers.
        if (m_scene && m_scene->IsOwnerFinishedWanted())
            return;
        eventName = "OnExitFocus";
        break;
    case kGridFocusEventEntered:
        eventName = "OnEnterFocus";
        break;
    case kGridFocusEventValidated:
        eventName = "OnValidateFocus";
        break;
    case kGridFocusEventCancelled:
        eventName = "OnCancelFocus";
        break;
    case kGridFocusEventBeyondRange:
        eventName = "OnBeyondElementRange";
        machine->SetTriggerParamCount(4);
        machine->SetTriggerParamString(0, gridName);
        machine->SetTriggerParamString(1, id);
        // The vector travels as two separate ints: (1, 0) arrives as 1 and 0, after the grid name
        // and the element id.
        machine->SetTriggerParamInt(2, vector.x);
        machine->SetTriggerParamInt(3, vector.y);
        break;
    default:
        // Leaves before the machine's trigger parameters are touched.
        return;
    }
    // Exit, enter, validate and cancel share these two parameters; the other two events have set
    // their own count above, which must not be overwritten.
    if (event != kGridFocusEventPrepared && event != kGridFocusEventBeyondRange) {
        machine->SetTriggerParamCount(2);
        machine->SetTriggerParamString(0, gridName);
        machine->SetTriggerParamString(1, id);
    }
    // Raised last, once the parameters are in place; the trigger is continued just when RaiseEvent
    // reports success.
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(true);
}
