/*
 * Turns script calls into calls on the one CWorldInteraction. Apart from the constructor, a native
 * reads its arguments from the value stack first, then releases them with PopArguments, and only
 * then looks up the instance to act on it or return a value. The instance is looked up anew on
 * each call, so no native holds a pointer that could outlive it. One table pairs the script names
 * with the functions; Register hands it to a machine's definitions, and InstallRegistrar puts
 * Register where the machine's set-up can find it.
 */
#include "game/exploration/world/CWorldInteractionNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/exploration/selector/CSelector.h"
#include "game/exploration/world/CWorldInteraction.h"

namespace CWorldInteractionNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// The script object stands for the existing singleton, so nothing is allocated here, and the
// destructor's entry in the table calls nothing in this namespace that would delete it.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(CWorldInteraction::GetInstance());
}

// The shared body of Play and Load, which differ only in the flag passed on to Start. Argument 0
// names the world and argument 1 the view.
void StartWorld(KdLSValueStack* stack, bool load)
{
    KdStringCopy world;
    KdStringCopy view;
    CopyText(stack, 0, world);
    CopyText(stack, 1, view);
    // Both texts are copied before this release, so Start does not read from arguments that are
    // already gone.
    stack->PopArguments();
    if (CWorldInteraction* interaction = CWorldInteraction::GetInstance())
        interaction->Start(world.GetText(), view.GetText(), load);
}

void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    StartWorld(stack, false);
}

void Load(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    StartWorld(stack, true);
}

// The text stays alive after the arguments' release: it is the world's.
void GetCurrentWorldId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CWorldInteraction* interaction = CWorldInteraction::GetInstance();
    ReturnString(stack, interaction ? interaction->GetCurrentWorldId() : "");
}

// Follows the order of GetCurrentWorldId: the arguments are released before the answer goes on the
// stack, so that the release cannot take the answer with it.
void GetCurrentViewId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CWorldInteraction* interaction = CWorldInteraction::GetInstance();
    ReturnString(stack, interaction ? interaction->GetCurrentViewId() : "");
}

void GetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CWorldInteraction* interaction = CWorldInteraction::GetInstance();
    ReturnString(stack, interaction ? interaction->GetWantedBGM() : "");
}

// The name is copied out before the release and handed over from the local copy, which ends with
// this call.
void SetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CWorldInteraction* interaction = CWorldInteraction::GetInstance())
        interaction->SetWantedBGM(name.GetText());
}

// The next view is kept by the camera, not by the interaction itself. The camera is used
// unchecked, so an interaction must have one whenever scripts can call this.
void SetNextViewId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy view;
    CopyText(stack, 0, view);
    stack->PopArguments();
    if (CWorldInteraction* interaction = CWorldInteraction::GetInstance())
        interaction->GetCamera()->SetNextViewId(view.GetText());
}

void ChangeView(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CWorldInteraction* interaction = CWorldInteraction::GetInstance())
        interaction->ChangeView();
}

void SetSelectorEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // A bool is read by value, so unlike a text it needs no copy to outlast the release.
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (CWorldInteraction* interaction = CWorldInteraction::GetInstance())
        interaction->GetSelector()->SetAllowed(flag);
}

// This switch goes to the interaction itself, while the two selector switches go to its selector.
void SetInputListeningForced(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (CWorldInteraction* interaction = CWorldInteraction::GetInstance())
        interaction->SetInteractionForced(flag);
}

void SetSelectorForceUsage(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (CWorldInteraction* interaction = CWorldInteraction::GetInstance())
        interaction->GetSelector()->SetForceUsage(flag);
}

// A native can be reached from scripts only through its row here, so a new function needs a row
// with its full "WorldInteraction::" name.
const KdLSNativeBinding kBindings[] = {
    {"WorldInteraction::constructor", Constructor},
    {"WorldInteraction::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"WorldInteraction::Play", Play},
    {"WorldInteraction::Load", Load},
    {"WorldInteraction::GetCurrentWorldId", GetCurrentWorldId},
    {"WorldInteraction::SetWantedBGM", SetWantedBGM},
    {"WorldInteraction::GetWantedBGM", GetWantedBGM},
    {"WorldInteraction::GetCurrentViewId", GetCurrentViewId},
    {"WorldInteraction::SetNextViewId", SetNextViewId},
    {"WorldInteraction::ChangeView", ChangeView},
    {"WorldInteraction::SetSelectorEnabled", SetSelectorEnabled},
    {"WorldInteraction::SetInputListeningForced", SetInputListeningForced},
    {"WorldInteraction::SetSelectorForceUsage", SetSelectorForceUsage},
};

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = GetBindings(count);
    vm->GetDefinitions().BindNatives(bindings, count);
}

// Only stores the function's address; the binding happens when Register is called with a machine.
void InstallRegistrar()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_WorldInteraction, &Register);
}

const KdLSNativeBinding* GetBindings(int32_t& count)
{
    // The count follows from the array's size, so a row added to the table is bound without a
    // change here.
    count = int32_t(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

} // namespace CWorldInteractionNatives
