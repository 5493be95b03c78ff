#include "game/exploration/controllers/continuous/ControllerContinuousNatives.h"

#include "framework/core/KdLog.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/exploration/controllers/continuous/CControllerContinuousRotation.h"
#include "game/exploration/controllers/continuous/CControllerContinuousTranslation.h"

namespace ControllerContinuousNatives {
namespace {

constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;
constexpr float kDegreesPerRadian = 180.0f / 3.14159265f;

// The controller of the kind behind the instance; null (logged) when the
// instance has none, as an Allocate that found none free gives, or one of
// another class (a stand-in made before this library filled its slot).
template <class T> T* ControllerOf(KdLSInstance* instance, int kind, const char* native)
{
    CController* controller = instance ? static_cast<CController*>(instance->GetNativeData()) : nullptr;
    T* typed = dynamic_cast<T*>(controller);
    if (!typed || typed->GetIndex() != kind) {
        KdLog::Warning(ControllerKindNames[kind], "%s: the object holds no controller of its kind", native);
        return nullptr;
    }
    return typed;
}

const char* Text(KdLSValueStack* stack, int32_t depth)
{
    KdLSString* text = stack->PeekString(depth);
    return text ? text->GetText() : "";
}

// The script instance whose code called the native: it gets the controller's events.
KdLSInstance* Caller(KdLSVirtualMachine* vm)
{
    return vm ? vm->GetCallStack().GetCurrentInstance() : nullptr;
}

void Refuse(int kind, const char* native, const char* missing)
{
    KdLog::Warning(ControllerKindNames[kind], "%s: refused, the controller has no %s (Start chooses it)",
                   native, missing);
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Controllers come only through the container's globals and Allocate.
    stack->ReturnAddress(nullptr);
}

// Stop and SetPositionInputParameters are the same for the three kinds.
template <int Kind>
void StopNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuous* controller = ControllerOf<CControllerContinuous>(instance, Kind, "Stop"))
        controller->Stop();
    stack->PopArguments();
}

template <int Kind>
void SetPositionInputParameters(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "SetPositionInputParameters";
    if (CControllerContinuous* controller = ControllerOf<CControllerContinuous>(instance, Kind, native)) {
        if (CControllerContinuousInputPosition* input = controller->GetPositionInput())
            input->SetAxis(ParseInputAxis(Text(stack, 0)));
        else
            Refuse(Kind, native, "position input");
    }
    stack->PopArguments();
}

// --- "ControllerContinuousRotation" ----------------------------------------------------------

constexpr int kRotation = ControllerKindContinuousRotation;

CControllerContinuousRotation* RotationOf(KdLSInstance* instance, const char* native)
{
    return ControllerOf<CControllerContinuousRotation>(instance, kRotation, native);
}

// The rotation output, or null (logged).
CControllerContinuousOutputRotation* RotationOutputOf(KdLSInstance* instance, const char* native)
{
    CControllerContinuousRotation* controller = RotationOf(instance, native);
    CControllerContinuousOutputRotation* output = controller ? controller->GetRotationOutput() : nullptr;
    if (controller && !output)
        Refuse(kRotation, native, "rotation output");
    return output;
}

void RotationStart(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    if (CControllerContinuousRotation* controller = RotationOf(instance, "Start"))
        controller->StartRotation(Text(stack, 0), Text(stack, 1), stack->PeekFloat(2) * kRadiansPerDegree,
                                  ParseContinuousKind(Text(stack, 3)),
                                  KdUserCommandManagerQORV::FindControlKind(Text(stack, 4)), Caller(vm));
    stack->PopArguments();
}

void RotationSetRotationInputParameters(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                        KdLSVirtualMachine*)
{
    const char* native = "SetRotationInputParameters";
    if (CControllerContinuousRotation* controller = RotationOf(instance, native)) {
        if (CControllerContinuousInputRotation* input = controller->GetRotationInput())
            input->SetThreshold(stack->PeekFloat(0));
        else
            Refuse(kRotation, native, "rotation input");
    }
    stack->PopArguments();
}

void RotationSetOutputParameters(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuousOutputRotation* output = RotationOutputOf(instance, "SetOutputParameters"))
        output->SetRange(stack->PeekFloat(0) * kRadiansPerDegree, stack->PeekFloat(1) * kRadiansPerDegree);
    stack->PopArguments();
}

void RotationAddAngleEvent(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuousOutputRotation* output = RotationOutputOf(instance, "AddAngleEvent"))
        output->AddAngleEvent(stack->PeekFloat(0) * kRadiansPerDegree, Text(stack, 1));
    stack->PopArguments();
}

