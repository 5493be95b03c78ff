// The natives of the script class "ComponentPlayerBookConclusion".
#pragma once

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace ConclusionBookNatives {

// The nine bindings, in table order.
const KdLSNativeBinding* GetBindings(int& count);
void Register(KdLSVirtualMachineQORV* vm);

} // namespace ConclusionBookNatives
