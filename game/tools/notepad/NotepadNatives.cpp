/*
 * Lets scripts drive the notepad through a table that pairs script method names with C++
 * functions. A native copies its arguments off the value stack, pops them, and only then looks up
 * the notepad singleton and forwards the call. The script instance parameter is ignored, so all
 * script objects of the class act on the same notepad. When there is no notepad, the call is
 * logged and dropped, with the stack already popped.
 */
#include "game/tools/notepad/NotepadNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"

namespace {

using CManagerNatives::CopyText;

// The notepad, or null with a log line naming the native.
CComponentPlayerBookNotepad* Notepad(const char* native)
{
    // Looked up afresh at each call instead of being cached, so a notepad that was deleted or
    // created since the last call is noticed.
    CComponentPlayerBookNotepad* notepad = CComponentPlayerBookNotepad::GetInstance();
    if (!notepad)
        KdLog::Printf("ComponentPlayerBookNotepad::%s: there is no notepad\n", native);
    return notepad;
}

// The flag is read before the pop, because depth 0 refers to the argument only while it is still
// on the stack.
bool TakeBool(KdLSValueStack* stack)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    return flag;
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Hands out the existing singleton and creates nothing; the address is null when there is no
    // notepad. The matching destructor binding only pops its arguments, so the end of a script
    // object leaves the notepad alive.
    stack->ReturnAddress(CComponentPlayerBookNotepad::GetInstance());
}

void SetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The name is copied into a local string first, so it no longer depends on the stack once the
    // arguments are popped.
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CComponentPlayerBookNotepad* notepad = Notepad("SetWantedBGM"))
        notepad->SetWantedBGM(name.GetText());
}

void GetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The arguments go before the result is pushed, so that the pop cannot take the returned
    // string with it. Without a notepad the script still receives a string, an empty one.
    stack->PopArguments();
    const CComponentPlayerBookNotepad* notepad = Notepad("GetWantedBGM");
    CManagerNatives::ReturnString(stack, notepad ? notepad->GetWantedBGM() : "");
}

void SetEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = TakeBool(stack);
    // The script's "SetEnabled" changes only the launch flag, the one IsLaunchEnabled reports.
    if (CComponentPlayerBookNotepad* notepad = Notepad("SetEnabled"))
        notepad->SetLaunchEnabled(flag);
}

void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy page;
    CopyText(stack, 0, page);
    stack->PopArguments();
    if (CComponentPlayerBookNotepad* notepad = Notepad("Play"))
        notepad->Play(page.GetText(), true);
}

void SetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = TakeBool(stack);
    if (CComponentPlayerBookNotepad* notepad = Notepad("SetFinishedWanted"))
        notepad->SetFinishedWanted(flag);
}

// The component name (depth 0) and the flag (depth 1).
void TakeStepFlag(KdLSValueStack* stack, KdString& component, bool& flag)
{
    // Both arguments have to be read before the single pop, which removes them together. For
    // SetStepLock("X", true), depth 0 holds "X" and depth 1 holds true.
    CopyText(stack, 0, component);
    flag = stack->PeekBool(1);
    stack->PopArguments();
}

void SetStepVisible(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy component;
    bool flag = false;
    TakeStepFlag(stack, component, flag);
    // The returned bool is ignored: a name that matches no tab changes nothing and gives the
    // script no result. SetStepLock does the same.
    if (CComponentPlayerBookNotepad* notepad = Notepad("SetStepVisible"))
        notepad->SetStepVisible(component.GetText(), flag);
}

void SetStepLock(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy component;
    bool flag = false;
    TakeStepFlag(stack, component, flag);
    if (CComponentPlayerBookNotepad* notepad = Notepad("SetStepLock"))
        notepad->SetStepLock(component.GetText(), flag);
}

void SetWantedPageOffset(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t offset = stack->PeekInt(0);
    stack->PopArguments();
    if (CComponentPlayerBookNotepad* notepad = Notepad("SetWantedPageOffset"))
        notepad->SetWantedPageOffset(offset);
}

void SetWantedExplanationEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = TakeBool(stack);
    if (CComponentPlayerBookNotepad* notepad = Notepad("SetWantedExplanationEnabled"))
        notepad->SetWantedExplanation(flag);
}

void Teleport(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Popped although no argument is read, which keeps the stack handling the same as in the other
    // natives.
    stack->PopArguments();
    if (CComponentPlayerBookNotepad* notepad = Notepad("Teleport"))
        notepad->Teleport();
}

// A new native needs a function above and a row here; both functions below compute the count from
// the array, so no number has to be updated.
const KdLSNativeBinding kBindings[] = {
    {"ComponentPlayerBookNotepad::constructor", Constructor},
    {"ComponentPlayerBookNotepad::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"ComponentPlayerBookNotepad::SetWantedBGM", SetWantedBGM},
    {"ComponentPlayerBookNotepad::GetWantedBGM", GetWantedBGM},
    {"ComponentPlayerBookNotepad::SetEnabled", SetEnabled},
    {"ComponentPlayerBookNotepad::Play", Play},
    {"ComponentPlayerBookNotepad::SetFinishedWanted", SetFinishedWanted},
    {"ComponentPlayerBookNotepad::SetStepVisible", SetStepVisible},
    {"ComponentPlayerBookNotepad::SetStepLock", SetStepLock},
    {"ComponentPlayerBookNotepad::SetWantedPageOffset", SetWantedPageOffset},
    {"ComponentPlayerBookNotepad::SetWantedExplanationEnabled", SetWantedExplanationEnabled},
    {"ComponentPlayerBookNotepad::Teleport", Teleport},
};

} // namespace

namespace NotepadNatives {

const KdLSNativeBinding* GetBindings(int& count)
{
    // The table is a static array, so the returned pointer stays valid for the whole run and the
    // caller must not free it.
    count = int(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

void Register(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kBindings, int32_t(sizeof(kBindings) / sizeof(kBindings[0])));
}

} // namespace NotepadNatives
