/*
 * Turns calls on the script class "ControllerFocus" into calls on the focus controller an object
 * holds. Natives that act copy their arguments, pop them and then call the controller; natives
 * that ask do not pop, as the Return call ends them. Questions that need a grid go through
 * PreparedFocus and fall back to kNoCell, -1 or "" when it gives null. Colours cross the script
 * border as "Grid" objects. kBindings ties the script names to the functions, and Register hands
 * that table to the machine.
 */
#include "game/exploration/controllers/ControllerFocusNatives.h"

#include <cstring>

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdUIManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/common/grid/CGrid.h"
#include "game/exploration/controllers/CControllerFocus.h"
#include "game/menus/focus/CGridFocusElement.h"

namespace ControllerFocusNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;
using KdLSBuiltInNatives::PopArgumentsOnly;

// Both coordinates are -1, so the X and Y getters answer -1 without a case of their own.
// FocusedCell also compares the focus's current element with it to see that there is none.
const CVectorInt2 kNoCell(-1, -1);

// The object's focus controller; null for an object that holds another kind
// or nothing (an Allocate that found no free controller).
CControllerFocus* FocusOf(KdLSInstance* instance)
{
    // Native data is an untyped pointer, so whoever sets it must store a CController pointer; the
    // dynamic_cast then tells the kinds apart and passes null through.
    CController* controller = instance ? static_cast<CController*>(instance->GetNativeData()) : nullptr;
    return dynamic_cast<CControllerFocus*>(controller);
}

// The focus while it has a grid to work on.
const CGridFocus* PreparedFocus(KdLSInstance* instance)
{
    // The result points at the controller's own focus, so use it within the native that asked and
    // do not keep it. A non-null result has a grid, which lets callers use GetGrid without testing
    // it.
    const CControllerFocus* controller = FocusOf(instance);
    return controller && controller->GetFocus().GetGrid() ? &controller->GetFocus() : nullptr;
}

// The grid a "Grid" object holds while it is in use.
CGrid* GridObject(KdLSInstance* object)
{
    // Callers read colours from the result or write them into it, so a grid the pools no longer
    // count as in use is turned into null here.
    CGrid* grid = object ? static_cast<CGrid*>(object->GetNativeData()) : nullptr;
    return CGridPools::IsInUse(grid) ? grid : nullptr;
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Scripts reach the controller through set 0's global or the container.
    stack->ReturnAddress(nullptr);
}

// Argument 0 is the first one the script wrote: for PrepareAndStart("Menu", 2, 3) the grid is
// "Menu", x is 2 and y is 3.
void PrepareAndStart(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The name is copied because the arguments are already popped when the controller uses it.
    KdStringCopy grid;
    CopyText(stack, 0, grid);
    const int32_t x = stack->PeekInt(1), y = stack->PeekInt(2);
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->PrepareAndStart(grid.GetText(), x, y);
}

void PrepareAndStartSingleObject(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy grid;
    CopyText(stack, 0, grid);
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->PrepareAndStart(grid.GetText(), 0, 0);
}

void StopAndUnprepare(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CControllerFocus* controller = FocusOf(instance);
    // Acts on a started controller only; one that was prepared but not started keeps its
    // preparation until the Unprepare native, which has no such test.
    if (controller && controller->IsStarted())
        controller->StopAndUnprepare();
}

void Prepare(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy grid;
    CopyText(stack, 0, grid);
    const int32_t x = stack->PeekInt(1), y = stack->PeekInt(2);
    const bool autoElements = stack->PeekBool(3), wrap = stack->PeekBool(4);
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->Prepare(grid.GetText(), x, y, autoElements, wrap);
}

void Unprepare(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->Unprepare();
}

void Start(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t x = stack->PeekInt(0), y = stack->PeekInt(1);
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->StartAt(x, y);
}

void Stop(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->Stop();
}

void IsStopped(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Without a focus controller the answer is false, so false alone does not prove that a focus
    // is running.
    const CControllerFocus* controller = FocusOf(instance);
    stack->ReturnBool(controller && controller->IsStopped());
}

void GetGrid(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridFocus* focus = PreparedFocus(instance);
    ReturnString(stack, focus ? focus->GetGrid()->GetName() : "");
}

void GetFocusedElementId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridFocus* focus = PreparedFocus(instance);
    ReturnString(stack, focus ? focus->GetFocusedElementId() : "");
}

CVectorInt2 FocusedElement(KdLSInstance* instance)
{
    const CGridFocus* focus = PreparedFocus(instance);
    return focus ? focus->GetCurrent() : kNoCell;
}

void GetFocusedElementX(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(FocusedElement(instance).x);
}

void GetFocusedElementY(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(FocusedElement(instance).y);
}

// Maps the current element to its cell. With no current element there is nothing to map, so
// GetCurrentCell is not asked and the answer is kNoCell.
CVectorInt2 FocusedCell(KdLSInstance* instance)
{
    const CGridFocus* focus = PreparedFocus(instance);
    if (!focus || focus->GetCurrent() == kNoCell)
        return kNoCell;
    return focus->GetCurrentCell();
}

