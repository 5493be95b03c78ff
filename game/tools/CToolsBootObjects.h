// The boot-table entries of the investigation tools folder: the create and destroy
// functions of its managers and players, filled once at start-up.
#pragma once

namespace CToolsBootObjects {

// The application's load step of the HQ tool player (its progress bar and
// the tools' loads), run after the component manager's shared HUD elements.
constexpr const char* kHQToolPlayerLoad = "HQToolPlayerLoad";

// The headquarters' and the notepad's components' places in the component
// manager's table.
void RegisterKinds();
void Install();

} // namespace CToolsBootObjects
