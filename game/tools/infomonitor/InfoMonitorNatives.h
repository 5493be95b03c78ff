// The natives of the script class "InfoMonitor".
#pragma once

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace InfoMonitorNatives {

// The five bindings, in table order.
const KdLSNativeBinding* GetBindings(int& count);
void Register(KdLSVirtualMachineQORV* vm);

} // namespace InfoMonitorNatives
