// The natives of the script class "MiniGameInteraction": start a mini-game,
// choose the next mode and its defaults, read the mode ids, the finish and
// player-mode switches, the wanted background music, the manipulation's
// back flags, the selector's switches, the ambience pause, Cancel, the guide
// groups' building and the help, cancel and autosave switches. Every native
// acts on the one mini-game interaction; without one it does nothing and
// answers "" or false.
#pragma once

#include <cstdint>

class KdLSVirtualMachineQORV;
struct KdLSNativeBinding;

namespace CMiniGameInteractionNatives {

void Register(KdLSVirtualMachineQORV* vm);
// Fills the "MiniGameInteraction" entry of the game machine's registrar table.
void InstallRegistrar();
// The 26 bindings Register binds, for callers that run them without a pack.
const KdLSNativeBinding* GetBindings(int32_t& count);

} // namespace CMiniGameInteractionNatives
