// The natives of the game machine's own script classes: "DebugConsole" (a
// console whose prints reach the log when DebugConsoleLog is on) and "VirtualMachine" (the machine seen from
// its script: trigger parameters, events and callbacks).
#pragma once

class KdLSVirtualMachineQORV;

namespace KdLSVirtualMachineNatives {

// Binds the 3 "DebugConsole" and the 9 "VirtualMachine" natives.
void Register(KdLSVirtualMachineQORV* vm);

} // namespace KdLSVirtualMachineNatives
