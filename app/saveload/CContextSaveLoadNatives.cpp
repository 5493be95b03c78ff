/*
 * Binds the script class's method names to functions that forward to the one CContextSaveLoad. The
 * natives that start an operation return nothing to the script and drop the result of Start, so a
 * refusal shows only in the log. The others read state at the moment of the call, and all of them
 * cope with a missing context or save manager.
 */
#include "app/saveload/CContextSaveLoadNatives.h"

#include "app/saveload/CContextSaveLoad.h"
#include "framework/core/KdSaveManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CContextSaveLoadNatives {
namespace {

using KdLSBuiltInNatives::PopArgumentsOnly;

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The cast matters because the context has several bases: its CContext part need not lie at
    // the object's own address, and script code is handed a CContext pointer.
    stack->ReturnAddress(static_cast<CContext*>(CContextSaveLoad::GetInstance()));
}

void Create(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The argument is read before PopArguments takes it off the stack.
    const bool skipQuestion = stack->PeekBool(0);
    stack->PopArguments();
    if (CContextSaveLoad* context = CContextSaveLoad::GetInstance())
        context->StartNewGame(skipQuestion);
}

// A native that starts one operation of the context.
template <bool (CContextSaveLoad::*Operation)()>
void StartOperation(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CContextSaveLoad* context = CContextSaveLoad::GetInstance())
        (context->*Operation)();
}

void IsSuccess(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdSaveManager* saves = KdSaveManager::GetInstance();
    // The manager's current result, not tied to any particular operation.
    stack->ReturnBool(saves && saves->GetResult());
}

void GetOptionAutoSaveEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CContextSaveLoad* context = CContextSaveLoad::GetInstance();
    stack->ReturnBool(context && context->GetOptionAutoSaveEnabled());
}

void GetSaveEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool requireDevice = stack->PeekBool(0);
    CContextSaveLoad* context = CContextSaveLoad::GetInstance();
    // Without a context this gives what CanSave would without storage: true if no device is
    // required, else false.
    stack->ReturnBool(context ? context->CanSave(requireDevice) : !requireDevice);
}

// The destructor only pops its arguments, since the script object does not own the context.
// IsGameSaveExist starts the test and returns no answer itself.
const KdLSNativeBinding kBindings[] = {
    {"ContextSaveLoad::constructor", Constructor},
    {"ContextSaveLoad::destructor", PopArgumentsOnly},
    {"ContextSaveLoad::Create", Create},
    {"ContextSaveLoad::SaveOption", StartOperation<&CContextSaveLoad::StartSaveOption>},
    {"ContextSaveLoad::SaveGame", StartOperation<&CContextSaveLoad::StartSaveGame>},
    {"ContextSaveLoad::Load", StartOperation<&CContextSaveLoad::StartLoadGame>},
    {"ContextSaveLoad::IsSuccess", IsSuccess},
    {"ContextSaveLoad::GetOptionAutoSaveEnabled", GetOptionAutoSaveEnabled},
    {"ContextSaveLoad::GetSaveEnabled", GetSaveEnabled},
    {"ContextSaveLoad::IsGameSaveExist", StartOperation<&CContextSaveLoad::StartGameSaveExist>},
};

} // namespace

const KdLSNativeBinding* GetBindings(int32_t& count)
{
    count = int32_t(sizeof kBindings / sizeof kBindings[0]);
    return kBindings;
}

void Register(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kBindings, int32_t(sizeof kBindings / sizeof kBindings[0]));
}

} // namespace CContextSaveLoadNatives
