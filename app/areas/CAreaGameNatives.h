// The script classes of the game area ("AreaGame": its end, the progress,
// play time and final note of the episode and their cheats, the shortcut)
// and of the episode record ("Episode": the spawn point).
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace CAreaGameNatives {

const KdLSNativeBinding* GetAreaGameBindings(int32_t& count);
const KdLSNativeBinding* GetEpisodeBindings(int32_t& count);
void RegisterAreaGame(KdLSVirtualMachineQORV* vm);
void RegisterEpisode(KdLSVirtualMachineQORV* vm);
// Fills the entries "AreaGame" and "Episode" of the registrar table.
void InstallRegistrars();

} // namespace CAreaGameNatives
