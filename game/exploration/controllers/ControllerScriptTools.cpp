/*
 * Gives the controller kinds one way to raise events and to bind natives. RaiseEvent fills the
 * machine's trigger parameters and then fires; BindKindNatives adds a constructor and a
 * destructor, named after the kind, to the caller's own table.
 */
#include "game/exploration/controllers/ControllerScriptTools.h"

#include <string>

#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace ControllerScriptTools {
namespace {

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(nullptr);
}

} // namespace

void RaiseEvent(KdLSVirtualMachineQORV* machine, const char* eventName,
                std::initializer_list<const char*> texts)
{
    if (!machine)
        return;
    // Count and texts are set before RaiseEvent, because a matched trigger continues at once and
    // must find them there; a null text goes in as an empty string.
    machine->SetTriggerParamCount(int32_t(texts.size()));
    int32_t index = 0;
    for (const char* text : texts)
        machine->SetTriggerParamString(index++, text ? text : "");
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(true);
}

void BindKindNatives(KdLSVirtualMachineQORV* vm, int32_t kind, const KdLSNativeBinding* bindings,
                     int32_t count)
{
    // The range is tested first because kind indexes ControllerKindNames below.
    if (!vm || kind < 0 || kind >= ControllerKindCount)
        return;
    const std::string constructor = std::string(ControllerKindNames[kind]) + "::constructor";
    const std::string destructor = std::string(ControllerKindNames[kind]) + "::destructor";
    const KdLSNativeBinding lifetime[] = {
        {constructor.c_str(), Constructor},
        {destructor.c_str(), KdLSBuiltInNatives::PopArgumentsOnly},
    };
    vm->GetDefinitions().BindNatives(lifetime, 2);
    vm->GetDefinitions().BindNatives(bindings, count);
}

} // namespace ControllerScriptTools
