/*
 * Passes the frame tick on to the scripts. Start and Stop arrive from the scripts as natives and
 * switch the started state that Update tests before it raises "OnUpdate" on the controller's
 * machine. Install puts the factory and the registrar into the kind table, through which this kind
 * is created and its natives are bound.
 */
#include "game/exploration/controllers/CControllerUpdate.h"

#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

void CControllerUpdate::SetModeActive(bool active)
{
    // Losing the mode stops the controller only when its owner also wants to finish; otherwise it
    // stays started, and gaining the mode never starts it.
    if (!active && m_started && m_scene && m_scene->IsOwnerFinishedWanted())
        Stop();
}

void CControllerUpdate::Update()
{
    // Under a pop-up the context has no focus: the scripts are not called.
    if (m_started && CanInteract(false))
        ControllerScriptTools::RaiseEvent(m_machine, "OnUpdate");
}

// ---- natives ----

namespace {

using ControllerScriptTools::ControllerOf;

void StartNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Popped before the lookup, so the stack is settled even when the object holds no update
    // controller.
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerUpdate>(instance))
        controller->Start();
}

void StopNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerUpdate>(instance))
        controller->Stop();
}

CController* Create(int, int)
{
    return new CControllerUpdate();
}

} // namespace

void ControllerUpdateNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerUpdate::Start", StartNative},
        {"ControllerUpdate::Stop", StopNative},
    };
    ControllerScriptTools::BindKindNatives(vm, ControllerKindUpdate, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void CControllerUpdate::Install()
{
    ControllerKindTable::SetFactory(ControllerKindUpdate, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindUpdate, &ControllerUpdateNatives);
}
