// The natives of the script class "MiniGameManager".
#pragma once

class KdLSVirtualMachineQORV;

namespace CMiniGameManagerNatives {

void Register(KdLSVirtualMachineQORV* vm);

} // namespace CMiniGameManagerNatives
