// The script classes "ComponentParamIn" and "ComponentParamOut": objects
// bound to a step's parameters, through which scripts fill inputs and judge
// results. An address a script hands to "operator=" is bound only when it is
// a parameter of the matching pools in use; every native checks again that
// its parameter is still in use, and the result natives check its class.
#pragma once

class KdLSVirtualMachineQORV;

namespace CComponentParamNatives {

void RegisterParamIn(KdLSVirtualMachineQORV* vm);
void RegisterParamOut(KdLSVirtualMachineQORV* vm);

} // namespace CComponentParamNatives
