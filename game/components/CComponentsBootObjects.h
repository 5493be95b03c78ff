// The boot-table entries of the components folder: the create and destroy
// functions of its managers and players, filled once at start-up, the
// dialogue option handed to the options, the step groups handed to the
// conclusion manager and the natives of the step and parameter classes.
#pragma once

namespace CComponentsBootObjects {

// The entry the application creates at its load and destroys at its unload:
// the component manager's shared HUD part.
constexpr const char* kInterfaces = "ComponentInterfaces";

void Install();
// Fills the component manager's kinds that this library builds.
void RegisterKinds();
// Fills the registrar entries of "StepComponentGroup", "StepComponent",
// "ComponentParamIn" and "ComponentParamOut".
void RegisterNatives();

} // namespace CComponentsBootObjects