void RotationAddAngleEvents(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuousOutputRotation* output = RotationOutputOf(instance, "AddAngleEvents"))
        output->AddAngleEvents(stack->PeekFloat(0) * kRadiansPerDegree,
                               stack->PeekFloat(1) * kRadiansPerDegree, stack->PeekInt(2), Text(stack, 3));
    stack->PopArguments();
}

void RotationSetAngleEventName(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuousOutputRotation* output = RotationOutputOf(instance, "SetAngleEventName"))
        output->SetAngleEventName(stack->PeekInt(0), Text(stack, 1));
    stack->PopArguments();
}

void RotationGetCurrentAbsoluteAngle(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                     KdLSVirtualMachine*)
{
    CControllerContinuousRotation* controller = RotationOf(instance, "GetCurrentAbsoluteAngle");
    stack->ReturnFloat(controller ? controller->GetNodeAngle() * kDegreesPerRadian : 0.0f);
}

void RotationIsProcessing(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CControllerContinuousRotation* controller = RotationOf(instance, "IsProcessing");
    stack->ReturnBool(controller && controller->IsProcessing());
}

// --- "ControllerContinuousFree" --------------------------------------------------------------

constexpr int kFree = ControllerKindContinuousFree;

void FreeStart(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    if (CControllerContinuousFree* controller =
            ControllerOf<CControllerContinuousFree>(instance, kFree, "Start"))
        controller->StartWith(stack->PeekFloat(0), ParseContinuousKind(Text(stack, 1)),
                              KdUserCommandManagerQORV::FindControlKind(Text(stack, 2)),
                              ParseContinuousKind(Text(stack, 3)), Caller(vm));
    stack->PopArguments();
}

void FreeSetRotationOutputParameters(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                     KdLSVirtualMachine*)
{
    const char* native = "SetRotationOutputParameters";
    if (CControllerContinuousFree* controller =
            ControllerOf<CControllerContinuousFree>(instance, kFree, native)) {
        // The angle and the centre come in degrees, the width in radians, as scripts have always given them.
        if (!controller->SetRotationOutputParameters(stack->PeekFloat(0) * kRadiansPerDegree,
                                                     stack->PeekFloat(1) * kRadiansPerDegree,
                                                     stack->PeekFloat(2)))
            Refuse(kFree, native, "rotation output");
    }
    stack->PopArguments();
}

void FreeSetPositionOutputParameters(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                     KdLSVirtualMachine*)
{
    const char* native = "SetPositionOutputParameters";
    if (CControllerContinuousFree* controller =
            ControllerOf<CControllerContinuousFree>(instance, kFree, native)) {
        if (!controller->SetPositionOutputParameters(stack->PeekFloat(0), stack->PeekFloat(1),
                                                     stack->PeekFloat(2), stack->PeekFloat(3),
                                                     stack->PeekFloat(4), stack->PeekFloat(5)))
            Refuse(kFree, native, "position output");
    }
    stack->PopArguments();
}

// --- "ControllerContinuousTranslation" -------------------------------------------------------

constexpr int kTranslation = ControllerKindContinuousTranslation;

CControllerContinuousTranslation* TranslationOf(KdLSInstance* instance, const char* native)
{
    return ControllerOf<CControllerContinuousTranslation>(instance, kTranslation, native);
}

void TranslationStart(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    if (CControllerContinuousTranslation* controller = TranslationOf(instance, "Start"))
        controller->StartTranslation(Text(stack, 0), Text(stack, 1), Text(stack, 2), stack->PeekFloat(3),
                                     KdUserCommandManagerQORV::FindControlKind(Text(stack, 4)), Caller(vm));
    stack->PopArguments();
}

void TranslationSetOutputParameters(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                    KdLSVirtualMachine*)
{
    const char* native = "SetOutputParameters";
    if (CControllerContinuousTranslation* controller = TranslationOf(instance, native)) {
        if (!controller->SetOutputParameters(stack->PeekFloat(0), stack->PeekFloat(1), stack->PeekFloat(2),
                                             stack->PeekFloat(3)))
            Refuse(kTranslation, native, "position output");
    }
    stack->PopArguments();
}

void TranslationAddCollider(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuousTranslation* controller = TranslationOf(instance, "AddCollider"))
        controller->AddCollider(Text(stack, 0), stack->PeekFloat(1));
    stack->PopArguments();
}

