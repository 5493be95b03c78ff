/*
 * Connects the script's ConclusionManager methods to the single C++ manager. A native reads its
 * arguments by depth from the value stack, copying texts into local strings, and then either pops
 * them itself or hands over its answer through a Return call. A missing manager, group or step is
 * logged and the script carries on, without the action or with an invalid handle.
 */
#include "app/managers/CConclusionManagerNatives.h"

#include "app/managers/CConclusionManager.h"
#include "app/managers/CManagerNatives.h"
#include "app/managers/CStepGroupServices.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSGlobalVarArray.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVariables.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CConclusionManagerNatives {
namespace {

using CManagerNatives::CopyText;

// The group named by the argument at that depth; a name that names no group
// is logged and gives null, which the callers answer with nothing.
CStepComponentGroup* Group(KdLSValueStack* stack, int32_t depth, const char* native, KdString& name)
{
    // The name is copied before any check, so the caller can use it in its own messages even when
    // null is returned.
    CopyText(stack, depth, name);
    CConclusionManager* manager = CConclusionManager::GetInstance();
    if (!manager) {
        KdLSLog("%s: there is no conclusion manager", native);
        return nullptr;
    }
    CStepComponentGroup* group = manager->GetGroup(name.GetText());
    if (!group)
        KdLSLog("%s: no conclusion group \"%s\"", native, name.GetText());
    return group;
}

// The instance the script global of the conclusion holds, null when none.
KdLSInstance* ScriptInstance(KdLSVirtualMachine* vm)
{
    KdLSGlobalVar* global = vm->GetVariables().GetGlobals().Find(CConclusionManager::kScriptGlobal);
    return global ? vm->GetInstance(global->GetValue()) : nullptr;
}

// The script object wraps the existing manager instead of creating one; in keeping with this, the
// bound destructor only pops its arguments and deletes nothing.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(CConclusionManager::GetInstance());
}

void AddGroup(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    // The pop comes before the manager check so that the early return also leaves the stack
    // without the arguments.
    stack->PopArguments();
    CConclusionManager* manager = CConclusionManager::GetInstance();
    if (!manager) {
        KdLSLog("ConclusionManager::AddGroup: there is no conclusion manager");
        return;
    }
    manager->AddGroup(name.GetText());
}

void LoadFromDialog(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy groupName;
    KdStringCopy componentName;
    KdStringCopy text;
    // Arguments by depth: 0 group name, 1 component name, 2 decisive flag, 3 text. All are read
    // before the pop, even when the group is unknown.
    CStepComponentGroup* group = Group(stack, 0, "ConclusionManager::LoadFromDialog", groupName);
    CopyText(stack, 1, componentName);
    bool decisive = stack->PeekBool(2);
    CopyText(stack, 3, text);
    stack->PopArguments();
    if (!group)
        return;
    // The manager needs no null check here, since Group returns a group only when the manager
    // exists.
    CStepGroupServices* services = CConclusionManager::GetInstance()->GetStepGroupServices();
    if (!services || !services->LoadFromDialog(group, CConclusionManager::kScriptGlobal, groupName.GetText(),
                                               componentName.GetText(), "C", -1, decisive, ScriptInstance(vm),
                                               text.GetText()))
        KdLSLog("ConclusionManager::LoadFromDialog: no \"%s\" step was added to \"%s\"",
                componentName.GetText(), groupName.GetText());
}

void GetLastStep(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy groupName;
    CStepComponentGroup* group = Group(stack, 0, "ConclusionManager::GetLastStep", groupName);
    CStepComponent* step = nullptr;
    if (group) {
        CStepGroupServices* services = CConclusionManager::GetInstance()->GetStepGroupServices();
        // The last step is at count - 1, so a group of three asks for index 2. An empty group asks
        // for index -1 and counts on GetStep answering null.
        step = services ? services->GetStep(group, services->GetStepCount(group) - 1) : nullptr;
        if (!step)
            KdLSLog("ConclusionManager::GetLastStep: the group \"%s\" has no step", groupName.GetText());
    }
    // Without a step the answer is the invalid handle.
    if (step)
        stack->ReturnNewObject("StepComponent", step);
    else
        stack->ReturnObject(nullptr);
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    // Each row pairs a script method name with its function. The table is static, so it outlives
    // this call.
    static const KdLSNativeBinding Bindings[] = {
        {"ConclusionManager::constructor", Constructor},
        {"ConclusionManager::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"ConclusionManager::AddGroup", AddGroup},
        {"ConclusionManager::LoadFromDialog", LoadFromDialog},
        {"ConclusionManager::GetLastStep", GetLastStep},
    };
    // The count is derived from the table, so a new row needs no other change here.
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

} // namespace CConclusionManagerNatives
