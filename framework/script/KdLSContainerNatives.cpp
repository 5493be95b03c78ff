/*
 * Default natives that containers bind to their automatic methods. Constructor and Destructor
 * manage the property words of an instance, while the others drive the active flag and its
 * triggers. Each native finishes with a single stack call that either returns a value or pops the
 * arguments.
 */
#include "framework/script/KdLSContainerNatives.h"

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace KdLSContainerNatives {

void Constructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t count = 0;
    instance->GetDefinition()->GetMembers(KdLSMemberKind_Property, count);
    // Destructor releases this with delete[] on int32_t, so the allocation form must match.
    // Without properties one word is still allocated and left unset.
    int32_t* words = new int32_t[count > 0 ? count : 1];
    for (int32_t i = 0; i < count; ++i)
        words[i] = KdLSInvalidHandle;
    stack->ReturnAddress(words);
}

void Destructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    delete[] static_cast<int32_t*>(instance->GetNativeData());
    instance->SetNativeData(nullptr);
    stack->PopArguments();
}

void SetActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    bool flag = stack->PeekBool(0);
    if (flag != KdLSValue::GetBool(instance->GetPropertyByName("m_bActive"))) {
        // Set before the trigger, so "OnInit" already sees an active instance; "OnTerminate"
        // likewise still sees one, as clearing waits until afterwards.
        if (flag)
            instance->SetBoolProperty("m_bActive", true, vm);
        // OnInit and OnTerminate take no parameter, whatever an earlier event left set.
        vm->SetTriggerParamCount(0);
        if (vm->CallTrigger(instance, flag ? "OnInit" : "OnTerminate", false, false))
            vm->ContinueTrigger(true);
        // The trigger may have ended the instance, which must then not be written to.
        if (!flag && instance->IsLive())
            instance->SetBoolProperty("m_bActive", false, vm);
    }
    stack->PopArguments();
}

void GetActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnBool(KdLSValue::GetBool(instance->GetPropertyByName("m_bActive")));
}

void ChangeListener(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdLSInstance* next = stack->PeekObject(0);
    // Runs even when no listener was given, in which case nothing is activated in its place.
    instance->SetActive(false, vm);
    if (next)
        next->SetActive(true, vm);
    else
        KdLSLog("KdLSContainerNatives::ChangeListener: \"%s\" was given no listener",
                instance->GetClassName());
    stack->PopArguments();
}

KdLSAutomaticNatives Get()
{
    KdLSAutomaticNatives natives;
    natives.m_constructor = Constructor;
    natives.m_destructor = Destructor;
    natives.m_setActive = SetActive;
    natives.m_getActive = GetActive;
    natives.m_changeListener = ChangeListener;
    return natives;
}

} // namespace KdLSContainerNatives
