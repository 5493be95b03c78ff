// The script class "TrophyManager": unlocks, unlock tests and frozen flags
// of the trophy manager singleton (the script object holds no native data).
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace KdTrophyManagerNatives {

// The six "TrophyManager::*" natives.
const KdLSNativeBinding* GetBindings(int32_t& count);
// Binds them on the machine (the registrar of the "TrophyManager" entry).
void Register(KdLSVirtualMachineQORV* vm);

} // namespace KdTrophyManagerNatives
