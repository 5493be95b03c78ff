// The natives of the script class "ControllerFocus": prepare, start and stop
// a focus on a grid of the controller's scene, query the focused element and
// the window, add text elements, change activity, colours, sounds and steps.
// An object without a focus controller, a focus without a grid or without a
// current element answer -1, "" or false and change nothing.
#pragma once

class KdLSVirtualMachineQORV;

namespace ControllerFocusNatives {

void Register(KdLSVirtualMachineQORV* vm);

} // namespace ControllerFocusNatives