void TranslationSetBoundaries(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuousTranslation* controller = TranslationOf(instance, "SetBoundaries"))
        controller->SetBoundaries(stack->PeekFloat(0), stack->PeekFloat(1), stack->PeekFloat(2),
                                  stack->PeekFloat(3));
    stack->PopArguments();
}

void TranslationSetAlwaysStable(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (CControllerContinuousTranslation* controller = TranslationOf(instance, "SetAlwaysStable"))
        controller->SetAlwaysStable(stack->PeekBool(0));
    stack->PopArguments();
}

void TranslationSetInputToSceneMatrix(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                      KdLSVirtualMachine*)
{
    if (CControllerContinuousTranslation* controller = TranslationOf(instance, "SetInputToSceneMatrix"))
        controller->GetMouseInput().SetMatrix(
            Vector3::constructXYZ(stack->PeekFloat(0), stack->PeekFloat(1), 0.0f),
            Vector3::constructXYZ(stack->PeekFloat(2), stack->PeekFloat(3), 0.0f),
            Vector3::constructXYZ(stack->PeekFloat(4), stack->PeekFloat(5), 1.0f));
    stack->PopArguments();
}

CController* MakeTranslation(int, int)
{
    return new CControllerContinuousTranslation();
}

CController* MakeRotation(int, int)
{
    return new CControllerContinuousRotation();
}

CController* MakeFree(int, int)
{
    return new CControllerContinuousFree();
}

} // namespace

void RegisterTranslation(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerContinuousTranslation::Start", TranslationStart},
        {"ControllerContinuousTranslation::Stop", StopNative<kTranslation>},
        {"ControllerContinuousTranslation::SetOutputParameters", TranslationSetOutputParameters},
        {"ControllerContinuousTranslation::AddCollider", TranslationAddCollider},
        {"ControllerContinuousTranslation::SetBoundaries", TranslationSetBoundaries},
        {"ControllerContinuousTranslation::SetAlwaysStable", TranslationSetAlwaysStable},
        {"ControllerContinuousTranslation::SetInputToSceneMatrix", TranslationSetInputToSceneMatrix},
        {"ControllerContinuousTranslation::constructor", Constructor},
        {"ControllerContinuousTranslation::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    };
    vm->GetDefinitions().BindNatives(bindings, int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void RegisterRotation(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerContinuousRotation::Start", RotationStart},
        {"ControllerContinuousRotation::Stop", StopNative<kRotation>},
        {"ControllerContinuousRotation::SetPositionInputParameters", SetPositionInputParameters<kRotation>},
        {"ControllerContinuousRotation::SetRotationInputParameters", RotationSetRotationInputParameters},
        {"ControllerContinuousRotation::SetOutputParameters", RotationSetOutputParameters},
        {"ControllerContinuousRotation::AddAngleEvent", RotationAddAngleEvent},
        {"ControllerContinuousRotation::AddAngleEvents", RotationAddAngleEvents},
        {"ControllerContinuousRotation::SetAngleEventName", RotationSetAngleEventName},
        {"ControllerContinuousRotation::GetCurrentAbsoluteAngle", RotationGetCurrentAbsoluteAngle},
        {"ControllerContinuousRotation::IsProcessing", RotationIsProcessing},
        {"ControllerContinuousRotation::constructor", Constructor},
        {"ControllerContinuousRotation::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    };
    vm->GetDefinitions().BindNatives(bindings, int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void RegisterFree(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerContinuousFree::Start", FreeStart},
        {"ControllerContinuousFree::Stop", StopNative<kFree>},
        {"ControllerContinuousFree::SetPositionInputParameters", SetPositionInputParameters<kFree>},
        {"ControllerContinuousFree::SetRotationOutputParameters", FreeSetRotationOutputParameters},
        {"ControllerContinuousFree::SetPositionOutputParameters", FreeSetPositionOutputParameters},
        {"ControllerContinuousFree::constructor", Constructor},
        {"ControllerContinuousFree::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    };
    vm->GetDefinitions().BindNatives(bindings, int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void Install()
{
    ControllerKindTable::SetFactory(kTranslation, MakeTranslation);
    ControllerKindTable::SetRegistrar(kTranslation, RegisterTranslation);
    ControllerKindTable::SetFactory(kRotation, MakeRotation);
    ControllerKindTable::SetRegistrar(kRotation, RegisterRotation);
    ControllerKindTable::SetFactory(kFree, MakeFree);
    ControllerKindTable::SetRegistrar(kFree, RegisterFree);
}

} // namespace ControllerContinuousNatives
