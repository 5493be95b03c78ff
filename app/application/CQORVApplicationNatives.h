// The script classes of the application and its two areas: "Application"
// (boot settings, platform name, current area, active user, the program's
// end), "AreaMenu" and "AreaPause"; and the one place where the
// application's subsystem fills its entries of the game machine's
// registrar table.
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace CQORVApplicationNatives {

const KdLSNativeBinding* GetApplicationBindings(int32_t& count);
const KdLSNativeBinding* GetAreaMenuBindings(int32_t& count);
const KdLSNativeBinding* GetAreaPauseBindings(int32_t& count);

void RegisterApplication(KdLSVirtualMachineQORV* vm);
void RegisterAreaMenu(KdLSVirtualMachineQORV* vm);
void RegisterAreaPause(KdLSVirtualMachineQORV* vm);

// Fills "Application", "AreaMenu", "AreaPause", "AreaGame", "Episode",
// "ContextSaveLoad" and
// "ContextUserState", then the entries of the data managers and of the
// platform screens.
void InstallRegistrars();

} // namespace CQORVApplicationNatives
