// The script class "CharacterManager": the characters by name.
#pragma once

class KdLSVirtualMachineQORV;

namespace CCharacterManagerNatives {

// Binds the twenty "CharacterManager::" natives on the machine.
void Register(KdLSVirtualMachineQORV* vm);
// Fills the "CharacterManager" entry of the game machine's registrar table.
void InstallRegistrar();

} // namespace CCharacterManagerNatives
