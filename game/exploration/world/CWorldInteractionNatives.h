// The natives of the script class "WorldInteraction": start the world (Play)
// or load it behind another context (Load), read the current world and
// view, set the next view or change to it at once, the wanted background
// music, and the selector's switches. Every native acts on the one world
// interaction; without one it does nothing and answers "".
#pragma once

#include <cstdint>

class KdLSVirtualMachineQORV;
struct KdLSNativeBinding;

namespace CWorldInteractionNatives {

void Register(KdLSVirtualMachineQORV* vm);
// Fills the "WorldInteraction" entry of the game machine's registrar table.
void InstallRegistrar();
// The 13 bindings Register binds, for callers that run them without a pack.
const KdLSNativeBinding* GetBindings(int32_t& count);

} // namespace CWorldInteractionNatives
