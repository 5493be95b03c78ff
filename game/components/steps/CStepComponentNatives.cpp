/*
 * Lets scripts use steps and step groups through native functions bound to their script names. A
 * script object carries a pointer as its native data: the assignment operator sets it after
 * finding the address in the pools, and each later call looks it up there again before using it. A
 * call on an object without a live step or group logs the fact and returns a neutral value, so the
 * script goes on. Natives that take an argument read it and then pop it before doing their work.
 */
#include "game/components/steps/CStepComponentNatives.h"

#include "framework/core/KdLog.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/core/CComponentPools.h"

namespace CStepComponentNatives {
namespace {

using KdLSBuiltInNatives::PopArgumentsOnly;
using KdLSBuiltInNatives::ReturnZeroAddress;

// The stored pointer is not used directly but looked up in the pools, since the step may have gone
// back while the script object still holds its address. The native's name serves the log line
// alone; callers must handle null.
CStepComponent* Step(KdLSInstance* instance, const char* native)
{
    CComponentPools* pools = CComponentPools::Get();
    CStepComponent* step = pools && instance ? pools->FindStep(instance->GetNativeData()) : nullptr;
    if (!step)
        KdLog::Printf("StepComponent::%s: the object holds no step\n", native);
    return step;
}

CStepComponentGroup* Group(KdLSInstance* instance, const char* native)
{
    CComponentPools* pools = CComponentPools::Get();
    CStepComponentGroup* group = pools && instance ? pools->FindGroup(instance->GetNativeData()) : nullptr;
    if (!group)
        KdLog::Printf("StepComponentGroup::%s: the object holds no step group\n", native);
    return group;
}

// Binds the script object to an existing step; nothing is copied, so two objects assigned the same
// address act on the same step.
void StepAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    void* address = stack->PeekAddress(0);
    // Popped ahead of the checks, so the argument is off the stack on the failing path too. The
    // address has to be read first.
    stack->PopArguments();
    CComponentPools* pools = CComponentPools::Get();
    CStepComponent* step = pools ? pools->FindStep(address) : nullptr;
    if (!step) {
        KdLog::Printf("StepComponent::operator=: the address is no step in use; nothing is bound\n");
        return;
    }
    // Reached only for a step found in the pool; a failed assignment leaves the object's former
    // binding in place.
    if (instance)
        instance->SetNativeData(step);
}

void StepGetIn(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CStepComponent* step = Step(instance, "GetIn");
    if (step && step->GetParamIn()) {
        stack->ReturnNewObject("ComponentParamIn", step->GetParamIn());
        return;
    }
    // Step has already logged a missing step, so this reports only the other case and each failure
    // gives one log line.
    if (step)
        KdLog::Printf("StepComponent::GetIn: the step has no parameter in\n");
    // The script still receives a return value, a null object, when there is nothing to wrap.
    stack->ReturnObject(nullptr);
}

void StepGetOut(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CStepComponent* step = Step(instance, "GetOut");
    if (step && step->GetParamOut()) {
        stack->ReturnNewObject("ComponentParamOut", step->GetParamOut());
        return;
    }
    if (step)
        KdLog::Printf("StepComponent::GetOut: the step has no parameter out\n");
    stack->ReturnObject(nullptr);
}

void StepGetId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CStepComponent* step = Step(instance, "GetId");
    // -1 is also the id of a step that was reset and not yet placed in a group, so a script cannot
    // tell the two cases apart by this value.
    stack->ReturnInt(step ? step->GetId() : -1);
}

void StepGetWin(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CStepComponent* step = Step(instance, "GetWin");
    // A missing step reads as not won, while an ended step that was not yet judged reads as won.
    stack->ReturnBool(step && step->GetWin());
}

void StepSetWin(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Read and popped before the step is looked up, so the stack is left the same whether or not
    // the object holds a step.
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (CStepComponent* step = Step(instance, "SetWin"))
        step->SetWin(flag);
}

void StepIsGameplay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CStepComponent* step = Step(instance, "IsGameplay");
    stack->ReturnBool(step && step->IsGameplay());
}

// Same order as StepAssign: read the address, pop, look it up among the groups, and bind only what
// was found.
void GroupAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    void* address = stack->PeekAddress(0);
    stack->PopArguments();
    CComponentPools* pools = CComponentPools::Get();
    CStepComponentGroup* group = pools ? pools->FindGroup(address) : nullptr;
    if (!group) {
        KdLog::Printf(
            "StepComponentGroup::operator=: the address is no step group in use; nothing is bound\n");
        return;
    }
    if (instance)
        instance->SetNativeData(group);
}

void GroupGetWin(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CStepComponentGroup* group = Group(instance, "GetWin");
    // A missing group gives false, whereas a bound group without steps gives true.
    stack->ReturnBool(group && group->GetWin());
}

} // namespace

void RegisterStep(KdLSVirtualMachineQORV* vm)
{
    // Being static, the table outlives this call. Its length is worked out from the array below,
    // so a new row needs no count to be changed.
    static const KdLSNativeBinding Bindings[] = {
        {"StepComponent::constructor", ReturnZeroAddress},
        {"StepComponent::destructor", PopArgumentsOnly},
        {"StepComponent::operator=", StepAssign},
        {"StepComponent::GetIn", StepGetIn},
        {"StepComponent::GetOut", StepGetOut},
        {"StepComponent::GetId", StepGetId},
        {"StepComponent::GetWin", StepGetWin},
        {"StepComponent::SetWin", StepSetWin},
        {"StepComponent::IsGameplay", StepIsGameplay},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

void RegisterGroup(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding Bindings[] = {
        {"StepComponentGroup::constructor", ReturnZeroAddress},
        {"StepComponentGroup::destructor", PopArgumentsOnly},
        {"StepComponentGroup::operator=", GroupAssign},
        {"StepComponentGroup::GetWin", GroupGetWin},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

} // namespace CStepComponentNatives
