// The script class "ItemManager": the item rows' states by item name.
#pragma once

class KdLSVirtualMachineQORV;

namespace CItemManagerNatives {

// Binds the fifteen "ItemManager::" natives on the machine.
void Register(KdLSVirtualMachineQORV* vm);
// Fills the "ItemManager" entry of the game machine's registrar table.
void InstallRegistrar();

} // namespace CItemManagerNatives
