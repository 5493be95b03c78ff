/*
 * Lets scripts reach the user-state context through native functions bound by name in one table.
 * Each native finds the context through its singleton and, when there is none, does nothing or
 * returns null or false. They only set flags, read the result or post the start; the steps
 * themselves run later, in the context's own updates.
 */
#include "app/context/CContextUserStateNatives.h"

#include "app/context/CContextUserState.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CContextUserStateNatives {
namespace {

using KdLSBuiltInNatives::PopArgumentsOnly;

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The context has several base classes, so the cast fixes which part's address the script
    // holds: whoever reads it back must treat it as a CContext pointer.
    stack->ReturnAddress(static_cast<CContext*>(CContextUserState::GetInstance()));
}

void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CContextUserState* context = CContextUserState::GetInstance())
        context->Play();
}

void PlayDeviceSelect(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CContextUserState* context = CContextUserState::GetInstance();
    if (!context)
        return;
    // Steps are marked before Play, since the sequence reads the flags on activation. After a
    // complete run the other steps are clean, so only these two run again, besides Finish and, if
    // needed, SignIn. Passing false skips the save manager's BeforeDeviceSelect.
    context->SetDeviceSelectDirty(true, false);
    context->SetGameSaveExistDirty(true);
    context->Play();
}

void SetAllDirty(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The argument has to be read before PopArguments takes it off the stack.
    const bool dirty = stack->PeekBool(0);
    stack->PopArguments();
    if (CContextUserState* context = CContextUserState::GetInstance())
        context->SetAllDirty(dirty);
}

void GetGameSaveFound(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CContextUserState* context = CContextUserState::GetInstance();
    stack->ReturnBool(context && context->GetGameSaveFound());
}

void SetGameSaveFound(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool found = stack->PeekBool(0);
    stack->PopArguments();
    if (CContextUserState* context = CContextUserState::GetInstance())
        context->SetGameSaveFound(found);
}

// The destructor only pops its arguments, because the script object merely refers to the shared
// context and must not destroy it.
const KdLSNativeBinding kBindings[] = {
    {"ContextUserState::constructor", Constructor},
    {"ContextUserState::destructor", PopArgumentsOnly},
    {"ContextUserState::Play", Play},
    {"ContextUserState::PlayDeviceSelect", PlayDeviceSelect},
    {"ContextUserState::SetAllDirty", SetAllDirty},
    {"ContextUserState::GetGameSaveFound", GetGameSaveFound},
    {"ContextUserState::SetGameSaveFound", SetGameSaveFound},
};

} // namespace

const KdLSNativeBinding* GetBindings(int32_t& count)
{
    // Taken from the array's size here and in Register, so a new table entry needs no other
    // change.
    count = int32_t(sizeof kBindings / sizeof kBindings[0]);
    return kBindings;
}

void Register(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kBindings, int32_t(sizeof kBindings / sizeof kBindings[0]));
}

} // namespace CContextUserStateNatives
