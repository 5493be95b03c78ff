// The natives of the script class "ControllerFocus": prepare, start and stop
// a focus on a grid of the controller's scene, query the focused element and
// the window, add text elements, change activity, colours, sounds and steps.
// An object without a focus controller, a focus without a grid or without a
// current element answer -1, "" or false and change nothing.
#pragma once

#include <cstdint>

class KdLSVirtualMachineQORV;
struct KdLSNativeBinding;

namespace ControllerFocusNatives {

void Register(KdLSVirtualMachineQORV* vm);
// The 33 bindings Register binds, for callers that run them without a pack.
const KdLSNativeBinding* GetBindings(int32_t& count);

} // namespace ControllerFocusNatives
