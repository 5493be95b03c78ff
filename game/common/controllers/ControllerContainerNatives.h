// The script class "ControllerContainer": Allocate lends a controller of a
// kind named by the script, Deallocate gives it back. Registering it first
// registers the twelve kinds' natives.
#pragma once

class KdLSVirtualMachineQORV;

namespace ControllerContainerNatives {

// The kinds' registrars in order (Input, Focus, DiscreteTranslation,
// DiscreteRotation, Texture, Rumble, ContinuousTranslation,
// ContinuousRotation, ContinuousFree, Update, Picking, Timer), then the
// container's own natives.
void Register(KdLSVirtualMachineQORV* vm);
// Fills the registrar table's "ControllerContainer" entry.
void Install();

} // namespace ControllerContainerNatives
