// The natives of the script class "HQToolPlayer".
#pragma once

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace HQToolPlayerNatives {

// The nine bindings, in table order.
const KdLSNativeBinding* GetBindings(int& count);
void Register(KdLSVirtualMachineQORV* vm);

} // namespace HQToolPlayerNatives
