// What the controllers' natives and events share: the controller a script
// object holds, the binding of a kind's natives, and the raising of a
// controller's script event with text parameters.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/script/KdLSInstance.h"
#include "game/common/controllers/CController.h"

class KdLSVirtualMachineQORV;
struct KdLSNativeBinding;

namespace ControllerScriptTools {

// The controller of that class the object holds; null when it holds none
// (an Allocate that found no free controller) or one of another kind.
template <class T> T* ControllerOf(KdLSInstance* instance)
{
    void* data = instance ? instance->GetNativeData() : nullptr;
    return data ? dynamic_cast<T*>(static_cast<CController*>(data)) : nullptr;
}

// Raises the event on the machine with the texts as its parameters and runs
// a matched trigger at once; nothing without a machine.
void RaiseEvent(KdLSVirtualMachineQORV* machine, const char* eventName,
                std::initializer_list<const char*> texts = {});

// Binds the kind's natives, its constructor (no address: scripts get
// controllers only from the container) and its destructor (nothing).
void BindKindNatives(KdLSVirtualMachineQORV* vm, int32_t kind, const KdLSNativeBinding* bindings,
                     int32_t count);

} // namespace ControllerScriptTools
