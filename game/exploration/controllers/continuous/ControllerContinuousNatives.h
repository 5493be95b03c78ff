// The script classes of the continuous controllers:
// "ControllerContinuousTranslation", "ControllerContinuousRotation" and
// "ControllerContinuousFree". Their parameter natives act on the input or
// output that the last Start chose; before a Start, or on an input or output
// of the other kind, they are refused with a log line and write nothing.
#pragma once

class KdLSVirtualMachineQORV;

namespace ControllerContinuousNatives {

void RegisterTranslation(KdLSVirtualMachineQORV* vm);
void RegisterRotation(KdLSVirtualMachineQORV* vm);
void RegisterFree(KdLSVirtualMachineQORV* vm);
// Fills the kind table's slots of kinds 6, 7 and 8: their controllers and
// their natives.
void Install();

} // namespace ControllerContinuousNatives
