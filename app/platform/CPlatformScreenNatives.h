// The script classes of the platform screens ("ContextGamerCardDisplay",
// "ContextStatistics", "ContextTrophyDisplay"; their objects hold the
// context's address), and the registrars of the platform entries of the
// game machine's table, trophies included.
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace CPlatformScreenNatives {

const KdLSNativeBinding* GetGamerCardDisplayBindings(int32_t& count);
const KdLSNativeBinding* GetStatisticsBindings(int32_t& count);
const KdLSNativeBinding* GetTrophyDisplayBindings(int32_t& count);

void RegisterGamerCardDisplay(KdLSVirtualMachineQORV* vm);
void RegisterStatistics(KdLSVirtualMachineQORV* vm);
void RegisterTrophyDisplay(KdLSVirtualMachineQORV* vm);

// Fills the "TrophyManager", "ContextTrophyDisplay", "ContextStatistics" and
// "ContextGamerCardDisplay" entries of the registrar table.
void InstallRegistrars();

} // namespace CPlatformScreenNatives
