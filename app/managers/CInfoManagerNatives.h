// The natives of the script class "InfoManager".
#pragma once

class KdLSVirtualMachineQORV;

namespace CInfoManagerNatives {

void Register(KdLSVirtualMachineQORV* vm);

} // namespace CInfoManagerNatives
