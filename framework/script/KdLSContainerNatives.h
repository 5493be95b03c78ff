// The natives every container receives: the default constructor and
// destructor of script classes (an array of property words), and the
// activation natives of machines and listeners.
#pragma once

#include "framework/script/KdLSInstanceServices.h"

namespace KdLSContainerNatives {

// One invalid word per property; returns the array's address.
void Constructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount,
                 KdLSVirtualMachine* vm);
// Frees the property words.
void Destructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount, KdLSVirtualMachine* vm);
// (bool): on a change, true sets "m_bActive" and then runs "OnInit"; false
// runs "OnTerminate" and then clears it. Each trigger is looked for on this
// instance alone and continued at once when it matches.
void SetActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount, KdLSVirtualMachine* vm);
// Returns "m_bActive".
void GetActive(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount, KdLSVirtualMachine* vm);
// (listener): deactivates this listener, then activates the given one.
void ChangeListener(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount,
                    KdLSVirtualMachine* vm);

KdLSAutomaticNatives Get();

} // namespace KdLSContainerNatives
