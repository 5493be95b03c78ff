// The script classes "StepComponent" and "StepComponentGroup": objects bound
// to steps and groups of the component manager's pools. An address a script
// hands to "operator=" is bound only when it is a step (or group) of the pool
// in use; every native checks again that its step is still in use.
#pragma once

class KdLSVirtualMachineQORV;

namespace CStepComponentNatives {

void RegisterStep(KdLSVirtualMachineQORV* vm);
void RegisterGroup(KdLSVirtualMachineQORV* vm);

} // namespace CStepComponentNatives
