/*
 * Gives scripts a way to reach the machine that runs them: printing, setting trigger parameters
 * and raising events. A native reads its arguments from the value stack by depth, 0 being the
 * first, and ends its use of the stack with a Return call or PopArguments. Texts needed after that
 * point are copied first. Natives that raise an event do so in two steps: RaiseEvent finds a
 * trigger, and ContinueTrigger follows only if one matched. Register ties the functions to their
 * script names.
 */
#include "framework/script/KdLSVirtualMachineNatives.h"

#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace KdLSVirtualMachineNatives {
namespace {

// These natives are bound by the game machine alone, so the machine running
// them is always one.
KdLSVirtualMachineQORV* Game(KdLSVirtualMachine* vm)
{
    // The cast is unchecked, so binding these natives to any other kind of machine would be
    // undefined behaviour.
    return static_cast<KdLSVirtualMachineQORV*>(vm);
}

// The text of a string argument copied out, so that it outlives the
// argument's release; "" when the argument is no string.
void CopyText(KdLSValueStack* stack, int32_t depth, KdString& out)
{
    KdLSString* text = stack->PeekString(depth);
    out = text ? text->GetText() : "";
}

void VirtualMachineConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // Nothing is created: the script object stands for the running machine itself, which is why
    // the destructor is bound to PopArgumentsOnly.
    stack->ReturnAddress(vm);
}

void GetActiveListener(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSInstance* machine = stack->PeekObject(0);
    // Without an active listener the answer is the invalid handle.
    stack->ReturnObject(machine ? machine->FindActiveListener(vm) : nullptr);
}

void SetTriggerParamCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    vm->SetTriggerParamCount(stack->PeekInt(0));
    stack->PopArguments();
}

void SetTriggerParamValue(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    int32_t index = stack->PeekInt(0);
    KdLSString* text = stack->PeekString(1);
    // The text is passed on while its argument is still on the stack, so PopArguments has to stay
    // after this call.
    vm->SetTriggerParamString(index, text ? text->GetText() : "");
    stack->PopArguments();
}

void MatchAndExecuteTrigger(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy eventName;
    CopyText(stack, 0, eventName);
    bool runNow = stack->PeekBool(1);
    // Both arguments are read by now. Popping them here means that a trigger run below starts with
    // this call's arguments already gone.
    stack->PopArguments();
    KdLSVirtualMachineQORV* game = Game(vm);
    if (game->RaiseEvent(eventName.GetText()))
        game->ContinueTrigger(runNow);
}

// The three texts become the trigger parameters of the event, which runs at once.
void SendCallback(KdLSValueStack* stack, KdLSVirtualMachine* vm, const char* eventName)
{
    KdStringCopy texts[3];
    for (int32_t i = 0; i < 3; ++i)
        CopyText(stack, i, texts[i]);
    stack->PopArguments();
    KdLSVirtualMachineQORV* game = Game(vm);
    // The count is set before the values. A call with "a", "b", "c" ends as parameter 0 = "a", 1 =
    // "b" and 2 = "c".
    game->SetTriggerParamCount(3);
    for (int32_t i = 0; i < 3; ++i)
        game->SetTriggerParamString(i, texts[i].GetText());
    if (game->RaiseEvent(eventName))
        game->ContinueTrigger(true);
}

void SendCallbackEvent(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    SendCallback(stack, vm, "OnCallback");
}

void SendExternalCallbackEvent(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // Only the name differs from SendCallbackEvent, but RaiseEvent tests for it and routes it past
    // the mini game interaction and game area branches.
    SendCallback(stack, vm, "OnExternalCallback");
}

void DebugConsolePrint(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy text;
    CopyText(stack, 0, text);
    stack->PopArguments();
    Game(vm)->Print(text.GetText());
}

void GetDebugActive(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    stack->ReturnBool(Game(vm)->IsDebugActive());
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    using KdLSBuiltInNatives::PopArgumentsOnly;
    // The names must match the script's "Class::method" spelling. The count below is taken from
    // the table's size, so a new row needs no other change.
    static const KdLSNativeBinding Bindings[] = {
        {"DebugConsole::constructor", KdLSBuiltInNatives::ReturnZeroAddress},
        {"DebugConsole::destructor", PopArgumentsOnly},
        {"DebugConsole::Print", DebugConsolePrint},
        {"VirtualMachine::constructor", VirtualMachineConstructor},
        {"VirtualMachine::destructor", PopArgumentsOnly},
        {"VirtualMachine::GetActiveListener", GetActiveListener},
        {"VirtualMachine::SetTriggerParamCount", SetTriggerParamCount},
        {"VirtualMachine::SetTriggerParamValue", SetTriggerParamValue},
        {"VirtualMachine::MatchAndExecuteTrigger", MatchAndExecuteTrigger},
        {"VirtualMachine::SendCallbackEvent", SendCallbackEvent},
        {"VirtualMachine::SendExternalCallbackEvent", SendExternalCallbackEvent},
        {"VirtualMachine::GetDebugActive", GetDebugActive},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

} // namespace KdLSVirtualMachineNatives
