/*
 * Connects the script class "ControllerContainer" with the C++ container held in an instance's
 * native data. Install stores Register in the registrar table; Register then binds each kind's
 * natives, its own registrar's or a minimal pair, and the container's methods last. At run time
 * Allocate turns a kind name into a controller and wraps it in a new script instance of the class
 * of that name, and Deallocate takes the controller out of such an instance again.
 */
#include "game/common/controllers/ControllerContainerNatives.h"

#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/ControllerContainer.h"

#include <string>

namespace ControllerContainerNatives {
namespace {

// Serves the container class and the kinds without a registrar alike; it attaches no native data.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Scripts reach containers only through their globals.
    stack->ReturnAddress(nullptr);
}

// Null when there is no instance or no container was bound to it; both callers check for that.
ControllerContainer* ContainerOf(KdLSInstance* instance)
{
    return instance ? static_cast<ControllerContainer*>(instance->GetNativeData()) : nullptr;
}

void Allocate(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringStatic<64> name;
    // A missing or non-matching argument is treated as the empty text, which is no kind name and
    // so ends in the warning below.
    KdLSString* text = stack->PeekString(0);
    name.Assign(text ? text->GetText() : "");
    const int32_t kind = FindControllerKind(name.GetText());
    if (kind < 0) {
        // No class of such a name may exist: answer no object at all.
        KdLog::Warning("ControllerContainer", "Allocate: \"%s\" is no controller kind", name.GetText());
        stack->ReturnObject(nullptr);
        return;
    }
    ControllerContainer* container = ContainerOf(instance);
    CController* controller = container ? container->Allocate(kind) : nullptr;
    // The instance is created even when no controller was free. The script then holds an object
    // with null native data, which Deallocate recognises and skips.
    KdLSInstance* made = vm->GetInstance(vm->CreateInstance(ControllerKindNames[kind]));
    // Without an instance the script could never give the controller back, so it returns to the
    // container at once. A non-null controller implies a non-null container here.
    if (made)
        made->SetNativeData(controller);
    else if (controller)
        container->Deallocate(controller);
    stack->ReturnObject(made);
}

void Deallocate(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The object is read before PopArguments takes the arguments off the stack.
    KdLSInstance* object = stack->PeekObject(0);
    stack->PopArguments();
    ControllerContainer* container = ContainerOf(instance);
    // An instance from an Allocate that found no free controller has none.
    if (container && object && object->GetNativeData())
        container->Deallocate(static_cast<CController*>(object->GetNativeData()));
}

// The natives of a kind whose library has not filled its slot: scripts can
// hold its objects; it has no methods of its own.
void RegisterStubKind(KdLSVirtualMachineQORV* vm, int32_t kind)
{
    // Static storage keeps the text behind the c_str pointers alive after this function returns.
    // Each pair is composed once, for example "ControllerTimer::constructor" and
    // "ControllerTimer::destructor", and reused when another machine registers.
    static std::string names[ControllerKindCount][2];
    std::string* pair = names[kind];
    if (pair[0].empty()) {
        pair[0] = std::string(ControllerKindNames[kind]) + "::constructor";
        pair[1] = std::string(ControllerKindNames[kind]) + "::destructor";
    }
    const KdLSNativeBinding bindings[] = {
        {pair[0].c_str(), Constructor},
        {pair[1].c_str(), KdLSBuiltInNatives::PopArgumentsOnly},
    };
    vm->GetDefinitions().BindNatives(bindings, 2);
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    // Registration order differs from index order: Input comes before Focus. The entries are kind
    // indices, so GetRegistrar still finds the right slot.
    static const int32_t order[ControllerKindCount] = {
        ControllerKindInput,
        ControllerKindFocus,
        ControllerKindDiscreteTranslation,
        ControllerKindDiscreteRotation,
        ControllerKindTexture,
        ControllerKindRumble,
        ControllerKindContinuousTranslation,
        ControllerKindContinuousRotation,
        ControllerKindContinuousFree,
        ControllerKindUpdate,
        ControllerKindPicking,
        ControllerKindTimer,
    };
    int32_t standIns = 0;
    for (int32_t kind : order) {
        // The registrar is looked up now and not at Install, so kind libraries may fill their
        // slots up to the moment a machine registers its natives.
        if (KdLSNativeRegistrar registrar = ControllerKindTable::GetRegistrar(kind)) {
            registrar(vm);
        } else {
            RegisterStubKind(vm, kind);
            ++standIns;
        }
    }
    // The names carry the class prefix, as the kinds' pairs do, and the count passed on is derived
    // from the array, so a new entry needs no second edit.
    static const KdLSNativeBinding bindings[] = {
        {"ControllerContainer::constructor", Constructor},
        {"ControllerContainer::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"ControllerContainer::Allocate", Allocate},
        {"ControllerContainer::Deallocate", Deallocate},
    };
    vm->GetDefinitions().BindNatives(bindings, int32_t(sizeof(bindings) / sizeof(bindings[0])));
    KdLog::Info("ControllerContainer",
                "the container's natives are bound, %d of the %d controller kinds as stand-ins", standIns,
                int32_t(ControllerKindCount));
}

// Only stores the function; nothing is bound until Register is called with a machine.
void Install()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, Register);
}

} // namespace ControllerContainerNatives