void GetFocusedCellX(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(FocusedCell(instance).x);
}

void GetFocusedCellY(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(FocusedCell(instance).y);
}

// The element the window's first cell shows.
CVectorInt2 WindowMinElement(KdLSInstance* instance)
{
    // The window is held in cells; ElementOfCell turns its min corner into an element, so the
    // answer compares with GetFocusedElementX and GetFocusedElementY, not with the cell getters.
    const CGridFocus* focus = PreparedFocus(instance);
    return focus ? focus->ElementOfCell(focus->GetWindow().min) : kNoCell;
}

void GetWindowMinElementX(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(WindowMinElement(instance).x);
}

void GetWindowMinElementY(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnInt(WindowMinElement(instance).y);
}

void GetWindowXLength(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridFocus* focus = PreparedFocus(instance);
    // -1 stands for no grid, which keeps that case apart from a window of width 0.
    stack->ReturnInt(focus ? focus->GetWindow().GetWidth() : -1);
}

void GetWindowYLength(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGridFocus* focus = PreparedFocus(instance);
    stack->ReturnInt(focus ? focus->GetWindow().GetHeight() : -1);
}

// Goes through FocusOf, not PreparedFocus, so the flag reaches the focus even while it has no
// grid.
void SetInputActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool active = stack->PeekBool(0);
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->GetFocus().SetInputActive(active);
}

void GetElementActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CVectorInt2 cell(stack->PeekInt(0), stack->PeekInt(1));
    // False covers three cases: no focus controller, no element at that position, and an element
    // that is inactive. The arguments are peeked but not popped, as ReturnBool ends the call.
    const CControllerFocus* controller = FocusOf(instance);
    const CGridFocusElement* element = controller ? controller->GetFocus().GetElement(cell) : nullptr;
    stack->ReturnBool(element && element->IsActive());
}

void SetElementActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CVectorInt2 cell(stack->PeekInt(0), stack->PeekInt(1));
    const bool active = stack->PeekBool(2);
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->GetFocus().SetElementActive(cell, active);
}

void SetSound(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy kind;
    KdStringCopy name;
    CopyText(stack, 0, kind);
    CopyText(stack, 1, name);
    stack->PopArguments();
    CControllerFocus* controller = FocusOf(instance);
    if (!controller)
        return;
    // Only the exact text "Change" picks the change slot; "Validate", "change" and an empty text
    // all land in the validation slot.
    const int32_t slot =
        std::strcmp(kind.GetText(), "Change") == 0 ? CGridFocus::kSoundChange : CGridFocus::kSoundValidate;
    // The owning screen's own sound group.
    IControllerScene* scene = controller->GetScene();
    // Group and name are set together, so the slot does not keep the group of an earlier owner;
    // without a scene the group is empty.
    controller->GetFocus().SetSoundGroup(slot, scene ? scene->GetOwnerName() : "");
    controller->GetFocus().SetSoundName(slot, name.GetText());
}

void SetWantedFocusedElement(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CVectorInt2 cell(stack->PeekInt(0), stack->PeekInt(1));
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->GetFocus().SetWantedElement(cell);
}

void SetStep(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t x = stack->PeekInt(0), y = stack->PeekInt(1);
    stack->PopArguments();
    if (CControllerFocus* controller = FocusOf(instance))
        controller->GetFocus().SetStep(x, y);
}

void AddTextElement(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CVectorInt2 cell(stack->PeekInt(0), stack->PeekInt(1));
    KdStringCopy id;
    KdStringCopy key;
    CopyText(stack, 2, id);
    CopyText(stack, 3, key);
    const bool active = stack->PeekBool(4), bold = stack->PeekBool(5);
    const int32_t sizeOffset = stack->PeekInt(6);
    stack->PopArguments();
    CControllerFocus* controller = FocusOf(instance);
    if (!controller)
        return;
    // A key the menu texts lack shows as itself.
    const char* text = key.GetText();
    // A missing dictionary manager counts as a failed lookup. After a failure text is set again,
    // so it does not depend on what LookupString left in it.
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries || !dictionaries->LookupString(KdUIManager::GetTextTableName(), key.GetText(), text))
        text = key.GetText();
    controller->GetFocus().AddTextElement(cell, id.GetText(), text, active, bold, sizeOffset);
}

// A new "Grid" object holding the colour as four cells.
void ReturnColor(KdLSValueStack* stack, KdLSVirtualMachine* vm, const Vector4& color)
{
    // If the new object has no grid in use, it is still returned, with no colour written.
    KdLSInstance* made = vm->GetInstance(vm->CreateInstance("Grid"));
    if (CGrid* grid = GridObject(made))
        grid->SetFromColor(color);
    stack->ReturnObject(made);
}

// Four zeros: what the getters answer for an object without a focus controller. The setters use it
// only as a filler and never pass it on.
const Vector4 kNoColor = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);

