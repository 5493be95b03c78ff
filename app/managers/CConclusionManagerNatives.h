// The natives of the script class "ConclusionManager".
#pragma once

class KdLSVirtualMachineQORV;

namespace CConclusionManagerNatives {

void Register(KdLSVirtualMachineQORV* vm);

} // namespace CConclusionManagerNatives
