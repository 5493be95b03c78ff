// The script class "CutscenePlayer": starting a cutscene and setting its
// quick-time events, player mode, bullet time, auto-save and music.
#pragma once

class KdLSVirtualMachineQORV;

namespace CQORVCutscenePlayerNatives {

// Binds the nine "CutscenePlayer::" natives on the machine.
void Register(KdLSVirtualMachineQORV* vm);
// Fills the "CutscenePlayer" entry of the game machine's registrar table.
void InstallRegistrar();

} // namespace CQORVCutscenePlayerNatives
