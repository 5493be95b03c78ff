// The natives of the script class "UserCommandManager": the channel name of a
// command, the device type, the device of a control kind and the input of a
// special command, each looked up by name.
#pragma once

class KdLSVirtualMachineQORV;

namespace KdUserCommandManagerNatives {

void Register(KdLSVirtualMachineQORV* vm);
// Fills the "UserCommandManager" entry of the game machine's registrar table.
void InstallRegistrar();

} // namespace KdUserCommandManagerNatives