// The colour is read from the focus, not from its grid, so FocusOf is enough and a focus without a
// grid answers too. A call makes a new script object, so changing that object leaves the focus as
// it was.
void GetHighlightColor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CControllerFocus* controller = FocusOf(instance);
    ReturnColor(stack, vm, controller ? controller->GetFocus().GetHighlightColor() : kNoColor);
}

void GetActiveColor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CControllerFocus* controller = FocusOf(instance);
    ReturnColor(stack, vm, controller ? controller->GetFocus().GetActiveColor() : kNoColor);
}

void GetInactiveColor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CControllerFocus* controller = FocusOf(instance);
    ReturnColor(stack, vm, controller ? controller->GetFocus().GetInactiveColor() : kNoColor);
}

void SetHighlightColor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGrid* grid = GridObject(stack->PeekObject(0));
    const bool apply = stack->PeekBool(1);
    // The colour is copied out before PopArguments; afterwards grid is only tested for null and
    // not read, since its object was one of the popped arguments.
    const Vector4 color = grid ? grid->GetColor() : kNoColor;
    stack->PopArguments();
    CControllerFocus* controller = FocusOf(instance);
    if (!controller || !grid)
        return;
    controller->GetFocus().SetHighlightColor(color);
    // Applying comes after the colour is set, so that it works with the new value; with apply
    // false the focus just holds the colour.
    if (apply)
        controller->GetFocus().ApplyHighlightColor();
}

// Unlike the highlight colour, this has no apply flag. An argument that is no grid in use changes
// nothing.
void SetActiveColor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGrid* grid = GridObject(stack->PeekObject(0));
    const Vector4 color = grid ? grid->GetColor() : kNoColor;
    stack->PopArguments();
    CControllerFocus* controller = FocusOf(instance);
    if (controller && grid)
        controller->GetFocus().SetActiveColor(color);
}

void SetInactiveColor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGrid* grid = GridObject(stack->PeekObject(0));
    const Vector4 color = grid ? grid->GetColor() : kNoColor;
    stack->PopArguments();
    CControllerFocus* controller = FocusOf(instance);
    if (controller && grid)
        controller->GetFocus().SetInactiveColor(color);
}

// A script name reaches its function only through a row here. A new native needs its row, a new
// count in the header's comment and, if it takes arguments, an entry in the fuzz target's
// FocusArguments, which otherwise calls it with none.
const KdLSNativeBinding kBindings[] = {
    {"ControllerFocus::constructor", Constructor},
    {"ControllerFocus::destructor", PopArgumentsOnly},
    {"ControllerFocus::PrepareAndStart", PrepareAndStart},
    {"ControllerFocus::PrepareAndStartSingleObject", PrepareAndStartSingleObject},
    {"ControllerFocus::StopAndUnprepare", StopAndUnprepare},
    {"ControllerFocus::Prepare", Prepare},
    {"ControllerFocus::Unprepare", Unprepare},
    {"ControllerFocus::Start", Start},
    {"ControllerFocus::Stop", Stop},
    {"ControllerFocus::IsStopped", IsStopped},
    {"ControllerFocus::GetGrid", GetGrid},
    {"ControllerFocus::GetFocusedElementId", GetFocusedElementId},
    {"ControllerFocus::GetFocusedElementX", GetFocusedElementX},
    {"ControllerFocus::GetFocusedElementY", GetFocusedElementY},
    {"ControllerFocus::GetFocusedCellX", GetFocusedCellX},
    {"ControllerFocus::GetFocusedCellY", GetFocusedCellY},
    {"ControllerFocus::GetWindowMinElementX", GetWindowMinElementX},
    {"ControllerFocus::GetWindowMinElementY", GetWindowMinElementY},
    {"ControllerFocus::GetWindowXLength", GetWindowXLength},
    {"ControllerFocus::GetWindowYLength", GetWindowYLength},
    {"ControllerFocus::SetInputActive", SetInputActive},
    {"ControllerFocus::GetElementActive", GetElementActive},
    {"ControllerFocus::SetElementActive", SetElementActive},
    {"ControllerFocus::SetSound", SetSound},
    {"ControllerFocus::SetWantedFocusedElement", SetWantedFocusedElement},
    {"ControllerFocus::SetStep", SetStep},
    {"ControllerFocus::AddTextElement", AddTextElement},
    {"ControllerFocus::GetHighlightColor", GetHighlightColor},
    {"ControllerFocus::GetActiveColor", GetActiveColor},
    {"ControllerFocus::GetInactiveColor", GetInactiveColor},
    {"ControllerFocus::SetHighlightColor", SetHighlightColor},
    {"ControllerFocus::SetActiveColor", SetActiveColor},
    {"ControllerFocus::SetInactiveColor", SetInactiveColor},
};

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = GetBindings(count);
    vm->GetDefinitions().BindNatives(bindings, count);
}

// The table has static storage: the pointer stays valid for the whole run and the caller must not
// free it. count follows the array's size, so added rows are picked up by Register as well.
const KdLSNativeBinding* GetBindings(int32_t& count)
{
    count = int32_t(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

} // namespace ControllerFocusNatives
